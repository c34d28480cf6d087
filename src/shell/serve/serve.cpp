#include "shell/serve/serve.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>

#include "bridge/envelope.h"
#include "shared/fs/fs.h"

namespace orvek::serve {

using nlohmann::json;

namespace {

constexpr size_t kEventBacklog = 4096;
constexpr const char* kTokenHeader = "X-Orvek-Token";

bool SameText(std::string_view a, std::string_view b) {
    // Constant time in the length of b, so a wrong token tells nothing by its timing.
    unsigned diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < b.size(); ++i) {
        diff |=
            static_cast<unsigned char>(i < a.size() ? a[i] : 0) ^ static_cast<unsigned char>(b[i]);
    }
    return diff == 0;
}

void SendJSON(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(bridge::Dump(body), "application/json; charset=utf-8");
}

}  // namespace

struct Server::Impl {
    const bridge::Registry& Registry;
    const resources::Tree& Assets;
    std::string AssetRoot;
    Options Opts;
    std::string Token;
    int Port = 0;
    httplib::Server Http;

    // Events: one numbered backlog that every stream reads from its own position.
    std::mutex EvMu;
    std::condition_variable EvCv;
    std::deque<std::string> Events;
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

    bool HostAllowed(const httplib::Request& req) const {
        std::string p = ":" + std::to_string(Port);
        std::string host = req.get_header_value("Host");
        if (host != "127.0.0.1" + p && host != "localhost" + p) return false;
        if (req.has_header("Origin")) {
            std::string origin = req.get_header_value("Origin");
            if (origin != "http://127.0.0.1" + p && origin != "http://localhost" + p) return false;
        }
        return true;
    }

    bool TokenOK(const httplib::Request& req) const {
        if (req.path == "/api/events") return SameText(req.get_param_value("token"), Token);
        return SameText(req.get_header_value(kTokenHeader), Token);
    }

    void Routes() {
        Http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!HostAllowed(req) || (req.path.starts_with("/api/") && !TokenOK(req))) {
                SendJSON(res, 403, {{"error", "forbidden"}});
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        Http.Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
            HandleCall(req, res);
        });
        Http.Get("/api/events",
                 [this](const httplib::Request&, httplib::Response& res) { HandleEvents(res); });
        if (Opts.Test) {
            Http.Post("/api/test/dialogs",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          json body = bridge::ParseMessage(req.body).value_or(json());
                          if (!body.is_array())
                              return SendJSON(res, 400, {{"error", "expected a list"}});
                          std::lock_guard lk(DlgMu);
                          for (auto& a : body) Answers.push_back(a);
                          SendJSON(res, 200, json::object());
                      });
            Http.Get("/api/test/dialogs", [this](const httplib::Request&, httplib::Response& res) {
                std::lock_guard lk(DlgMu);
                SendJSON(res, 200, {{"asked", Asked}, {"pending", Answers.size()}});
            });
            Http.Post("/api/test/drop",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          json body = bridge::ParseMessage(req.body).value_or(json());
                          if (!body.is_array())
                              return SendJSON(res, 400, {{"error", "expected a list"}});
                          std::vector<std::string> paths;
                          for (auto& p : body) {
                              if (p.is_string()) paths.push_back(p.get<std::string>());
                          }
                          Drop(paths);
                          SendJSON(res, 200, json::object());
                      });
        }
        Http.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string rel = req.matches[1];
            if (rel.empty()) rel = "index.html";
            const resources::Entry* e = Assets.Find(AssetRoot + "/" + rel);
            if (e == nullptr) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(e->Data), std::string(bridge::ContentType(rel)));
        });
    }

    void HandleCall(const httplib::Request& req, httplib::Response& res) {
        auto msg = bridge::ParseMessage(req.body);
        if (!msg) return SendJSON(res, 400, {{"error", msg.error().Text()}});
        auto call = bridge::ReadCall(*msg);
        if (!call) return SendJSON(res, 400, {{"error", bridge::kNotACall}});
        std::promise<bridge::Reply> done;
        auto reply = done.get_future();
        Registry.Call(call->Object, call->Method, std::move(call->Args),
                      [&done](bridge::Reply r) { done.set_value(std::move(r)); });
        SendJSON(res, 200, bridge::Envelope(reply.get()));
    }

    void HandleEvents(httplib::Response& res) {
        uint64_t next;
        {
            std::lock_guard lk(EvMu);
            next = FirstSeq + Events.size();
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream", [this, next](size_t, httplib::DataSink& sink) mutable {
                std::unique_lock lk(EvMu);
                bool woke = EvCv.wait_for(lk, std::chrono::seconds(15), [&] {
                    return Stopping || next < FirstSeq + Events.size();
                });
                if (Stopping) return false;
                std::string chunk;
                if (!woke) {
                    chunk = ": keep-alive\n\n";  // finds closed connections
                } else {
                    if (next < FirstSeq) next = FirstSeq;  // fell behind the backlog
                    for (; next < FirstSeq + Events.size(); ++next) {
                        chunk += Events[next - FirstSeq];
                    }
                }
                lk.unlock();
                return sink.is_writable() && sink.write(chunk.data(), chunk.size());
            });
    }

    // A drop goes to the page's drop callback first, then to the backend's.
    void Drop(const std::vector<std::string>& paths) {
        Push("shell:file-drop", {{"x", 0}, {"y", 0}, {"paths", paths}});
        bridge::DropHandler h;
        {
            std::lock_guard lk(DropMu);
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
        if (a.is_array()) return a.empty() || !a[0].is_string() ? "" : a[0].get<std::string>();
        return a.is_string() ? a.get<std::string>() : "";
    }
};

Server::Server(const bridge::Registry& registry, const resources::Tree& assets,
               std::string assetRoot, Options options)
    : impl_(std::make_unique<Impl>(registry, assets, std::move(assetRoot), std::move(options))) {
    // One connection holds one thread; the event stream keeps its own for good.
    impl_->Http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    impl_->Http.set_payload_max_length(64 << 20);
    impl_->Routes();
}

Server::~Server() {
    Stop();
}

Status Server::Listen() {
    if (impl_->Opts.Port > 0) {
        if (!impl_->Http.bind_to_port("127.0.0.1", impl_->Opts.Port)) {
            return Fail("serve: не удалось занять порт " + std::to_string(impl_->Opts.Port));
        }
        impl_->Port = impl_->Opts.Port;
    } else {
        int p = impl_->Http.bind_to_any_port("127.0.0.1");
        if (p <= 0) return Fail("serve: не удалось открыть порт на 127.0.0.1");
        impl_->Port = p;
    }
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
    impl_->Http.listen_after_bind();
}

void Server::Stop() {
    {
        std::lock_guard lk(impl_->EvMu);
        impl_->Stopping = true;
    }
    impl_->EvCv.notify_all();
    impl_->Http.stop();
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
    std::lock_guard lk(impl_->DropMu);
    impl_->OnDrop = std::move(handler);
}

}  // namespace orvek::serve
