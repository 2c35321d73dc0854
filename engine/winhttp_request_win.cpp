/*
 * Sets up one asynchronous WinHTTP request and turns what WinHTTP reports about it into state a
 * waiting thread can read. attachExchange creates the shared exchange and registers onStatus,
 * which records each notification under the exchange's mutex and then signals its event. The
 * exchange is jointly owned by the caller and the callback, so it lasts until both have let go.
 * crackRequestUrl stands apart from that flow and yields the connection values only when two URL
 * parsers agree. Failures are reported through GetLastError.
 */
#include "engine/winhttp_request_win.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "common/win/strings_win.h"
#include "engine/request_url.h"

namespace tw {

namespace {

bool setDword(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof value);
}

// Runs on WinHTTP's threads, or on ours inside a WinHTTP call.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* ref = reinterpret_cast<HttpExchangeRef*>(context);
    if (!ref) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // Frees only the callback's own reference. HANDLE_CLOSING is the last notification for a
        // handle, so nothing uses the context afterwards.
        delete ref;
        return;
    }
    HttpExchange& exchange = **ref;
    {
        // The lock ends before SetEvent, so the woken thread finds the flags already set and does
        // not run straight into a held mutex.
        std::lock_guard lock(exchange.mu);
        if (status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE) {
            exchange.sent = true;
        } else if (status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
            exchange.headers = true;
        } else if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE) {
            exchange.available = true;
            exchange.availableBytes = *static_cast<const DWORD*>(info);
        } else if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            exchange.read = true;
            exchange.readBytes = length;
        } else if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            DWORD code = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
            // An `error` of 0 means no failure, so a failure reported with code 0 is stored as an
            // internal error.
            exchange.error = code != 0 ? code : ERROR_WINHTTP_INTERNAL_ERROR;
        } else {
            // Other notifications change nothing, so they leave without waking the waiter.
            return;
        }
    }
    ::SetEvent(exchange.changed.get());
}

}  // namespace

bool setRequestOptions(HINTERNET request, DWORD receiveMs) {
    // The chain stops at the first option that fails, which keeps that option's error as the last
    // one.
    return setDword(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES) &&
           setDword(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH) &&
           setDword(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, receiveMs);
}

HttpExchangeRef attachExchange(HINTERNET request, DWORD notifications, DWORD_PTR* context) {
    auto exchange = std::make_shared<HttpExchange>();
    // Signals do not add up: two notifications before a wait release it once, so a waiter has to
    // check every flag after waking.
    exchange->changed.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!exchange->changed) return nullptr;
    // The context is a single pointer-sized value, so the shared pointer itself lives on the heap.
    // Until release() below, an early return frees it.
    auto callbackRef = std::make_unique<HttpExchangeRef>(exchange);
    *context = reinterpret_cast<DWORD_PTR>(callbackRef.get());
    // The context goes in before the callback, because onStatus ignores any notification that
    // arrives with a null context.
    if (!::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, context, sizeof *context) ||
        ::WinHttpSetStatusCallback(request, onStatus, notifications | WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
        return nullptr;
    }
    // WinHTTP holds this reference now and drops it at the request's HANDLE_CLOSING.
    callbackRef.release();
    return exchange;
}

DWORD millisecondsUntil(CancelToken::Clock::time_point deadline) {
    // Rounded up, so 0.2 ms left gives 1 and not a zero wait before the deadline; 5 ms past it
    // gives -5, raised to 0 below.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - CancelToken::Clock::now()).count();
    return static_cast<DWORD>(std::max<long long>(left, 0));
}

std::optional<std::string> responseHeader(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    // Asks for the size first: with no buffer, a header that has text fails with
    // ERROR_INSUFFICIENT_BUFFER and sets `bytes`.
    if (::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                              WINHTTP_NO_HEADER_INDEX)) {
        return std::string();  // present and empty
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::string();
    if (code != ERROR_INSUFFICIENT_BUFFER) {
        ::SetLastError(code);
        return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // The first call counted the terminating null, the second does not: "abc" needs 8 bytes, so 4
    // characters are allocated, then 6 bytes are reported and 3 are kept.
    value.resize(bytes / sizeof(wchar_t));
    return win::narrow(value);
}

std::optional<CrackedRequestUrl> crackRequestUrl(const std::string& url) {
    std::optional<RequestOrigin> origin = requestOrigin(url);
    if (!origin) {
        ::SetLastError(ERROR_WINHTTP_INVALID_URL);
        return std::nullopt;
    }
    std::wstring wideUrl = win::widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into `wideUrl` instead of a copy, so
    // that string must outlive `parts`. The components are not null-terminated and are read by
    // length.
    parts.dwUserNameLength = static_cast<DWORD>(-1);
    parts.dwPasswordLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) return std::nullopt;
    CrackedRequestUrl cracked;
    cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    cracked.port = parts.nPort;
    cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const bool schemeAgrees =
        parts.nScheme == (origin->scheme == "https" ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP);
    // WinHTTP may give an IPv6 literal with or without its brackets.
    std::string host = win::narrow(cracked.host);
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view expected = origin->host;
    // Brackets are dropped only when WinHTTP left them out: "[::1]" has 5 characters, and the 3
    // from index 1 give "::1".
    if (expected.starts_with("[") && !host.starts_with("[")) expected = expected.substr(1, expected.size() - 2);
    if (!schemeAgrees || parts.dwUserNameLength != 0 || parts.dwPasswordLength != 0 || host != expected ||
        cracked.port != origin->port) {
        ::SetLastError(ERROR_WINHTTP_INVALID_URL);
        return std::nullopt;
    }
    cracked.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    cracked.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (cracked.object.empty() || cracked.object.front() != L'/') cracked.object.insert(0, L"/");
    return cracked;
}

}  // namespace tw
