/*
 * Checks the decisions behind the tray icon: its tooltip, the text and state of its menu items,
 * whether closing hides the window, and which notice a pass gives. The tests hand plain values to
 * functions and compare what comes back, without creating an icon or a window. TrayState and
 * PassResult are mostly filled by position, so a field inserted in the middle of either would
 * shift the values of the cases here.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Tray, TooltipSaysWhatTheStatusBarSaysForEachState) {
    struct Case {
        const char* what;
        TrayState state;
        std::string tip;
    };
    // The time of the next check shows only when idle; a running pass, save or update replaces it.
    // A pass without progress yet shows no counts, and the failures, third in PassProgress, are
    // left out: {5, 8, 2} still reads "5 of 8 links".
    const Case cases[] = {
        {"idle with a check due", {false, false, std::nullopt, "14:35"}, "Tarrowind: ready, next check at 14:35"},
        {"idle, nothing scheduled yet", {}, "Tarrowind: ready"},
        {"pass counting its links", {true, false, std::nullopt, "14:35"}, "Tarrowind: downloading"},
        {"pass under way", {true, false, PassProgress{3, 8, 0}, "14:35"}, "Tarrowind: downloading 3 of 8 links"},
        {"pass with a failure", {true, false, PassProgress{5, 8, 2}, ""}, "Tarrowind: downloading 5 of 8 links"},
        {"save running", {false, true, std::nullopt, "09:05"}, "Tarrowind: saving settings"},
        {"update running", {false, false, std::nullopt, "09:05", true}, "Tarrowind: updating yt-dlp"},
        {"fetch running", {false, false, std::nullopt, "09:05", false, true}, "Tarrowind: getting yt-dlp"},
    };
    for (const auto& c : cases) {
        std::string tip = trayTooltip(c.state);
        EXPECT_EQ(tip, c.tip) << c.what;
        // NOTIFYICONDATAW keeps 127 characters of it.
        EXPECT_LT(tip.size(), 128u) << c.what;
    }
}

TEST(Tray, MenuGreysDownloadNowAndUpdateExactlyWhenTheirButtonsAreDisabled) {
    struct Case {
        const char* what;
        TrayState state;
        bool enabled[kTrayCommandCount];  // open, download now, open videos, open inbox, update, exit
    };
    // Whatever is running, only the second and fifth entries turn false, and they do so together.
    // A missing yt-dlp disables nothing, because the update item then serves to get it.
    const Case cases[] = {
        {"idle", {}, {true, true, true, true, true, true}},
        {"pass running", {true, false, std::nullopt, ""}, {true, false, true, true, false, true}},
        {"save running", {false, true, std::nullopt, ""}, {true, false, true, true, false, true}},
        {"update running", {false, false, std::nullopt, "", true}, {true, false, true, true, false, true}},
        {"fetch running", {false, false, std::nullopt, "", false, true}, {true, false, true, true, false, true}},
        {"yt-dlp missing", {false, false, std::nullopt, "", false, false, true}, {true, true, true, true, true, true}},
        {"both", {true, true, std::nullopt, ""}, {true, false, true, true, false, true}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < kTrayCommandCount; ++i) {
            // The index is cast straight to a command, so the columns of `enabled` must stay in
            // the order of the TrayCommand values.
            auto command = static_cast<TrayCommand>(i);
            EXPECT_EQ(trayCommandEnabled(command, c.state), c.enabled[i]) << c.what << ": " << trayCommandText(command);
        }
    }
}

TEST(Tray, MenuItemsReadAsTheWindowsButtons) {
    // Also indexed by command value, so a reordered TrayCommand needs this list reordered with it.
    const char* want[kTrayCommandCount] = {"Open Tarrowind", "Download now",  "Open videos",
                                           "Open TXT inbox", "Update yt-dlp", "Exit"};
    for (int i = 0; i < kTrayCommandCount; ++i) EXPECT_EQ(trayCommandText(static_cast<TrayCommand>(i)), want[i]);
    // Without yt-dlp.exe the update item gets it, and only that item changes.
    TrayState missing;
    missing.downloaderMissing = true;
    // Changing one entry and comparing the whole list again also catches a text that changes on
    // some other item.
    want[kTrayUpdate] = "Get yt-dlp";
    for (int i = 0; i < kTrayCommandCount; ++i) {
        EXPECT_EQ(trayCommandText(static_cast<TrayCommand>(i), missing), want[i]);
    }
}

// Exit and the end of the session take other paths, which never hide: the end-to-end test
// ExitAndTheEndOfTheSessionEndTheProgramAndTakeItsIconFromTheShell takes them.
TEST(Tray, OnlyACloseWithTheScheduleOnAndAnIconHidesTheWindow) {
    struct Case {
        const char* what;
        bool schedule;
        bool icon;
        bool hides;
    };
    // All four combinations of the two flags: the window hides only when both are true. With the
    // schedule on but no icon, a hidden window would leave nothing in the tray to open it from.
    const Case cases[] = {
        {"schedule on", true, true, true},
        {"schedule off", false, false, false},
        {"schedule off, an icon still in place", false, true, false},
        {"schedule on but the shell refused the icon", true, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(closeHidesWindow(c.schedule, c.icon), c.hides) << c.what;
}

TEST(Tray, HiddenNoticeNamesTheIntervalInSingularOrPlural) {
    EXPECT_EQ(hiddenNoticeText(5),
              "Tarrowind keeps checking every 5 minutes. Right-click its icon and choose Exit to quit.");
    // One minute is the only interval here that takes the singular, "1 minute" against "5
    // minutes".
    EXPECT_EQ(hiddenNoticeText(1),
              "Tarrowind keeps checking every 1 minute. Right-click its icon and choose Exit to quit.");
}

TEST(Tray, APassGivesOneNoticeOnlyWhenItDidSomethingOutOfSight) {
    struct Case {
        const char* what;
        PassResult result;
        bool inFront;
        // Empty when no notice is to be shown at all, which is not the same as an empty text.
        std::optional<std::string> notice;
    };
    // Of the four numbers the second counts downloaded videos, the third skipped links and the
    // fourth failed ones. Skipped links are never mentioned: {2, 3, 4, 1} gives "3 videos
    // downloaded, 1 link failed". An error takes the place of the counts, so the two downloads of
    // the pass that stopped early go untold. A window in front silences everything, the error
    // included.
    const Case cases[] = {
        {"downloads and failures", {2, 3, 4, 1, Error()}, false, "3 videos downloaded, 1 link failed"},
        {"one download", {1, 1, 0, 0, Error()}, false, "1 video downloaded"},
        {"failures only", {1, 0, 0, 2, Error()}, false, "2 links failed"},
        {"one of each", {1, 1, 0, 1, Error()}, false, "1 video downloaded, 1 link failed"},
        {"nothing to do", {0, 0, 0, 0, Error()}, false, std::nullopt},
        {"only skipped links", {3, 0, 7, 0, Error()}, false, std::nullopt},
        {"stopped early", {0, 2, 0, 0, makeError("inbox folder is missing")}, false, "inbox folder is missing"},
        {"window in front", {2, 3, 0, 1, Error()}, true, std::nullopt},
        {"window in front, stopped early", {0, 0, 0, 0, makeError("disk full")}, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(passNoticeText(c.result, c.inFront), c.notice) << c.what;
}

// A link that fails on every scheduled pass while the window is hidden is told once, not
// every few minutes; a new failure, or a download, is told again.
TEST(Tray, TheSameFailuresAreNoticedOnceUntilTheyChange) {
    auto pass = [](int64_t downloaded, int64_t failed, const char* digest) {
        PassResult r{1, downloaded, 0, failed, Error()};
        // Set by name, after the five values given by position.
        r.failedDigest = digest;
        return r;
    };
    struct Case {
        const char* what;
        PassResult result;
        // Digest of the failures last told to the user; empty when there was no such notice.
        const char* noticed;
        std::optional<std::string> notice;
    };
    // Silence needs both an equal digest and no download. With digest "ab" already noticed, 2
    // failures under "ab" stay quiet, while one download beside them brings the full text back,
    // the known failures included.
    const Case cases[] = {
        {"the same failures again", pass(0, 2, "ab"), "ab", std::nullopt},
        {"another set of failures", pass(0, 2, "cd"), "ab", "2 links failed"},
        {"the same failures and a download", pass(1, 2, "ab"), "ab", "1 video downloaded, 2 links failed"},
        {"failures after a notice without any", pass(0, 1, "ab"), "", "1 link failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(passNoticeText(c.result, false, c.noticed), c.notice) << c.what;
}

}  // namespace
}  // namespace tw
