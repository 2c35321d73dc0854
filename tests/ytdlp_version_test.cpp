/*
 * Pins down the steps that turn yt-dlp's version output into user-facing text: pick the version
 * line, read a calendar date from it, count days between dates, and build a hint once the version
 * is old enough. Status wording for each lookup outcome is checked separately. Most cases sit in
 * tables, and the offending input is streamed into the failure message.
 */
#include "engine/ytdlp_version.h"

#include <string>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(DownloaderVersion, TheFirstNonEmptyTrimmedLineIsTheVersion) {
    struct Case {
        std::string out, want;
    };
    // Covers LF and CRLF endings, leading blank lines and tabs. Whitespace-only output must give
    // an empty string, just as empty output does.
    const Case cases[] = {
        {"2024.12.13\n", "2024.12.13"},
        {"2024.12.13\r\n", "2024.12.13"},
        {"\r\n  \n\t2023.03.04 \r\nsomething else\n", "2023.03.04"},
        {"2024.12.13.232425", "2024.12.13.232425"},
        {"", ""},
        {"\n \r\n\t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(versionFromOutput(c.out), c.want) << c.out;
}

TEST(DownloaderVersion, OnlyRealCalendarDatesAtTheFrontAreRead) {
    struct Case {
        std::string version;
        bool isDate;
        int year;
        unsigned month, day;
    };
    // The year needs exactly four digits, while month and day may have one or two. A further
    // dotted number is ignored, but a suffix such as "-dev" rejects the whole string.
    const Case cases[] = {
        {"2024.12.13", true, 2024, 12, 13},
        {"2023.03.04", true, 2023, 3, 4},
        {"2023.3.4", true, 2023, 3, 4},
        {"2024.12.13.232425", true, 2024, 12, 13},
        {"2024.02.29", true, 2024, 2, 29},
        {"2023.02.29", false, 0, 0, 0},  // not a leap year
        {"2024.13.01", false, 0, 0, 0},
        {"2024.00.10", false, 0, 0, 0},
        {"2024.12.32", false, 0, 0, 0},
        {"2024.12", false, 0, 0, 0},
        {"2024.12.13-dev", false, 0, 0, 0},
        {"2024.123.1", false, 0, 0, 0},
        {"20241.12.13", false, 0, 0, 0},
        {"999.12.13", false, 0, 0, 0},
        {"v2024.12.13", false, 0, 0, 0},
        {"unknown", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = versionDate(c.version);
        ASSERT_EQ(d.has_value(), c.isDate) << c.version;
        // Rejected versions have no value to dereference, so the zeros in their rows are never
        // compared.
        if (!d) continue;
        EXPECT_EQ(d->year, c.year) << c.version;
        EXPECT_EQ(d->month, c.month) << c.version;
        EXPECT_EQ(d->day, c.day) << c.version;
    }
}

TEST(DownloaderVersion, DaysAreCountedAcrossMonthsYearsAndLeapDays) {
    // The result is second date minus first, so it goes negative when the second is earlier.
    EXPECT_EQ(daysBetween({2024, 12, 13}, {2024, 12, 13}), 0);
    EXPECT_EQ(daysBetween({2024, 2, 28}, {2024, 3, 1}), 2);
    EXPECT_EQ(daysBetween({2023, 2, 28}, {2023, 3, 1}), 1);
    EXPECT_EQ(daysBetween({2023, 12, 31}, {2024, 1, 1}), 1);
    EXPECT_EQ(daysBetween({2024, 1, 1}, {2023, 12, 31}), -1);
    // 366 because 29 February 2024 falls inside the span.
    EXPECT_EQ(daysBetween({2023, 3, 4}, {2024, 3, 4}), 366);
}

TEST(DownloaderVersion, TheHintComesOnlyAfterMoreThan90Days) {
    // A fixed date keeps the expected ages independent of the day the test runs.
    const CivilDate today{2025, 3, 14};
    struct Case {
        std::string version, want;
    };
    const std::string tail =
        " days old; sites change often: update it (yt-dlp.exe -U) or put a newer yt-dlp.exe beside tarrowind.exe";
    const Case cases[] = {
        {"2024.12.14", ""},  // 90 days: not yet
        {"2024.12.13", "yt-dlp 2024.12.13 is 91" + tail},
        {"2024.12.13.232425", "yt-dlp 2024.12.13.232425 is 91" + tail},
        {"2023.03.04", "yt-dlp 2023.03.04 is 741" + tail},
        {"2025.03.14", ""},
        {"2026.01.01", ""},  // from the future: not old
        {"nightly", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(outdatedDownloaderHint(c.version, today), c.want) << c.version;
}

TEST(DownloaderVersion, StatusTextForEveryOutcome) {
    EXPECT_EQ(downloaderStatusText({DownloaderInfo::kFound, "2024.12.13"}), "yt-dlp 2024.12.13");
    EXPECT_EQ(downloaderStatusText({DownloaderInfo::kNotFound, ""}), "yt-dlp not found");
    EXPECT_EQ(downloaderStatusText({DownloaderInfo::kNoAnswer, ""}), "yt-dlp did not answer");
    // A check still in progress yields empty text, not a placeholder.
    EXPECT_EQ(downloaderStatusText({DownloaderInfo::kChecking, ""}), "");
}

}  // namespace
}  // namespace tw
