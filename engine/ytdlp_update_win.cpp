// Letting yt-dlp.exe replace itself with its newest release.
#include <windows.h>

#include <chrono>
#include <cstdlib>

#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/process_win.h"

namespace tw {

namespace {

constexpr int kOldCopyAttempts = 20;
constexpr auto kOldCopyPause = std::chrono::milliseconds(250);

}  // namespace

// yt-dlp's Windows build renames itself to yt-dlp.exe.old to put the new release in place,
// and leaves its removal to a helper it starts as it exits; ending yt-dlp's job ends that
// helper too. A copy still held open (a scanner reading it) stays for the next update.
void Engine::removeReplacedCopy(const CancelToken& token) const {
    const std::wstring old = win::widen(ytdlpPath + ".old");
    for (int i = 0; i < kOldCopyAttempts; ++i) {
        if (::DeleteFileW(old.c_str())) return;
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
        if (token.waitFor(kOldCopyPause)) return;
    }
}

UpdateReport Engine::updateDownloader(const CancelToken& token, const ProgressFn& line) const {
    UpdateReport report;
    report.folder = parentDir(ytdlpPath);
    if (::GetFileAttributesW(win::widen(ytdlpPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
        report.outcome = UpdateOutcome::kNotFound;
        return report;
    }
    auto cancelled = [&] {
        report.outcome = UpdateOutcome::kCancelled;
        return report;
    };
    DownloaderInfo before = probeDownloader(token);
    if (token.done()) return cancelled();
    report.before = before.version;

    CancelToken limited = token.withTimeout(kDownloaderUpdateDeadline);
    ProcessOutput output;
    Error err = runHidden(ytdlpPath, {"-U"}, limited, &output, {}, [&line](std::string_view text) {
        if (std::string shown = updateOutputLine(downloaderText(text)); !shown.empty() && line) line(shown);
    });
    limited.cancel();  // release it from the caller's token at once
    if (token.done()) return cancelled();

    output.out = downloaderText(output.out);
    output.err = downloaderText(output.err);
    std::string said = output.out + "\n" + output.err;
    report.lastLine = updateOutputLine(lastNonEmptyLine(output.err));
    if (report.lastLine.empty()) report.lastLine = updateOutputLine(lastNonEmptyLine(output.out));
    if (err) {
        // "exit status N" carries the status; anything else (not started, killed at the
        // deadline) is told by its own message.
        constexpr std::string_view kStatus = "exit status ";
        const std::string& m = err.message();
        if (m.rfind(kStatus, 0) == 0) {
            report.exitStatus = static_cast<int>(std::strtoul(m.c_str() + kStatus.size(), nullptr, 10));
        } else {
            report.exitStatus = -1;
            report.lastLine = m;
        }
    }
    DownloaderInfo after = probeDownloader(token);
    if (token.done()) return cancelled();
    report.after = after.version;
    report.outcome = updateOutcome(report.exitStatus, said, report.before, report.after);
    if (report.outcome == UpdateOutcome::kUpdated) removeReplacedCopy(token);
    return report;
}

}  // namespace tw
