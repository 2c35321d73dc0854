#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's requests, so that no
// test reaches a real site.
namespace tw::test {

// How the server answers one request.
struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
    std::string body;
    bool neverAnswer = false;  // read the request and keep the connection open, silent, until the server stops
    // The Content-Length sent instead of the body's own (say, more than is sent), and
    // whether the connection then stays open, silent, until the server stops, instead of
    // being closed after the body.
    std::optional<size_t> contentLength;
    bool stallAfterBody = false;
};

// One request as received: the target ("/path?query") and the head (request line and
// header lines, CRLF-separated).
struct HttpRequestSeen {
    std::string target;
    std::string head;

    // The value of the first header called `name` (any letter case), without surrounding
    // spaces, or nothing when the request has none.
    std::optional<std::string> header(std::string_view name) const;
};

// Listens on 127.0.0.1 at a free port from its construction to its destruction, on a
// thread of its own, one connection at a time, and closes each connection after its answer.
// `route` runs on that thread. Every member is safe to call from any thread.
class LocalHttpServer {
  public:
    using Route = std::function<HttpReply(const std::string& target)>;

    explicit LocalHttpServer(Route route);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Whether it listens; when not, port() is 0.
    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `target`.
    std::string url(std::string_view target) const;
    // The requests received so far, in order.
    std::vector<HttpRequestSeen> requests() const;

  private:
    void serve();
    void answer(SOCKET client);

    Route route_;
    bool winsock_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    std::vector<HttpRequestSeen> requests_;  // under mu_
    std::vector<SOCKET> silent_;             // connections held open unanswered, on the server's thread only
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago), or 0.
int closedLocalPort();

}  // namespace tw::test
