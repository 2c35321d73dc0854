// Downloads: one run of yt-dlp over several links of one content folder, each link's
// outcome read from its output as it comes, and each saved file checked.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/command_line_win.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/folders.h"
#include "engine/media_type.h"
#include "engine/process_win.h"
#include "engine/settings.h"
#include "engine/ytdlp_args.h"
#include "engine/ytdlp_batch.h"
#include "engine/ytdlp_failure.h"

namespace tw {

namespace {

constexpr size_t kMaxKeptOutput = 64 * 1024;  // of what the link at work printed, for a run that dies
// CreateProcessW takes at most 32,767 characters of command line; a run's is kept well
// below, so that a longer path of yt-dlp or of a cookies copy never tips it over.
constexpr size_t kMaxCommandLineUnits = 30000;
// A file's time may be a little behind the clock that stamped the run's start.
constexpr uint64_t kFileTimeSlack = 2 * 10'000'000ull;  // 2 s in 100 ns units

struct FileFacts {
    bool directory = false;
    uint64_t size = 0;
    uint64_t written = 0;  // the later of its creation and last write, as a FILETIME
};

uint64_t fileTimeValue(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

uint64_t nowAsFileTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return fileTimeValue(now);
}

// The UTF-16 units `arg` takes on a command line, its quotes and the space before it included.
size_t commandLineUnits(std::string_view arg) {
    return 1 + win::quoteWindowsArgument(win::widen(arg)).size();
}

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the file name `name` carries `id` as a field of its own, as every name the
// program gives yt-dlp does ("UPLOADER-ID-TITLE.EXT", "ID.EXT", a custom "[ID] TITLE.EXT"):
// neither a letter nor a digit on either side of it.
bool nameCarriesId(std::string_view name, std::string_view id) {
    if (id.empty()) return false;
    for (size_t at = name.find(id); at != std::string_view::npos; at = name.find(id, at + 1)) {
        const size_t end = at + id.size();
        if ((at == 0 || !isAsciiAlnum(name[at - 1])) && end < name.size() && !isAsciiAlnum(name[end])) return true;
    }
    return false;
}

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
    facts.written = std::max(fileTimeValue(info.ftCreationTime), fileTimeValue(info.ftLastWriteTime));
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

// What a run's saved files are checked against: when it began, and the files it has
// already given to a link.
struct RunFiles {
    uint64_t startedAt = 0;  // FILETIME
    std::vector<std::string> claimed;
};

// The video yt-dlp says it saved at `printed` for `link`, checked: an absolute path inside
// the content folder (links resolved) to a regular file that is not empty, that no other
// link of the run has, and that this run wrote or whose name carries the link's id (a
// video yt-dlp found already downloaded under its name).
Result<SavedVideo> checkSavedVideo(const std::string& contentFolder, std::string_view printed,
                                   std::string_view formatNote, std::string_view link, RunFiles& files) {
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
    auto sameFile = [&](const std::string& other) { return foldCaseSimple(other) == foldCaseSimple(path); };
    if (std::any_of(files.claimed.begin(), files.claimed.end(), sameFile)) {
        return makeError("downloader reported a video already saved for another link");
    }
    const bool writtenNow = facts.value().written + kFileTimeSlack >= files.startedAt;
    if (!writtenNow && !nameCarriesId(baseName(path), BatchReader::idOf(link))) {
        return makeError("downloader reported a file that this download did not write");
    }
    files.claimed.push_back(path);
    SavedVideo saved;
    saved.path = std::move(path);
    saved.watermarked = isWatermarkedNote(formatNote);
    saved.codec = videoCodecOfFile(saved.path);
    return saved;
}

// The type of the file at `path` by its first bytes; kUnknown when it cannot be read.
MediaType mediaTypeOfFile(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    char head[32];
    DWORD read = 0;
    if (!file || !::ReadFile(file.get(), head, sizeof head, &read, nullptr)) return MediaType::kUnknown;
    return mediaTypeOf(std::string_view(head, read));
}

// The pictures (and clips) yt-dlp saved for a post, each checked as a video is, and each
// checked to be a picture or a clip by its bytes: one under the wrong extension (WebP
// served as .jpg) takes its true one, so that Windows opens it. A post is saved only
// when every file is.
Result<SavedVideo> checkSavedPost(const std::string& contentFolder, const std::vector<std::string>& printed,
                                  std::string_view link, RunFiles& files) {
    SavedVideo post;
    post.post = true;
    for (const std::string& one : printed) {
        Result<SavedVideo> file = checkSavedVideo(contentFolder, one, "", link, files);
        if (!file.ok()) return file.error();
        std::string path = file.value().path;
        const MediaType type = mediaTypeOfFile(path);
        if (type == MediaType::kUnknown) return makeError("downloader saved a file that is no picture or video");
        const std::string_view ext = pathExtension(path);
        if (!extensionNames(ext.empty() ? ext : ext.substr(1), type)) {
            std::string renamed = path.substr(0, path.size() - ext.size()) + "." + std::string(extensionOf(type));
            if (::MoveFileExW(win::widen(path).c_str(), win::widen(renamed).c_str(), 0)) path = std::move(renamed);
        }
        const bool picture = type != MediaType::kMp4 && type != MediaType::kMp3 && type != MediaType::kM4a;
        post.pictures += picture;
        post.files.push_back(std::move(path));
    }
    if (post.files.empty()) return makeError("downloader completed without reporting a saved video");
    post.path = post.files.front();
    return post;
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
                               const BatchOutcomeFn& onOutcome, const std::vector<std::string>& extraArgs,
                               const std::function<void()>& onVideoStart) const {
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
    // The pace plugin only where yt-dlp can load it: yt-dlp stops at an unknown one.
    const bool pacePlugin =
        ::GetFileAttributesW(win::widen(joinPath(parentDir(ytdlpPath), std::string(kPacePluginFile))).c_str()) !=
        INVALID_FILE_ATTRIBUTES;
    const PaceBy pace = pacePlugin ? PaceBy::kPlugin : PaceBy::kSleepInterval;
    // A tag of this run's own opens every line the program asks yt-dlp for, so that a page
    // cannot print one of them.
    const std::string tag = newRunTag();
    // The Files dialog's settings as the run starts; their plugin only where yt-dlp can load it.
    const FileSettings fileSettings = configCopy().Files;
    const bool filesPlugin =
        ::GetFileAttributesW(win::widen(joinPath(parentDir(ytdlpPath), std::string(kFilesPluginFile))).c_str()) !=
        INVALID_FILE_ATTRIBUTES;
    // yt-dlp reads the whole --output value as a template: it fills %(...)s fields, turns
    // %% into % and expands environment variables ($NAME, ${NAME}, %NAME%) anywhere in it.
    // A folder path given there could therefore send the video elsewhere; run in the
    // content folder instead, with a template that is only the file name. yt-dlp prints
    // the absolute path all the same. Its printed output is in the ANSI code page unless
    // asked for UTF-8, and characters that code page lacks would be dropped from the path.
    const OutputName name = outputNameFor(contentFolder, longestIdLink(links), fileSettings);
    std::vector<std::string> fixed =
        downloadArguments(std::span<const std::string>(), name, videoFormat, tag, pace, fileSettings, filesPlugin);
    fixed.insert(fixed.end(), extraArgs.begin(), extraArgs.end());

    // The run takes the links while its command line fits; one that cannot fit even alone
    // fails on its own, and those after the last that fits are left for another run.
    size_t units = win::quoteWindowsArgument(win::widen(ytdlpPath)).size();
    for (const auto& arg : fixed) units += commandLineUnits(arg);
    std::vector<size_t> inRun;  // of `links`, in order
    std::vector<std::string> runLinks;
    for (size_t i = 0; i < links.size(); ++i) {
        const size_t linkUnits = commandLineUnits(links[i]);
        if (units + linkUnits <= kMaxCommandLineUnits) {
            units += linkUnits;
            inRun.push_back(i);
            runLinks.push_back(links[i]);
            continue;
        }
        if (!inRun.empty()) {
            for (size_t j = i; j < links.size(); ++j) run.notReached.push_back(j);
            break;
        }
        const Error tooLong =
            makeError(std::string(kLinkTooLongError) + " (" + std::to_string(links[i].size()) + " characters)");
        if (!onOutcome(i, tooLong)) {
            for (size_t j = i + 1; j < links.size(); ++j) run.notReached.push_back(j);
            return run;
        }
    }
    if (runLinks.empty()) return run;
    std::vector<std::string> args = std::move(fixed);
    args.insert(args.end(), runLinks.begin(), runLinks.end());

    CancelToken runToken = token.child();
    RunWatch watch(runToken, downloadLimits);
    std::mutex mu;  // guards the four below; lines come one at a time, but the end reads them too
    BatchReader reader(runLinks, tag);
    RunFiles files{nowAsFileTime(), {}};
    std::string atWorkSaid;  // what the link at work printed so far, for a run that dies
    bool stoppedByCaller = false;
    auto onLine = [&](std::string_view raw) {
        const std::string line = downloaderText(raw);
        std::unique_lock lock(mu);
        if (stoppedByCaller) return;
        if (reader.isProgress(line)) {
            watch.printed(false);
            return;
        }
        const bool wasStarted = reader.started();
        std::optional<BatchOutcome> outcome = reader.take(line);
        const bool started = reader.started() && !wasStarted;
        watch.printed(outcome.has_value() || started);
        if (started) {
            atWorkSaid.clear();
            if (onVideoStart) onVideoStart();
        }
        if (!outcome) {
            if (!started && atWorkSaid.size() < kMaxKeptOutput) atWorkSaid.append(line).push_back('\n');
            return;
        }
        atWorkSaid.clear();
        Result<SavedVideo> result =
            !outcome->saved ? Result<SavedVideo>(makeError(downloaderErrorText(outcome->error, "")))
            : outcome->post
                ? checkSavedPost(contentFolder, outcome->paths, runLinks[outcome->index], files)
                : checkSavedVideo(contentFolder, outcome->path, outcome->formatNote, runLinks[outcome->index], files);
        if (result.ok()) result.value().postedAt = outcome->postedAt;
        if (!onOutcome(inRun[outcome->index], std::move(result))) {
            stoppedByCaller = true;
            lock.unlock();
            runToken.cancel();
        }
    };
    // The lines are all it needs: each is read as it comes.
    Error runErr = runHidden(ytdlpPath, args, runToken, nullptr, contentFolder, onLine, ErrorStream::kIntoOutput);
    run.killed = runErr && runToken.done();
    watch.stop();
    runToken.cancel();  // release it from the pass's token at once

    std::lock_guard lock(mu);
    // A post whose end line never came (a yt-dlp that does not print it) is done when
    // yt-dlp ended by itself.
    if (!run.killed && !stoppedByCaller) {
        if (std::optional<BatchOutcome> post = reader.finishPost()) {
            Result<SavedVideo> saved = checkSavedPost(contentFolder, post->paths, runLinks[post->index], files);
            if (saved.ok()) saved.value().postedAt = post->postedAt;
            (void)onOutcome(inRun[post->index], std::move(saved));
        }
    }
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
        (void)onOutcome(inRun[*atWork], why);
        std::erase(left, *atWork);
    }
    std::vector<size_t> notReached;
    for (size_t i : left) notReached.push_back(inRun[i]);
    notReached.insert(notReached.end(), run.notReached.begin(), run.notReached.end());
    run.notReached = std::move(notReached);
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
