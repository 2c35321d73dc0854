/*
 * Makes one GET request over asynchronous WinHTTP and returns the answer's status code and
 * Location, plus Retry-After when the status is 429. fetchHop opens a session, connection and
 * request, sends, then loops over the events WinHTTP reports through a shared exchange until
 * headers, an error, a cancellation or the deadline ends it. HopProxy carries the proxy choice
 * from the settings into the session and, after a 407, the user's credentials into the request.
 * WinHTTP failures are turned into texts for the user that keep the error code.
 */
#include "engine/http_win.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/texts.h"
#include "common/win/cancel_event_win.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "engine/winhttp_request_win.h"

namespace tw {

namespace {

using Clock = CancelToken::Clock;

// Wine reports a WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT that fired as WSAETIMEDOUT, not
// as ERROR_WINHTTP_TIMEOUT.
constexpr DWORD kSocketTimedOut = 10060;

// The three events fetchHop's loop acts on: a send that finished, headers that arrived, a request
// that failed.
constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                                 WINHTTP_CALLBACK_FLAG_REQUEST_ERROR;

// The texts of the WinHTTP failures a user meets, for a winhttp.dll without its message
// table (Wine's).
std::string_view knownWinHttpText(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_INVALID_URL:
            return uiText(TextId::kHttpInvalidURL);
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return uiText(TextId::kHttpUnknownScheme);
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return uiText(TextId::kHttpNameNotResolved);
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return uiText(TextId::kHttpCannotConnect);
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return uiText(TextId::kHttpConnectionReset);
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return uiText(TextId::kHttpInvalidResponse);
        case ERROR_WINHTTP_SECURE_FAILURE:
            return uiText(TextId::kHttpSecureFailure);
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return uiText(TextId::kHttpSecureChannel);
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return uiText(TextId::kHttpCertName);
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return uiText(TextId::kHttpCertDate);
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return uiText(TextId::kHttpCertAuthority);
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return uiText(TextId::kHttpCertRevoked);
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
            return uiText(TextId::kHttpCertInvalid);
        default:
            return {};
    }
}

std::string winHttpMessage(DWORD code) {
    // WinHTTP's own codes have their texts in winhttp.dll, not in the system's table.
    std::string message = win::moduleMessage(::GetModuleHandleW(L"winhttp.dll"), code);
    if (message.empty()) message = knownWinHttpText(code);
    // Codes that are not WinHTTP's own also get here, since callers pass on any GetLastError
    // value; knownWinHttpText is empty for those.
    if (message.empty()) message = win::systemMessage(code);
    return message;
}

// The code comes in as a value, so it is read before the text look-ups here can change the
// thread's last error.
Error unreachable(const std::string& host, DWORD code) {
    return makeError(uiText(TextId::kCouldNotReach, {host, winHttpMessage(code)}), code);
}

Error timedOut(const HopRequest& request, DWORD code) {
    // Rounded up, so a limit of 1500 ms reads as 2 seconds and one of 300 ms as 1, not 0.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(request.headersWithin).count();
    return makeError(uiCountText(seconds, TextId::kNoAnswerOne, TextId::kNoAnswerMany), code);
}

// Time-outs are sorted out first because they get the same text with or without a proxy; only then
// does it matter whether the proxy or the host could not be reached.
Error requestFailed(const std::string& host, const HopRequest& request, DWORD code, const HopProxy& proxy = {}) {
    if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut) return timedOut(request, code);
    // Through a named proxy every connection made is the proxy's.
    if (proxy.way == HopProxy::Way::kNamed &&
        (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED)) {
        return makeError(uiText(TextId::kCouldNotReachProxy, {proxy.hostPort, winHttpMessage(code)}), code);
    }
    return unreachable(host, code);
}

// The scheme to answer a proxy's 407 with: the strongest of those it offers that works
// with a user name and password given here.
std::optional<DWORD> proxyAuthScheme(HINTERNET request) {
    // `supported` is a bit mask of the schemes on offer, and `target` says who asks. A demand from
    // the server itself, not the proxy, gives no scheme.
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY) {
        return std::nullopt;
    }
    // The order is the preference: a proxy that offers Basic and NTLM is answered with NTLM,
    // because its bit is tested first.
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                         WINHTTP_AUTH_SCHEME_BASIC}) {
        if (supported & scheme) return scheme;
    }
    return std::nullopt;
}

// Every branch opens the session as asynchronous, which fetchHop relies on: its sends must return
// at once so that it can wait for cancellation too. Null means failure, with the reason in
// GetLastError.
HINTERNET openSession(const std::wstring& agent, const HopProxy& proxy) {
    if (proxy.way == HopProxy::Way::kDirect) {
        return ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (proxy.way == HopProxy::Way::kNamed) {
        // No bypass list: every host, this machine's included, goes through the proxy.
        const std::wstring name = win::widen(proxy.hostPort);
        return ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(), WINHTTP_NO_PROXY_BYPASS,
                             WINHTTP_FLAG_ASYNC);
    }
    HINTERNET session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    // Windows before 8.1 refuses the automatic proxy; its default is the configured one.
    if (session) return session;
    return ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

Result<HttpHop> readHop(HINTERNET request, const std::string& host) {
    DWORD status = 0;
    DWORD size = sizeof status;
    // The number flag makes WinHTTP write a DWORD into `status`; without it the code would arrive
    // as text.
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return unreachable(host, ::GetLastError());
    }
    HttpHop hop;
    hop.status = static_cast<int>(status);
    // No value here fails the whole hop, while a Retry-After without a value below just becomes an
    // empty text.
    std::optional<std::string> location = responseHeader(request, WINHTTP_QUERY_LOCATION);
    if (!location) return unreachable(host, ::GetLastError());
    hop.location = std::move(*location);
    // How long a host that asks to slow down wants to be left alone.
    if (hop.status == 429) hop.retryAfter = responseHeader(request, WINHTTP_QUERY_RETRY_AFTER).value_or("");
    return hop;
}

}  // namespace

// Only a proxy address that can be read and that WinHTTP takes makes the way kNamed; otherwise the
// way HopProxy starts with stays.
HopProxy hopProxyFor(const ProxySetting& s, std::string_view password) {
    HopProxy proxy;
    if (s.Kind == kProxyKindNone) proxy.way = HopProxy::Way::kDirect;
    if (s.Kind != kProxyKindProxy) return proxy;
    std::optional<ProxyAddress> address = readKeptProxyAddress(s.Address);
    if (!address || !winHttpTakesProxy(*address)) return proxy;
    proxy.way = HopProxy::Way::kNamed;
    proxy.hostPort = address->host + ":" + std::to_string(address->port);
    proxy.user = address->user;
    // The password is copied only beside a user name, as fetchHop offers no credentials without
    // one.
    if (!proxy.user.empty()) proxy.password = std::string(password);
    return proxy;
}

Result<HttpHop> fetchHop(const CancelToken& token, const std::string& url, const HopRequest& request,
                         const HopProxy& proxy) {
    if (Error err = token.err()) return err;
    // Fixed once, so the deadline spans the whole hop, including a second send with the proxy's
    // password.
    const Clock::time_point deadline = Clock::now() + request.headersWithin;
    const DWORD limitMs = static_cast<DWORD>(request.headersWithin.count());

    // The host and port the rules were applied to are the ones connected to, or nothing is.
    std::optional<CrackedRequestUrl> cracked = crackRequestUrl(url.substr(0, url.find('#')));
    // No host has been split off yet, so the message names the whole address.
    if (!cracked) return unreachable(url, ::GetLastError());
    const std::wstring& wideHost = cracked->host;
    const std::wstring& object = cracked->object;
    const std::string host = win::narrow(wideHost);

    std::wstring agent = win::widen(request.userAgent);
    // The handles close in reverse order of declaration: request, connection, then session.
    win::WinHttpHandle session(openSession(agent, proxy));
    if (!session) return unreachable(host, ::GetLastError());
    const int limit = static_cast<int>(limitMs);
    // These limits apply to each step alone: at 10 seconds, look-up, connecting, sending and
    // receiving could add up to 40. The deadline in the loop bounds the sum.
    if (!::WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) return unreachable(host, ::GetLastError());

    win::WinHttpHandle connection(::WinHttpConnect(session.get(), wideHost.c_str(), cracked->port, 0));
    if (!connection) return unreachable(host, ::GetLastError());
    DWORD flags = cracked->secure ? WINHTTP_FLAG_SECURE : 0;
    win::WinHttpHandle exchangeHandle(::WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    HINTERNET handle = exchangeHandle.get();
    if (!handle) return unreachable(host, ::GetLastError());
    if (!setRequestOptions(handle, limitMs)) return unreachable(host, ::GetLastError());
    DWORD_PTR context = 0;
    // Attached before the send so that no event is missed. `context` is what WinHTTP hands back to
    // the callback, so each send must pass it.
    HttpExchangeRef exchange = attachExchange(handle, kNotifications, &context);
    if (!exchange) return unreachable(host, ::GetLastError());

    win::CancelEvent cancelled(token);
    if (!cancelled.get()) return unreachable(host, ::GetLastError());
    // Success only means the send has started; its outcome arrives through the exchange.
    if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
        return requestFailed(host, request, ::GetLastError(), proxy);
    }
    // A named proxy that asks for a password gets the user's once, for itself alone.
    bool credentialsGiven = false;

    // On every way out the handles close without waiting for the request, which may still
    // be running; its exchange lives on until WinHTTP lets go of it.
    for (;;) {
        HANDLE waits[] = {exchange->changed.get(), cancelled.get()};
        DWORD woke =
            ::WaitForMultipleObjects(2, waits, FALSE, std::min(cancelled.timeoutMs(), millisecondsUntil(deadline)));
        // Asked before the exchange is read, so a cancellation wins over an answer or error that
        // came at the same moment.
        if (Error err = token.err()) return err;
        if (woke == WAIT_FAILED) return unreachable(host, ::GetLastError());
        bool sent = false;
        bool headers = false;
        DWORD error = 0;
        {
            // The state is copied out so that the lock is not held during the WinHTTP calls below,
            // which may run the callback on this same thread.
            std::lock_guard lock(exchange->mu);
            // Taken and reset, so each finished send leads to one WinHttpReceiveResponse even if
            // the loop wakes again before the headers come.
            sent = std::exchange(exchange->sent, false);
            headers = exchange->headers;
            error = exchange->error;
        }
        if (error != 0) return requestFailed(host, request, error, proxy);
        if (headers && proxy.way == HopProxy::Way::kNamed) {
            Result<HttpHop> hop = readHop(handle, host);
            // Any status but 407 is the final answer. A 407 goes on to the credentials: they are
            // set, the request is sent again, and the next headers, say a 200, are returned here.
            if (!hop.ok() || hop.value().status != 407) return hop;
            const std::optional<DWORD> scheme = proxyAuthScheme(handle);
            // A second 407 means the credentials were refused; without the flag they would be sent
            // over and over until the deadline.
            if (credentialsGiven || proxy.user.empty() || !scheme) {
                return makeError(uiText(TextId::kProxyWantsPassword, {proxy.hostPort}));
            }
            const std::wstring user = win::widen(proxy.user);
            std::wstring password = win::widen(proxy.password);
            const BOOL set = ::WinHttpSetCredentials(handle, WINHTTP_AUTH_TARGET_PROXY, *scheme, user.c_str(),
                                                     password.c_str(), nullptr);
            // Wiped before the result is checked, so success and failure both clear this buffer;
            // the compiler may not drop SecureZeroMemory as it may a plain memset.
            if (!password.empty()) ::SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
            if (!set) return unreachable(host, ::GetLastError());
            credentialsGiven = true;
            {
                // Cleared before the new send, or the next pass would take the old 407 for the
                // proxy's reply to the credentials.
                std::lock_guard lock(exchange->mu);
                exchange->headers = false;
            }
            if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      context)) {
                return requestFailed(host, request, ::GetLastError(), proxy);
            }
            continue;
        }
        if (headers) return readHop(handle, host);
        // WinHTTP accepts this call only once the send has completed, hence the wait for `sent`.
        if (sent && !::WinHttpReceiveResponse(handle, nullptr)) {
            return requestFailed(host, request, ::GetLastError(), proxy);
        }
        // Checked last, so headers that are already in when the time runs out are still returned.
        if (Clock::now() >= deadline) return timedOut(request, ERROR_WINHTTP_TIMEOUT);
    }
}

Result<HttpHop> fetchShareHop(const CancelToken& token, const std::string& url) {
    return fetchHop(token, url, kShareLinkRequest);
}

// The fetcher holds a reference, so `engine` must outlive it. The settings are read anew at each
// hop, so a changed proxy counts from the next one, and each hop's own service decides which proxy
// applies.
HopFetcher shareHopFetcher(const Engine& engine) {
    return [&engine](const CancelToken& token, const std::string& url) -> Result<HttpHop> {
        const std::optional<SignInService> service = serviceOfRequest(url);
        if (!service) return fetchHop(token, url, kShareLinkRequest);
        const ProxySetting choice = proxyOf(engine.configCopy(), *service);
        std::string password;
        if (choice.Kind == kProxyKindProxy) {
            // One that cannot be read leaves the proxy to ask for it, and say so.
            auto kept = ProxyPasswordStore(parentDir(engine.configFilePath())).load(*service);
            if (kept.ok()) password = std::move(kept).value();
        }
        HopProxy proxy = hopProxyFor(choice, password);
        // `proxy` has its own copy by now if it needs one; that copy is wiped after the fetch,
        // which is why the result waits in `hop`.
        wipeSecret(password);
        Result<HttpHop> hop = fetchHop(token, url, kShareLinkRequest, proxy);
        wipeSecret(proxy.password);
        return hop;
    };
}

Error httpRequestError(const std::string& host, std::chrono::milliseconds limit, unsigned long code) {
    // Only the time limit of this request is read, for the time-out text; with no proxy given,
    // connection failures name `host`.
    return requestFailed(host, HopRequest{{}, limit}, code);
}

}  // namespace tw
