// One pass over the TXT inbox: the files read, their links planned, downloaded by the
// services' queues side by side, each outcome recorded as it comes, and the files whose
// links are all done finished. The parts are in pass_parts.h.
#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/http_win.h"
#include "engine/pass_parts.h"
#include "engine/settings.h"

namespace tw {

namespace {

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

// The inbox's TXT files read, in order; one that cannot be read is told and counted.
std::vector<txtManifest> readManifests(const std::vector<std::string>& paths, PassRecorder& recorder) {
    std::vector<txtManifest> manifests;
    for (const auto& path : paths) {
        std::string name(baseName(path));
        Result<txtManifest> m = makeError("");
        try {
            m = loadTXTManifest(path);
        } catch (const std::bad_alloc&) {
            // A file too large for memory is one unreadable file, not the end of the pass.
            m = makeError(uiText(TextId::kNotEnoughMemory, {path}));
        }
        if (!m.ok()) {
            recorder.line(uiText(TextId::kCouldNotRead, {name, m.error().message()}));
            recorder.fileFailed(path);
            continue;
        }
        if (m.value().Links.empty()) {
            recorder.line(uiText(TextId::kNoLinksIn, {name}));
            continue;
        }
        manifests.push_back(std::move(m).value());
    }
    return manifests;
}

}  // namespace

PassResult Engine::processOnce(const CancelToken& token, const ProgressFn& progress, const PassProgressFn& counts,
                               PassTrigger trigger) {
    Config c = configCopy();
    if (auto err = validateConfig(c)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.WatchFolder)) return PassResult{0, 0, 0, 0, err};
    if (auto err = win::createDirectories(c.VideoFolder)) return PassResult{0, 0, 0, 0, err};
    auto candidates = listTXTFiles(c.WatchFolder);
    if (!candidates.ok()) return PassResult{0, 0, 0, 0, candidates.error()};

    PassRecorder recorder(*this, progress, counts, trigger, c);
    std::vector<txtManifest> manifests = readManifests(candidates.value(), recorder);
    if (auto err = reserveContentFolderNames(manifests)) {
        PassResult stopped = recorder.finish();
        return PassResult{0, 0, 0, stopped.failed, err};
    }

    // Share links are followed to the video they lead to only when the history cannot
    // tell already; one follower for the whole pass, so a host that asked it to slow down
    // is asked nothing more.
    // Each hop goes by the network choice of its service, as the runs of yt-dlp do.
    ShareFollower follower(shareFetch ? shareFetch : shareHopFetcher(*this), slowedShareHosts,
                           [] { return static_cast<int64_t>(std::time(nullptr)); });
    std::vector<PassJob> jobs = planPass(*this, token, c, manifests, follower, recorder);
    runServiceQueues(*this, token, c, jobs, recorder);
    finishTXTFiles(manifests, c, recorder);
    return recorder.finish();
}

}  // namespace tw
