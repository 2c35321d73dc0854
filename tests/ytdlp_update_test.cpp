/*
 * Pins down the text handling around a yt-dlp self-update: no process is started and no file is
 * touched, since every case passes in literal strings, versions and exit statuses. The checks
 * follow the path of an update, from classifying the finished run, through turning the report into
 * one log sentence, to trimming the raw output lines. The last two tests cover the other side,
 * where a download error is judged to be a site change and a count of such links becomes a hint to
 * update. The tests share nothing but one sample error message, so they can run in any order.
 */
#include "engine/ytdlp_update.h"

#include <string>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Has two spaces before the link and before "yt-dlp -U" and no closing full stop, while a later
// case has single spaces and a full stop. Both must be recognised, so the match cannot depend on
// exact spacing or the final dot.
const char kSiteChanged[] =
    "ERROR: [TikTok] 7301: Unable to extract universal data for rehydration; please report this issue on  "
    "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you are on the "
    "latest version using  yt-dlp -U";

TEST(DownloaderUpdate, EachExitStatusAndMessageGivesItsOutcome) {
    struct Case {
        int status;
        std::string output, before, after;
        UpdateOutcome want;
    };
    // With status 0 the versions decide: a known version afterwards that differs from the one
    // before means updated, even if the earlier one was empty. With a non-zero status the message
    // picks the outcome, so the folder build is recognised under both 100 and 1, and "try running"
    // matches with either capital. Text that fits neither known refusal falls back to kFailed.
    const Case cases[] = {
        {0, "Updated yt-dlp to stable@2024.12.13", "2024.01.02", "2024.12.13", UpdateOutcome::kUpdated},
        {0, "yt-dlp is up to date (stable@2024.12.13)", "2024.12.13", "2024.12.13", UpdateOutcome::kNewest},
        // An answer missing afterwards is no proof of a change.
        {0, "", "2024.12.13", "", UpdateOutcome::kNewest},
        {0, "", "", "2024.12.13", UpdateOutcome::kUpdated},
        {100,
         "Current version: stable@2024.01.02\nERROR: Unable to write to C:\\Program Files\\Tarrowind\\yt-dlp.exe.new; "
         "try running as administrator\n",
         "2024.01.02", "2024.01.02", UpdateOutcome::kReadOnlyFolder},
        {100, "ERROR: Unable to write to C:\\x\\yt-dlp.exe.new; Try running as administrator", "a", "a",
         UpdateOutcome::kReadOnlyFolder},
        {100, "ERROR: Insufficient permissions to write to C:\\Program Files\\Tarrowind\\yt-dlp.exe", "a", "a",
         UpdateOutcome::kReadOnlyFolder},
        {100, "ERROR: Auto-update is not supported for unpackaged windows executable; Re-download the latest release",
         "a", "a", UpdateOutcome::kFolderBuild},
        {1, "ERROR: Auto-update is not supported for unpackaged executables; Re-download the latest release", "a", "a",
         UpdateOutcome::kFolderBuild},
        {100, "ERROR: Unable to obtain version info (<urlopen error timed out>); Please try again later", "a", "a",
         UpdateOutcome::kFailed},
        // A failure is a failure even when the version changed meanwhile.
        {1, "", "2024.01.02", "2024.12.13", UpdateOutcome::kFailed},
    };
    for (const auto& c : cases) {
        // Printing the status and output identifies the failing row, because the loop carries on
        // after a mismatch.
        EXPECT_EQ(updateOutcome(c.status, c.output, c.before, c.after), c.want) << c.status << " " << c.output;
    }
}

TEST(DownloaderUpdate, EveryOutcomeHasTheSentenceTheUserActsOn) {
    struct Case {
        UpdateReport report;
        std::string want;
    };
    const std::string folder = "C:\\Program Files\\Tarrowind";
    // Reports are filled by position: outcome, version before, version after, exit status, error
    // line, folder. Swapping the two versions would still compile, and only the kUpdated row,
    // where they differ, would show it. An empty error line also drops the colon after the exit
    // status.
    const Case cases[] = {
        {{UpdateOutcome::kUpdated, "2024.01.02", "2024.12.13", 0, "", folder},
         "yt-dlp updated from 2024.01.02 to 2024.12.13"},
        {{UpdateOutcome::kNewest, "2024.12.13", "2024.12.13", 0, "", folder},
         "yt-dlp 2024.12.13 is already the newest"},
        {{UpdateOutcome::kReadOnlyFolder, "2024.01.02", "2024.01.02", 100, "ERROR: Unable to write", folder},
         "yt-dlp cannot replace itself in C:\\Program Files\\Tarrowind: Windows does not let this account write there. "
         "Move the Tarrowind folder somewhere you can write, such as Documents, or put a newer yt-dlp.exe there by "
         "hand."},
        {{UpdateOutcome::kFolderBuild, "2024.01.02", "2024.01.02", 100, "", folder},
         "This yt-dlp is the folder build, which cannot update itself: download the new release and put its files in "
         "C:\\Program Files\\Tarrowind"},
        {{UpdateOutcome::kFailed, "a", "a", 100, "ERROR: Unable to obtain version info", folder},
         "yt-dlp could not update itself (exit status 100): ERROR: Unable to obtain version info"},
        {{UpdateOutcome::kFailed, "a", "a", 3, "", folder}, "yt-dlp could not update itself (exit status 3)"},
        {{UpdateOutcome::kNotFound, "", "", 0, "", folder},
         "yt-dlp.exe is not beside tarrowind.exe in C:\\Program Files\\Tarrowind, so there is nothing to update: put "
         "yt-dlp.exe there"},
    };
    for (const auto& c : cases) EXPECT_EQ(updateLogLine(c.report), c.want);
}

TEST(DownloaderUpdate, LongOutputLinesKeepTheirEndWithoutSplittingACharacter) {
    EXPECT_EQ(updateOutputLine("  Updating to stable@2024.12.13 ...\r"), "Updating to stable@2024.12.13 ...");
    // A line of nothing but blanks and a carriage return becomes empty.
    EXPECT_EQ(updateOutputLine(" \r"), "");
    // One byte under the limit, so the last kMaxUpdateLogLine bytes of the joined string begin
    // with the second byte of "é". That stray byte is dropped too, leaving just the tail.
    std::string tail(kMaxUpdateLogLine - 1, 'x');
    // "é" is two bytes; a cut through it starts at the next character instead.
    std::string cut = updateOutputLine("head" + std::string("\xC3\xA9") + tail);
    EXPECT_EQ(cut, tail);
    // Two bytes plus kMaxUpdateLogLine - 2 is exactly the limit, which is still allowed: nothing
    // is cut and the leading character survives.
    std::string whole = updateOutputLine("\xC3\xA9" + std::string(kMaxUpdateLogLine - 2, 'y'));
    EXPECT_EQ(whole.size(), kMaxUpdateLogLine);
    EXPECT_EQ(whole.substr(0, 2), "\xC3\xA9");
    // The empty line and the one holding a single space are both skipped, and the line found is
    // returned without its indentation or "\r".
    EXPECT_EQ(lastNonEmptyLine("a\n  b  \r\n\n \n"), "b");
    EXPECT_EQ(lastNonEmptyLine(""), "");
}

// Only yt-dlp's own request for a report means the site changed; a network error, a
// cancellation or a time-out says nothing about yt-dlp's age and must not ask for an update.
TEST(DownloaderUpdate, OnlyTheReportRequestCountsAsASiteChange) {
    struct Case {
        std::string error;
        bool siteChanged;
    };
    // Trailing line breaks and earlier warning lines do not hide the request. The closing advice
    // to check for the latest version is not enough by itself: without the error and report
    // request before it, the answer is false.
    const Case cases[] = {
        {kSiteChanged, true},
        {std::string(kSiteChanged) + "\r\n", true},
        {"WARNING: [TikTok] retrying\nERROR: [xiaohongshu] 66: Unable to extract initial state; please report this "
         "issue on https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm "
         "you are on the latest version using yt-dlp -U.",
         true},
        {"ERROR: [tiktok] 1: Unable to download webpage: <urlopen error [Errno 11001] getaddrinfo failed> (caused by "
         "URLError(gaierror(11001, 'getaddrinfo failed')))",
         false},
        {"ERROR: [tiktok] fail: unable to download video data: HTTP Error 403: Forbidden", false},
        {"cancelled", false},
        {"context deadline exceeded", false},
        {"exit status 1", false},
        // The request elsewhere than at the end belongs to something said before the real error.
        {std::string(kSiteChanged) + "\nERROR: unable to download video data: HTTP Error 404: Not Found", false},
        {"Confirm you are on the latest version using yt-dlp -U", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSiteChangedError(c.error), c.siteChanged) << c.error;
}

TEST(DownloaderUpdate, TheSiteChangeHintNamesHowManyLinks) {
    // No affected links gives an empty string rather than a sentence about 0 links; one link takes
    // the singular.
    EXPECT_EQ(siteChangedHint(0), "");
    EXPECT_EQ(siteChangedHint(1), "yt-dlp could not read 1 link the way the site now works; update yt-dlp");
    EXPECT_EQ(siteChangedHint(3), "yt-dlp could not read 3 links the way the site now works; update yt-dlp");
}

}  // namespace
}  // namespace tw
