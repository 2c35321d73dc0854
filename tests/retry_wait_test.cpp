/*
 * Checks when a failed link may be tried again, against a fixed "now" so that the expected times
 * are exact to the second. A record's stamp is read into Unix seconds, and the failure's text sets
 * the length of the wait, which runs from that stamp. judgeFailedRecord gives the same time
 * together with the failure's kind and reason. A sign-in or network choice changed since the run
 * ends the wait of a failure it bears on. An empty result means there is no time to wait for.
 */
#include "engine/retry_wait.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ytdlp_failure.h"

namespace tw {
namespace {

// One form is accepted, and its calendar is checked: 2024-02-29 exists, while 2023-02-29, month 13
// and hour 24 give nothing instead of rolling over. An offset such as +01:00 is refused, not
// converted. The result is optional because 0 is a real time, the first case, and cannot also mean
// unreadable.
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

TEST(ScheduledRetryAt, ARecentFailureWaitsSixHoursAGoneVideoSevenDaysAndAStopOrAFutureStampNever) {
    // The result is dereferenced unchecked, so this stamp must be one the reader accepts; an
    // unreadable one would be undefined behaviour, not a failed check.
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    const int64_t hour = 3600, day = 24 * hour;
    const std::string tiktok = "https://www.tiktok.com/@a/video/1", note = "https://www.xiaohongshu.com/explore/5e";
    const std::string gone = "ERROR: [TikTok] 1: Video not available, status code 100004";
    const std::string noFormats = "ERROR: [XiaoHongShu] 5e: No video formats found!";
    struct Case {
        const char* name;
        std::string link;
        DownloadRecord record;
        // The same "No video formats found" error on the note link waits seven days with this set
        // and six hours without it.
        bool hadToken;
        std::optional<int64_t> want;
    };
    // Each time is the failure's stamp plus its wait. A failure at 19:00 with six hours is due at
    // 01:00, five hours after now; at 14:00:01 one second is left, and at 14:00:00 the due time
    // equals now, so the wait is over. A stamp 59 seconds ahead counts as now and gives six hours
    // flat, while one days ahead gives no wait at all.
    const std::vector<Case> cases = {
        {"failed an hour ago", tiktok, {"FAILED", "", "exit status 1", "2026-12-15T19:00:00Z"}, false, now + 5 * hour},
        {"failed just now", tiktok, {"FAILED", "", "HTTP Error 404", "2026-12-15T20:00:00Z"}, false, now + 6 * hour},
        {"failed 5:59:59 ago", tiktok, {"FAILED", "", "x", "2026-12-15T14:00:01Z"}, false, now + 1},
        {"failed exactly six hours ago", tiktok, {"FAILED", "", "x", "2026-12-15T14:00:00Z"}, false, std::nullopt},
        {"failed seven hours ago", tiktok, {"FAILED", "", "x", "2026-12-15T13:00:00Z"}, false, std::nullopt},
        {"gone an hour ago", tiktok, {"FAILED", "", gone, "2026-12-15T19:00:00Z"}, false, now + 7 * day - hour},
        {"gone six days ago", tiktok, {"FAILED", "", gone, "2026-12-09T20:00:00Z"}, false, now + day},
        {"gone eight days ago", tiktok, {"FAILED", "", gone, "2026-12-07T20:00:00Z"}, false, std::nullopt},
        {"an image note", note, {"FAILED", "", noFormats, "2026-12-15T19:00:00Z"}, true, now + 7 * day - hour},
        {"a note without its token", note, {"FAILED", "", noFormats, "2026-12-15T19:00:00Z"}, false, now + 5 * hour},
        {"stamped within a minute ahead", tiktok, {"FAILED", "", "x", "2026-12-15T20:00:59Z"}, false, now + 6 * hour},
        {"stamped days ahead", tiktok, {"FAILED", "", "x", "2027-01-01T00:00:00Z"}, false, std::nullopt},
        {"cancelled as the window closed",
         tiktok,
         {"FAILED", "", "cancelled", "2026-12-15T19:00:00Z"},
         false,
         std::nullopt},
        {"stopped by its deadline: it stalled, and waits as any failure does",
         tiktok,
         {"FAILED", "", "deadline exceeded", "2026-12-15T19:00:00Z"},
         false,
         now + 5 * hour},
        {"an unreadable stamp", tiktok, {"FAILED", "", "x", "yesterday"}, false, std::nullopt},
        {"completed", tiktok, {"COMPLETED", "C:\\v.mp4", "", "2026-12-15T19:00:00Z"}, false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduledRetryAt(c.link, c.record, now, c.hadToken), c.want) << c.name;
}

// The verdict the pass and the Downloads view share: the line says "did not accept the
// sign-in" only for a failure met under the sign-in still in place.
TEST(JudgeFailedRecord, ALoginWallReadsAsSignedInOnlyUnderTheSignInThatWasInPlace) {
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    // Must stay equal to the 19:00 stamp in the record below, since the expected times are counted
    // from it.
    const int64_t failedAt = now - 3600, day = 24 * 3600;
    const std::string tiktok = "https://www.tiktok.com/@a/video/1";
    // This error holds no note of the sign-in its run had, so the verdict rests on comparing the
    // sign-in's change time with the record's stamp.
    const DownloadRecord wall{"FAILED", "",
                              "ERROR: [TikTok] 1: This user's account is private. Log into an account that has "
                              "access. Use --cookies-from-browser or --cookies for the authentication.",
                              "2026-12-15T19:00:00Z"};
    struct Case {
        const char* name;
        SignIn signIn;
        TextId reason;
        std::optional<int64_t> retryAt;
    };
    // A sign-in last changed at or before 19:00:00 counts as in place for the run, so the wall
    // reads as refused; the Firefox case sits on that very second. One changed 60 seconds later
    // does not, and the change also ends the wait. Signing out is a change just as signing in is.
    const std::vector<Case> cases = {
        {"not signed in", {}, TextId::kReasonTikTokLoginWall, failedAt + 7 * day},
        {"signed in with a file before",
         {"file", "", failedAt - day},
         TextId::kReasonTikTokSignInRefused,
         failedAt + 7 * day},
        {"signed in with Firefox before",
         {"firefox", "", failedAt},
         TextId::kReasonTikTokSignInRefused,
         failedAt + 7 * day},
        {"signed in since", {"file", "", failedAt + 60}, TextId::kReasonTikTokLoginWall, std::nullopt},
        {"signed out since", {"none", "", failedAt + 60}, TextId::kReasonTikTokLoginWall, std::nullopt},
    };
    for (const auto& c : cases) {
        const FailedRecordVerdict v = judgeFailedRecord(tiktok, wall, now, false, c.signIn);
        EXPECT_EQ(v.failure.kind, FailureKind::kLoginWall) << c.name;
        EXPECT_EQ(v.failure.reason, c.reason) << c.name;
        EXPECT_EQ(v.retryAt, c.retryAt) << c.name;
    }
}

// A pass takes the sign-in as each run starts: a login wall is judged by the sign-in the
// run really had, which its record keeps, and a sign-in changed since that run began
// (during the pass, before the failure was written) counts as changed.
TEST(JudgeFailedRecord, ALoginWallIsJudgedByTheSignInItsRunHad) {
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    const int64_t failedAt = now - 3600, day = 24 * 3600;
    const int64_t runStartedUnder = failedAt - day;  // the sign-in's ChangedAt when the run began
    const std::string tiktok = "https://www.tiktok.com/@a/video/1";
    const std::string wall =
        "ERROR: [TikTok] 1: This user's account is private. Log into an account that has access. Use "
        "--cookies-from-browser or --cookies for the authentication.";
    // Goes through storedFailureError so that the run's sign-in has to survive being written into
    // the error text and read back.
    auto record = [&](const RunSignIn& ran) {
        return DownloadRecord{"FAILED", "", storedFailureError(wall, tiktok, tiktok, ran), "2026-12-15T19:00:00Z"};
    };
    struct Case {
        const char* name;
        // Whether the run was given the sign-in, which settles the reason, then the sign-in's
        // change time as the run began, which settles whether the wait still holds.
        RunSignIn ran;
        SignIn now;
        TextId reason;
        std::optional<int64_t> retryAt;
    };
    // In the first case the sign-in came 60 seconds before the failure was written. By the stamps
    // alone it would pass for one in place and read as refused with a seven-day wait; the kept
    // change time, a day older, shows that it came after the run began. In the third case the
    // change times match, so the wait stands although the run had no cookies.
    const std::vector<Case> cases = {
        {"signed in during the pass: the run went without",
         {false, runStartedUnder},
         {"file", "", failedAt - 60},
         TextId::kReasonTikTokLoginWall,
         std::nullopt},
        {"the run had the sign-in still in place",
         {true, runStartedUnder},
         {"file", "", runStartedUnder},
         TextId::kReasonTikTokSignInRefused,
         failedAt + 7 * day},
        {"the cookies could not be given to the run",
         {false, runStartedUnder},
         {"file", "", runStartedUnder},
         TextId::kReasonTikTokLoginWall,
         failedAt + 7 * day},
        {"signed out during the pass after a signed-in run",
         {true, runStartedUnder},
         {"none", "", failedAt - 60},
         TextId::kReasonTikTokSignInRefused,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const DownloadRecord r = record(c.ran);
        // Stops the test here if the note does not read back whole, since the verdicts below rest
        // on it.
        ASSERT_EQ(runSignInOf(r.Error), c.ran) << c.name << ": " << r.Error;
        const FailedRecordVerdict v = judgeFailedRecord(tiktok, r, now, false, c.now);
        EXPECT_EQ(v.failure.kind, FailureKind::kLoginWall) << c.name;
        EXPECT_EQ(v.failure.reason, c.reason) << c.name;
        EXPECT_EQ(v.retryAt, c.retryAt) << c.name;
        // The record's own note is not shown as yt-dlp's words.
        EXPECT_EQ(explainedFailure(v.failure, r.Error).find("(yt-dlp ran"), std::string::npos) << c.name;
    }
    // Only a login wall keeps the run's sign-in.
    EXPECT_EQ(storedFailureError("ERROR: HTTP Error 404", tiktok, tiktok, RunSignIn{true, 5}), "ERROR: HTTP Error 404");
}

TEST(ScheduledRetryAt, ALoginWallWaitsSevenDaysOrUntilTheServicesSignInChanges) {
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    const int64_t hour = 3600, day = 24 * hour;
    const std::string tiktok = "https://www.tiktok.com/@a/video/1";
    const DownloadRecord wall{"FAILED", "",
                              "ERROR: [TikTok] 1: You do not have permission to view this post. Log into an account "
                              "that has access. Use --cookies-from-browser or --cookies for the authentication.",
                              "2026-12-15T19:00:00Z"};
    const int64_t failedAt = now - hour;
    struct Case {
        const char* name;
        DownloadRecord record;
        int64_t signInChangedAt;
        std::optional<int64_t> want;
    };
    // Only a change later than the failure ends the wait: at 19:00:00 itself the seven days stand,
    // less the hour gone by, and one second later they are dropped. A 404 keeps its six hours
    // whatever the sign-in does.
    const std::vector<Case> cases = {
        {"never signed in", wall, 0, now + 7 * day - hour},
        {"signed in before the failure", wall, failedAt - day, now + 7 * day - hour},
        {"signed in the same second as the failure", wall, failedAt, now + 7 * day - hour},
        {"signed in after the failure", wall, failedAt + 1, std::nullopt},
        {"signed out after the failure", wall, now, std::nullopt},
        {"eight days on", {"FAILED", "", wall.Error, "2026-12-07T20:00:00Z"}, 0, std::nullopt},
        {"a sign-in does not end another failure's wait",
         {"FAILED", "", "HTTP Error 404", "2026-12-15T19:00:00Z"},
         now,
         now + 5 * hour},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scheduledRetryAt(tiktok, c.record, now, false, c.signInChangedAt), c.want) << c.name;
    }
}

TEST(ScheduledRetryAt, AProxyFailureWaitsSixHoursOrUntilTheServicesNetworkChoiceChanges) {
    const int64_t now = *unixSecondsFromStamp("2026-12-15T20:00:00Z");
    const int64_t hour = 3600;
    const std::string tiktok = "https://www.tiktok.com/@a/video/1";
    const std::string dead =
        "ERROR: [TikTok] 1: Unable to download webpage: ('Unable to connect to proxy', NewConnectionError(\"... "
        "Failed to establish a new connection: [Errno 111] Connection refused\"))";
    // The note is spelled out by hand, not made by storedFailureError, so this also pins the
    // wording that is looked for in a stored record.
    const DownloadRecord told{"FAILED", "", dead + "\n(yt-dlp ran with the network choice of 1000)",
                              "2026-12-15T19:00:00Z"};
    const DownloadRecord older{"FAILED", "", dead, "2026-12-15T19:00:00Z"};
    struct Case {
        const char* name;
        DownloadRecord record;
        int64_t networkChangedAt;
        std::optional<int64_t> want;
    };
    // With the note, the choice is compared for equality: 999 is older than both 1000 and the
    // failure, yet it is a different choice and ends the wait. Without it, the change time is set
    // against the 19:00 stamp: 18:00 came before, so five hours remain, and 19:59 came after, so
    // none do.
    const std::vector<Case> cases = {
        {"the choice the run had", told, 1000, now + 5 * hour},
        {"changed since", told, now - 60, std::nullopt},
        {"changed back to an older stamp is a change too", told, 999, std::nullopt},
        {"a record that does not tell, unchanged since", older, now - 2 * hour, now + 5 * hour},
        {"a record that does not tell, changed after it", older, now - 60, std::nullopt},
        {"a network change does not end another failure's wait",
         {"FAILED", "", "ERROR: HTTP Error 404", "2026-12-15T19:00:00Z"},
         now,
         now + 5 * hour},
    };
    for (const auto& c : cases) {
        // The 0 keeps the sign-in out of these cases. Both functions get the same change time and
        // must agree.
        EXPECT_EQ(scheduledRetryAt(tiktok, c.record, now, false, 0, c.networkChangedAt), c.want) << c.name;
        EXPECT_EQ(judgeFailedRecord(tiktok, c.record, now, false, {}, c.networkChangedAt).retryAt, c.want) << c.name;
    }
}

// A single link has no "first" among several, so its time stands alone. The time arrives as
// finished text, which keeps time zones out of this check.
TEST(WaitingLinksLine, SaysHowManyAndWhenTheFirstIsTriedAgain) {
    EXPECT_EQ(waitingLinksLine(3, "20:35"),
              "3 failed links wait for their next try (the first at 20:35); Download now tries them at once");
    EXPECT_EQ(waitingLinksLine(1, "07:05"),
              "1 failed link waits for its next try (at 07:05); Download now tries it at once");
}

}  // namespace
}  // namespace tw
