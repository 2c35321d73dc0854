/*
 * Answers HTTP requests on loopback with whatever a test's route returns. The constructor binds,
 * listens and starts one thread; serve() on that thread takes connections one by one and hands
 * each to answer(), which reads the head, records it, asks the route and sends the reply. The
 * recorded requests are shared with the callers' threads under mu_, while silent_ belongs to the
 * server's thread until the destructor has joined it. header() looks values up in a recorded head,
 * and closedLocalPort() uses the same binding to find a port without a listener.
 */
#include "tests/support/http_server_win.h"

#include <ws2tcpip.h>

#include <cctype>
#include <string>

namespace tw::test {

namespace {

constexpr int kPollMs = 50;           // how soon the server's thread notices it must stop
constexpr DWORD kReadLimitMs = 5000;  // a client that sends no complete head is dropped after this
constexpr size_t kHeadLimit = 65536;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, so a char above 127 must go through unsigned
        // char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Binds a new socket to 127.0.0.1 at a port the system picks and reports the port.
SOCKET bindLoopback(int* port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    // Port 0 lets the system choose, so the real number is known only once getsockname has read it
    // back after the bind.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return s;
}

}  // namespace

std::optional<std::string> HttpRequestSeen::header(std::string_view name) const {
    std::string_view rest = head;
    // The first line is the request line.
    size_t lineEnd = rest.find("\r\n");
    while (lineEnd != std::string_view::npos) {
        rest.remove_prefix(lineEnd + 2);
        lineEnd = rest.find("\r\n");
        // The head is stored without its closing blank line, so the last header has no CRLF:
        // lineEnd is then npos, substr takes all the rest, and the loop ends after this pass. With
        // "GET / HTTP/1.1\r\nHost: a", 16 characters are dropped, the colon is at 4 and the value
        // is "a".
        std::string_view line = rest.substr(0, lineEnd);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), name)) {
            return std::string(trimmed(line.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

LocalHttpServer::LocalHttpServer(Route route) : route_(std::move(route)) {
    WSADATA data{};
    winsock_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!winsock_) return;
    int port = 0;
    listener_ = bindLoopback(&port);
    if (listener_ == INVALID_SOCKET) return;
    if (::listen(listener_, SOMAXCONN) != 0) return;
    // Set only once listen has succeeded, and before the thread starts, so started() is true just
    // for a listening server.
    port_ = port;
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    stopping_ = true;
    // The sockets are closed after the join, because until then the thread may be using the
    // listener or adding to silent_.
    if (thread_.joinable()) thread_.join();
    for (SOCKET s : silent_) ::closesocket(s);
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    if (winsock_) ::WSACleanup();
}

std::string LocalHttpServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::vector<HttpRequestSeen> LocalHttpServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void LocalHttpServer::serve() {
    while (!stopping_) {
        // Waiting in select rather than accept, so the thread sees stopping_ soon.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval wait{0, kPollMs * 1000};
        if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client != INVALID_SOCKET) answer(client);
    }
}

void LocalHttpServer::answer(SOCKET client) {
    DWORD limit = kReadLimitMs;
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeadLimit) {
        int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::closesocket(client);
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    head.erase(head.find("\r\n\r\n"));
    // "GET /target HTTP/1.1"
    size_t start = head.find(' ') + 1;
    // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, giving "/a".
    std::string target = head.substr(start, head.find(' ', start) - start);
    {
        std::lock_guard lock(mu_);
        // Recorded before the reply is made, so a client that has its answer will find its request
        // in requests(). The lock ends before route_ runs, so a route may itself call requests().
        requests_.push_back({target, head});
    }

    HttpReply reply = route_(target);
    if (reply.neverAnswer) {
        silent_.push_back(client);
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "Content-Length: " + std::to_string(reply.contentLength.value_or(reply.body.size())) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
    const char* data = response.data();
    int left = static_cast<int>(response.size());
    while (left > 0) {
        int n = ::send(client, data, left, 0);
        if (n <= 0) break;
        data += n;
        left -= n;
    }
    if (reply.stallAfterBody) {
        silent_.push_back(client);
        return;
    }
    ::shutdown(client, SD_SEND);
    ::closesocket(client);
}

int closedLocalPort() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    int port = 0;
    SOCKET s = bindLoopback(&port);
    if (s == INVALID_SOCKET)
        port = 0;
    else
        ::closesocket(s);
    ::WSACleanup();
    return port;
}

}  // namespace tw::test
