#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/ytdlp_fetch.h"

// How the window shows a pass's progress; text rules only, so they build everywhere.
namespace tw {

// The status-bar part between the status and the version: "N of M links" while a pass
// runs and has reported its links (`progress` null before that), empty text otherwise.
std::string progressPartText(bool running, const PassProgress* progress);

// What the taskbar button shows.
struct TaskbarProgress {
    enum State { kNone, kNormal, kError };
    State state = kNone;
    uint64_t done = 0;
    uint64_t total = 0;
    bool operator==(const TaskbarProgress&) const = default;
};

// Normal while a pass runs, the error state once one of its links has failed, nothing
// when no pass runs. Before the links are known, and for a pass with none, the bar is
// empty (0 of 1).
TaskbarProgress taskbarProgressFor(bool running, const PassProgress* progress);

// The same part while yt-dlp is being fetched: "4 of 18 MB", "4 MB" while the size is not
// known (megabytes of 1,048,576 bytes, as Explorer counts them, rounded to the nearest
// whole one), empty text before the server has answered.
std::string fetchPartText(const FetchProgress* progress);

// The taskbar button while yt-dlp is being fetched: the bytes received of the size, empty
// (0 of 1) while the size is not known.
TaskbarProgress taskbarFetchProgress(const FetchProgress* progress);

}  // namespace tw
