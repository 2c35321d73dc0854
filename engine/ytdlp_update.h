#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// How long `yt-dlp.exe -U` may take, downloading itself included.
inline constexpr std::chrono::minutes kDownloaderUpdateDeadline{10};

// The longest piece of one output line of `yt-dlp -U` that goes to the activity log: the
// line's end, where yt-dlp puts what happened.
inline constexpr size_t kMaxUpdateLogLine = 300;

// What `yt-dlp.exe -U` came to.
enum class UpdateOutcome {
    kUpdated,         // it replaced itself with another version
    kNewest,          // it is the newest already
    kReadOnlyFolder,  // Windows does not let this account write yt-dlp.exe's folder
    kFolderBuild,     // the unpackaged folder build, which cannot update itself
    kFailed,          // anything else: no network, a broken download, ...
    kNotFound,        // there is no yt-dlp.exe to update
    kCancelled,       // the token ended (the window closed)
};

// What one update did, for the log and the status bar. `before` and `after` are the
// versions `--version` gave before and after (empty when it gave none).
struct UpdateReport {
    UpdateOutcome outcome = UpdateOutcome::kFailed;
    std::string before;
    std::string after;
    int exitStatus = 0;    // -1: it did not end by itself (not started, or killed at its deadline)
    std::string lastLine;  // the last non-empty output line, trimmed
    std::string folder;    // the folder holding yt-dlp.exe
};

// Classifies a finished `yt-dlp -U` from its exit status, everything it printed (both
// streams) and the versions before and after. The two refusals are known by their text,
// whatever the status; otherwise status 0 with a changed version is kUpdated, status 0
// with the same one kNewest, and any other status kFailed.
UpdateOutcome updateOutcome(int exitStatus, std::string_view output, std::string_view before, std::string_view after);

// The activity-log sentence for a finished update.
std::string updateLogLine(const UpdateReport& report);

// What goes to the log for one output line of `yt-dlp -U`: the line trimmed, and only its
// last kMaxUpdateLogLine bytes (cut at a character's start) when it is longer. Empty for a
// blank line.
std::string updateOutputLine(std::string_view line);

// The last non-empty line of `text`, trimmed; empty when there is none.
std::string lastNonEmptyLine(std::string_view text);

// Whether a download's error text is yt-dlp's report of a site it can no longer read: it
// ends with "please report this issue on ... Confirm you are on the latest version using
// yt-dlp -U" (spacing and letter case aside). Network errors and cancellations never end so.
bool isSiteChangedError(std::string_view errorText);

// The line a pass ends with when `count` links failed with a site-changed error; empty
// text when `count` is 0.
std::string siteChangedHint(int64_t count);

}  // namespace tw
