// One pass over the TXT inbox.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/folders.h"
#include "engine/settings.h"

namespace tw {

namespace {

constexpr auto kDownloadDeadline = std::chrono::minutes(30);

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

// Moves a finished TXT file into the archive folder; an existing file there is never
// replaced, a clash gets the Unix seconds in front of the name.
Error archiveTXT(const std::string& inbox, const std::string& path) {
    std::string archive = joinPath(inbox, "processed");
    (void)win::createDirectories(archive);
    std::string name(baseName(path));
    std::string target = joinPath(archive, name);
    if (::GetFileAttributesW(win::widen(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
        target = joinPath(archive, std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + name);
    }
    if (!::MoveFileExW(win::widen(path).c_str(), win::widen(target).c_str(), 0)) {
        return win::fileError("rename", path + " " + target, ::GetLastError());
    }
    return Error();
}

}  // namespace

PassResult Engine::processOnce(const CancelToken& token, const ProgressFn& progress) {
    PassResult result;
    Config c = configCopy();
    if (auto err = validateConfig(c)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.WatchFolder)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.VideoFolder)) return PassResult{0, 0, 0, 0, err};
    auto candidates = listTXTFiles(c.WatchFolder);
    if (!candidates.ok()) return PassResult{0, 0, 0, 0, candidates.error()};

    std::vector<txtManifest> manifests;
    for (const auto& path : candidates.value()) {
        auto m = loadTXTManifest(path);
        std::string name(baseName(path));
        if (!m.ok()) {
            progress("Could not read " + name + ": " + m.error().message());
            ++result.failed;
            continue;
        }
        if (m.value().Links.empty()) {
            progress("No supported individual video links in " + name);
            continue;
        }
        manifests.push_back(std::move(m).value());
    }

    if (auto err = reserveContentFolderNames(manifests)) return PassResult{0, 0, 0, result.failed, err};

    // Once the token has ended no download starts: the links still waiting are recorded as
    // failed with the token's reason, all of them in one history write after the loop.
    std::vector<RecordUpdate> notStarted;
    for (auto& m : manifests) {
        std::string name(baseName(m.Path));
        auto folder = ensureContentFolder(c.VideoFolder, m.FolderName);
        if (!folder.ok()) {
            progress("Could not create content folder for " + name + ": " + folder.error().message());
            ++result.failed;
            continue;
        }
        progress(name + " downloads to " + folder.value());

        bool allDone = true;
        for (const auto& link : m.Links) {
            // The record as it is now, so a link finished earlier in this pass is skipped.
            if (auto rec = recordOf(link); rec && rec->Status == kStatusCompleted) {
                ++result.skipped;
                continue;
            }
            if (Error ended = token.err()) {
                notStarted.push_back({link, DownloadRecord{kStatusFailed, "", ended.message(), utcTimeStamp()}});
                progress("Failed: " + link + " \u2014 " + ended.message());
                ++result.failed;
                allDone = false;
                continue;
            }
            Result<std::string> saved = [&] {
                CancelToken linkToken = token.withTimeout(kDownloadDeadline);
                auto r = downloadOne(linkToken, link, folder.value());
                linkToken.cancel();  // release it from the pass's token at once
                return r;
            }();
            std::string stamp = utcTimeStamp();
            if (!saved.ok()) {
                if (auto err = setRecord(link, kStatusFailed, "", saved.error().message(), stamp)) {
                    progress("Could not save failed-download history: " + err.message());
                }
                progress("Failed: " + link + " \u2014 " + saved.error().message());
                ++result.failed;
                allDone = false;
                continue;
            }
            ++result.downloaded;
            if (auto err = setRecord(link, kStatusCompleted, saved.value(), "", stamp)) {
                progress("Video downloaded, but history could not be saved; TXT kept for safety: " + err.message());
                ++result.failed;
                allDone = false;
                continue;
            }
            progress("Downloaded: " + link);
        }

        if (!allDone) continue;
        if (c.DeleteProcessedTXT) {
            if (!::DeleteFileW(win::widen(m.Path).c_str())) {
                progress("Could not delete processed TXT: " +
                         win::fileError("remove", m.Path, ::GetLastError()).message());
            }
        } else if (auto err = archiveTXT(c.WatchFolder, m.Path)) {
            progress("Could not archive processed TXT: " + err.message());
        }
        ++result.processedTXT;
    }
    if (auto err = setRecords(notStarted)) progress("Could not save failed-download history: " + err.message());
    return result;
}

}  // namespace tw
