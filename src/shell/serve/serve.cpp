/*
 * Serves the page, the bound objects and an event stream over HTTP, and takes the place of a
 * window shell. For each request the listener first asks Admit, which checks host, token and
 * announced body size, and then Route, which picks the handler. Events go through one shared
 * backlog: Push appends under EvMu and each open stream reads on from its own position. In test
 * mode dialogs take their answers from a queue that is filled over HTTP.
 */
#include "shell/serve/serve.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>

#include "bridge/envelope.h"
#include "shared/fs/fs.h"
#include "shell/serve/http.h"

namespace orvek::serve {

using nlohmann::json;

namespace {

constexpr size_t kEventBacklog = 4096;
constexpr const char* kTokenHeader = "X-Orvek-Token";
// A call may carry a whole document; the test routes carry a few paths.
constexpr size_t kCallBody = size_t{64} << 20;
constexpr size_t kTestBody = size_t{1} << 20;

// Short times: the page sends its requests at once, and a connection that dawdles is only
// holding room.
http::Limits ServeLimits() {
    using std::chrono::milliseconds;
    return {.Body = kCallBody,
            .HeadTime = milliseconds(5000),
            .IdleTime = milliseconds(30000),
            .StallTime = milliseconds(10000),
            .FirstByteTime = milliseconds(5000),
            .Waiting = 32,
            .Untrusted = 64,
            .Connections = 512};
}

bool SameText(std::string_view a, std::string_view b) {
    // Constant time in the length of b, so a wrong token tells nothing by its timing.
    unsigned diff = a.size() == b.size() ? 0 : 1;
    // b must be the real token, since the loop runs over b alone. Bytes that a lacks count as
    // zero, and a difference in length has already set diff to 1: "abcdef" against "abcd" matches
    // in all four steps and is still refused.
    for (size_t i = 0; i < b.size(); ++i) {
        diff |=
            static_cast<unsigned char>(i < a.size() ? a[i] : 0) ^ static_cast<unsigned char>(b[i]);
    }
    return diff == 0;
}

http::Response JSON(int status, const json& body) {
    return {.Status = status,
            .ContentType = "application/json; charset=utf-8",
            .Body = bridge::Dump(body)};
}

}  // namespace

struct Server::Impl {
    // Held by reference, so the registry and the tree must outlive the server.
    const bridge::Registry& Registry;
    const resources::Tree& Assets;
    std::string AssetRoot;
    Options Opts;
    std::string Token;
    int Port = 0;
    std::unique_ptr<http::Listener> Http;

    // Events: one numbered backlog that every stream reads from its own position.
    std::mutex EvMu;
    std::condition_variable EvCv;
    std::deque<std::string> Events;
    // Rises by one with each event dropped from the front, so Events[i] always has the number
    // FirstSeq + i.
    uint64_t FirstSeq = 0;  // number of events[0]
    bool Stopping = false;

    // Dialog answers queued by tests, and what each dialog asked.
    std::mutex DlgMu;
    std::deque<json> Answers;
    std::vector<json> Asked;

    std::mutex DropMu;
    bridge::DropHandler OnDrop;

    Impl(const bridge::Registry& r, const resources::Tree& a, std::string root, Options o)
        : Registry(r), Assets(a), AssetRoot(std::move(root)), Opts(std::move(o)) {
        Token = Opts.Token.empty() ? fs::RandomHex(16) : Opts.Token;
    }

    bool HostAllowed(const http::Request& req) const {
        std::string p = ":" + std::to_string(Port);
        std::string host = req.Header("Host");
        // The match is exact and includes the port: with port 8080, "localhost:8080" passes while
        // "localhost" and "other:8080" fail. A browser sends the name it was given, so a foreign
        // name that resolves to this machine is turned away.
        if (host != "127.0.0.1" + p && host != "localhost" + p) return false;
        if (req.HasHeader("Origin")) {
            std::string origin = req.Header("Origin");
            if (origin != "http://127.0.0.1" + p && origin != "http://localhost" + p) return false;
        }
        return true;
    }

    bool TokenOK(const http::Request& req) const {
        // A browser's EventSource cannot set headers, so the event stream takes the token from the
        // query.
        if (req.Path == "/api/events") return SameText(req.Param("token"), Token);
        return SameText(req.Header(kTokenHeader), Token);
    }

    // The page's own files: the one kind of request that needs no token.
    static bool StaticGet(const http::Request& req) {
        return (req.Method == "GET" || req.Method == "HEAD") && !req.Path.starts_with("/api/");
    }

    // The largest body a route takes; 0 for the routes without one.
    size_t BodyLimit(const http::Request& req) const {
        if (req.Method != "POST") return 0;
        if (req.Path == "/api/call") return kCallBody;
        if (Opts.Test && (req.Path == "/api/test/dialogs" || req.Path == "/api/test/drop")) {
            return kTestBody;
        }
        return 0;
    }

    // Runs before a body is read: a caller without the token never gets to send one, and a
    // body is read only for a route that takes one, within its limit as announced.
    std::optional<http::Response> Admit(const http::Request& req) const {
        if (!HostAllowed(req) || (!StaticGet(req) && !TokenOK(req))) {
            return JSON(403, {{"error", "forbidden"}});
        }
        const std::string length = req.Header("Content-Length");
        const bool announcesBody =
            req.HasHeader("Transfer-Encoding") || (!length.empty() && length != "0");
        if (!announcesBody) return std::nullopt;
        const size_t limit = BodyLimit(req);
        if (limit == 0) {
            // A route that does not exist stays one that does not exist.
            if (!StaticGet(req) && !KnownRoute(req)) return JSON(404, {{"error", "not found"}});
            return JSON(413, {{"error", "body not accepted"}});
        }
        size_t want = 0;
        // from_chars reads digits only into an unsigned value: "-1" fails at once, "12x" stops
        // before the x, and a number too large for size_t gives an error code. All three are left
        // to the reader, as is a body with only Transfer-Encoding.
        auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), want);
        if (length.empty() || ec != std::errc() || end != length.data() + length.size()) {
            return std::nullopt;  // the reader answers a bad or missing length
        }
        if (want > limit) return JSON(413, {{"error", "body too large"}});
        return std::nullopt;
    }

    // Looks at the path alone, whatever the method. A new route that takes a body also needs a
    // limit in BodyLimit, or Admit turns the request away before Route sees it.
    bool KnownRoute(const http::Request& req) const {
        if (req.Path == "/api/call" || req.Path == "/api/events") return true;
        return Opts.Test && (req.Path == "/api/test/dialogs" || req.Path == "/api/test/drop");
    }

    // Relies on Admit for host and token and checks neither again. With test mode off, the test
    // paths match nothing and end in the 404 at the bottom.
    http::Response Route(const http::Request& req) {
        const bool get = req.Method == "GET";
        const bool post = req.Method == "POST";
        if (post && req.Path == "/api/call") return HandleCall(req);
        if (get && req.Path == "/api/events") return HandleEvents();
        if (Opts.Test && req.Path == "/api/test/dialogs") {
            if (post) return QueueAnswers(req);
            if (get) {
                std::lock_guard lk(DlgMu);
                return JSON(200, {{"asked", Asked}, {"pending", Answers.size()}});
            }
        }
        if (Opts.Test && post && req.Path == "/api/test/drop") return TestDrop(req);
        if (get && !req.Path.starts_with("/api/")) return Asset(req.Path.substr(1));
        return {.Status = 404, .Body = "not found"};
    }

    http::Response QueueAnswers(const http::Request& req) {
        // Text that does not parse becomes null here, so it fails the list check below like any
        // other non-list.
        json body = bridge::ParseMessage(req.Body).value_or(json());
        if (!body.is_array()) return JSON(400, {{"error", "expected a list"}});
        std::lock_guard lk(DlgMu);
        for (auto& a : body) Answers.push_back(a);
        return JSON(200, json::object());
    }

    http::Response TestDrop(const http::Request& req) {
        json body = bridge::ParseMessage(req.Body).value_or(json());
        if (!body.is_array()) return JSON(400, {{"error", "expected a list"}});
        std::vector<std::string> paths;
        for (auto& p : body) {
            if (p.is_string()) paths.push_back(p.get<std::string>());
        }
        Drop(paths);
        return JSON(200, json::object());
    }

    http::Response Asset(std::string rel) const {
        // Route has cut the leading slash, so "/" arrives as an empty name.
        if (rel.empty()) rel = "index.html";
        const resources::Entry* e = Assets.Find(AssetRoot + "/" + rel);
        if (e == nullptr) return {.Status = 404, .Body = "not found"};
        return {.ContentType = std::string(bridge::ContentType(rel)),
                .Body = std::string(e->Data),
                .Headers = {{"Cache-Control", "no-store"}}};
    }

    http::Response HandleCall(const http::Request& req) {
        auto msg = bridge::ParseMessage(req.Body);
        if (!msg) return JSON(400, {{"error", msg.error().Text()}});
        auto call = bridge::ReadCall(*msg);
        if (!call) return JSON(400, {{"error", bridge::kNotACall}});
        std::promise<bridge::Reply> done;
        auto reply = done.get_future();
        // The request waits in reply.get() until the callback runs. done lives on this stack
        // frame, so the callback must run exactly once: with no call the request would hang, and a
        // second set_value would throw. A method's own error still goes out with status 200,
        // inside the envelope.
        Registry.Call(call->Object, call->Method, std::move(call->Args),
                      [&done](bridge::Reply r) { done.set_value(std::move(r)); });
        return JSON(200, bridge::Envelope(reply.get()));
    }

    http::Response HandleEvents() {
        uint64_t next;
        {
            std::lock_guard lk(EvMu);
            // Taken here and not at the first write, so events pushed in between are not lost.
            // Earlier ones are not replayed.
            next = FirstSeq + Events.size();
        }
        http::Response res{.ContentType = "text/event-stream",
                           .Headers = {{"Cache-Control", "no-store"}}};
        res.Stream = [this, next](const http::StreamWrite& write) mutable {
            std::unique_lock lk(EvMu);
            // The listener calls this again and again until it returns false. The wait ends at
            // once if events already lie ahead of next; after 15 seconds without any, woke is
            // false.
            bool woke = EvCv.wait_for(lk, std::chrono::seconds(15),
                                      [&] { return Stopping || next < FirstSeq + Events.size(); });
            if (Stopping) return false;
            std::string chunk;
            if (!woke) {
                chunk = ": keep-alive\n\n";  // finds closed connections
            } else {
                // Example: a stream still at 0 after 5000 events finds 4096 kept and FirstSeq at
                // 904. It jumps to 904, and events 0 to 903 are lost to it. Without the jump, next
                // - FirstSeq would wrap around.
                if (next < FirstSeq) next = FirstSeq;  // fell behind the backlog
                for (; next < FirstSeq + Events.size(); ++next) chunk += Events[next - FirstSeq];
            }
            // Writing can block on a slow client, and under the lock that would hold up Push and
            // every other stream.
            lk.unlock();
            return write(chunk);
        };
        return res;
    }

    // A drop goes to the page's drop callback first, then to the backend's.
    void Drop(const std::vector<std::string>& paths) {
        Push("shell:file-drop", {{"x", 0}, {"y", 0}, {"paths", paths}});
        bridge::DropHandler h;
        {
            std::lock_guard lk(DropMu);
            // Copied so that it runs outside the lock; a handler that itself calls OnFileDrop
            // would otherwise deadlock.
            h = OnDrop;
        }
        if (h) h(paths);
    }

    void Push(std::string_view name, const json& arg) {
        std::string frame = "event: " + std::string(name) + "\ndata: " + bridge::Dump(arg) + "\n\n";
        {
            std::lock_guard lk(EvMu);
            Events.push_back(std::move(frame));
            if (Events.size() > kEventBacklog) {
                Events.pop_front();
                ++FirstSeq;
            }
        }
        EvCv.notify_all();
    }

    json NextAnswer(const char* kind, const bridge::DialogOptions& o) {
        json filters = json::array();
        for (const auto& f : o.Filters) {
            filters.push_back({{"displayName", f.DisplayName}, {"pattern", f.Pattern}});
        }
        // The question is recorded even when no answer is queued. Answers are taken in order,
        // whichever kind of dialog asks.
        std::lock_guard lk(DlgMu);
        Asked.push_back({{"kind", kind},
                         {"title", o.Title},
                         {"defaultDir", o.DefaultDir},
                         {"defaultName", o.DefaultName},
                         {"filters", filters},
                         {"canCreateDirs", o.CanCreateDirs}});
        if (Answers.empty()) {
            std::fprintf(stderr, "serve: dialog \"%s\" has no queued answer; cancelled\n",
                         o.Title.c_str());
            return "";
        }
        json a = std::move(Answers.front());
        Answers.pop_front();
        return a;
    }

    Result<std::string> Single(const char* kind, const bridge::DialogOptions& o) {
        if (!Opts.Test) return Fail("диалоги выбора файлов недоступны без окна программы");
        json a = NextAnswer(kind, o);
        // From a list only the first entry counts: ["/a","/b"] gives "/a". An empty list, or an
        // answer that is not text, gives "", which means cancelled.
        if (a.is_array()) return a.empty() || !a[0].is_string() ? "" : a[0].get<std::string>();
        return a.is_string() ? a.get<std::string>() : "";
    }
};

Server::Server(const bridge::Registry& registry, const resources::Tree& assets,
               std::string assetRoot, Options options)
    : impl_(std::make_unique<Impl>(registry, assets, std::move(assetRoot), std::move(options))) {
    // Impl is created first because the callbacks hold a plain pointer to it. It sits on the heap,
    // so its address stays the same for as long as the Server exists.
    impl_->Http = std::make_unique<http::Listener>(
        ServeLimits(), [impl = impl_.get()](const http::Request& r) { return impl->Admit(r); },
        [impl = impl_.get()](const http::Request& r) { return impl->Route(r); });
    // Only the page has the token: its connections keep their room whatever strangers do.
    impl_->Http->TrustWhen([impl = impl_.get()](const http::Request& r) {
        // Stricter than Admit: a page file asked for without the token is served but does not meet
        // this test.
        return impl->HostAllowed(r) && impl->TokenOK(r);
    });
}

Server::~Server() {
    Stop();
}

Status Server::Listen() {
    if (auto st = impl_->Http->Bind(impl_->Opts.Port); !st) {
        if (impl_->Opts.Port > 0) {
            return Fail("serve: не удалось занять порт " + std::to_string(impl_->Opts.Port));
        }
        return Fail("serve: не удалось открыть порт на 127.0.0.1");
    }
    // With port 0 the system picks one, so it is read back. HostAllowed compares against this
    // field, which is written without a lock, so it must be set before Run starts.
    impl_->Port = impl_->Http->Port();
    return {};
}

int Server::Port() const {
    return impl_->Port;
}
const std::string& Server::Token() const {
    return impl_->Token;
}

std::string Server::Address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->Port) + "/?token=" + impl_->Token;
}

void Server::Run() {
    impl_->Http->Run();
}

void Server::Stop() {
    {
        // Set under the lock: otherwise a stream that has just checked the flag and is about to
        // sleep could miss the wake-up and stay for up to 15 seconds. The flag is not cleared
        // again, so a stopped server cannot stream any more.
        std::lock_guard lk(impl_->EvMu);
        impl_->Stopping = true;
    }
    impl_->EvCv.notify_all();
    impl_->Http->Stop();
}

void Server::Emit(std::string_view name, const nlohmann::json& arg) {
    impl_->Push(name, arg);
}

Result<std::string> Server::OpenFile(const bridge::DialogOptions& o) {
    return impl_->Single("openFile", o);
}

Result<std::string> Server::PickFolder(const bridge::DialogOptions& o) {
    return impl_->Single("pickFolder", o);
}

Result<std::string> Server::SaveFile(const bridge::DialogOptions& o) {
    return impl_->Single("saveFile", o);
}

Result<std::vector<std::string>> Server::OpenFiles(const bridge::DialogOptions& o) {
    if (!impl_->Opts.Test) return Fail("диалоги выбора файлов недоступны без окна программы");
    json a = impl_->NextAnswer("openFiles", o);
    std::vector<std::string> out;
    // Plain text makes a list of one, and empty text an empty list. Within a list, entries that
    // are not text are skipped but empty text is kept.
    if (a.is_string()) {
        if (!a.get<std::string>().empty()) out.push_back(a.get<std::string>());
    } else if (a.is_array()) {
        for (auto& p : a) {
            if (p.is_string()) out.push_back(p.get<std::string>());
        }
    }
    return out;
}

void Server::OnFileDrop(bridge::DropHandler handler) {
    // Replaces the handler set before; a drop already under way finishes with the copy it took.
    std::lock_guard lk(impl_->DropMu);
    impl_->OnDrop = std::move(handler);
}

}  // namespace orvek::serve
