/*
 * Runs one accept loop and a thread for each connection it keeps. Run polls the listening socket
 * and a wake pipe, reaps finished threads and passes new sockets to Admitted, which enforces the
 * connection limits before it starts Serve. Serve loops over the requests of one connection: read
 * the head, parse it, ask the gate, read the body, call the handler, send the answer. Bytes read
 * past one request stay in the buffer for the next. The connection list and its bookkeeping are
 * shared under one mutex, and other threads end a connection by shutting down its socket, which
 * wakes its thread.
 */
#include "shell/serve/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <list>
#include <mutex>
#include <thread>

#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::serve::http {

namespace {

using Clock = std::chrono::steady_clock;

bool SameName(std::string_view a, std::string_view b) {
    return strings::Lower(a) == strings::Lower(b);
}

// Gives -1 for anything but a hex digit, which lets Decode tell a malformed escape from a zero.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; a malformed one is kept as written. In a query "+" is a space.
std::string Decode(std::string_view s, bool query) {
    // The result is never longer than the input, so one reservation is enough.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]);
            int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "%4A" this is 4 * 16 + 10 = 74, the letter J. Jumping past the escape also
                // keeps a decoded "%2B" a plus sign, as only a literal "+" reaches the space rule
                // below.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(query && s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Status";
    }
}

Response Plain(int status, std::string text) {
    return Response{.Status = status, .Body = std::move(text) + "\n"};
}

// Milliseconds left, in the form poll takes. A passed deadline must give 0, because poll reads a
// negative time-out as waiting forever; the upper bound keeps the value within int.
int Remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// Waits for fd to become readable or writable; false on time-out or error.
bool Ready(int fd, short events, Clock::time_point deadline) {
    // The deadline is a fixed point in time, so a retry after a signal waits only for what is left
    // of it. A socket that reports just an error or hang-up, without the wanted event, counts as
    // not ready.
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, Remaining(deadline));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & events) != 0;
    }
}

bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds stall) {
    while (!bytes.empty()) {
        if (!Ready(fd, POLLOUT, Clock::now() + stall)) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        // send may take only part of the bytes, so the rest goes round again with a fresh
        // deadline.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends what the socket has to buf; false when the peer closed or failed.
bool Receive(int fd, std::string& buf) {
    // One successful read is enough for a call: callers check after each whether they have what
    // they need, and buf may then hold more than the current request.
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string Request::Header(std::string_view name) const {
    for (const auto& [k, v] : Headers) {
        if (SameName(k, name)) return v;
    }
    return "";
}

bool Request::HasHeader(std::string_view name) const {
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto& h) { return SameName(h.first, name); });
}

// Unlike header names, parameter names are compared exactly, in their decoded form.
std::string Request::Param(std::string_view name) const {
    for (const auto& [k, v] : Query) {
        if (k == name) return v;
    }
    return "";
}

struct Listener::Impl {
    struct Conn {
        int Fd = -1;
        bool Waiting = true;  // for a request head
        Clock::time_point Since = Clock::now();
        const Clock::time_point Opened = Clock::now();
        bool Trusted = false;
        bool Dropped = false;  // shut down to make room
        // Atomic because the connection's thread sets it without taking Mu, as its last step,
        // while Reap reads it.
        std::atomic<bool> Done{false};
        std::thread Thread;
    };

    Limits Lim;
    // Admit, Handle and Vouch are called on the connection threads, possibly several at once and
    // without Mu held, so any state they share needs its own locking.
    Gate Admit;
    Handler Handle;
    std::function<bool(const Request&)> Vouch;
    fs::Fd ListenFd;
    fs::Fd WakeRead, WakeWrite;
    int BoundPort = 0;

    // Guards Stopping, Conns and the Waiting, Since, Trusted and Dropped fields of each
    // connection. It must not be held while joining a connection that may still be serving, since
    // Serve takes it too.
    std::mutex Mu;
    bool Stopping = false;
    std::list<std::shared_ptr<Conn>> Conns;

    void SetWaiting(Conn& c, bool waiting) {
        std::lock_guard lk(Mu);
        c.Waiting = waiting;
        c.Since = Clock::now();
    }

    // A head ends with an empty line. Returns its length (0: not yet); sets status when the
    // head breaks a limit.
    size_t HeadEnd(const std::string& buf, int& status) const {
        size_t firstLine = buf.find('\n');
        // While no newline has come, all of buf counts as the request line, so an endless line is
        // refused without waiting for its end: with the default limit, at 8193 bytes.
        if ((firstLine == std::string::npos ? buf.size() : firstLine) > Lim.RequestLine) {
            status = 414;
            return 0;
        }
        // Lines may end in CRLF or a bare LF. For "GET / HTTP/1.1\r\n\r\n" the first newline is at
        // 15, so next is 16, and the "\r\n" found there gives a length of 18.
        for (size_t p = buf.find('\n'); p != std::string::npos; p = buf.find('\n', p + 1)) {
            size_t next = p + 1;
            if (next < buf.size() && buf[next] == '\n') return next + 1;
            if (next + 1 < buf.size() && buf[next] == '\r' && buf[next + 1] == '\n') {
                return next + 2;
            }
        }
        if (buf.size() > Lim.HeadBytes) status = 431;
        return 0;
    }

    // Reads one request head into buf. 0: head length; otherwise a status to answer with, or
    // -1 to close without a word (peer gone, or idle too long).
    int ReadHead(int fd, std::string& buf, size_t& headLen, bool first) const {
        Clock::time_point idleUntil = Clock::now() + (first ? Lim.FirstByteTime : Lim.IdleTime);
        std::optional<Clock::time_point> headUntil;
        for (;;) {
            // The clock for the whole head starts with its first byte and is not renewed by later
            // ones, so sending a byte now and then gains no time. Bytes left over from the
            // previous request start it at once.
            if (!buf.empty() && !headUntil) headUntil = Clock::now() + Lim.HeadTime;
            int status = 0;
            // The buffer is examined before waiting, as a pipelined request may already be there
            // in full and the socket might never become readable again.
            headLen = HeadEnd(buf, status);
            if (status != 0) return status;
            // HeadEnd checks the size only of unfinished heads; one that passes the limit in the
            // same read that completes it is caught here.
            if (headLen > 0) return headLen > Lim.HeadBytes ? 431 : 0;
            if (!Ready(fd, POLLIN, headUntil ? *headUntil : idleUntil)) {
                return headUntil ? 408 : -1;
            }
            if (!Receive(fd, buf)) return -1;
        }
    }

    // Parses a head; a status on failure.
    int Parse(std::string_view head, Request& req, bool& keepAlive) const {
        // These views point into the caller's buffer, so everything kept in req is copied out as a
        // string.
        std::vector<std::string_view> lines;
        while (!head.empty()) {
            size_t nl = head.find('\n');
            std::string_view line = head.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) lines.push_back(line);
            head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
        }
        if (lines.empty()) return 400;
        std::string_view first = lines[0];
        size_t a = first.find(' ');
        // A missing first space carries over into b, so one test covers both. For "GET /a?x=1
        // HTTP/1.1", a is 3 and b is 10, which leaves "/a?x=1" as the target.
        size_t b = a == std::string_view::npos ? a : first.find(' ', a + 1);
        if (b == std::string_view::npos) return 400;
        req.Method = std::string(first.substr(0, a));
        std::string_view target = first.substr(a + 1, b - a - 1);
        std::string_view version = first.substr(b + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return 505;
        if (target.empty() || target[0] != '/') return 400;
        size_t q = target.find('?');
        req.Path = Decode(target.substr(0, q), false);
        if (q != std::string_view::npos) {
            std::string_view query = target.substr(q + 1);
            // The query is split before it is decoded, so an escaped separator stays part of its
            // value: "a=1%262&b" gives a as "1&2" and b as "".
            while (!query.empty()) {
                size_t amp = query.find('&');
                std::string_view pair = query.substr(0, amp);
                size_t eq = pair.find('=');
                req.Query.emplace_back(Decode(pair.substr(0, eq), true),
                                       eq == std::string_view::npos
                                           ? std::string()
                                           : Decode(pair.substr(eq + 1), true));
                query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
            }
        }
        if (lines.size() - 1 > Lim.HeaderCount) return 431;
        for (size_t i = 1; i < lines.size(); ++i) {
            size_t colon = lines[i].find(':');
            if (colon == std::string_view::npos || colon == 0) return 400;
            req.Headers.emplace_back(strings::Lower(lines[i].substr(0, colon)),
                                     std::string(TrimSpaces(lines[i].substr(colon + 1))));
        }
        std::string connection = strings::Lower(req.Header("connection"));
        // HTTP/1.1 connections stay open unless told to close; HTTP/1.0 ones close unless asked to
        // stay.
        keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
        return 0;
    }

    // Reads the body the head announces; a status on failure, -1 when the peer went away.
    int ReadBody(int fd, std::string& buf, Request& req) const {
        // Only bodies with a Content-Length are read; a transfer coding would leave the end of the
        // body, and so the start of the next request, unknown.
        if (req.HasHeader("transfer-encoding")) return 501;
        std::string length = req.Header("content-length");
        size_t want = 0;
        if (!length.empty()) {
            auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), want);
            // The whole value must be a number that fits: "5x", "-1" and an overflowing one all
            // give 400. No length at all means an empty body.
            if (ec != std::errc() || end != length.data() + length.size()) return 400;
        }
        // Judged by the announced length, before any more of the body is read into memory.
        if (want > Lim.Body) return 413;
        while (buf.size() < want) {
            if (!Ready(fd, POLLIN, Clock::now() + Lim.StallTime)) return 408;
            if (!Receive(fd, buf)) return -1;
        }
        req.Body = buf.substr(0, want);
        // Only the body is removed. With a length of 5 and "helloGET /" in buf, the body is
        // "hello" and "GET /" stays as the start of the next head.
        buf.erase(0, want);
        return 0;
    }

    // The result says whether the connection can take another request, not just whether the answer
    // went out; a streamed answer therefore always gives false, since its end is marked by
    // closing.
    bool Send(int fd, const Response& res, bool keepAlive) const {
        std::string head = "HTTP/1.1 " + std::to_string(res.Status) + " " + Reason(res.Status) +
                           "\r\nContent-Type: " + res.ContentType + "\r\n";
        for (const auto& [k, v] : res.Headers) head += k + ": " + v + "\r\n";
        if (res.Stream) {
            head += "Connection: close\r\n\r\n";
            if (!SendAll(fd, head, Lim.StallTime)) return false;
            StreamWrite write = [&](std::string_view part) {
                return SendAll(fd, part, Lim.StallTime);
            };
            // Only the return value of Stream ends this loop. A Stream whose writer has reported
            // false must itself return false, or its thread keeps calling it.
            while (res.Stream(write)) {
            }
            return false;
        }
        head += "Content-Length: " + std::to_string(res.Body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return SendAll(fd, head + res.Body, Lim.StallTime) && keepAlive;
    }

    void Serve(Conn& c) {
        std::string buf;
        for (bool first = true;; first = false) {
            SetWaiting(c, true);
            size_t headLen = 0;
            int status = ReadHead(c.Fd, buf, headLen, first);
            if (status < 0) break;
            if (status > 0) {
                Send(c.Fd, Plain(status, "request refused"), false);
                break;
            }
            SetWaiting(c, false);
            Request req;
            bool keepAlive = false;
            status = Parse(std::string_view(buf).substr(0, headLen), req, keepAlive);
            // Must come after Parse, which reads the head in place; what remains is the start of
            // the body.
            buf.erase(0, headLen);
            if (status != 0) {
                Send(c.Fd, Plain(status, "bad request"), false);
                break;
            }
            // After a refusal the connection has to close: the unread body would otherwise be
            // taken for the next request head.
            if (auto refused = Admit(req)) {
                Send(c.Fd, *refused, false);
                break;
            }
            if (Vouch && Vouch(req)) {
                std::lock_guard lk(Mu);
                c.Trusted = true;
            }
            status = ReadBody(c.Fd, buf, req);
            if (status < 0) break;
            if (status > 0) {
                Send(c.Fd, Plain(status, "bad request body"), false);
                break;
            }
            if (!Send(c.Fd, Handle(req), keepAlive)) break;
        }
        Linger(c);
        // The descriptor is closed when the thread is reaped, so its number cannot be taken
        // by a new connection while the acceptor may still shut it down.
        ::shutdown(c.Fd, SHUT_RDWR);
    }

    // Closing with unread input would reset the connection and could destroy an answer the
    // client has not read yet; so the input is read and dropped for a moment first, within
    // bounds. Meanwhile the connection counts as waiting and may make room for others.
    void Linger(Conn& c) {
        // Restarts the waiting time as well, so the connection enters as the most recent waiter.
        SetWaiting(c, true);
        ::shutdown(c.Fd, SHUT_WR);
        auto until = Clock::now() + std::chrono::seconds(2);
        size_t dropped = 0;
        char sink[16384];
        // The deadline is set once for the whole drain, so it ends after about 2 seconds or 8 MiB,
        // whichever comes first.
        while (dropped < (8u << 20) && Ready(c.Fd, POLLIN, until)) {
            ssize_t n = ::recv(c.Fd, sink, sizeof sink, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            dropped += static_cast<size_t>(n);
        }
    }

    // Joins finished connection threads and closes their descriptors.
    void Reap() {
        std::list<std::shared_ptr<Conn>> done;
        {
            std::lock_guard lk(Mu);
            for (auto it = Conns.begin(); it != Conns.end();) {
                // Taken before the splice, which moves the node into the other list, where
                // stepping on from it would leave Conns.
                auto next = std::next(it);
                if ((*it)->Done) done.splice(done.end(), Conns, it);
                it = next;
            }
        }
        // These entries have left Conns, so nobody else can shut down their descriptors any more,
        // and joining them without Mu does not hold up the live connections.
        for (auto& c : done) {
            c->Thread.join();
            ::close(c->Fd);
        }
    }

    void Admitted(int fd) {
        std::lock_guard lk(Mu);
        if (Stopping || Conns.size() >= Lim.Connections) {
            ::close(fd);
            return;
        }
        // Too many heads outstanding: the oldest waiter makes room, so a flood of silent
        // connections cannot lock out a caller who sends its request at once.
        std::shared_ptr<Conn> oldest;
        size_t waiting = 0;
        for (auto& c : Conns) {
            // A dropped connection marks itself as waiting again in Linger; without the Dropped
            // test it would be counted, and perhaps chosen, a second time.
            if (!c->Waiting || c->Dropped) continue;
            ++waiting;
            if (!oldest || c->Since < oldest->Since) oldest = c;
        }
        // The newcomer is not counted yet: with a limit of 32 and 32 waiting, one goes and the
        // newcomer brings the number back to 32.
        if (waiting >= Lim.Waiting && oldest) {
            oldest->Waiting = false;
            oldest->Dropped = true;
            ::shutdown(oldest->Fd, SHUT_RDWR);
        }
        // Likewise strangers: the oldest connection that never showed a trusted request goes.
        if (Vouch) {
            std::shared_ptr<Conn> stranger;
            size_t strangers = 0;
            for (auto& c : Conns) {
                if (c->Trusted || c->Dropped) continue;
                ++strangers;
                if (!stranger || c->Opened < stranger->Opened) stranger = c;
            }
            if (strangers >= Lim.Untrusted && stranger) {
                stranger->Dropped = true;
                ::shutdown(stranger->Fd, SHUT_RDWR);
            }
        }
        auto c = std::make_shared<Conn>();
        c->Fd = fd;
        Conns.push_back(c);
        // Mu is still held here, so the new thread stops at its first SetWaiting until Thread is
        // assigned, and neither Reap nor Stop can see the entry half set up. The captured pointer
        // keeps the connection alive while its thread runs.
        c->Thread = std::thread([this, c] {
            Serve(*c);
            c->Done = true;
        });
    }
};

Listener::Listener(Limits limits, Gate gate, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->Lim = limits;
    impl_->Admit = std::move(gate);
    impl_->Handle = std::move(handler);
    int p[2];
    // Non-blocking, so that the write in Stop can never hang on a full pipe.
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->WakeRead = fs::Fd(p[0]);
        impl_->WakeWrite = fs::Fd(p[1]);
    }
}

// Stop waits for the connection threads but not for Run, so Run must have returned before the
// listener is destroyed. Calling Stop a second time finds no connections and does no harm.
Listener::~Listener() {
    Stop();
}

// Connection threads read Vouch without a lock, so it must not change once Run has begun.
void Listener::TrustWhen(std::function<bool(const Request&)> vouch) {
    impl_->Vouch = std::move(vouch);
}

Status Listener::Bind(int port) {
    fs::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return Fail(Error::FromErrno("socket", errno));
    int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Fail(Error::FromErrno("bind", errno));
    }
    if (::listen(fd.Get(), 128) != 0) return Fail(Error::FromErrno("listen", errno));
    socklen_t len = sizeof addr;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
    // Asked back from the kernel because port 0 lets it choose one; until Bind succeeds, Port
    // gives 0.
    impl_->BoundPort = ntohs(addr.sin_port);
    impl_->ListenFd = std::move(fd);
    return {};
}

int Listener::Port() const {
    return impl_->BoundPort;
}

void Listener::Run() {
    for (;;) {
        {
            std::lock_guard lk(impl_->Mu);
            if (impl_->Stopping) break;
        }
        pollfd p[2] = {{impl_->ListenFd.Get(), POLLIN, 0}, {impl_->WakeRead.Get(), POLLIN, 0}};
        // The one-second limit lets Reap run even when nobody connects, so finished threads and
        // their descriptors do not pile up.
        int n = ::poll(p, 2, 1000);
        impl_->Reap();
        if (n <= 0 || (p[1].revents & POLLIN) != 0) continue;
        int fd = ::accept4(impl_->ListenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: give finished connections a moment to go.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        impl_->Admitted(fd);
    }
    // Connections still queued in the kernel are refused rather than left hanging.
    impl_->ListenFd.Close();
}

// Must not be called from a gate or handler: those run on a connection thread, which would then
// have to join itself. A handler still at work delays the return until it is done.
void Listener::Stop() {
    std::list<std::shared_ptr<Impl::Conn>> all;
    {
        std::lock_guard lk(impl_->Mu);
        impl_->Stopping = true;
        // Taking the whole list under the lock gives each connection one owner, Reap or Stop, so
        // it is joined and closed once. A socket accepted later finds Stopping set and is closed
        // by Admitted.
        all.swap(impl_->Conns);
        for (auto& c : all) ::shutdown(c->Fd, SHUT_RDWR);
    }
    if (impl_->WakeWrite.Valid()) {
        // Sent after Stopping is set, so that Run, once woken, is sure to see it. The byte is
        // never read, which keeps the pipe readable.
        char x = 1;
        (void)!::write(impl_->WakeWrite.Get(), &x, 1);
    }
    for (auto& c : all) {
        if (c->Thread.joinable()) c->Thread.join();
        ::close(c->Fd);
    }
}

}  // namespace orvek::serve::http
