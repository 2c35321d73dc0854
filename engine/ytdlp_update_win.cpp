// Letting yt-dlp.exe replace itself with its newest release.
#include <windows.h>

#include <cstdlib>

#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/process_win.h"

namespace tw {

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
    return report;
}

}  // namespace tw
