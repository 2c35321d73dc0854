#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tw {

// The saved settings, in the order of their keys in config.json.
struct Config {
    std::string WatchFolder;           // the TXT inbox
    std::string VideoFolder;           // the video save folder
    int64_t PollMinutes = 0;           // minutes between scheduled passes
    bool DeleteProcessedTXT = false;   // delete a finished TXT file instead of archiving it
    std::string RightsAcknowledged;    // "owned" or "written_permission"
    bool ScheduleEnabled = false;      // scheduled passes and start with Windows
    std::string VideoFormat = "best";  // "best", or "compatible": H.264 that every Windows PC plays

    bool operator==(const Config&) const = default;
};

// One link's last outcome.
struct DownloadRecord {
    std::string Status;     // "COMPLETED" or "FAILED"
    std::string FilePath;   // the saved video, for COMPLETED
    std::string Error;      // what went wrong, for FAILED
    std::string UpdatedAt;  // RFC 3339 UTC, whole seconds, "Z"

    bool operator==(const DownloadRecord&) const = default;
};

inline constexpr const char* kStatusCompleted = "COMPLETED";
inline constexpr const char* kStatusFailed = "FAILED";

// canonical link -> record; ordered, so the file lists links in byte order.
using DownloadMap = std::map<std::string, DownloadRecord>;
// semantic key -> content folder name.
using ContentFolderMap = std::map<std::string, std::string>;

// share link (normal form) -> the canonical link it led to.
using ShareLinkMap = std::map<std::string, std::string>;

// The whole history file.
struct PersistentState {
    DownloadMap Downloads;
    ContentFolderMap ContentFolders;
    ShareLinkMap ShareLinks;
};

// The settings as typed in the window, the minutes still as text.
struct SettingsInput {
    std::string WatchFolder;
    std::string VideoFolder;
    std::string PollMinutes;
    bool DeleteProcessedTXT = false;
    std::string RightsAcknowledged;
    bool ScheduleEnabled = false;
    std::string VideoFormat = "best";
};

inline constexpr const char* kRightsOwned = "owned";
inline constexpr const char* kRightsWrittenPermission = "written_permission";

}  // namespace tw
