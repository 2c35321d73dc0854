#include "engine/retry_wait.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(UnixSecondsFromStamp, ReadsOnlyTheHistorysOwnStamps) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-15T20:35:07Z", 1797366907},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2000-03-01T00:00:00Z", 951868800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-12-15 20:35:07Z", std::nullopt},
        {"2026-12-15T20:35:07+01:00", std::nullopt},
        {"2026-12-15T20:35:0xZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [stamp, want] : cases) EXPECT_EQ(unixSecondsFromStamp(stamp), want) << stamp;
}

TEST(ScheduledRetryAt, OnlyARecentFailureWaitsAndNeverMoreThanSixHours) {
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    const int64_t hour = 3600;
    struct Case {
        const char* name;
        DownloadRecord record;
        std::optional<int64_t> want;
    };
    const std::vector<Case> cases = {
        {"failed an hour ago", {"FAILED", "", "exit status 1", "2026-12-15T19:00:00Z"}, now + 5 * hour},
        {"failed just now", {"FAILED", "", "HTTP Error 404", "2026-12-15T20:00:00Z"}, now + 6 * hour},
        {"failed 5:59:59 ago", {"FAILED", "", "x", "2026-12-15T14:00:01Z"}, now + 1},
        {"failed exactly six hours ago", {"FAILED", "", "x", "2026-12-15T14:00:00Z"}, std::nullopt},
        {"failed seven hours ago", {"FAILED", "", "x", "2026-12-15T13:00:00Z"}, std::nullopt},
        {"stamped in the future", {"FAILED", "", "x", "2027-01-01T00:00:00Z"}, now + 6 * hour},
        {"cancelled as the window closed", {"FAILED", "", "cancelled", "2026-12-15T19:00:00Z"}, std::nullopt},
        {"timed out", {"FAILED", "", "deadline exceeded", "2026-12-15T19:00:00Z"}, now + 5 * hour},
        {"an unreadable stamp", {"FAILED", "", "x", "yesterday"}, std::nullopt},
        {"completed", {"COMPLETED", "C:\\v.mp4", "", "2026-12-15T19:00:00Z"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduledRetryAt(c.record, now), c.want) << c.name;
}

TEST(WaitingLinksLine, SaysHowManyAndWhenTheFirstIsTriedAgain) {
    EXPECT_EQ(waitingLinksLine(3, "20:35"),
              "3 failed links wait for their next try (the first at 20:35); Download now tries them at once");
    EXPECT_EQ(waitingLinksLine(1, "07:05"),
              "1 failed link waits for its next try (at 07:05); Download now tries it at once");
}

}  // namespace
}  // namespace tw
