// A small HTTP/1.1 server for the serve shell. It is written for a hostile neighbourhood on
// 127.0.0.1: the request head is bounded in size and in time, a request is admitted (token,
// host) before its body is read, and slow or silent clients cannot take every thread: when too
// many connections are still sending their heads, the oldest of them is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error/error.h"

namespace orvek::serve::http {

struct Limits {
    std::size_t RequestLine = 8192;
    std::size_t HeadBytes = 64 * 1024;  // request line and headers together
    std::size_t HeaderCount = 100;
    std::size_t Body = 64 << 20;
    // A request head must arrive whole within this time of its first byte.
    std::chrono::milliseconds HeadTime{10000};
    // An open connection may wait this long for its next request.
    std::chrono::milliseconds IdleTime{60000};
    // Body bytes and written bytes must move at least once in this time.
    std::chrono::milliseconds StallTime{30000};
    // A new connection must start its first request within this time.
    std::chrono::milliseconds FirstByteTime{10000};
    // Connections waiting for or reading a request head; beyond it the oldest is dropped.
    std::size_t Waiting = 32;
    // Connections that have not yet shown a trusted request (see Listener::TrustWhen); beyond
    // it the oldest of them is dropped, so strangers cannot take the room of trusted callers.
    std::size_t Untrusted = 64;
    // All connections; beyond it new ones are closed at once.
    std::size_t Connections = 512;
};

struct Request {
    std::string Method;
    std::string Path;                                          // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> Query;    // decoded
    std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
    std::string Body;

    // The first header of that name (any case), or "".
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // The first query parameter of that name, or "".
    std::string Param(std::string_view name) const;
};

// Writes a part of a streamed answer; false once the client is gone.
using StreamWrite = std::function<bool(std::string_view)>;

struct Response {
    int Status = 200;
    std::string ContentType = "text/plain; charset=utf-8";
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    // When set, the answer has no length: Stream is called again and again with a writer
    // until it returns false, then the connection closes.
    std::function<bool(const StreamWrite&)> Stream;
};

// Sees the head of each request before its body is read; an answer given here is sent and
// the connection closed, the body never read.
using Gate = std::function<std::optional<Response>(const Request&)>;
using Handler = std::function<Response(const Request&)>;

class Listener {
  public:
    Listener(Limits limits, Gate gate, Handler handler);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // A connection whose admitted request passes vouch is trusted from then on and no longer
    // counts against Limits::Untrusted. Without it every connection counts as trusted. Call
    // before Run.
    void TrustWhen(std::function<bool(const Request&)> vouch);

    // Binds 127.0.0.1:port (0: any free port).
    Status Bind(int port);
    int Port() const;

    // Accepts and serves until Stop.
    void Run();
    // Closes every connection and waits for their threads.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvek::serve::http
