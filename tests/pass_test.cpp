// Whole passes over a real inbox with the stand-in downloader: which files are read,
// what is downloaded, recorded, logged, deleted or archived, and the four counts.
#include <chrono>
#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "engine/store_json.h"
#include "tests/support/engine_fixture.h"

namespace tw {
namespace {

using test::EngineFixture;
using win::narrow;
using win::widen;

struct Pass : EngineFixture {
    void setDeleteProcessed(bool on) {
        Config c = engine->configCopy();
        c.DeleteProcessedTXT = on;
        ASSERT_FALSE(engine->saveConfig(c));
    }
};

void expectCounts(const PassResult& r, int64_t processed, int64_t downloaded, int64_t skipped, int64_t failed) {
    EXPECT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.processedTXT, processed);
    EXPECT_EQ(r.downloaded, downloaded);
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_EQ(r.failed, failed);
}

TEST_F(Pass, ReadsOnlyTXTFilesInByteOrderAndLeavesExactlyTheExpectedState) {
    putTXT("a.txt", "# Topic: Street food\n" + link("ok", 1) + "?x=1\n");
    putTXT("B.TXT", link("ok", 2) + ".\n");
    putTXT("c.Txt", "<a href=\"" + link("ok", 3) + "\">");
    putTXT(".txt", link("ok", 4));
    putTXT("notes.md", link("ok", 5));
    putTXT("report.txt.bak", link("ok", 6));
    ::CreateDirectoryW(widen(inbox + "\\x.txt").c_str(), nullptr);

    auto r = pass();
    expectCounts(r, 4, 4, 0, 0);
    std::vector<std::string> want = {
        ".txt downloads to " + videos + "\\content-",  // checked by prefix below
        "Downloaded: " + link("ok", 4),
        "B.TXT downloads to " + videos + "\\B",
        "Downloaded: " + link("ok", 2),
        "a.txt downloads to " + videos + "\\Street-food",
        "Downloaded: " + link("ok", 1),
        "c.Txt downloads to " + videos + "\\c",
        "Downloaded: " + link("ok", 3),
    };
    ASSERT_EQ(lines.size(), want.size());
    EXPECT_EQ(lines[0].rfind(want[0], 0), 0u) << lines[0];
    for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);

    // The finished files are gone; everything else stays.
    for (const char* gone : {"a.txt", "B.TXT", "c.Txt", ".txt"}) EXPECT_FALSE(exists(inbox + "\\" + gone)) << gone;
    for (const char* kept : {"notes.md", "report.txt.bak", "x.txt"}) EXPECT_TRUE(exists(inbox + "\\" + kept)) << kept;
    EXPECT_TRUE(exists(videos + "\\Street-food\\ok-1-clip.mp4"));
    EXPECT_TRUE(exists(videos + "\\B\\ok-2-clip.mp4"));

    // downloads.json holds exactly the four records (and the folder map) with UTC stamps.
    auto data = readFile(dataFolder + "\\downloads.json");
    ASSERT_TRUE(data.ok());
    PersistentState state;
    ASSERT_FALSE(decodeState(data.value(), state));
    ASSERT_EQ(state.Downloads.size(), 4u);
    EXPECT_EQ(state.ContentFolders.size(), 4u);
    std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    for (const auto& [key, rec] : state.Downloads) {
        EXPECT_EQ(rec.Status, "COMPLETED");
        EXPECT_EQ(rec.Error, "");
        EXPECT_TRUE(std::regex_match(rec.UpdatedAt, stamp)) << rec.UpdatedAt;
    }
    EXPECT_EQ(state.Downloads[link("ok", 1)].FilePath, videos + "\\Street-food\\ok-1-clip.mp4");
    EXPECT_EQ(data.value(), encodeState(state)) << "the file is exactly what the writer produces";
}

TEST_F(Pass, AnEmptyInboxDoesNothingAndAFileWithoutLinksIsReportedEveryPass) {
    expectCounts(pass(), 0, 0, 0, 0);
    EXPECT_TRUE(lines.empty());

    putTXT("list.txt", "https://www.tiktok.com/@someone\nhttp://www.tiktok.com/@a/video/1\n");
    for (int i = 0; i < 2; ++i) {
        expectCounts(pass(), 0, 0, 0, 0);
        EXPECT_EQ(lines, std::vector<std::string>{"No supported individual video links in list.txt"});
        EXPECT_TRUE(exists(inbox + "\\list.txt"));
    }
    EXPECT_EQ(calls(), 0);
}

TEST_F(Pass, CompletedLinksAreSkippedAndALinkInTwoFilesIsDownloadedOnce) {
    putTXT("one.txt", link("ok", 1) + "\n" + link("ok", 2));
    putTXT("two.txt", link("ok", 2) + "\n");
    expectCounts(pass(), 2, 2, 1, 0);
    EXPECT_EQ(calls(), 2);

    putTXT("again.txt", link("ok", 1) + " " + link("ok", 2));
    expectCounts(pass(), 1, 0, 2, 0);
    EXPECT_EQ(calls(), 2) << "no process starts for completed links";
    EXPECT_EQ(lines, std::vector<std::string>{"again.txt downloads to " + videos + "\\again"});
}

TEST_F(Pass, AFailedLinkIsRecordedTheFileStaysAndItIsRetried) {
    putTXT("mixed.txt", link("ok", 1) + "\n" + link("silentfail", 2) + "\n");
    expectCounts(pass(), 0, 1, 0, 1);
    EXPECT_TRUE(exists(inbox + "\\mixed.txt"));
    EXPECT_EQ(lines.back(), "Failed: " + link("silentfail", 2) + " \u2014 exit status 1");
    auto rec = engine->recordOf(link("silentfail", 2));
    ASSERT_TRUE(rec);
    EXPECT_EQ(*rec, (DownloadRecord{"FAILED", "", "exit status 1", rec->UpdatedAt}));

    expectCounts(pass(), 0, 0, 1, 1);
    EXPECT_EQ(calls(), 3) << "the failed link is tried again, the completed one is not";
}

TEST_F(Pass, ArchivingNeverReplacesAnExistingFile) {
    setDeleteProcessed(false);
    ::CreateDirectoryW(widen(inbox).c_str(), nullptr);
    ::CreateDirectoryW(widen(inbox + "\\processed").c_str(), nullptr);
    test::writeFile(widen(inbox + "\\processed\\a.txt"), "older");
    putTXT("a.txt", link("ok", 1));
    putTXT("b.txt", link("ok", 2));
    expectCounts(pass(), 2, 2, 0, 0);
    EXPECT_TRUE(exists(inbox + "\\processed\\b.txt"));
    EXPECT_EQ(readFile(inbox + "\\processed\\a.txt").value(), "older");
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(widen(inbox + "\\processed\\*-a.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the clash is archived under a time-stamped name";
    ::FindClose(h);
    EXPECT_TRUE(std::regex_match(narrow(fd.cFileName), std::regex(R"([1-9]\d*-a\.txt)"))) << narrow(fd.cFileName);
    EXPECT_FALSE(exists(inbox + "\\a.txt"));
}

TEST_F(Pass, AFinishedFileThatCannotBeDeletedIsLoggedAndStillCounted) {
    putTXT("held.txt", link("ok", 1));
    HANDLE hold = ::CreateFileW(widen(inbox + "\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    auto r = pass();
    ::CloseHandle(hold);
    expectCounts(r, 1, 1, 0, 0);
    EXPECT_EQ(lines.back().rfind("Could not delete processed TXT: remove " + inbox + "\\held.txt: ", 0), 0u)
        << lines.back();
    EXPECT_TRUE(exists(inbox + "\\held.txt"));
}

TEST_F(Pass, AHistoryThatCannotBeWrittenKeepsTheFileAndCountsBoth) {
    putTXT("cats.txt", link("ok", 1));
    expectCounts(pass(), 1, 1, 0, 0);  // the folder name for "cats" is now saved

    putTXT("cats.txt", link("ok", 2));
    std::string history = dataFolder + "\\downloads.json";
    HANDLE hold = ::CreateFileW(widen(history).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    auto r = pass();
    ::CloseHandle(hold);
    expectCounts(r, 0, 1, 0, 1);
    EXPECT_EQ(lines.back().rfind("Video downloaded, but history could not be saved; TXT kept for safety: ", 0), 0u)
        << lines.back();
    EXPECT_TRUE(exists(inbox + "\\cats.txt"));
    EXPECT_FALSE(engine->recordOf(link("ok", 2)));

    expectCounts(pass(), 1, 1, 0, 0);  // tried again once the history can be written
}

TEST_F(Pass, SettingsBrokenByHandStopThePassBeforeAnyFolderIsMade) {
    std::string config =
        "{\"watch_folder\": \"" + narrow(tmp.file(L"in2")) + "\", \"rights_acknowledgment\": \"mine\"}";
    for (auto& ch : config) {
        if (ch == '\\') ch = '/';
    }
    test::writeFile(widen(dataFolder + "\\config.json"), config);
    auto reopened = newEngine(dataFolder, exeFolder);
    ASSERT_TRUE(reopened.ok());
    lines.clear();
    auto r = reopened.value()->processOnce(CancelToken::make(), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(r.err.message(), "confirm ownership or written permission");
    EXPECT_EQ(r.failed + r.downloaded + r.skipped + r.processedTXT, 0);
    EXPECT_FALSE(exists(narrow(tmp.file(L"in2"))));
    EXPECT_TRUE(lines.empty());
}

TEST_F(Pass, ACancelledPassFailsEveryDownloadWithoutStartingOne) {
    putTXT("a.txt", link("ok", 1) + "\n" + link("ok", 2));
    auto token = CancelToken::make();
    token.cancel();
    expectCounts(pass(token), 0, 0, 0, 2);
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(engine->recordOf(link("ok", 1))->Error, "cancelled");
    EXPECT_EQ(engine->recordOf(link("ok", 2))->Error, "cancelled");
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{0, 2}));
}

TEST_F(Pass, CancellingMidPassRecordsTheRunningLinkAndAllLinksLeftAsCancelled) {
    putTXT("a.txt", link("ok", 1) + "\n" + link("sleep", 2) + "\n" + link("ok", 3));
    putTXT("b.txt", link("ok", 4) + "\n" + link("ok", 1) + "\n" + link("ok", 5));
    auto token = CancelToken::make();
    auto running = std::async(std::launch::async, [&] { return pass(token); });
    for (int i = 0; i < 1000 && calls() < 2; ++i) ::Sleep(10);
    ASSERT_EQ(calls(), 2) << "the sleeping download never started";
    token.cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the pass did not end";
    // ok/1 finished before, so its second mention is skipped; the rest is cancelled.
    expectCounts(running.get(), 0, 1, 1, 4);
    EXPECT_EQ(calls(), 2);
    auto killed = engine->recordOf(link("sleep", 2));
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->Status, "FAILED");
    EXPECT_EQ(killed->Error, "[download] waiting to be killed") << "the killed downloader's own last words";
    for (int id : {3, 4, 5}) {
        auto rec = engine->recordOf(link("ok", id));
        ASSERT_TRUE(rec) << id;
        EXPECT_EQ(rec->Status, "FAILED") << id;
        EXPECT_EQ(rec->Error, "cancelled") << id;
    }
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{1, 4}));
    EXPECT_TRUE(exists(inbox + "\\a.txt"));
    EXPECT_TRUE(exists(inbox + "\\b.txt"));
}

TEST_F(Pass, TheLinksACancelledPassNeverStartedAreWrittenTogether) {
    putTXT("cats.txt", link("ok", 1));
    putTXT("dogs.txt", link("ok", 5));
    expectCounts(pass(), 2, 2, 0, 0);  // both folder names are saved, so only records are written below
    putTXT("cats.txt", link("ok", 2) + "\n" + link("ok", 3));
    putTXT("dogs.txt", link("ok", 4));
    std::string history = dataFolder + "\\downloads.json";
    std::string before = readFile(history).value();
    auto token = CancelToken::make();
    token.cancel();
    HANDLE hold = ::CreateFileW(widen(history).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    auto r = pass(token);
    ::CloseHandle(hold);
    expectCounts(r, 0, 0, 0, 3);
    // One failed write, so one report of it, not one per link.
    int reports = 0;
    for (const auto& l : lines) reports += l.rfind("Could not save failed-download history: ", 0) == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(readFile(history).value(), before);
    for (int id : {2, 3, 4}) EXPECT_FALSE(engine->recordOf(link("ok", id))) << id;
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{2, 0}));
}

}  // namespace
}  // namespace tw
