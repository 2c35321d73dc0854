// Asking yt-dlp.exe for its version at start-up.
#include <windows.h>

#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/process_win.h"

namespace tw {

DownloaderInfo Engine::probeDownloader(const CancelToken& token, std::chrono::steady_clock::duration deadline) const {
    if (::GetFileAttributesW(win::widen(ytdlpPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return {DownloaderInfo::kNotFound, {}};
    }
    CancelToken limited = token.withTimeout(deadline);
    ProcessOutput output;
    Error err = runHidden(ytdlpPath, {"--version"}, limited, &output);
    limited.cancel();  // release it from the caller's token at once
    if (token.done()) return {};
    if (err.is(errDeadlineExceeded())) return {DownloaderInfo::kNoAnswer, {}};
    // A file that cannot be started is no yt-dlp we can use.
    if (err && err.message().rfind("start ", 0) == 0) return {DownloaderInfo::kNotFound, {}};
    std::string version = versionFromOutput(output.out);
    // It ran but said nothing usable (an error, or no version): all the same to the user.
    if (err || version.empty()) return {DownloaderInfo::kNoAnswer, {}};
    return {DownloaderInfo::kFound, version};
}

}  // namespace tw
