/*
 * Turns page text into calls, replies back into JSON and asset names into content types. Incoming
 * text passes through ParseMessage and then ReadCall, which judges only the shape of the call and
 * leaves its arguments unchecked; the Reply made for that call passes through Envelope. The
 * functions share no state.
 */
#include "bridge/envelope.h"

#include <utility>

namespace orvek::bridge {

Result<json> ParseMessage(std::string_view text) {
    auto j = jsontext::Parse(text);
    if (j) return j;
    // Errors are told apart by their text, so the two limit messages pass through unchanged and
    // other parse failures become kNotACall.
    if (j.error().Text() == jsontext::kTooDeep || j.error().Text() == jsontext::kTooLarge) {
        return Fail(j.error());
    }
    return Fail(kNotACall);
}

std::optional<CallRequest> ReadCall(const json& msg) {
    if (!msg.is_object()) return std::nullopt;
    auto object = msg.find("object");
    auto method = msg.find("method");
    if (object == msg.end() || !object->is_string() || method == msg.end() ||
        !method->is_string()) {
        return std::nullopt;
    }
    // The fallback applies only to a missing key: no "args" gives an empty list, while an explicit
    // null stays null.
    return CallRequest{object->get<std::string>(), method->get<std::string>(),
                       msg.value("args", json::array())};
}

json Envelope(Reply reply) {
    json out = json::object();
    if (!reply.Ok) {
        out["error"] = std::move(reply.ErrorText);
        if (!reply.File.empty()) out["file"] = std::move(reply.File);
        if (!reply.NeedsPassword.empty()) out["needsPassword"] = std::move(reply.NeedsPassword);
        if (!reply.Kind.empty()) out["kind"] = std::move(reply.Kind);
        if (reply.Params.is_object() && !reply.Params.empty()) {
            out["params"] = std::move(reply.Params);
        }
    } else if (reply.Value) {
        out["result"] = std::move(*reply.Value);
    }
    return out;
}

// Matching is case-sensitive and uses the last ending, so "a.PNG" gets the generic type and
// "x.tar.gz" is looked up as ".gz". The returned view points to a literal and outlives path.
std::string_view ContentType(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto ext = name.substr(dot);
    for (auto [e, type] : kTypes) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

}  // namespace orvek::bridge
