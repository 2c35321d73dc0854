#pragma once

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/win/handles.h"

// What the program's two asynchronous WinHTTP requests share (a share link's hop and the
// fetch of yt-dlp.exe): the request's options, the exchange its callbacks fill, and the
// reading of its answer's headers.
namespace tw {

// What WinHTTP's callbacks tell the waiting thread about one request, and the buffer a
// read fills. WinHTTP holds a reference of its own from the request's callback being set
// until WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING (under Wine that comes only once a request
// already sent has ended by itself), so the callbacks and a read still under way when the
// waiter has given up write into memory that is still there.
struct HttpExchange {
    win::KernelHandle changed;  // auto-reset, set after every news below
    std::mutex mu;
    bool sent = false;         // under mu
    bool headers = false;      // under mu
    bool available = false;    // under mu: `availableBytes` can be read without waiting
    DWORD availableBytes = 0;  // under mu
    bool read = false;         // under mu: a read has completed, `readBytes` long
    DWORD readBytes = 0;       // under mu
    DWORD error = 0;           // under mu
    std::vector<char> buffer;  // what reads fill; sized by the reader
};
using HttpExchangeRef = std::shared_ptr<HttpExchange>;

// The options both requests are sent with: redirects are not followed (each hop is looked
// at), no cookies, no automatic logon, and `receiveMs` to wait for the answer. Under Wine
// the receive time-out of WinHttpSetTimeouts does not bound the wait for the response
// headers; WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT does, on Windows too. False with the
// error in GetLastError.
bool setRequestOptions(HINTERNET request, DWORD receiveMs);

// Gives `request` a new exchange and the callback that fills it, for the `notifications`
// given (WINHTTP_CALLBACK_FLAG_HANDLES is added); `context` receives the value to send the
// request with. The callback touches nothing but the exchange, never a handle, so the
// waiter alone uses and closes the handles. Null with the error in GetLastError.
HttpExchangeRef attachExchange(HINTERNET request, DWORD notifications, DWORD_PTR* context);

// Milliseconds from now until `deadline`, 0 once it has passed.
DWORD millisecondsUntil(CancelToken::Clock::time_point deadline);

// A header of the response as sent: "" when there is none; nothing when it cannot be read
// (the error in GetLastError).
std::optional<std::string> responseHeader(HINTERNET request, DWORD which);

// A link cracked for a request: what WinHttpConnect and WinHttpOpenRequest are given.
struct CrackedRequestUrl {
    std::wstring host;
    INTERNET_PORT port = 0;
    bool secure = false;  // https
    std::wstring object;  // path and query, starting with "/"
};

// Cracks `url` (without a fragment) with WinHTTP's own parser, the one the request goes
// by, and returns it only when WinHTTP reads the very scheme, host and port that
// requestOrigin reads and no user information, so that a rule applied to the portable
// reading holds for the request. Otherwise nothing, with the error in GetLastError
// (ERROR_WINHTTP_INVALID_URL when the two readings differ).
std::optional<CrackedRequestUrl> crackRequestUrl(const std::string& url);

}  // namespace tw
