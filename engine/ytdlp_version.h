#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// How long yt-dlp.exe --version may take before it counts as not answering.
inline constexpr std::chrono::seconds kDownloaderVersionDeadline{15};
// A yt-dlp whose version date lies more than this many days back gets the update hint.
inline constexpr int64_t kOutdatedDownloaderDays = 90;

// What the start-up check of yt-dlp.exe found.
struct DownloaderInfo {
    enum State { kChecking, kFound, kNotFound, kNoAnswer };
    State state = kChecking;
    std::string version;  // set when found
};

struct CivilDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// The version in what `yt-dlp --version` printed: its first non-empty line, trimmed of
// white space; empty when there is none.
std::string versionFromOutput(std::string_view out);

// The release date a yt-dlp version names: "2024.12.13", "2023.3.4", or a date with a
// fourth part ("2024.12.13.232425"). Nothing when the version does not begin with a
// real calendar date followed by the end or a dot.
std::optional<CivilDate> versionDate(std::string_view version);

// Whole days from `from` to `to`; negative when `to` comes first.
int64_t daysBetween(CivilDate from, CivilDate to);

// The activity-log line that asks for a newer yt-dlp, or empty text when `version` is
// not a date more than 90 days before `today`.
std::string outdatedDownloaderHint(std::string_view version, CivilDate today);

// The status-bar text for the check: "yt-dlp VERSION", "yt-dlp not found", "yt-dlp did
// not answer", or empty text while the check runs.
std::string downloaderStatusText(const DownloaderInfo& info);

}  // namespace tw
