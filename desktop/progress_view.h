#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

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

}  // namespace tw
