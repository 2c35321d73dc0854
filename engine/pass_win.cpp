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
    auto retryAt = [&](const std::string& link) -> std::optional<int64_t> {
        if (trigger != PassTrigger::kSchedule) return std::nullopt;
        std::optional<DownloadRecord> record = recordOf(link);
        return record ? scheduledRetryAt(*record, passStart) : std::nullopt;
    };
    // Whether a link, as written, is completed or waits: a share link by the video it led
    // to before.
    auto settled = [&](const std::string& written) {
        const std::string link = isShareLink(written) ? shareLinkTarget(written) : written;
        return !link.empty() && (isCompleted(link) || retryAt(link));
    };

    // The links neither completed nor waiting when the pass begins, counted per occurrence:
    // a link listed in two files is done twice, the second time when it is found completed.
    PassProgress links;
    std::set<std::string> pendingAtStart;
    std::vector<int64_t> pending;
    for (const auto& m : manifests) {
        int64_t n = 0;
        for (const auto& link : m.Links) {
            if (settled(link)) continue;
            pendingAtStart.insert(link);
            ++n;
        }
        links.total += pending.emplace_back(n);
    }
    auto report = [&] {
        if (counts) counts(links);
    };
    report();
    // One more failed link; `stopped` when a cancellation or a time-out cut it short,
    // `siteChanged` when yt-dlp said it could not read the site as it now is.
    auto failedLink = [&](bool stopped, bool siteChanged = false) {
        ++result.failed;
        ++links.done;
        ++links.failed;
        links.stopped += stopped;
        links.siteChanged += siteChanged && !stopped;
        report();
    };

    // Share links are followed to the video they lead to only when the history cannot
    // tell already; one follower for the whole pass, so a host that asked it to slow down
    // is asked nothing more.
    ShareFollower follower(shareFetch ? shareFetch : HopFetcher(fetchShareHop));

    // Once the token has ended no download starts: the links still waiting are recorded as
    // failed with the token's reason, all of them in one history write after the loop.
    std::vector<RecordUpdate> notStarted;
    bool toldXiaohongshuToken = false;
    std::set<std::string> waiting;
    int64_t firstRetry = 0;
    // Leaves `link` for a later pass when it waits; true when it does.
    auto waits = [&](const std::string& written, const std::string& link) {
        std::optional<int64_t> at = retryAt(link);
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
                if (!known.empty() && (isCompleted(known) || retryAt(known))) {
                    link = std::move(known);
                } else {
                    if (Error ended = token.err()) {
                        progress(uiText(TextId::kFailedLine, {written, shownErrorText(ended)}));
                        failedLink(true);
                        allDone = false;
                        continue;
                    }
                    ShareResolution found = follower.follow(token, written);
                    if (found.canonical.empty()) {
                        progress(uiText(TextId::kShareNotResolved, {written, found.reason}));
                        failedLink(token.done());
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
            if (waits(written, link)) {
                allDone = false;
                continue;
            }
            if (Error ended = token.err()) {
                notStarted.push_back({link, DownloadRecord{kStatusFailed, "", ended.message(), utcTimeStamp()}});
                progress(failedLine(link, sharedAs, shownErrorText(ended)));
                failedLink(true);
                allDone = false;
                continue;
            }
            // A download cut short by a cancellation or its time-out says nothing about the
            // link, the note's token or yt-dlp, so it feeds no hint.
            bool stopped = false;
            Result<std::string> saved = [&] {
                CancelToken linkToken = token.withTimeout(kDownloadDeadline);
                auto r = downloadOne(linkToken, forDownloader, folder.value());
                stopped = linkToken.done();
                linkToken.cancel();  // release it from the pass's token at once
                return r;
            }();
            std::string stamp = utcTimeStamp();
            if (!saved.ok()) {
                if (auto err = setRecord(link, kStatusFailed, "", saved.error().message(), stamp)) {
                    progress(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
                }
                progress(failedLine(link, sharedAs, shownErrorText(saved.error())));
                if (!stopped && !toldXiaohongshuToken && forDownloader == link && isXiaohongshuLink(link)) {
                    progress(std::string(uiText(TextId::kXiaohongshuTokenHint)));
                    toldXiaohongshuToken = true;
                }
                failedLink(stopped, isSiteChangedError(saved.error().message()));
                allDone = false;
                continue;
            }
            ++result.downloaded;
            ++links.done;
            if (auto err = setRecord(link, kStatusCompleted, saved.value(), "", stamp)) {
                progress(uiText(TextId::kHistoryNotSaved, {err.message()}));
                ++result.failed;
                allDone = false;
                report();
                continue;
            }
            progress(sharedAs.empty() ? uiText(TextId::kDownloadedLine, {link})
                                      : uiText(TextId::kDownloadedSharedLine, {link, sharedAs}));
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
    if (!waiting.empty()) {
        std::time_t at = static_cast<std::time_t>(firstRetry);
        std::tm local{};
        localtime_s(&local, &at);
        char clock[8];
        std::strftime(clock, sizeof clock, "%H:%M", &local);
        progress(waitingLinksLine(static_cast<int64_t>(waiting.size()), clock));
    }
    return result;
}

}  // namespace tw
