/*
 * Asks the update server whether a newer version exists and turns the answer into an UpdateInfo or
 * one error text. Check builds the address, and libcurl feeds the reply through two callbacks into
 * a Transfer, which must live until the request ends. Only then is the body parsed and the status
 * judged: from 400 up the result is always a failure, below that the JSON fields fill the result.
 */
#include "shared/update/update.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shared/jsontext/jsontext.h"

namespace orvek::update {

namespace {

// What every failure of the check starts with.
constexpr const char* kStep = "проверка обновлений";

// Lets unique_ptr release the handle on each of the early returns in Check.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
    std::string Body;
    std::string StatusLine;
    bool Truncated = false;
};

// Returning fewer bytes than were offered makes libcurl abort with CURLE_WRITE_ERROR, and
// Truncated lets Check tell this stop from a real failure. With room for 10 bytes and 16 arriving,
// 10 are kept; a body that exactly fills the limit does not count as truncated.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    size_t room = kMaxBodyBytes - t->Body.size();
    if (len > room) {
        t->Body.append(data, room);
        t->Truncated = true;
        return 0;  // stop reading; the rest is never looked at
    }
    t->Body.append(data, len);
    return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    // The last status line wins: redirects and "100 Continue" come before the real one.
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // "HTTP/1.1 404 Not Found" is kept as "404 Not Found"; a line without a space leaves the
        // text empty, and Check then falls back to the number.
        auto sp = line.find(' ');
        t->StatusLine =
            sp == std::string_view::npos ? std::string() : std::string(line.substr(sp + 1));
    }
    return size * n;
}

// Keeps reserved characters from altering the query: "1.0+b" becomes "1.0%2Bb". The returned
// buffer is libcurl's, so it is copied and then freed with curl_free.
std::string Escape(CURL* c, const std::string& s) {
    char* e = curl_easy_escape(c, s.c_str(), static_cast<int>(s.size()));
    std::string out = e != nullptr ? e : "";
    curl_free(e);
    return out;
}

// A missing or null key leaves the target at its default; a value of the wrong type throws, which
// the callers catch.
template <typename T>
void ReadKey(const nlohmann::json& j, const char* key, T& into) {
    if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(into);
}

}  // namespace

Result<UpdateInfo> Client::Check() const {
    static std::once_flag init;
    // Global set-up must happen once before any handle is used, even when several threads check at
    // the same time.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    if (!c) return Fail(std::string(kStep) + ": не удалось подготовить соединение");
    std::string url = baseURL_ + "/api/v1/update/check?product=" + Escape(c.get(), product_) +
                      "&version=" + Escape(c.get(), version_);
    Transfer t;
    // Zeroed so that an empty buffer means libcurl left no detail, in which case the generic text
    // for the code is used.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Without this, libcurl may use signals for time-outs, which does not work well in a program
    // with several threads.
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
    CURLcode rc = curl_easy_perform(c.get());
    // A body cut at the limit is not a transfer error here; parsing and the status decide what
    // becomes of it.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.Truncated)) {
        return Fail(std::string(kStep) + ": " +
                    std::string(errbuf[0] != 0 ? errbuf : curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);

    nlohmann::json j;
    bool parsed = true;
    if (auto body = jsontext::Parse(t.Body)) {
        j = std::move(*body);
    } else {
        // Below 400 an unreadable body is the failure itself. From 400 up it may be something like
        // an HTML error page, and the status line still says what happened.
        if (status < 400) return Wrapped(kStep, body.error());
        parsed = false;
    }
    if (status >= 400) {
        std::string code, message;
        try {
            if (parsed && j.is_object()) {
                ReadKey(j, "code", code);
                ReadKey(j, "error", message);
            }
        } catch (const nlohmann::json::exception&) {
            // Drops a code that was already read, so {"code":"x","error":5} is reported by its
            // status line rather than by half an answer.
            code.clear();
        }
        if (code.empty()) {
            std::string line = t.StatusLine.empty() ? std::to_string(status) : t.StatusLine;
            return Fail(std::string(kStep) + ": " + line);
        }
        return Fail(std::string(kStep) + ": " + code +
                    (message.empty() ? "" : " (" + message + ")"));
    }
    UpdateInfo info;
    try {
        // A JSON null passes as an answer without fields and yields a default UpdateInfo; arrays,
        // strings and numbers are refused.
        if (!j.is_null() && !j.is_object()) {
            return Fail(std::string(kStep) + ": сервер прислал ответ неверного вида");
        }
        if (j.is_object()) {
            ReadKey(j, "newer", info.Newer);
            ReadKey(j, "latest_version", info.LatestVersion);
            ReadKey(j, "changelog", info.Changelog);
            ReadKey(j, "download_url", info.DownloadURL);
        }
    } catch (const nlohmann::json::exception& e) {
        return Fail(std::string(kStep) + ": " + e.what());
    }
    return info;
}

}  // namespace orvek::update
