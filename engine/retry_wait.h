#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config.h"

// When a scheduled pass tries a failed link again. A deleted or private video fails on
// every try, and yt-dlp cannot tell it from a blocked one, so no link is ever given up:
// a scheduled pass only leaves a link alone for a while after it failed, while a pass the
// user starts tries every failed link at once. Pure functions, any thread.
namespace tw {

// How long a scheduled pass leaves a failed link alone after its last attempt.
inline constexpr int64_t kFailedLinkWaitSeconds = 6 * 60 * 60;

// Seconds since 1970-01-01 UTC of a time stamp as the history writes them
// ("2026-01-02T03:04:05Z"); nothing for any other text.
std::optional<int64_t> unixSecondsFromStamp(std::string_view stamp);

// When a scheduled pass may try the link of `record` again, if not at `now` (seconds
// since 1970): six hours after its last attempt for a "FAILED" record. A record of
// another status, a link cancelled mid-pass (closing the window is no fault of the link),
// or a stamp that cannot be read never waits; a stamp later than `now` (the clock was set
// back) counts as `now`.
std::optional<int64_t> scheduledRetryAt(const DownloadRecord& record, int64_t now);

// The pass's one line about the links left waiting: "N failed links wait for their next
// try (the first at HH:MM); Download now tries them at once" (for one link, "1 failed
// link waits for its next try (at HH:MM); ..."), `firstAt` the earliest's local time of day.
std::string waitingLinksLine(int64_t waiting, const std::string& firstAt);

}  // namespace tw
