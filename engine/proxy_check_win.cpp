#include "engine/proxy_check_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "common/win/cancel_event_win.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "engine/http_win.h"
#include "engine/request_url.h"
#include "engine/winhttp_request_win.h"

namespace tw {

namespace {

using Clock = CancelToken::Clock;

std::string serviceName(SignInService service) {
    if (service == SignInService::kXiaohongshu) return std::string(uiText(TextId::kServiceXiaohongshu));
    return std::string(serviceTitle(service));
}

// The sentence of an error the request ended with (its text as it is shown alone).
std::string sentenceOf(const Error& err) {
    std::string text = asSentence(err.message());
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Winsock for the life of the process, started at the first check.
bool winsockReady() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// getaddrinfo on a thread of its own, which nobody waits for: a name that takes long to
// resolve never holds up a closed dialog, and its answer goes nowhere.
struct Lookup {
    std::mutex mu;
    win::KernelHandle done;                 // manual-reset, set once the answer is in
    std::vector<sockaddr_storage> answers;  // under mu
    std::vector<int> lengths;               // under mu
    int error = 0;                          // under mu
};

std::shared_ptr<Lookup> startLookup(const std::string& host, int port) {
    auto lookup = std::make_shared<Lookup>();
    lookup->done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!lookup->done) return nullptr;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    try {
        std::thread([lookup, name, port] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* found = nullptr;
            const int error = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
            std::lock_guard lock(lookup->mu);
            lookup->error = error;
            for (addrinfo* a = found; a; a = a->ai_next) {
                sockaddr_storage address{};
                std::memcpy(&address, a->ai_addr, std::min(sizeof address, static_cast<size_t>(a->ai_addrlen)));
                lookup->answers.push_back(address);
                lookup->lengths.push_back(static_cast<int>(a->ai_addrlen));
            }
            if (found) ::freeaddrinfo(found);
            ::SetEvent(lookup->done.get());
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return lookup;
}

struct SocketCloser {
    SOCKET s = INVALID_SOCKET;
    ~SocketCloser() {
        if (s != INVALID_SOCKET) ::closesocket(s);
    }
};

// One TCP connection for a check, every wait bounded by the deadline and ended at once by
// the token. Errors are the texts the dialog shows, naming `proxy` (HOST:PORT).
class CheckConnection {
  public:
    CheckConnection(const CancelToken& token, const win::CancelEvent& cancelled, Clock::time_point deadline,
                    std::string proxy)
        : token_(token), cancelled_(cancelled), deadline_(deadline), proxy_(std::move(proxy)) {}

    // Resolves `host` (a name, or an IP literal) and connects to the first of its
    // addresses that answers.
    Error open(const std::string& host, int port) {
        event_.reset(::WSACreateEvent());
        if (!event_) return unreachable(::WSAGetLastError());
        auto lookup = startLookup(host, port);
        if (!lookup) return unreachable(::GetLastError());
        if (Error err = wait(lookup->done.get())) return err;
        std::vector<sockaddr_storage> answers;
        std::vector<int> lengths;
        {
            std::lock_guard lock(lookup->mu);
            if (lookup->error != 0) return unreachable(static_cast<DWORD>(lookup->error));
            answers = lookup->answers;
            lengths = lookup->lengths;
        }
        DWORD last = WSAHOST_NOT_FOUND;
        for (size_t i = 0; i < answers.size(); ++i) {
            socket_.s = ::socket(answers[i].ss_family, SOCK_STREAM, IPPROTO_TCP);
            if (socket_.s == INVALID_SOCKET) return unreachable(::WSAGetLastError());
            if (::WSAEventSelect(socket_.s, event_.get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
                return unreachable(::WSAGetLastError());
            }
            if (::connect(socket_.s, reinterpret_cast<const sockaddr*>(&answers[i]), lengths[i]) == 0) return Error();
            if (const int code = ::WSAGetLastError(); code != WSAEWOULDBLOCK) {
                last = static_cast<DWORD>(code);
            } else {
                for (;;) {
                    if (Error err = wait(event_.get())) return err;
                    WSANETWORKEVENTS news{};
                    if (::WSAEnumNetworkEvents(socket_.s, event_.get(), &news) != 0) {
                        return unreachable(::WSAGetLastError());
                    }
                    if (!(news.lNetworkEvents & FD_CONNECT)) continue;
                    if (news.iErrorCode[FD_CONNECT_BIT] == 0) return Error();
                    last = static_cast<DWORD>(news.iErrorCode[FD_CONNECT_BIT]);
                    break;
                }
            }
            ::closesocket(std::exchange(socket_.s, INVALID_SOCKET));
        }
        return unreachable(last);
    }

    Error send(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = ::send(socket_.s, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (const int code = ::WSAGetLastError(); code != WSAEWOULDBLOCK) return unreachable(code);
            if (Error err = waitForNews()) return err;
        }
        return Error();
    }

    // Exactly `n` bytes; fewer when the proxy closed the connection first.
    Result<std::string> receive(size_t n) {
        std::string got;
        while (got.size() < n) {
            char buffer[512];
            const int r = ::recv(socket_.s, buffer, static_cast<int>(std::min(n - got.size(), sizeof buffer)), 0);
            if (r > 0) {
                got.append(buffer, static_cast<size_t>(r));
                continue;
            }
            if (r == 0) return got;
            if (const int code = ::WSAGetLastError(); code != WSAEWOULDBLOCK) {
                if (code == WSAECONNRESET || code == WSAECONNABORTED) return got;
                return unreachable(code);
            }
            if (Error err = waitForNews()) return err;
        }
        return got;
    }

  private:
    Error unreachable(DWORD code) const {
        return makeError(uiText(TextId::kCouldNotReachProxy, {proxy_, win::systemMessage(code)}), code);
    }
    Error unreachable(int code) const { return unreachable(static_cast<DWORD>(code)); }

    Error timedOut() const {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(kNetworkCheckRequest.headersWithin).count();
        return makeError(uiCountText(seconds, TextId::kNoAnswerOne, TextId::kNoAnswerMany), WSAETIMEDOUT);
    }

    // Waits for `handle`, the token's end or the deadline.
    Error wait(HANDLE handle) const {
        HANDLE waits[] = {handle, cancelled_.get()};
        const DWORD woke =
            ::WaitForMultipleObjects(2, waits, FALSE, std::min(cancelled_.timeoutMs(), millisecondsUntil(deadline_)));
        if (Error err = token_.err()) return err;
        if (woke == WAIT_OBJECT_0) return Error();
        if (woke == WAIT_FAILED) return unreachable(::GetLastError());
        return timedOut();
    }

    Error waitForNews() {
        if (Error err = wait(event_.get())) return err;
        WSANETWORKEVENTS news{};
        if (::WSAEnumNetworkEvents(socket_.s, event_.get(), &news) != 0) return unreachable(::WSAGetLastError());
        return Error();
    }

    const CancelToken& token_;
    const win::CancelEvent& cancelled_;
    Clock::time_point deadline_;
    std::string proxy_;
    struct EventCloser {
        WSAEVENT e = WSA_INVALID_EVENT;
        ~EventCloser() {
            if (e != WSA_INVALID_EVENT) ::WSACloseEvent(e);
        }
        void reset(WSAEVENT next) { e = next; }
        WSAEVENT get() const { return e; }
        explicit operator bool() const { return e != WSA_INVALID_EVENT; }
    } event_;
    SocketCloser socket_;  // closed before its event
};

// The SOCKS5 handshake of RFC 1928 and RFC 1929 for a CONNECT to `host`:`port`, resolved
// here (socks5://) or by the proxy (socks5h://).
Result<std::string> socksCheck(const CancelToken& token, SignInService service, const NetworkChoice& choice,
                               const RequestOrigin& target) {
    const std::string proxy = choice.address.host + ":" + std::to_string(choice.address.port);
    win::CancelEvent cancelled(token);
    if (!cancelled.get()) return makeError(win::systemMessage(::GetLastError()));
    const Clock::time_point deadline = Clock::now() + kNetworkCheckRequest.headersWithin;
    const std::string where = target.host + ":" + std::to_string(target.port);
    auto failed = [&](const Error& err) -> Result<std::string> {
        if (Error ended = token.err()) return ended;
        return sentenceOf(err);
    };

    // The page's host as the proxy is to be given it.
    std::string address;
    if (choice.address.scheme == "socks5h") {
        if (target.host.size() > 255) return sentenceOf(makeError(std::string(uiText(TextId::kHttpInvalidURL))));
        address = std::string("\x03", 1) + static_cast<char>(target.host.size()) + target.host;
    } else {
        auto lookup = startLookup(target.host, target.port);
        if (!lookup) return failed(makeError(win::systemMessage(::GetLastError())));
        HANDLE waits[] = {lookup->done.get(), cancelled.get()};
        const DWORD woke =
            ::WaitForMultipleObjects(2, waits, FALSE, std::min(cancelled.timeoutMs(), millisecondsUntil(deadline)));
        if (Error ended = token.err()) return ended;
        std::lock_guard lock(lookup->mu);
        if (woke != WAIT_OBJECT_0 || lookup->error != 0 || lookup->answers.empty()) {
            return sentenceOf(makeError(uiText(TextId::kCouldNotReach, {target.host, uiText(TextId::kHttpNameNotResolved)})));
        }
        const sockaddr_storage& found = lookup->answers.front();
        if (found.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&found);
            address = std::string("\x01", 1) + std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
        } else {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&found);
            address = std::string("\x04", 1) + std::string(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
        }
    }
    address += static_cast<char>((target.port >> 8) & 0xFF);
    address += static_cast<char>(target.port & 0xFF);

    CheckConnection connection(token, cancelled, deadline, proxy);
    if (Error err = connection.open(choice.address.host, choice.address.port)) return failed(err);
    const bool withUser = !choice.address.user.empty();
    if (Error err = connection.send(withUser ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3))) {
        return failed(err);
    }
    auto notSocks = [&] { return uiText(TextId::kProxyTestNotSocks, {proxy}); };
    auto wantsPassword = [&] { return sentenceOf(makeError(uiText(TextId::kProxyWantsPassword, {proxy}))); };
    auto method = connection.receive(2);
    if (!method.ok()) return failed(method.error());
    if (method.value().size() < 2 || method.value()[0] != 0x05) return notSocks();
    const unsigned char chosen = static_cast<unsigned char>(method.value()[1]);
    if (chosen == 0xFF) return wantsPassword();
    if (chosen == 0x02) {
        if (!withUser || choice.address.user.size() > 255 || choice.password.size() > 255) return wantsPassword();
        std::string login = std::string("\x01", 1) + static_cast<char>(choice.address.user.size()) +
                            choice.address.user + static_cast<char>(choice.password.size()) + choice.password;
        Error sent = connection.send(login);
        ::SecureZeroMemory(login.data(), login.size());
        if (sent) return failed(sent);
        auto status = connection.receive(2);
        if (!status.ok()) return failed(status.error());
        if (status.value().size() < 2 || status.value()[1] != 0x00) return wantsPassword();
    } else if (chosen != 0x00) {
        return notSocks();
    }
    if (Error err = connection.send(std::string("\x05\x01\x00", 3) + address)) return failed(err);
    auto reply = connection.receive(2);
    if (!reply.ok()) return failed(reply.error());
    if (reply.value().size() < 2 || reply.value()[0] != 0x05) return notSocks();
    if (const int code = static_cast<unsigned char>(reply.value()[1]); code != 0) {
        return uiText(TextId::kProxyTestRefused, {proxy, where, std::to_string(code)});
    }
    return uiText(TextId::kProxyTestTunnel, {proxy, where, serviceName(service)});
}

// An https:// proxy: only whether it takes a connection.
Result<std::string> connectCheck(const CancelToken& token, const NetworkChoice& choice) {
    const std::string proxy = choice.address.host + ":" + std::to_string(choice.address.port);
    win::CancelEvent cancelled(token);
    if (!cancelled.get()) return makeError(win::systemMessage(::GetLastError()));
    CheckConnection connection(token, cancelled, Clock::now() + kNetworkCheckRequest.headersWithin, proxy);
    if (Error err = connection.open(choice.address.host, choice.address.port)) {
        if (Error ended = token.err()) return ended;
        return sentenceOf(err);
    }
    return uiText(TextId::kProxyTestConnectedOnly, {proxy});
}

}  // namespace

Result<std::string> checkNetworkChoice(const CancelToken& token, SignInService service, const NetworkChoice& choice,
                                       std::string_view page) {
    if (Error ended = token.err()) return ended;
    const std::string url(page.empty() ? serviceHomePage(service) : page);
    const std::optional<RequestOrigin> target = requestOrigin(url);
    if (!target) return sentenceOf(makeError(std::string(uiText(TextId::kHttpInvalidURL))));
    const bool proxied = choice.kind == kProxyKindProxy;
    if (proxied && !winHttpTakesProxy(choice.address)) {
        if (!winsockReady()) return sentenceOf(makeError(win::systemMessage(static_cast<DWORD>(::WSAGetLastError()))));
        if (choice.address.scheme == "https") return connectCheck(token, choice);
        return socksCheck(token, service, choice, *target);
    }
    HopProxy proxy;
    if (choice.kind == kProxyKindNone) proxy.way = HopProxy::Way::kDirect;
    if (proxied) {
        proxy.way = HopProxy::Way::kNamed;
        proxy.hostPort = choice.address.host + ":" + std::to_string(choice.address.port);
        proxy.user = choice.address.user;
        proxy.password = choice.password;
    }
    Result<HttpHop> hop = fetchHop(token, url, kNetworkCheckRequest, proxy);
    if (!proxy.password.empty()) ::SecureZeroMemory(proxy.password.data(), proxy.password.size());
    if (Error ended = token.err()) return ended;
    // Wine's WinHTTP reports a tunnel the proxy would not open (a 403 or a 407 to its
    // CONNECT) as a failed secure channel, with the proxy's answer lost.
    if (!hop.ok() && proxied && target->scheme == "https" && hop.error().code() == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
        return uiText(TextId::kProxyTestTunnelRefused,
                      {proxy.hostPort, target->host + ":" + std::to_string(target->port)});
    }
    if (!hop.ok()) return sentenceOf(hop.error());
    const int status = hop.value().status;
    const std::string name = serviceName(service), code = std::to_string(status);
    if (proxied && status >= 400) return uiText(TextId::kProxyTestStatus, {name, code});
    const TextId said = proxied                          ? TextId::kProxyTestAnswered
                        : choice.kind == kProxyKindNone ? TextId::kProxyTestAnsweredDirect
                                                        : TextId::kProxyTestAnsweredSystem;
    return uiText(said, {name, code});
}

}  // namespace tw
