// The Network dialog's Test against proxies of the test's own on 127.0.0.1 (HTTP ones that
// answer every request themselves, and a SOCKS5 one that grants or refuses a connection
// and opens none), so nothing leaves the machine: the sentence for each outcome, what each
// proxy was asked, and a Test that ends at once when its token does.
#include "engine/proxy_check_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "tests/support/http_server_win.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::LocalHttpServer;

// A SOCKS5 proxy (RFC 1928, RFC 1929) on a free port of 127.0.0.1, one connection at a
// time: it wants `login` ("user:password") when that is set, then answers a CONNECT with
// `reply` (0 grants it), and records what it was asked; with `silent` it takes the
// connection and never says a word.
class SocksServer {
  public:
    // One entry per connection, filled as the handshake goes on. A handshake that stops early
    // leaves the later fields at their defaults, so an addressType of 0 means that no CONNECT was
    // read.
    struct Asked {
        std::string methods;  // the methods offered
        std::string login;    // "user:password" as sent, "" when none was
        int addressType = 0;  // of the CONNECT: 1 IPv4, 3 a name, 4 IPv6
        std::string address;  // the name, or the address in dotted form
        int port = 0;
    };

    // Binds to port 0, which lets the system pick a free port, and reads the chosen one back with
    // getsockname. The thread starts last, once the listener and port_ are set. On failure the
    // test is marked as failed, port_ stays 0 and no thread runs, which the destructor allows for.
    SocksServer(std::string login, int reply, bool silent = false)
        : login_(std::move(login)), reply_(reply), silent_(silent) {
        WSADATA data{};
        winsock_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (listener_ == INVALID_SOCKET || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) || ::listen(listener_, 8)) {
            ADD_FAILURE() << "no SOCKS server on 127.0.0.1";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must be joined before the listener is closed, because serve() still selects and
    // accepts on it until it sees stopping_.
    ~SocksServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        if (winsock_) ::WSACleanup();
    }

    int port() const { return port_; }
    // Returns a copy taken under the lock, since the server thread may be adding an entry at the
    // same moment.
    std::vector<Asked> asked() const {
        std::lock_guard lock(mu_);
        return asked_;
    }

  private:
    void serve() {
        while (!stopping_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener_, &readable);
            // Waits 50 ms at most, so that an idle server looks at stopping_ again soon and the
            // destructor's join does not hang.
            timeval wait{0, 50000};
            if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
            SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            // A client that stops talking makes recv fail after 5 seconds. Without the limit,
            // answer() could block for ever and the join with it.
            DWORD limit = 5000;
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
            // The silent server keeps the accepted connection open until it is destroyed. Closing
            // it earlier would give the client an error to report instead of a wait to be
            // cancelled.
            if (silent_) {
                while (!stopping_) std::this_thread::sleep_for(20ms);
            } else {
                answer(client);
            }
            ::closesocket(client);
        }
    }

    // Reads exactly n bytes, looping because TCP may hand over a message in pieces, and never
    // asking for more than is missing, so the next message stays in the socket. Returns false when
    // the peer closes, fails or times out; n = 0 succeeds without reading.
    static bool take(SOCKET s, std::string& into, size_t n) {
        into.clear();
        while (into.size() < n) {
            char buffer[256];
            const int r = ::recv(s, buffer, static_cast<int>(std::min(n - into.size(), sizeof buffer)), 0);
            if (r <= 0) return false;
            into.append(buffer, static_cast<size_t>(r));
        }
        return true;
    }
    static void give(SOCKET s, const std::string& bytes) { ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0); }

    // Follows the protocol in order: greeting, login if one is wanted, then the CONNECT request
    // and its reply. A connection that does not open with a whole SOCKS5 greeting is dropped
    // without an entry.
    void answer(SOCKET client) {
        Asked asked;
        std::string got;
        if (!take(client, got, 2) || got[0] != 5 || !take(client, asked.methods, static_cast<unsigned char>(got[1]))) {
            return;
        }
        // Each way out after the greeting calls this once, so the number of entries tells how many
        // handshakes a check made.
        auto record = [&] {
            std::lock_guard lock(mu_);
            asked_.push_back(asked);
        };
        if (!login_.empty()) {
            if (asked.methods.find('\x02') == std::string::npos) {
                // 0xFF tells the client that none of its offered methods will do; here it did not
                // offer 2, user and password.
                give(client, std::string("\x05\xFF", 2));
                return record();
            }
            give(client, std::string("\x05\x02", 2));
            std::string head, user, password;
            // The login message is a version byte, then the user and the password, each behind a
            // one-byte length. The first read takes version and user length together, the second
            // only the password's length. The casts keep lengths above 127 from turning negative.
            if (!take(client, head, 2) || !take(client, user, static_cast<unsigned char>(head[1])) ||
                !take(client, head, 1) || !take(client, password, static_cast<unsigned char>(head[0]))) {
                return record();
            }
            asked.login = user + ":" + password;
            const bool right = asked.login == login_;
            give(client, right ? std::string("\x01\x00", 2) : std::string("\x01\x01", 2));
            if (!right) return record();
        } else {
            // The length is given because the bytes hold a zero, at which a string built from the
            // bare literal would end.
            give(client, std::string("\x05\x00", 2));
        }
        std::string request;
        // Version, command, a reserved byte and the address type; the type decides how many
        // address bytes follow.
        if (!take(client, request, 4)) return record();
        asked.addressType = request[3];
        std::string address;
        if (asked.addressType == 1) {
            take(client, address, 4);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, address.data(), text, sizeof text);
            asked.address = text;
        } else if (asked.addressType == 3) {
            // A name comes behind its own length byte, with no terminator.
            std::string length;
            take(client, length, 1);
            take(client, asked.address, static_cast<unsigned char>(length[0]));
        } else {
            // An IPv6 address is read only to get past it to the port; asked.address stays empty.
            take(client, address, 16);
        }
        std::string port;
        take(client, port, 2);
        // The port comes high byte first: 443 arrives as 0x01 0xBB, so 1 * 256 + 187. The casts
        // matter, as 0xBB in a signed char would be negative.
        asked.port = (static_cast<unsigned char>(port[0]) << 8) | static_cast<unsigned char>(port[1]);
        // Recorded before the reply goes out, so that a client holding its answer already has its
        // entry in asked().
        record();
        // Ten bytes: version, reply code, a reserved byte, address type 1 (IPv4), and a zero
        // address and port. A grant looks the same as a refusal apart from the code.
        give(client, std::string("\x05", 1) + static_cast<char>(reply_) + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
    }

    std::string login_;
    int reply_;
    bool silent_;
    bool winsock_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    std::vector<Asked> asked_;
    std::thread thread_;
};

NetworkChoice proxyChoice(const std::string& scheme, int port, const std::string& user = {},
                          const std::string& password = {}) {
    NetworkChoice choice{kProxyKindProxy, {scheme, user, "127.0.0.1", port}, password};
    return choice;
}

std::string proxyAt(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// An HTTP proxy that answers a page itself: 200, or 407 unless asked with `login`.
HttpReply pageThroughProxy(LocalHttpServer& server, const std::string& target, const std::string& login) {
    // Looks at the latest recorded request, taken to be the one being answered. Only the presence
    // of the header counts; the credentials in it are not compared with `login`.
    if (!login.empty() && !server.requests().back().header("Proxy-Authorization")) {
        return {407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}, "", false};
    }
    // A proxy is asked for the whole URL, not just the path, and the default port may or may not
    // be written out.
    if (target == "http://www.tiktok.com/" || target == "http://www.tiktok.com:80/") {
        return {200, {}, "<html>TikTok</html>", false};
    }
    // Serves two rows of the test below: another page asked through the proxy, and the bare "/" of
    // a request made directly to this server.
    return {403, {}, "", false};
}

TEST(NetworkCheck, AnHttpProxyWindowsSettingsAndNoProxyAreAskedThroughWinHttp) {
    std::string login;
    // The handler needs the very server it is passed to, which does not exist yet at that point.
    // The pointer is filled right after construction, before the first check sends a request.
    LocalHttpServer* self = nullptr;
    LocalHttpServer proxy([&](const std::string& target) { return pageThroughProxy(*self, target, login); });
    self = &proxy;
    ASSERT_TRUE(proxy.started());
    const std::string page = "http://www.tiktok.com/";
    struct Case {
        const char* what;
        std::string login;
        NetworkChoice choice;
        std::string page;
        std::string want;
    };
    const int dead = test::closedLocalPort();
    // The last two rows both meet status 403 but expect different sentences: through a proxy it is
    // reported as a status, without one as a direct answer.
    const std::vector<Case> cases = {
        {"a proxy that lets the page through", "", proxyChoice("http", proxy.port()), page,
         uiText(TextId::kProxyTestAnswered, {"TikTok", "200"})},
        {"a proxy that wants a password", "kim:pw", proxyChoice("http", proxy.port()), page,
         asSentence(uiText(TextId::kProxyWantsPassword, {proxyAt(proxy.port())})) + "."},
        {"the proxy's password", "kim:pw", proxyChoice("http", proxy.port(), "kim", "pw"), page,
         uiText(TextId::kProxyTestAnswered, {"TikTok", "200"})},
        {"a refusal on the way", "", proxyChoice("http", proxy.port()), "http://www.tiktok.com/other",
         uiText(TextId::kProxyTestStatus, {"TikTok", "403"})},
        {"no proxy", "", NetworkChoice{kProxyKindNone, {}, ""}, proxy.url("/"),
         uiText(TextId::kProxyTestAnsweredDirect, {"TikTok", "403"})},
    };
    for (const auto& c : cases) {
        // The handler holds `login` by reference, so this switches what the running proxy demands
        // for the next check.
        login = c.login;
        Result<std::string> said = checkNetworkChoice(CancelToken::make(), SignInService::kTikTok, c.choice, c.page);
        ASSERT_TRUE(said.ok()) << c.what << ": " << said.error().message();
        EXPECT_EQ(said.value(), c.want) << c.what;
    }
    Result<std::string> deadSaid =
        checkNetworkChoice(CancelToken::make(), SignInService::kTikTok, proxyChoice("http", dead), page);
    // A proxy that cannot be reached is still a successful Result: the sentence to show is its
    // value, not an error.
    ASSERT_TRUE(deadSaid.ok());
    EXPECT_TRUE(deadSaid.value().starts_with("Could not reach the proxy " + proxyAt(dead) + ": ")) << deadSaid.value();
}

TEST(NetworkCheck, ASocksProxyIsAskedToConnectToThePagesHostAndItsAnswerIsTold) {
    struct Case {
        const char* what;
        std::string login;  // what the proxy wants
        int reply;
        NetworkChoice choice;  // its port filled below
        std::string page;
        TextId want;
        std::string wantAddress;
        int wantType;
    };
    // "socks5h" must send the host name itself (type 3), "socks5" an address resolved beforehand
    // (type 1). Rows with type 0 and no address end at the login, before any CONNECT. The password
    // with a letter outside ASCII must arrive as the same UTF-8 bytes.
    const std::vector<Case> cases = {
        {"socks5h: the proxy resolves the name", "", 0, proxyChoice("socks5h", 0), "https://www.tiktok.com/",
         TextId::kProxyTestTunnel, "www.tiktok.com", 3},
        {"socks5: the name resolved here", "", 0, proxyChoice("socks5", 0), "https://127.0.0.1/",
         TextId::kProxyTestTunnel, "127.0.0.1", 1},
        {"the proxy's password", "kim:s3cr\xC3\xABt", 0, proxyChoice("socks5h", 0, "kim", "s3cr\xC3\xABt"),
         "https://www.kwai.com/", TextId::kProxyTestTunnel, "www.kwai.com", 3},
        {"a wrong password", "kim:right", 0, proxyChoice("socks5h", 0, "kim", "wrong"), "https://www.tiktok.com/",
         TextId::kProxyWantsPassword, "", 0},
        {"no user for a proxy that wants one", "kim:right", 0, proxyChoice("socks5h", 0), "https://www.tiktok.com/",
         TextId::kProxyWantsPassword, "", 0},
        {"a refusal", "", 2, proxyChoice("socks5h", 0), "https://www.tiktok.com/", TextId::kProxyTestRefused,
         "www.tiktok.com", 3},
    };
    for (const auto& c : cases) {
        // A fresh server for each row, so that exactly one entry is expected in asked() below.
        SocksServer server(c.login, c.reply);
        NetworkChoice choice = c.choice;
        choice.address.port = server.port();
        const std::string where = proxyAt(server.port());
        Result<std::string> said = checkNetworkChoice(CancelToken::make(), SignInService::kTikTok, choice, c.page);
        ASSERT_TRUE(said.ok()) << c.what << ": " << said.error().message();
        const std::string host = c.wantAddress + ":443";
        // A refusal's sentence carries the proxy's reply code, the 2 of that row. The password
        // sentence names only the proxy, as no host was asked for yet.
        const std::string want = c.want == TextId::kProxyTestTunnel    ? uiText(c.want, {where, host, "TikTok"})
                                 : c.want == TextId::kProxyTestRefused ? uiText(c.want, {where, host, "2"})
                                                                       : asSentence(uiText(c.want, {where})) + ".";
        EXPECT_EQ(said.value(), want) << c.what;
        const auto asked = server.asked();
        ASSERT_EQ(asked.size(), 1u) << c.what;
        EXPECT_EQ(asked[0].addressType, c.wantType) << c.what;
        EXPECT_EQ(asked[0].address, c.wantAddress) << c.what;
        if (c.wantType != 0) EXPECT_EQ(asked[0].port, 443) << c.what;
        // Method 2 must be offered exactly when the choice has a user; a check with no user must
        // not claim that it can log in.
        EXPECT_EQ(asked[0].methods.find('\x02') != std::string::npos, !choice.address.user.empty()) << c.what;
        EXPECT_EQ(asked[0].login, choice.address.user.empty() ? "" : "kim:" + choice.password) << c.what;
    }
}

TEST(NetworkCheck, WhatIsNoSocksProxyAndADeadOneAreToldAndAnHttpsProxyIsOnlyConnectedTo) {
    // Answers 400 to any request, so it can stand for a port that is open but speaks no SOCKS.
    LocalHttpServer http([](const std::string&) { return HttpReply{400, {}, "", false}; });
    ASSERT_TRUE(http.started());
    const int dead = test::closedLocalPort();
    // The page's host is already an address, so "socks5" has no name to look up and the test needs
    // no DNS.
    auto check = [](const NetworkChoice& choice) {
        return checkNetworkChoice(CancelToken::make(), SignInService::kXiaohongshu, choice, "https://127.0.0.1/");
    };
    EXPECT_EQ(check(proxyChoice("socks5", http.port())).value(),
              uiText(TextId::kProxyTestNotSocks, {proxyAt(http.port())}));
    const std::string deadSaid = check(proxyChoice("socks5h", dead)).value();
    EXPECT_TRUE(deadSaid.starts_with("Could not reach the proxy " + proxyAt(dead) + ": ")) << deadSaid;
    // The same server that fails as a SOCKS proxy passes here, because for "https" the expected
    // sentence claims no more than a connection.
    EXPECT_EQ(check(proxyChoice("https", http.port())).value(),
              uiText(TextId::kProxyTestConnectedOnly, {proxyAt(http.port())}));
    const std::string deadHttps = check(proxyChoice("https", dead)).value();
    EXPECT_TRUE(deadHttps.starts_with("Could not reach the proxy " + proxyAt(dead) + ": ")) << deadHttps;
}

// Closing the dialog ends its Test's token: the Test returns at once, whatever the proxy.
TEST(NetworkCheck, ATestEndsAtOnceWithItsToken) {
    LocalHttpServer silentHttp([](const std::string&) { return HttpReply{0, {}, "", true}; });
    SocksServer silentSocks("", 0, true);
    ASSERT_TRUE(silentHttp.started());
    for (const NetworkChoice& choice :
         {proxyChoice("http", silentHttp.port()), proxyChoice("socks5h", silentSocks.port())}) {
        auto token = CancelToken::make();
        std::chrono::steady_clock::time_point cancelledAt;
        // The 300 ms let the check connect and settle into waiting for the mute proxy, so the
        // cancel lands in a running check and not before it.
        std::thread canceller([&] {
            std::this_thread::sleep_for(300ms);
            cancelledAt = std::chrono::steady_clock::now();
            token.cancel();
        });
        Result<std::string> said = checkNetworkChoice(token, SignInService::kTikTok, choice, "http://www.tiktok.com/");
        // Taken before the join, so that waiting for the other thread is not counted. The join
        // must then come before the assertions: a failed ASSERT returns, and destroying a thread
        // still joinable ends the program. It also makes cancelledAt readable without a race.
        const auto returnedAt = std::chrono::steady_clock::now();
        canceller.join();
        ASSERT_FALSE(said.ok()) << choice.address.scheme << ": " << said.value();
        // Guards the timing check below too: a check that gave up before the cancel would have a
        // negative delay and pass there, but its error would not be errCancelled().
        EXPECT_TRUE(said.error().is(errCancelled())) << said.error().message();
        EXPECT_LT(returnedAt - cancelledAt, 1000ms) << choice.address.scheme;
    }
}

}  // namespace
}  // namespace tw
