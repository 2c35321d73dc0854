// Downloads: one run of yt-dlp over several links of one content folder, each link's
// outcome read from its output as it comes, and each saved file checked.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/folders.h"
#include "engine/process_win.h"
#include "engine/settings.h"
#include "engine/ytdlp_args.h"
#include "engine/ytdlp_batch.h"
#include "engine/ytdlp_failure.h"

namespace tw {

namespace {

constexpr size_t kMaxKeptOutput = 64 * 1024;  // of what the link at work printed, for a run that dies

struct FileFacts {
    bool directory = false;
    uint64_t size = 0;
};

// Facts about the file at `path`, links followed.
Result<FileFacts> statFollowingLinks(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return win::fileError("stat", path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return win::fileError("stat", path, ::GetLastError());
    FileFacts facts;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return facts;
}

// The codec of a saved MP4, read from the file; kUnknown when it cannot be read.
VideoCodec videoCodecOfFile(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_RANDOM_ACCESS, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return VideoCodec::kUnknown;
    return mp4VideoCodec(
        [&](uint64_t offset, void* into, size_t n) -> size_t {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD read = 0;
            if (!::ReadFile(file.get(), into, static_cast<DWORD>(n), &read, &at)) return 0;
            return read;
        },
        static_cast<uint64_t>(size.QuadPart));
}

// The video yt-dlp says it saved at `printed`, checked: an absolute path inside the
// content folder (links resolved) to a regular file that is not empty.
Result<SavedVideo> checkSavedVideo(const std::string& contentFolder, std::string_view printed,
                                   std::string_view formatNote) {
    std::string_view trimmed = trimUnicodeSpace(printed);
    if (trimmed.empty()) return makeError("downloader completed without reporting a saved video");
    std::string path = cleanPath(std::string(trimmed));
    if (!isAbsoluteWindowsPath(path)) return makeError("downloader reported an invalid relative video path");
    if (!descendantPath(contentFolder, path).ok()) {
        return makeError("downloader reported a video outside the assigned content folder");
    }
    auto facts = statFollowingLinks(path);
    if (!facts.ok()) return wrapError("verify downloaded video", facts.error());
    if (facts.value().directory) return makeError("downloader output is not a regular video file");
    if (facts.value().size < 1) return makeError("downloader saved an empty video file");
    if (auto err = validateResolvedDescendant(contentFolder, path))
        return wrapError("verify downloaded video location", err);
    SavedVideo saved;
    saved.path = std::move(path);
    saved.watermarked = isWatermarkedNote(formatNote);
    saved.codec = videoCodecOfFile(saved.path);
    return saved;
}

// The link with the longest id names the run's template, so every link's name fits.
std::string longestIdLink(const std::vector<std::string>& links) {
    std::string longest;
    for (const auto& link : links) {
        if (longest.empty() || BatchReader::idOf(link).size() > BatchReader::idOf(longest).size()) longest = link;
    }
    return longest;
}

// Watches a run's two limits, the time the link at work has taken and the time since the
// run last printed anything, and ends the run's token when either passes. Woken by each
// change, never polling.
class RunWatch {
  public:
    using Clock = std::chrono::steady_clock;
    RunWatch(const CancelToken& run, const DownloadLimits& limits) : run_(run), limits_(limits) {
        const auto now = Clock::now();
        linkSince_ = lastLine_ = now;
        thread_ = std::thread([this] { watch(); });
    }
    ~RunWatch() { stop(); }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    void printed(bool nextLink) {
        std::lock_guard lock(mu_);
        lastLine_ = Clock::now();
        if (nextLink) linkSince_ = lastLine_;
        wake_.notify_all();
    }
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopped_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    bool expired() const {
        std::lock_guard lock(mu_);
        return expired_;
    }

  private:
    void watch() {
        std::unique_lock lock(mu_);
        while (!stopped_) {
            const auto until = std::min(linkSince_ + limits_.perLink, lastLine_ + limits_.silence);
            if (Clock::now() >= until) {
                expired_ = true;
                lock.unlock();
                run_.cancel();
                return;
            }
            wake_.wait_until(lock, until);
        }
    }

    CancelToken run_;
    DownloadLimits limits_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    Clock::time_point linkSince_, lastLine_;
    bool stopped_ = false;
    bool expired_ = false;
    std::thread thread_;
};

}  // namespace

BatchRun Engine::downloadBatch(const CancelToken& token, const std::vector<std::string>& links,
                               const std::string& contentFolder, std::string_view videoFormat,
                               const BatchOutcomeFn& onOutcome, const std::vector<std::string>& extraArgs) const {
    BatchRun run;
    if (links.empty()) return run;
    if (::GetFileAttributesW(win::widen(ytdlpPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Kept in the history in English, as every stored error is.
        const Error missing = makeError(englishText(TextId::kDownloaderMissing));
        for (size_t i = 0; i < links.size(); ++i) {
            if (!onOutcome(i, missing)) {
                for (size_t j = i + 1; j < links.size(); ++j) run.notReached.push_back(j);
                break;
            }
        }
        return run;
    }
    // yt-dlp reads the whole --output value as a template: it fills %(...)s fields, turns
    // %% into % and expands environment variables ($NAME, ${NAME}, %NAME%) anywhere in it.
    // A folder path given there could therefore send the video elsewhere; run in the
    // content folder instead, with a template that is only the file name. yt-dlp prints
    // the absolute path all the same. Its printed output is in the ANSI code page unless
    // asked for UTF-8, and characters that code page lacks would be dropped from the path.
    std::vector<std::string> args =
        downloadArguments(links, outputNameFor(contentFolder, longestIdLink(links)), videoFormat);
    args.insert(args.end() - static_cast<ptrdiff_t>(links.size()), extraArgs.begin(), extraArgs.end());

    CancelToken runToken = token.child();
    RunWatch watch(runToken, downloadLimits);
    std::mutex mu;  // guards the three below; lines come one at a time, but the end reads them too
    BatchReader reader(links);
    std::string atWorkSaid;  // what the link at work printed so far, for a run that dies
    bool stoppedByCaller = false;
    auto onLine = [&](std::string_view raw) {
        const std::string line = downloaderText(raw);
        std::unique_lock lock(mu);
        if (stoppedByCaller) return;
        if (BatchReader::isProgress(line)) {
            watch.printed(false);
            return;
        }
        const bool wasStarted = reader.started();
        std::optional<BatchOutcome> outcome = reader.take(line);
        const bool started = reader.started() && !wasStarted;
        watch.printed(outcome.has_value() || started);
        if (started) atWorkSaid.clear();
        if (!outcome) {
            if (!started && atWorkSaid.size() < kMaxKeptOutput) atWorkSaid.append(line).push_back('\n');
            return;
        }
        atWorkSaid.clear();
        Result<SavedVideo> result = outcome->saved
                                        ? checkSavedVideo(contentFolder, outcome->path, outcome->formatNote)
                                        : Result<SavedVideo>(makeError(downloaderErrorText(outcome->error, "")));
        if (!onOutcome(outcome->index, std::move(result))) {
            stoppedByCaller = true;
            lock.unlock();
            runToken.cancel();
        }
    };
    // The lines are all it needs: each is read as it comes.
    Error runErr = runHidden(ytdlpPath, args, runToken, nullptr, contentFolder, onLine, ErrorStream::kIntoOutput);
    watch.stop();
    runToken.cancel();  // release it from the pass's token at once

    std::lock_guard lock(mu);
    std::vector<size_t> left = reader.unfinished();
    std::optional<size_t> atWork = stoppedByCaller ? std::nullopt : reader.atWork();
    if (atWork) {
        // The run ended while yt-dlp was at this link: what ended it is its outcome.
        Error why;
        if (Error ended = token.err()) {
            why = ended;
        } else if (watch.expired()) {
            why = errDeadlineExceeded();
        } else if (std::string said = downloaderErrorText(atWorkSaid, ""); runErr && !said.empty()) {
            why = makeError(std::move(said));
        } else if (runErr) {
            why = runErr;
        } else {
            why = makeError("downloader completed without reporting a saved video");
        }
        (void)onOutcome(*atWork, why);
        std::erase(left, *atWork);
    }
    run.notReached = std::move(left);
    return run;
}

Result<SavedVideo> Engine::downloadOne(const CancelToken& token, const std::string& link,
                                       const std::string& contentFolder, std::string_view videoFormat) const {
    Result<SavedVideo> got = makeError("downloader completed without reporting a saved video");
    (void)downloadBatch(token, {link}, contentFolder, videoFormat, [&](size_t, Result<SavedVideo> outcome) {
        got = std::move(outcome);
        return true;
    });
    return got;
}

}  // namespace tw
