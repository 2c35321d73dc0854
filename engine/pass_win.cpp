// One pass over the TXT inbox.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "common/sha256.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/folders.h"
#include "engine/http_win.h"
#include "engine/links.h"
#include "engine/retry_wait.h"
#include "engine/settings.h"
#include "engine/share_follow.h"
#include "engine/ytdlp_args.h"
#include "engine/ytdlp_failure.h"

namespace tw {

namespace {

constexpr auto kDownloadDeadline = std::chrono::minutes(30);

// "Failed: LINK — WHY", naming the share link the user wrote when it was one.
std::string failedLine(const std::string& link, const std::string& sharedAs, const std::string& why) {
    if (sharedAs.empty()) return uiText(TextId::kFailedLine, {link, why});
    return uiText(TextId::kFailedSharedLine, {link, sharedAs, why});
}

// The current time in UTC as RFC 3339 with whole seconds: 2026-01-02T03:04:05Z.
std::string utcTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_s(&tm, &now);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The TXT files of the inbox (one level, folders skipped), in byte order of their paths.
Result<std::vector<std::string>> listTXTFiles(const std::string& inbox) {
    WIN32_FIND_DATAW fd;
    win::FindHandle find(::FindFirstFileW(win::widen(joinPath(inbox, "*")).c_str(), &fd));
    if (!find) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
        return win::fileError("open", inbox, code);
    }
    std::vector<std::string> paths;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string name = win::narrow(fd.cFileName);
        if (isTXTExtension(pathExtension(name))) paths.push_back(joinPath(inbox, name));
    } while (::FindNextFileW(find.get(), &fd));
    if (DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) return win::fileError("readdir", inbox, code);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Reads what is left of an open file from its current position.
Result<std::string> readRest(HANDLE file, const std::string& path) {
    std::string data;
    char buffer[65536];
    DWORD n = 0;
    for (;;) {
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return win::fileError("read", path, ::GetLastError());
        if (n == 0) return data;
        data.append(buffer, n);
    }
}

Error deleteOpenFile(HANDLE file, const std::string& path) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        return win::fileError("remove", path, ::GetLastError());
    }
    return Error();
}

// Renames an open file to `target`, never replacing what is there.
Error moveOpenFile(HANDLE file, const std::string& path, const std::string& target) {
    std::wstring wideTarget = win::widen(target);
    size_t nameBytes = wideTarget.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(wideTarget.begin(), wideTarget.end(), info->FileName);
    if (!::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return win::fileError("move", path + " to " + target, ::GetLastError());
    }
    return Error();
}

// Where a finished TXT file goes in the archive folder: its own name, or the Unix seconds
// in front of it when that name is taken.
std::string archiveTarget(const std::string& inbox, const std::string& path) {
    std::string archive = joinPath(inbox, "processed");
    (void)win::createDirectories(archive);
    std::string name(baseName(path));
    std::string target = joinPath(archive, name);
    if (::GetFileAttributesW(win::widen(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
        target = joinPath(archive, std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + name);
    }
    return target;
}

// When a waiting link is tried again, in local time: the time of day, after the date in
// the user's short format when that is a day or more away (a gone video waits days).
std::string retryTimeText(int64_t at, int64_t now) {
    auto local = [](int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        localtime_s(&tm, &t);
        return tm;
    };
    constexpr int64_t kDay = 24 * 60 * 60;
    std::tm when = local(at);
    char clock[8];
    std::strftime(clock, sizeof clock, "%H:%M", &when);
    if (at - now < kDay) return clock;
    SYSTEMTIME day{};
    day.wYear = static_cast<WORD>(when.tm_year + 1900);
    day.wMonth = static_cast<WORD>(when.tm_mon + 1);
    day.wDay = static_cast<WORD>(when.tm_mday);
    wchar_t date[64];
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &day, nullptr, date, 64, nullptr) == 0) {
        return clock;
    }
    return win::narrow(date) + " " + clock;
}

enum class Finish { done, changed };

// The path the system resolves an open handle to, or empty text.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

// Whether `file`, opened with FILE_FLAG_OPEN_REPARSE_POINT, was reached through a symbolic
// link all the same, as Wine 8 reaches what a Unix link points at: only its resolved path,
// set against the resolved folder and the file's name, tells.
bool openedThroughLink(HANDLE file, const std::string& path) {
    win::FileHandle folder(::CreateFileW(win::widen(parentDir(path)).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring resolved = finalPath(file), folderPath = folder ? finalPath(folder.get()) : std::wstring();
    if (resolved.empty() || folderPath.empty()) return false;
    std::wstring expected = folderPath + L"\\" + win::widen(std::string(baseName(path)));
    return ::CompareStringOrdinal(resolved.c_str(), static_cast<int>(resolved.size()), expected.c_str(),
                                  static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

// Whether `file` is the file `before` was taken from.
bool sameFile(const BY_HANDLE_FILE_INFORMATION& before, HANDLE file) {
    BY_HANDLE_FILE_INFORMATION now{};
    return ::GetFileInformationByHandle(file, &now) && now.dwVolumeSerialNumber == before.dwVolumeSerialNumber &&
           now.nFileIndexHigh == before.nFileIndexHigh && now.nFileIndexLow == before.nFileIndexLow;
}

// Deletes or archives a TXT file whose links are all done, but only while it still holds
// the bytes the pass read: links added meanwhile must not go unseen. The file is opened
// so that nobody can write to it, checked, and deleted or moved through that same handle,
// so no write can slip in between. A changed file is left alone. A symbolic link or a
// junction is itself deleted or moved, never the user's file it points at, which is read
// through a second handle that keeps writers out meanwhile; where the system cannot open
// the link itself, both stay. A file whose data a filter supplies (deduplicated, a cloud
// placeholder) is the user's file all the same: it is opened again through its filter.
Result<Finish> finishTXT(const txtManifest& m, const Config& c) {
    const std::wstring path = win::widen(m.Path);
    auto openError = [&](DWORD code) { return win::fileError(c.DeleteProcessedTXT ? "remove" : "move", m.Path, code); };
    win::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return openError(::GetLastError());
    win::FileHandle target;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const win::ReparseKind kind = ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)
                                      ? win::reparseKind(tag.FileAttributes, tag.ReparseTag)
                                      : win::ReparseKind::kNone;
    if (kind == win::ReparseKind::kLink) {
        target.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!target) return openError(::GetLastError());
    } else if (kind == win::ReparseKind::kFiltered) {
        // A second handle on the same file would conflict with this one's DELETE access, so
        // this one goes first; the file opened then must still be the one it was.
        BY_HANDLE_FILE_INFORMATION before{};
        if (!::GetFileInformationByHandle(file.get(), &before)) return openError(::GetLastError());
        file.reset();
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) return openError(::GetLastError());
        if (!sameFile(before, file.get())) return Finish::changed;
    } else if (openedThroughLink(file.get(), m.Path)) {
        return makeError(uiText(TextId::kLinkBothStay, {m.Path}));
    }
    auto now = readRest(target ? target.get() : file.get(), m.Path);
    if (!now.ok()) return now.error();
    if (sha256Hex(now.value()) != m.Digest) return Finish::changed;
    Error err = c.DeleteProcessedTXT ? deleteOpenFile(file.get(), m.Path)
                                     : moveOpenFile(file.get(), m.Path, archiveTarget(c.WatchFolder, m.Path));
    if (err) return err;
    return Finish::done;
}

}  // namespace

PassResult Engine::processOnce(const CancelToken& token, const ProgressFn& progress, const PassProgressFn& counts,
                               PassTrigger trigger) {
    PassResult result;
    Config c = configCopy();
    if (auto err = validateConfig(c)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.WatchFolder)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.VideoFolder)) return PassResult{0, 0, 0, 0, err};
    auto candidates = listTXTFiles(c.WatchFolder);
    if (!candidates.ok()) return PassResult{0, 0, 0, 0, candidates.error()};

    // What failed, by name: the notices tell the user only of a set they have not seen.
    std::set<std::string> failures;
    std::vector<txtManifest> manifests;
    for (const auto& path : candidates.value()) {
        std::string name(baseName(path));
        Result<txtManifest> m = makeError("");
        try {
            m = loadTXTManifest(path);
        } catch (const std::bad_alloc&) {
            // A file too large for memory is one unreadable file, not the end of the pass.
            m = makeError(uiText(TextId::kNotEnoughMemory, {path}));
        }
        if (!m.ok()) {
            progress(uiText(TextId::kCouldNotRead, {name, m.error().message()}));
            ++result.failed;
            failures.insert(path);
            continue;
        }
        if (m.value().Links.empty()) {
            progress(uiText(TextId::kNoLinksIn, {name}));
            continue;
        }
        manifests.push_back(std::move(m).value());
    }

    if (auto err = reserveContentFolderNames(manifests)) return PassResult{0, 0, 0, result.failed, err};

    // A scheduled pass leaves a link that failed a short while ago alone until its time.
    const std::time_t passStart = std::time(nullptr);
    // `hadToken`: whether yt-dlp gets a Xiaohongshu note with its token (a share link's
    // target always carries the one its share link led to).
    auto retryAt = [&](const std::string& link, bool hadToken) -> std::optional<int64_t> {
        if (trigger != PassTrigger::kSchedule) return std::nullopt;
        std::optional<DownloadRecord> record = recordOf(link);
        return record ? scheduledRetryAt(link, *record, passStart, hadToken) : std::nullopt;
    };
    // Whether a link, as written, is completed or waits: a share link by the video it led
    // to before.
    // A share link that did not lead anywhere waits as its own record says.
    auto settled = [&](const std::string& written, bool hadToken) {
        if (!isShareLink(written)) return isCompleted(written) || retryAt(written, hadToken).has_value();
        const std::string target = shareLinkTarget(written);
        if (!target.empty() && (isCompleted(target) || retryAt(target, true))) return true;
        return retryAt(written, true).has_value();
    };

    // The links neither completed nor waiting when the pass begins, counted per occurrence:
    // a link listed in two files is done twice, the second time when it is found completed.
    PassProgress links;
    std::set<std::string> pendingAtStart;
    std::vector<int64_t> pending;
    for (const auto& m : manifests) {
        int64_t n = 0;
        for (size_t i = 0; i < m.Links.size(); ++i) {
            const std::string& link = m.Links[i];
            if (settled(link, m.downloaderLink(i) != link)) continue;
            pendingAtStart.insert(link);
            ++n;
        }
        links.total += pending.emplace_back(n);
    }
    auto report = [&] {
        if (counts) counts(links);
    };
    report();
    // One more failed link, of the kind its failure was: a cancellation or a time-out
    // (stopped), yt-dlp's report of a site it can no longer read, or a failure of the
    // video or the link itself, which says nothing about yt-dlp.
    auto failedLink = [&](FailureKind kind, const std::string& link) {
        ++result.failed;
        failures.insert(link);
        ++links.done;
        ++links.failed;
        links.stopped += kind == FailureKind::kStopped;
        links.siteChanged += kind == FailureKind::kSiteChanged;
        links.notYtdlps += kind == FailureKind::kGone || kind == FailureKind::kToken;
        report();
    };

    // Share links are followed to the video they lead to only when the history cannot
    // tell already; one follower for the whole pass, so a host that asked it to slow down
    // is asked nothing more.
    ShareFollower follower(shareFetch ? shareFetch : HopFetcher(fetchShareHop), slowedShareHosts,
                           [] { return static_cast<int64_t>(std::time(nullptr)); });

    // Once the token has ended no download starts: the links still waiting are recorded as
    // failed with the token's reason, all of them in one history write after the loop.
    std::vector<RecordUpdate> notStarted;
    bool toldXiaohongshuToken = false;
    bool toldTooDeep = false;
    int64_t savedAsH265 = 0;
    std::set<std::string> waiting;
    int64_t firstRetry = 0;
    // Leaves `link` for a later pass when it waits; true when it does.
    auto waits = [&](const std::string& written, const std::string& link, bool hadToken) {
        std::optional<int64_t> at = retryAt(link, hadToken);
        if (!at) return false;
        if (waiting.insert(link).second && (firstRetry == 0 || *at < firstRetry)) firstRetry = *at;
        if (pendingAtStart.count(written)) {
            ++links.done;
            report();
        }
        return true;
    };
    for (size_t mi = 0; mi < manifests.size(); ++mi) {
        auto& m = manifests[mi];
        std::string name(baseName(m.Path));
        auto folder = ensureContentFolder(c.VideoFolder, m.FolderName);
        if (!folder.ok()) {
            progress(uiText(TextId::kNoContentFolder, {name, folder.error().message()}));
            ++result.failed;
            failures.insert(m.Path);
            links.done += pending[mi];  // none of them can be tried in this pass
            report();
            continue;
        }
        progress(uiText(TextId::kDownloadsTo, {name, folder.value()}));

        bool allDone = true;
        for (size_t i = 0; i < m.Links.size(); ++i) {
            const std::string& written = m.Links[i];
            // What the history and yt-dlp get: the link as written, or the one a share link
            // leads to, which then goes on exactly as if it had been written in its place.
            std::string link = written;
            std::string forDownloader = m.downloaderLink(i);
            std::string sharedAs;  // the share link the user wrote, when it was one
            if (isShareLink(written)) {
                // A share link whose video the history knows to be completed or waiting goes
                // on below as that video; any other is followed now.
                std::string known = shareLinkTarget(written);
                if (!known.empty() && (isCompleted(known) || retryAt(known, true))) {
                    link = std::move(known);
                } else {
                    // A share link that led nowhere a short while ago waits like any failed link.
                    if (waits(written, written, true)) {
                        allDone = false;
                        continue;
                    }
                    if (Error ended = token.err()) {
                        progress(uiText(TextId::kFailedLine, {written, shownErrorText(ended)}));
                        failedLink(FailureKind::kStopped, written);
                        allDone = false;
                        continue;
                    }
                    ShareResolution found = follower.follow(token, written);
                    if (found.canonical.empty()) {
                        progress(uiText(TextId::kShareNotResolved, {written, found.reason}));
                        // Kept under the share link itself, so that scheduled passes leave it
                        // alone for a while instead of asking its site every few minutes.
                        if (!token.done()) {
                            if (auto err = setRecord(written, kStatusFailed, "", found.error, utcTimeStamp())) {
                                progress(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
                            }
                        }
                        // yt-dlp never ran: this says nothing about it.
                        failedLink(token.done() ? FailureKind::kStopped : FailureKind::kGone, written);
                        allDone = false;
                        continue;
                    }
                    if (auto err = setShareLinkTarget(written, found.canonical)) {
                        progress(uiText(TextId::kShareNotSaved, {written, err.message()}));
                    }
                    link = std::move(found.canonical);
                    forDownloader = std::move(found.downloaderLink);
                    sharedAs = written;
                }
            }
            // The record as it is now, so a link finished earlier in this pass is skipped.
            if (isCompleted(link)) {
                ++result.skipped;
                if (pendingAtStart.count(written)) {
                    ++links.done;
                    report();
                }
                continue;
            }
            const bool hadToken = forDownloader != link;
            if (waits(written, link, hadToken)) {
                allDone = false;
                continue;
            }
            if (Error ended = token.err()) {
                notStarted.push_back({link, DownloadRecord{kStatusFailed, "", ended.message(), utcTimeStamp()}});
                progress(failedLine(link, sharedAs, shownErrorText(ended)));
                failedLink(FailureKind::kStopped, link);
                allDone = false;
                continue;
            }
            // yt-dlp matches its extractors' patterns on the plain spelling of a link only.
            const std::string ytdlpLink = ytdlpLinkForm(forDownloader);
            if (!toldTooDeep && !outputNameFor(folder.value(), ytdlpLink).fits) {
                progress(uiText(TextId::kFolderTooDeep, {folder.value()}));
                toldTooDeep = true;
            }
            // A download cut short by a cancellation or its time-out says nothing about the
            // link, the note's token or yt-dlp, so it feeds no hint.
            bool stopped = false;
            Result<SavedVideo> saved = [&] {
                CancelToken linkToken = token.withTimeout(kDownloadDeadline);
                auto r = downloadOne(linkToken, ytdlpLink, folder.value(), c.VideoFormat);
                stopped = linkToken.done();
                linkToken.cancel();  // release it from the pass's token at once
                return r;
            }();
            std::string stamp = utcTimeStamp();
            if (!saved.ok()) {
                const std::string& error = saved.error().message();
                if (auto err = setRecord(link, kStatusFailed, "", error, stamp)) {
                    progress(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
                }
                FailureClass failure = classifyFailure(error, link, hadToken);
                if (stopped) failure = {FailureKind::kStopped};
                // The history keeps the English text of a missing yt-dlp.exe; the line is
                // read in the window's language.
                const std::string why = failure.reason != TextId::kCount ? explainedFailure(failure, error)
                                        : error == englishText(TextId::kDownloaderMissing)
                                            ? std::string(uiText(TextId::kDownloaderMissing))
                                            : shownErrorText(saved.error());
                progress(failedLine(link, sharedAs, why));
                if (failure.kind == FailureKind::kToken && !toldXiaohongshuToken) {
                    progress(std::string(uiText(TextId::kXiaohongshuTokenHint)));
                    toldXiaohongshuToken = true;
                }
                failedLink(failure.kind, link);
                allDone = false;
                continue;
            }
            ++result.downloaded;
            ++links.done;
            if (saved.value().codec == VideoCodec::kH265 && c.VideoFormat != kVideoFormatCompatible) ++savedAsH265;
            if (auto err = setRecord(link, kStatusCompleted, saved.value().path, "", stamp)) {
                progress(uiText(TextId::kHistoryNotSaved, {err.message()}));
                ++result.failed;
                failures.insert(link);
                allDone = false;
                report();
                continue;
            }
            if (saved.value().watermarked) {
                progress(sharedAs.empty() ? uiText(TextId::kDownloadedWatermarkedLine, {link})
                                          : uiText(TextId::kDownloadedWatermarkedSharedLine, {link, sharedAs}));
            } else {
                progress(sharedAs.empty() ? uiText(TextId::kDownloadedLine, {link})
                                          : uiText(TextId::kDownloadedSharedLine, {link, sharedAs}));
            }
            report();
        }

        if (!allDone) continue;
        auto finished = finishTXT(m, c);
        if (finished.ok() && finished.value() == Finish::changed) {
            progress(uiText(TextId::kChangedDuringPass, {name}));
            continue;
        }
        if (!finished.ok()) {
            progress(uiText(c.DeleteProcessedTXT ? TextId::kCouldNotDelete : TextId::kCouldNotArchive,
                            {finished.error().message()}));
        }
        ++result.processedTXT;
    }
    if (auto err = setRecords(notStarted)) progress(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
    if (!failures.empty()) {
        std::string all;
        for (const auto& failure : failures) all.append(failure).push_back('\n');
        result.failedDigest = sha256Hex(all);
    }
    if (savedAsH265 > 0) progress(uiCountText(savedAsH265, TextId::kHevcSavedOne, TextId::kHevcSavedMany));
    if (!waiting.empty()) {
        progress(waitingLinksLine(static_cast<int64_t>(waiting.size()), retryTimeText(firstRetry, passStart)));
    }
    return result;
}

}  // namespace tw
