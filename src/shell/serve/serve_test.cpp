/*
 * Runs a whole Server with real services behind it and talks to it over loopback, with httplib for
 * ordinary requests and raw sockets for stalled or partial ones. Start packs a two-file page into
 * a resource tree, binds the services to the registry and runs the listening server on a second
 * thread. The tests cover calls and their error replies, the host, origin and token checks, crowds
 * of stalled connections, and event streams with queued dialog answers.
 */
#include "shell/serve/serve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "services/services.h"
#include "shared/fs/fs.h"
#include "support/testutil.h"

namespace orvek::serve {
namespace {

using nlohmann::json;

class ServeTest : public ::testing::Test {
  protected:
    // The order matters: the registry is filled before the server can hand calls to it, the port
    // is bound before host is built from it, and the services get the server as their shell before
    // it starts to serve.
    void Start(bool testMode) {
        auto page = pageDir / "page";
        stdfs::create_directories(page);
        test::WriteText(page / "index.html", "<!doctype html><title>t</title>");
        test::WriteText(page / "app.js", "console.log(1)");
        auto b = resources::Pack({{"page", page}});
        ASSERT_TRUE(b);
        blob = *b;
        tree = *resources::Tree::Parse(blob);

        services = Services::Create(
            paths::Locations(dataDir.Path()),
            {.UpdateURL = "http://127.0.0.1:1", .Launcher = nullptr, .Resources = &tree});
        services.Bind(registry);
        server = std::make_unique<Server>(registry, tree, "page",
                                          Options{.Port = 0, .Test = testMode, .Token = {}});
        ASSERT_TRUE(server->Listen());
        services.Startup(server.get());
        thread = std::thread([this] { server->Run(); });
        host = "127.0.0.1:" + std::to_string(server->Port());
    }
    void TearDown() override {
        // The services go down last, after the server thread has ended, so no request can reach
        // them while they shut down. The AppService check covers a Start that failed before
        // creating them.
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
        if (services.AppService) services.Shutdown();
    }
    httplib::Client Client() {
        httplib::Client c("127.0.0.1", server->Port());
        c.set_read_timeout(10, 0);
        return c;
    }
    // The result is empty when no HTTP reply came at all, so it has to be checked before the
    // status or the body is used.
    httplib::Result Call(const json& body, httplib::Headers headers) {
        auto c = Client();
        return c.Post("/api/call", headers, body.dump(), "application/json");
    }
    httplib::Headers Auth() { return {{"X-Orvek-Token", server->Token()}}; }

    test::TempDir dataDir, pageDir;
    std::string blob;
    resources::Tree tree;
    Services services;
    bridge::Registry registry;
    std::unique_ptr<Server> server;
    std::thread thread;
    std::string host;
};

TEST_F(ServeTest, AddressCallsAndRejections) {
    Start(false);
    EXPECT_EQ(server->Address(),
              "http://127.0.0.1:" + std::to_string(server->Port()) + "/?token=" + server->Token());
    EXPECT_GE(server->Token().size(), 32u);

    auto r = Call({{"object", "App"}, {"method", "AppVersion"}, {"args", json::array()}}, Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body), json({{"result", "1.0.0"}}));

    r = Call({{"object", "App"}, {"method", "ClearOperations"}, {"args", json::array()}}, Auth());
    EXPECT_EQ(json::parse(r->body), json::object());  // error-only: no result key

    // {1} becomes the list [1], one argument where none is taken. The call itself was well formed,
    // so HandleCall answers 200 and the error travels in the envelope.
    r = Call({{"object", "App"}, {"method", "AppVersion"}, {"args", {1}}}, Auth());
    EXPECT_EQ(json::parse(r->body),
              json({{"error", "App.AppVersion: ожидается аргументов: 0, получено: 1"},
                    {"kind", "invalid-argument"}}));

    r = Call({{"object", "Nope"}, {"method", "X"}}, Auth());
    EXPECT_EQ(json::parse(r->body),
              json({{"error", "нет объекта Nope"}, {"kind", "invalid-argument"}}));

    auto c = Client();
    auto bad = c.Post("/api/call", Auth(), "{broken", "application/json");
    EXPECT_EQ(bad->status, 400);

    // Arguments nested 100,000 deep are refused without parsing; the server keeps serving.
    std::string deep = R"({"object":"App","method":"AppVersion","args":)" +
                       std::string(100000, '[') + std::string(100000, ']') + "}";
    bad = c.Post("/api/call", Auth(), deep, "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(json::parse(bad->body), json({{"error", "в JSON больше 512 уровней вложенности"}}));
    r = Call({{"object", "App"}, {"method", "AppVersion"}, {"args", json::array()}}, Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), json({{"result", "1.0.0"}}));

    // Dialogs are for the window or the test queue only.
    EXPECT_FALSE(server->OpenFile({}));
}

TEST_F(ServeTest, RefusesMissingTokenForeignHostAndOrigin) {
    Start(false);
    const json body = {{"object", "App"}, {"method", "AppVersion"}, {"args", json::array()}};
    struct Case {
        const char* Name;
        httplib::Headers Headers;
        int Status;
    };
    const std::string origin = "http://" + host;
    // The host and origin cases that expect 403 carry the right token, so the refusal must come
    // from the one header they change. The wrong token has a full 32 characters and the prefix has
    // 8, which covers both content and length in SameText. The rebinding host has the right port
    // under a foreign name.
    const Case cases[] = {
        {"no token", {}, 403},
        {"wrong token", {{"X-Orvek-Token", std::string(32, '0')}}, 403},
        {"token prefix", {{"X-Orvek-Token", server->Token().substr(0, 8)}}, 403},
        {"foreign host", {{"X-Orvek-Token", server->Token()}, {"Host", "evil.example:80"}}, 403},
        {"rebinding host",
         {{"X-Orvek-Token", server->Token()},
          {"Host", "evil.example:" + std::to_string(server->Port())}},
         403},
        {"foreign origin",
         {{"X-Orvek-Token", server->Token()}, {"Origin", "http://evil.example"}},
         403},
        {"own origin", {{"X-Orvek-Token", server->Token()}, {"Origin", origin}}, 200},
        {"localhost host",
         {{"X-Orvek-Token", server->Token()},
          {"Host", "localhost:" + std::to_string(server->Port())}},
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = Call(body, c.Headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.Status);
    }
    auto cl = Client();
    EXPECT_EQ(cl.Get("/api/events")->status, 403);
    // A page file needs no token, but the host is still checked.
    EXPECT_EQ(cl.Get("/", {{"Host", "evil.example"}})->status, 403);
    // The page itself needs no token, but only known assets exist.
    auto page = cl.Get("/");
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(cl.Get("/app.js")->get_header_value("Content-Type"),
              "text/javascript; charset=utf-8");
    EXPECT_EQ(cl.Get("/../../etc/passwd")->status, 404);
    // Test routes exist only with --test.
    EXPECT_EQ(cl.Post("/api/test/dialogs", Auth(), "[]", "application/json")->status, 404);
}

TEST_F(ServeTest, SilentCrowdsAndEndlessLinesDoNotStopRealCalls) {
    Start(false);
    // Seventy connections that never say a word, as a slow-client attack would hold them.
    std::vector<fs::Fd> crowd;
    // Seventy is more than both Waiting (32) and Untrusted (64) in ServeLimits. The vector keeps
    // the sockets open while the calls below are made.
    for (int i = 0; i < 70; ++i) {
        fs::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server->Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        crowd.push_back(std::move(fd));
    }
    const json version = {{"object", "App"}, {"method", "AppVersion"}, {"args", json::array()}};
    auto r = Call(version, Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), json({{"result", "1.0.0"}}));

    // A request line of 1 MB is refused without being kept; the next call is served.
    auto c = Client();
    auto longLine = c.Get("/" + std::string(1 << 20, 'a'));
    ASSERT_TRUE(longLine);
    EXPECT_EQ(longLine->status, 414);
    r = Call(version, Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A connection to the server with what it sends and reads.
class Peer {
  public:
    explicit Peer(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Connected() const { return connected_; }
    // One try without waiting, with the result ignored: the server may have closed the connection
    // by now, and the crowd test goes on regardless.
    void Send(std::string_view bytes) {
        (void)!::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // What arrives within the time, up to the server's closing.
    std::string Read(std::chrono::milliseconds within) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + within;
        // The given time bounds the whole read, not the gap between pieces. Polling in steps of 20
        // ms keeps the deadline checked; a connection left open uses up all of it.
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_.Get(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    fs::Fd fd_;
    bool connected_ = false;
};

TEST_F(ServeTest, StrangersCannotCrowdOutThePageNorMakeItReadTheirBodies) {
    Start(false);
    const std::string hostLine = "Host: " + host + "\r\n";
    const std::string token = "X-Orvek-Token: " + server->Token() + "\r\n";
    struct Case {
        const char* Name;
        std::string Head;
        const char* Status;
    };
    // Traced through Admit: a POST is never a page fetch, so without the token it gets 403. With
    // the token, /app.js has no body limit and is no known route, hence 404. The GET passes as a
    // page fetch, but its ten bytes are not accepted, hence 413. 67108865 is one byte over 64 MB,
    // also 413. The unknown route gives 403 without the token, so the reply does not tell whether
    // it exists.
    const Case cases[] = {
        {"body to a page file, no token",
         "POST /index.html HTTP/1.1\r\n" + hostLine + "Content-Length: 1048576\r\n\r\n", "403"},
        {"body to a page file, with token",
         "POST /app.js HTTP/1.1\r\n" + hostLine + token + "Content-Length: 1048576\r\n\r\n", "404"},
        {"a GET with a body",
         "GET /index.html HTTP/1.1\r\n" + hostLine + "Content-Length: 10\r\n\r\n", "413"},
        {"a call without token",
         "POST /api/call HTTP/1.1\r\n" + hostLine + "Content-Length: 100\r\n\r\n", "403"},
        {"a call over 64 MB",
         "POST /api/call HTTP/1.1\r\n" + hostLine + token + "Content-Length: 67108865\r\n\r\n",
         "413"},
        {"an unknown route without token", "GET /api/other HTTP/1.1\r\n" + hostLine + "\r\n",
         "403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The answer comes before any byte of the body is sent: it was refused unread.
        Peer p(server->Port());
        ASSERT_TRUE(p.Connected());
        p.Send(c.Head);
        std::string reply = p.Read(std::chrono::milliseconds(3000));
        // Nine characters of "HTTP/1.1 " and three digits are the least that hold a status.
        ASSERT_GE(reply.size(), 12u) << reply;
        EXPECT_EQ(reply.substr(9, 3), c.Status) << reply;
    }

    // The lock-out traffic, more connections than the server holds at once: bodies trickled
    // to page files, silent connections, heads that never end.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Client and server share this process, so 700 connections can take 1400 descriptors, more
    // than the common soft limit of 1024. The soft limit is raised to 4096 or as far as the hard
    // limit allows, and is never lowered.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::unique_ptr<Peer>> crowd;
    // The crowd has three parts: 0 to 559 announce 1 MB and send 1000 bytes of it, 560 to 639 stop
    // inside a header name, and 640 to 699 stay silent. Together they exceed the 512 of
    // Connections in ServeLimits.
    for (int i = 0; i < 700; ++i) {
        crowd.push_back(std::make_unique<Peer>(server->Port()));
        ASSERT_TRUE(crowd.back()->Connected());
        if (i < 560) {
            crowd.back()->Send("POST /index.html HTTP/1.1\r\n" + hostLine +
                               "Content-Length: 1048576\r\n\r\n" + std::string(1000, 'x'));
        } else if (i < 640) {
            crowd.back()->Send("GET /index.html HTTP/1.1\r\nHo");
        }
    }
    // Sends more on every connection, dropped or not, so those still open show fresh traffic just
    // before the real call.
    for (auto& peer : crowd) peer->Send(std::string(100, 'y'));
    const json version = {{"object", "App"}, {"method", "AppVersion"}, {"args", json::array()}};
    const auto started = std::chrono::steady_clock::now();
    auto c = Client();
    // One second is well under the 5 second head and first-byte times in ServeLimits, so the call
    // has to get in past the crowd instead of waiting for it to time out.
    c.set_read_timeout(1, 0);
    c.set_connection_timeout(1, 0);
    auto r = c.Post("/api/call", Auth(), version.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), json({{"result", "1.0.0"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(ServeTest, EventsAndTestRoutes) {
    Start(true);
    // Filled by the reader thread and looked at here only after the join. gotIt is what both
    // threads use meanwhile, hence atomic.
    std::string received;
    std::atomic<bool> gotIt{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", server->Port());
        // Shorter than the 15 seconds between keep-alive comments, so if the pair never comes the
        // read times out and the join below returns.
        c.set_read_timeout(10, 0);
        c.Get("/api/events?token=" + server->Token(), [&](const char* data, size_t n) {
            received.append(data, n);
            // A stream may open between the two events of one drop: wait for a whole pair.
            auto page = received.find("event: shell:file-drop");
            // The second search starts at the page's event: a stream that opened in the middle of
            // a drop begins with a lone files-dropped, which must not count.
            if (page != std::string::npos &&
                received.find("event: files-dropped", page) != std::string::npos) {
                gotIt = true;
                return false;
            }
            return true;
        });
    });
    // Wait until the stream is open, then drop files through the test route.
    auto c = Client();
    // A stream gets only events pushed after it opened, and nothing tells the test when that is,
    // so the drop is repeated with pauses of 50 ms, up to 100 times.
    for (int i = 0; i < 100 && !gotIt; ++i) {
        c.Post("/api/test/drop", Auth(), R"(["/tmp/a.pdf","/tmp/б.pdf"])", "application/json");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    // The page's drop callback hears of it first, then the backend's event follows.
    auto pageDrop = received.find(
        "event: shell:file-drop\ndata: "
        "{\"paths\":[\"/tmp/a.pdf\",\"/tmp/б.pdf\"],\"x\":0,\"y\":0}\n\n");
    // Searching from pageDrop skips a lone backend event in front of it. In the page's frame the
    // keys stand in sorted order, paths before x and y, though Push was given x first.
    auto backendDrop =
        received.find("event: files-dropped\ndata: [\"/tmp/a.pdf\",\"/tmp/б.pdf\"]\n\n", pageDrop);
    EXPECT_NE(pageDrop, std::string::npos) << received;
    EXPECT_NE(backendDrop, std::string::npos) << received;
    EXPECT_LT(pageDrop, backendDrop);

    // Three answers for the four dialogs below: a path, an empty text for a cancel, and a list.
    ASSERT_EQ(c.Post("/api/test/dialogs", Auth(), R"(["/tmp/x.pdf", "", ["/a","/b"]])",
                     "application/json")
                  ->status,
              200);
    bridge::DialogOptions o{.Title = "Выберите PDF", .Filters = {{"PDF", "*.pdf"}}};
    EXPECT_EQ(*server->OpenFile(o), "/tmp/x.pdf");
    EXPECT_EQ(*server->SaveFile(o), "");  // cancelled
    EXPECT_EQ(*server->OpenFiles(o), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(*server->PickFolder(o), "");  // queue empty: cancelled
    auto asked = json::parse(c.Get("/api/test/dialogs", Auth())->body);
    // All four questions are on record, also the one that found the queue empty.
    ASSERT_EQ(asked["asked"].size(), 4u);
    EXPECT_EQ(asked["asked"][0]["title"], "Выберите PDF");
    EXPECT_EQ(asked["asked"][2]["kind"], "openFiles");
}

}  // namespace
}  // namespace orvek::serve
