/*
 * Answers SOCKS5 clients on a thread of its own, so a test can point a program at a proxy and then
 * check what it asked for. The constructor binds and listens before the thread starts, so port()
 * is usable at once. serve() hands each accepted connection to handle(), which reads the greeting,
 * the login when one is set and the request, records the target, then copies bytes between the
 * client and the local site. That thread appends to asked_ while the test copies it out, so mu_
 * guards both. closedPort() serves the opposite case, a proxy or site that cannot be reached.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// A SOCKS5 proxy (RFC 1928, RFC 1929) on a free port of 127.0.0.1 for the native tests that
// run Debian's yt-dlp (--proxy socks5://...): it wants `login` ("user:password") when that
// is set, and relays every CONNECT it grants to `relayPort` on 127.0.0.1 whatever host was
// asked, so a stand-in site answers for any host and nothing leaves the machine. Records
// the hosts asked for. One connection at a time; lives as long as the object.
namespace tw::test {

class SocksProxy {
  public:
    SocksProxy(int relayPort, std::string login = {}) : relayPort_(relayPort), login_(std::move(login)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 here, so bind lets the kernel pick a free port and getsockname
        // writes the chosen one back into addr.
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // After this failure port_ stays 0 and no thread runs; the destructor allows for that
            // by testing fd_ and joinable().
            ADD_FAILURE() << "no SOCKS proxy on 127.0.0.1";
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SocksProxy() {
        // The order matters: shutdown makes the blocked accept fail, which ends serve(), and only
        // after the join is the descriptor closed, so the thread never calls accept on a number
        // the system may have reused.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    SocksProxy(const SocksProxy&) = delete;
    SocksProxy& operator=(const SocksProxy&) = delete;

    int port() const { return port_; }
    // "HOST:PORT" of each CONNECT granted, a name as sent or an IPv4 address.
    std::vector<std::string> asked() const {
        // Returns a copy made under the lock, since the proxy thread may still be appending.
        std::lock_guard lock(mu_);
        return asked_;
    }

  private:
    // Reads exactly `n` bytes, over several recv calls if they arrive in pieces, and never more,
    // so the next message stays in the socket for the next call. Zero bytes succeed at once with
    // `into` empty; a closed connection or an error gives false.
    static bool take(int fd, std::string& into, size_t n) {
        into.clear();
        while (into.size() < n) {
            char buf[256];
            ssize_t r = ::recv(fd, buf, std::min(n - into.size(), sizeof buf), 0);
            if (r <= 0) return false;
            into.append(buf, static_cast<size_t>(r));
        }
        return true;
    }
    // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with SIGPIPE.
    static void give(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    void serve() {
        for (;;) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) break;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client) {
        std::string got, methods;
        // The greeting is the version, a count and that many method bytes. The count is read as
        // unsigned, so a value above 127 does not turn into a huge size.
        if (!take(client, got, 2) || got[0] != 5 || !take(client, methods, static_cast<unsigned char>(got[1]))) return;
        if (!login_.empty()) {
            // Method 2 is user name and password; a client that does not offer it gets FF, no
            // acceptable method. The length is given because replies may hold zero bytes, which
            // would end a plain C string early.
            if (methods.find('\x02') == std::string::npos) return give(client, std::string("\x05\xFF", 2));
            give(client, std::string("\x05\x02", 2));
            std::string head, user, password;
            // The login message is a version, a length and the user name, then a length and the
            // password, so the second `head` is one byte only.
            if (!take(client, head, 2) || !take(client, user, static_cast<unsigned char>(head[1])) ||
                !take(client, head, 1) || !take(client, password, static_cast<unsigned char>(head[0]))) {
                return;
            }
            if (user + ":" + password != login_) return give(client, std::string("\x01\x01", 2));
            give(client, std::string("\x01\x00", 2));
        } else {
            give(client, std::string("\x05\x00", 2));
        }
        std::string request, host, port;
        if (!take(client, request, 4)) return;
        if (request[3] == 3) {
            std::string length;
            take(client, length, 1);
            take(client, host, static_cast<unsigned char>(length[0]));
        } else if (request[3] == 1) {
            std::string raw;
            take(client, raw, 4);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, raw.data(), text, sizeof text);
            host = text;
        } else {
            // Any other address type, IPv6 among them, gets reply 8, address type not supported.
            return give(client, std::string("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        }
        take(client, port, 2);
        {
            // Recorded before the site is contacted, so the entry is there by the time the client
            // sees its reply. The port is in network order: bytes 01 BB give (1 << 8) | 187 = 443.
            std::lock_guard lock(mu_);
            asked_.push_back(host + ":" +
                             std::to_string((static_cast<unsigned char>(port[0]) << 8) | static_cast<unsigned char>(port[1])));
        }
        int site = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(relayPort_));
        if (::connect(site, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(site);
            return give(client, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        }
        give(client, std::string("\x05\x00\x00\x01\x7F\x00\x00\x01\x00\x00", 10));
        pollfd both[] = {{client, POLLIN, 0}, {site, POLLIN, 0}};
        // Copies whichever side has data to the other, 1 - i being the opposite end. The relay
        // stops when either side closes or fails, or after 10 s with nothing to read on both.
        for (bool open = true; open && ::poll(both, 2, 10000) > 0;) {
            for (int i = 0; i < 2 && open; ++i) {
                if (!(both[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[16384];
                ssize_t n = ::recv(both[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || ::send(both[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) <= 0) open = false;
            }
        }
        ::close(site);
    }

    int relayPort_;
    std::string login_;
    int fd_ = -1;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<std::string> asked_;
    std::thread thread_;
};

// A port of 127.0.0.1 where nothing listens (it was free a moment ago).
inline int closedPort() {
    // The socket is bound only to learn a free port and never listens; once it is closed, a
    // connection to that port is refused unless another program takes it first.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tw::test
