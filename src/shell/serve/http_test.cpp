/*
 * Drives a Listener over real loopback sockets and checks what it parses, refuses, drops and
 * streams. Start binds a free port and runs the server on a second thread; the tests then talk to
 * it through Raw, or through Ask, which opens one connection and returns the whole reply as text.
 * The listener asks the first callback whether to refuse a request and the second for its answer,
 * so the count kept by the second shows whether a refused request got through.
 */
#include "shell/serve/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "shared/fs/fs.h"

namespace orvek::serve::http {
namespace {

using namespace std::chrono_literals;

// A raw client socket, to send what no well-behaved client would.
class Raw {
  public:
    explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Connected() const { return connected_; }

    // Sends as much as the peer takes; false once it stops taking or closes.
    bool Send(std::string_view bytes) {
        // A send may take only part of the bytes, so the view shrinks by what went out until
        // nothing is left. MSG_NOSIGNAL turns a write to a closed connection into an error;
        // without it SIGPIPE would end the test process.
        while (!bytes.empty()) {
            pollfd p{fd_.Get(), POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            ssize_t n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Everything received until the peer closes or nothing comes for the given time.
    std::string Read(std::chrono::milliseconds quiet = 3000ms) {
        std::string out;
        char buf[4096];
        // The quiet time starts anew after every piece, so it bounds the gap between pieces and
        // not the whole read.
        for (;;) {
            pollfd p{fd_.Get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
            ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // True when the peer has closed (reading gives end of file or an error).
    bool Closed(std::chrono::milliseconds within) {
        pollfd p{fd_.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
        char c;
        // MSG_PEEK leaves the byte in place for a later read. Unread data counts as not closed,
        // even if an end of file follows it.
        return ::recv(fd_.Get(), &c, 1, MSG_PEEK) <= 0;
    }

  private:
    fs::Fd fd_;
    bool connected_ = false;
};

std::string StatusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

class HttpTest : public ::testing::Test {
  protected:
    // Answers "/echo" with what it understood; refuses without "key: open" before the body.
    void Start(Limits limits) {
        server = std::make_unique<Listener>(
            limits,
            [](const Request& r) -> std::optional<Response> {
                // The tests send both "Key" and "key", so this passes only if header lookup
                // ignores case.
                if (r.Header("KEY") != "open") return Response{.Status = 403, .Body = "no"};
                return std::nullopt;
            },
            [this](const Request& r) {
                ++handled;
                return Response{.Body = r.Method + " " + r.Path + " q=" + r.Param("q") +
                                        " b=" + r.Body};
            });
        // Binding comes before the thread starts, so the port is known when Start returns. A
        // failed assertion here leaves Start but not the test that called it.
        ASSERT_TRUE(server->Bind(0));
        thread = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        // Stop must come first, or the join would wait on a Run that nobody ended. A test that has
        // already stopped and joined comes through here again, which the joinable check allows
        // for.
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
    }
    std::string Ask(const std::string& raw) {
        Raw c(server->Port());
        EXPECT_TRUE(c.Connected());
        c.Send(raw);
        return c.Read(1000ms);
    }

    std::unique_ptr<Listener> server;
    std::thread thread;
    std::atomic<int> handled{0};
};

TEST_F(HttpTest, ParsesRequestsAndKeepsConnectionsAlive) {
    Start({});
    // Two requests in one write on one connection, with a decoded path and query.
    std::string reply = Ask(
        "GET /a%20b?q=x%2By+z&r=1 HTTP/1.1\r\nHost: h\r\nKey: open\r\n\r\n"
        "POST /echo HTTP/1.1\r\nkey:open\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    // The body "GET /a b q=x+y z b=" is 19 bytes. In the query %2B gives a plus sign and a bare
    // plus gives a space.
    EXPECT_NE(reply.find("Content-Length: 19\r\nConnection: keep-alive\r\n\r\nGET /a b q=x+y z b="),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("Connection: close\r\n\r\nPOST /echo q= b=hello"), std::string::npos)
        << reply;
    EXPECT_EQ(handled, 2);
}

TEST_F(HttpTest, RefusesHeadsAndBodiesBeyondLimits) {
    // The cases go over these limits: 2000 letters against 1024, 5000 against 4096, 11 headers
    // plus Key against 10, a length of 1001 against 1000. The last case announces 999, within the
    // limit, so its 403 comes from the admitting callback. The malformed heads carry no key and
    // still get 400 or 505, so parse errors are answered ahead of that callback.
    Start({.RequestLine = 1024, .HeadBytes = 4096, .HeaderCount = 10, .Body = 1000});
    const std::string open = "Key: open\r\n";
    struct Case {
        const char* Name;
        std::string Raw;
        const char* Status;
    } cases[] = {
        {"long request line", "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n", "414"},
        {"head too large",
         "GET / HTTP/1.1\r\n" + open + "X: " + std::string(5000, 'b') + "\r\n\r\n", "431"},
        {"too many headers",
         "GET / HTTP/1.1\r\n" + open +
             [] {
                 std::string h;
                 for (int i = 0; i < 11; ++i) h += "X" + std::to_string(i) + ": 1\r\n";
                 return h;
             }() +
             "\r\n",
         "431"},
        {"body too large", "POST / HTTP/1.1\r\n" + open + "Content-Length: 1001\r\n\r\n", "413"},
        {"chunked body", "POST / HTTP/1.1\r\n" + open + "Transfer-Encoding: chunked\r\n\r\n",
         "501"},
        {"bad length", "POST / HTTP/1.1\r\n" + open + "Content-Length: -1\r\n\r\n", "400"},
        {"no version", "GET /\r\n\r\n", "400"},
        {"other version", "GET / HTTP/2.0\r\n\r\n", "505"},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", "400"},
        {"refused before body", "POST / HTTP/1.1\r\nContent-Length: 999\r\n\r\n", "403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The status code starts at index 9, after "HTTP/1.1 ".
        EXPECT_EQ(StatusLine(Ask(c.Raw)).substr(9, 3), c.Status);
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(HttpTest, AnEndlessRequestLineIsCutOffAndServingGoesOn) {
    Start({});
    Raw flood(server->Port());
    ASSERT_TRUE(flood.Connected());
    // 64 MB without a line end: the server answers and closes long before taking it all.
    std::string chunk(1 << 20, 'A');
    int sent = 0;
    while (sent < 64 && flood.Send(chunk)) ++sent;
    EXPECT_LT(sent, 64);
    EXPECT_EQ(StatusLine(flood.Read()), "HTTP/1.1 414 URI Too Long");
    EXPECT_NE(Ask("GET /x HTTP/1.1\r\nKey: open\r\n\r\n").find("GET /x"), std::string::npos);
}

TEST_F(HttpTest, SlowHeadsTimeOutAndSilentCrowdsDoNotLockOutACaller) {
    Start({.HeadTime = 300ms, .IdleTime = 60000ms, .Waiting = 8});
    Raw slow(server->Port());
    // The head breaks off inside a header, so the 300 ms of HeadTime run out long before the 60
    // second idle time.
    slow.Send("GET / HTTP/1.1\r\nKey: op");
    EXPECT_EQ(StatusLine(slow.Read(2000ms)), "HTTP/1.1 408 Request Timeout");

    // Seventy connections that never finish their heads.
    std::vector<std::unique_ptr<Raw>> crowd;
    for (int i = 0; i < 70; ++i) {
        crowd.push_back(std::make_unique<Raw>(server->Port()));
        crowd.back()->Send("G");
    }
    auto reply = Ask("GET /real HTTP/1.1\r\nKey: open\r\n\r\n");
    EXPECT_NE(reply.find("GET /real"), std::string::npos) << reply;
    // The oldest of the crowd made room and were dropped; the newest still wait.
    EXPECT_TRUE(crowd.front()->Closed(2000ms));
    EXPECT_FALSE(crowd.back()->Closed(100ms));
}

TEST_F(HttpTest, StreamsUntilTheWriterStopsAndStopEndsEverything) {
    server = std::make_unique<Listener>(
        Limits{}, [](const Request&) { return std::nullopt; },
        [](const Request&) {
            Response r{.ContentType = "text/event-stream"};
            // n lives in the closure across calls. Calls one to three write a piece each; the
            // fourth returns false without writing, which ends the stream.
            r.Stream = [n = 0](const StreamWrite& write) mutable {
                return ++n <= 3 && write("data: " + std::to_string(n) + "\n\n");
            };
            return r;
        });
    ASSERT_TRUE(server->Bind(0));
    thread = std::thread([this] { server->Run(); });
    auto reply = Ask("GET /events HTTP/1.1\r\n\r\n");
    EXPECT_NE(reply.find("Connection: close\r\n\r\ndata: 1\n\ndata: 2\n\ndata: 3\n\n"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("Content-Length"), std::string::npos);

    Raw idle(server->Port());
    ASSERT_TRUE(idle.Connected());
    server->Stop();
    // Joining first shows that Run returns while a client is still connected.
    thread.join();
    EXPECT_TRUE(idle.Closed(2000ms));
}

}  // namespace
}  // namespace orvek::serve::http
