// Getting yt-dlp.exe from its release through asynchronous WinHTTP.
#include "engine/ytdlp_fetch_win.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sha256.h"
#include "common/texts.h"
#include "common/win/cancel_event_win.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/http_win.h"
#include "engine/winhttp_request_win.h"

namespace tw {

namespace {

using Clock = CancelToken::Clock;

constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                                 WINHTTP_CALLBACK_FLAG_DATA_AVAILABLE | WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
                                 WINHTTP_CALLBACK_FLAG_REQUEST_ERROR;
constexpr DWORD kPieceBytes = 64 * 1024;

// Content-Length as a number, 0 when the answer has none or one that is not a number.
uint64_t contentLength(HINTERNET request) {
    std::string text = responseHeader(request, WINHTTP_QUERY_CONTENT_LENGTH).value_or("");
    if (text.empty() || text.size() > 19) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// One GET through a session opened with WINHTTP_FLAG_ASYNC: its answer's head, then its
// body piece by piece. Every wait ends when the request fails, the token ends or nothing
// has come for `within`; on every way out the handles close without waiting for the
// request, whose exchange lives on until WinHTTP lets go of it.
class ReleaseRequest {
  public:
    ReleaseRequest(const CancelToken& token, std::chrono::milliseconds within)
        : token_(token), cancelled_(token), within_(within) {}

    // Sends the request and waits for its answer's status and Location.
    Result<HttpHop> open(HINTERNET session, const std::string& url);
    // The size the answer announced, 0 when it announced none.
    uint64_t announced() const { return announced_; }
    // The host asked, once open has begun.
    const std::string& host() const { return host_; }
    // The next piece of the body, empty at its end; valid until the next call.
    Result<std::string_view> next();

  private:
    template <typename Ready>
    Error waitFor(Ready ready);
    Error failure(DWORD code) const { return httpRequestError(host_, within_, code); }

    const CancelToken& token_;
    win::CancelEvent cancelled_;
    std::chrono::milliseconds within_;
    std::string host_;
    uint64_t announced_ = 0;
    HttpExchangeRef exchange_;
    win::WinHttpHandle connection_;
    win::WinHttpHandle request_;  // closed before its connection
};

template <typename Ready>
Error ReleaseRequest::waitFor(Ready ready) {
    const Clock::time_point deadline = Clock::now() + within_;
    for (;;) {
        if (Error err = token_.err()) return err;
        {
            std::lock_guard lock(exchange_->mu);
            if (exchange_->error != 0) return failure(exchange_->error);
            if (ready(*exchange_)) return Error();
        }
        DWORD left = millisecondsUntil(deadline);
        if (left == 0) return failure(ERROR_WINHTTP_TIMEOUT);
        HANDLE waits[] = {exchange_->changed.get(), cancelled_.get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, std::min(cancelled_.timeoutMs(), left)) == WAIT_FAILED) {
            return failure(::GetLastError());
        }
    }
}

Result<HttpHop> ReleaseRequest::open(HINTERNET session, const std::string& url) {
    if (!cancelled_.get()) return failure(::GetLastError());
    host_ = url;
    // The host and port the release's rule was applied to are the ones connected to, or
    // nothing is.
    std::optional<CrackedRequestUrl> cracked = crackRequestUrl(url);
    if (!cracked) return failure(::GetLastError());
    host_ = win::narrow(cracked->host);

    connection_.reset(::WinHttpConnect(session, cracked->host.c_str(), cracked->port, 0));
    if (!connection_) return failure(::GetLastError());
    DWORD flags = cracked->secure ? WINHTTP_FLAG_SECURE : 0;
    request_.reset(::WinHttpOpenRequest(connection_.get(), L"GET", cracked->object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    HINTERNET handle = request_.get();
    if (!handle) return failure(::GetLastError());
    // Each redirect is seen, so that only the release's own hosts are followed.
    if (!setRequestOptions(handle, static_cast<DWORD>(within_.count()))) return failure(::GetLastError());
    DWORD_PTR context = 0;
    exchange_ = attachExchange(handle, kNotifications, &context);
    if (!exchange_) return failure(::GetLastError());
    exchange_->buffer.resize(kPieceBytes);

    if (Error err = token_.err()) return err;
    if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
        return failure(::GetLastError());
    }
    if (Error err = waitFor([](const HttpExchange& e) { return e.sent; })) return err;
    if (!::WinHttpReceiveResponse(handle, nullptr)) return failure(::GetLastError());
    if (Error err = waitFor([](const HttpExchange& e) { return e.headers; })) return err;

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return failure(::GetLastError());
    }
    announced_ = contentLength(handle);
    return HttpHop{static_cast<int>(status), responseHeader(handle, WINHTTP_QUERY_LOCATION).value_or("")};
}

Result<std::string_view> ReleaseRequest::next() {
    // Only what has arrived is read: under Wine a read for more blocks the calling thread
    // until it comes or the receive time-out passes, asynchronous or not.
    {
        std::lock_guard lock(exchange_->mu);
        exchange_->available = false;
        exchange_->read = false;
    }
    if (!::WinHttpQueryDataAvailable(request_.get(), nullptr)) return failure(::GetLastError());
    if (Error err = waitFor([](const HttpExchange& e) { return e.available; })) return err;
    DWORD available = 0;
    {
        std::lock_guard lock(exchange_->mu);
        available = std::min(exchange_->availableBytes, kPieceBytes);
    }
    if (available == 0) return std::string_view();
    if (!::WinHttpReadData(request_.get(), exchange_->buffer.data(), available, nullptr)) {
        return failure(::GetLastError());
    }
    if (Error err = waitFor([](const HttpExchange& e) { return e.read; })) return err;
    std::lock_guard lock(exchange_->mu);
    return std::string_view(exchange_->buffer.data(), std::min(exchange_->readBytes, available));
}

// A session for the fetch's requests, named in one place (releaseUserAgent) and bounded
// by the release's wait.
Result<win::WinHttpHandle> openSession(const DownloaderRelease& release) {
    std::wstring agent = win::widen(releaseUserAgent());
    win::WinHttpHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    // Windows before 8.1 refuses the automatic proxy; its default is the configured one.
    if (!session) {
        session.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
    if (!session) return httpRequestError(release.base, release.answerWithin, ::GetLastError());
    const int limit = static_cast<int>(release.answerWithin.count());
    if (!::WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) {
        return httpRequestError(release.base, release.answerWithin, ::GetLastError());
    }
    return session;
}

Error tooLarge(const std::string& host, uint64_t limit) {
    return makeError(uiText(TextId::kReleaseTooLarge, {host, std::to_string(limit >> 20)}));
}

// Receives one file of the release: asks for `url`, follows the redirects releaseStep
// allows, then hands the body to `piece` as it comes, after `size` has been told the size
// announced (0: none). A body longer than `limit`, or shorter than announced, is an error.
Error receiveFile(const CancelToken& token, const DownloaderRelease& release, HINTERNET session, std::string url,
                  uint64_t limit, const std::function<void(uint64_t)>& size,
                  const std::function<Error(std::string_view)>& piece) {
    for (int followed = 0;; ++followed) {
        ReleaseRequest request(token, release.answerWithin);
        auto answer = request.open(session, url);
        if (!answer.ok()) return answer.error();
        ReleaseStep step = releaseStep(release.base, url, answer.value(), followed);
        if (step.kind == ReleaseStep::kFail) return makeError(step.reason);
        if (step.kind == ReleaseStep::kFollow) {
            url = std::move(step.next);
            continue;
        }
        const uint64_t announced = request.announced();
        if (announced > limit) return tooLarge(request.host(), limit);
        if (size) size(announced);
        uint64_t received = 0;
        for (;;) {
            auto next = request.next();
            if (!next.ok()) return next.error();
            if (next.value().empty()) break;
            received += next.value().size();
            if (received > limit) return tooLarge(request.host(), limit);
            if (Error err = piece(next.value())) return err;
        }
        if (announced != 0 && received < announced) {
            return makeError(uiText(TextId::kReleaseShort, {std::to_string(received), std::to_string(announced)}));
        }
        return Error();
    }
}

// Codes with which Windows refuses to let this account create a file in a folder.
bool isWriteRefused(uint32_t code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_PRIVILEGE_NOT_HELD;
}

// Deletes the temporary file on every way out but the rename.
struct TempFileGuard {
    win::TempFile& temp;
    bool keep = false;
    ~TempFileGuard() {
        if (keep) return;
        temp.file.reset();
        ::DeleteFileW(win::widen(temp.path).c_str());
    }
};

}  // namespace

FetchReport fetchReleasedDownloader(const CancelToken& token, const DownloaderRelease& release,
                                    const std::string& target, const FetchProgressFn& progress) {
    FetchReport report;
    report.folder = parentDir(target);
    report.source = release.base + std::string(kDownloaderFileName);
    auto end = [&](FetchOutcome outcome, std::string reason = {}) {
        // Whatever else went wrong, a fetch that the token ended is a cancelled one.
        report.outcome = token.done() ? FetchOutcome::kCancelled : outcome;
        if (report.outcome == FetchOutcome::kFailed) report.reason = std::move(reason);
        return report;
    };
    if (token.done()) return end(FetchOutcome::kCancelled);

    // Where yt-dlp.exe cannot be written, nothing is asked of the network.
    auto created = win::createTempFile(target);
    if (!created.ok()) {
        if (isWriteRefused(created.error().code())) return end(FetchOutcome::kReadOnlyFolder);
        return end(FetchOutcome::kFailed, created.error().message());
    }
    win::TempFile temp = std::move(created).value();
    TempFileGuard guard{temp};

    auto session = openSession(release);
    if (!session.ok()) return end(FetchOutcome::kFailed, session.error().message());

    std::string sums;
    Error err = receiveFile(token, release, session.value().get(), release.base + std::string(kReleaseSumsFileName),
                            kMaxSumsBytes, {}, [&sums](std::string_view piece) {
                                sums.append(piece);
                                return Error();
                            });
    if (err) return end(FetchOutcome::kFailed, shownErrorText(err));
    std::optional<std::string> want = listedSha256(sums, kDownloaderFileName);
    if (!want) return end(FetchOutcome::kFailed, std::string(uiText(TextId::kReleaseNoSum)));

    Sha256 hash;
    FetchProgress done;
    err = receiveFile(
        token, release, session.value().get(), report.source, kMaxDownloaderBytes,
        [&](uint64_t size) {
            done = FetchProgress{0, size};
            if (progress) progress(done);
        },
        [&](std::string_view piece) {
            DWORD written = 0;
            if (!::WriteFile(temp.file.get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
                written != piece.size()) {
                return win::fileError("write", temp.path, ::GetLastError());
            }
            hash.update(piece);
            done.received += piece.size();
            if (progress) progress(done);
            return Error();
        });
    if (err) return end(FetchOutcome::kFailed, shownErrorText(err));
    if (hexDigest(hash.finish()) != *want) {
        return end(FetchOutcome::kFailed, std::string(uiText(TextId::kReleaseMismatch)));
    }
    if (!::FlushFileBuffers(temp.file.get())) {
        return end(FetchOutcome::kFailed, win::fileError("sync", temp.path, ::GetLastError()).message());
    }
    temp.file.reset();
    if (token.done()) return end(FetchOutcome::kCancelled);

    // Without MOVEFILE_REPLACE_EXISTING the rename fails, atomically, when a yt-dlp.exe is
    // there by now: one the user put there while this ran stays as it is.
    if (!::MoveFileExW(win::widen(temp.path).c_str(), win::widen(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return end(FetchOutcome::kAppeared);
        if (isWriteRefused(code)) return end(FetchOutcome::kReadOnlyFolder);
        return end(FetchOutcome::kFailed, win::fileError("rename", target, code).message());
    }
    guard.keep = true;
    report.outcome = FetchOutcome::kFetched;
    return report;
}

FetchReport Engine::fetchDownloader(const CancelToken& token, const FetchProgressFn& progress) const {
    FetchReport report;
    if (::GetFileAttributesW(win::widen(ytdlpPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
        report.outcome = FetchOutcome::kAlreadyThere;
        report.folder = parentDir(ytdlpPath);
        report.source = downloaderSource();
    } else {
        report = fetchReleasedDownloader(token, downloaderRelease, ytdlpPath, progress);
    }
    if (report.outcome == FetchOutcome::kFetched || report.outcome == FetchOutcome::kAppeared ||
        report.outcome == FetchOutcome::kAlreadyThere) {
        // The version, as at start: what the status bar shows and the log names.
        DownloaderInfo after = probeDownloader(token);
        if (after.state == DownloaderInfo::kFound) report.version = after.version;
    }
    return report;
}

}  // namespace tw
