// The Engine's store on a real file system: loading, saving settings, writing history
// records, and what stays in memory and on disk when a write fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>

#include "common/fileio.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/store_json.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::ScopedEnv;
using test::TempDir;
using win::narrow;
using win::widen;

struct StoreFixture : ::testing::Test {
    TempDir tmp;
    ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    std::string data = narrow(tmp.file(L"data"));
    std::string exe = narrow(tmp.path());

    std::string configFile() const { return data + "\\config.json"; }
    std::string stateFile() const { return data + "\\downloads.json"; }
    std::string journalFile() const { return data + "\\downloads.journal"; }
    // Holds downloads.json and its journal open so that neither can be written, so that
    // every history write fails until the handles are let go.
    test::HeldHistory blockHistoryWrites() const { return test::HeldHistory(data); }
    void put(const std::string& path, const std::string& content) {
        ::CreateDirectoryW(widen(data).c_str(), nullptr);
        test::writeFile(widen(path), content);
    }
    std::string contents(const std::string& path) {
        auto r = readFile(path);
        return r.ok() ? r.value() : "<" + r.error().message() + ">";
    }
    // Files in the data folder other than the two the program owns: temporary files
    // must never be left behind.
    int strayFiles() {
        int n = 0;
        WIN32_FIND_DATAW fd;
        HANDLE h = ::FindFirstFileW(widen(data + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return 0;
        do {
            std::wstring name = fd.cFileName;
            if (name != L"." && name != L".." && name != L"config.json" && name != L"downloads.json" &&
                name != L"downloads.journal") {
                ++n;
            }
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
        return n;
    }
    std::unique_ptr<Engine> open() {
        auto e = newEngine(data, exe);
        EXPECT_TRUE(e.ok()) << e.error().message();
        return e.ok() ? std::move(e).value() : nullptr;
    }
};

TEST_F(StoreFixture, MissingFilesGiveDefaultsAndCreateTheDataFolder) {
    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_TRUE(test::fileExists(widen(data)));
    EXPECT_EQ(e->configCopy(), (Config{"C:\\Users\\Kim\\Downloads\\Tarrowind TXT",
                                       "C:\\Users\\Kim\\Videos\\Tarrowind Videos", 5, true, "owned", false}));
    auto [downloads, folders] = e->stateCopy();
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(e->downloaderPath(), exe + "\\yt-dlp.exe");
    EXPECT_FALSE(test::fileExists(widen(configFile()))) << "loading never writes";
}

TEST_F(StoreFixture, PartialAndOutOfRangeFilesLoadWithoutComplaint) {
    put(configFile(), R"({"poll_minutes": 10})");
    put(stateFile(), R"({"downloads": null})");
    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->configCopy().PollMinutes, 10);
    EXPECT_EQ(e->configCopy().RightsAcknowledged, "owned");
    EXPECT_TRUE(e->stateCopy().first.empty());

    put(configFile(), R"({"poll_minutes": 5000, "watch_folder": "relative"})");
    auto e2 = open();
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->configCopy().PollMinutes, 5000);
}

TEST_F(StoreFixture, UnreadableFilesStopTheEngineWithTheirContext) {
    struct Case {
        const char* file;
        const char* content;
        const char* prefix;
    } cases[] = {
        {"config.json", "", "read saved configuration: "},
        {"config.json", "{\"poll_minutes\": ", "read saved configuration: "},
        {"config.json", "{} {}", "read saved configuration: "},
        {"config.json", "{\"poll_minutes\": \"5\"}", "read saved configuration: "},
        {"downloads.json", "", "read download history: "},
        {"downloads.json", "{\"downloads\": []}", "read download history: "},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(widen(configFile()).c_str());
        ::DeleteFileW(widen(stateFile()).c_str());
        put(data + "\\" + c.file, c.content);
        auto e = newEngine(data, exe);
        ASSERT_FALSE(e.ok()) << c.file << " " << c.content;
        EXPECT_EQ(e.error().message().rfind(c.prefix, 0), 0u) << e.error().message();
        EXPECT_TRUE(e.error().cause()) << "the decoder's error stays reachable";
    }

    // A folder standing where config.json should be is a read error, not a missing file.
    ::DeleteFileW(widen(configFile()).c_str());
    ::DeleteFileW(widen(stateFile()).c_str());
    ::CreateDirectoryW(widen(configFile()).c_str(), nullptr);
    auto e = newEngine(data, exe);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message().rfind("read saved configuration: ", 0), 0u) << e.error().message();

    // A file where the data folder should be.
    test::writeFile(tmp.file(L"blocked"), "x");
    auto blocked = newEngine(narrow(tmp.file(L"blocked")), exe);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message().rfind("create application data folder: ", 0), 0u);
}

TEST_F(StoreFixture, SaveConfigCleansCreatesFoldersAndWritesExactBytes) {
    auto e = open();
    ASSERT_TRUE(e);
    std::string inbox = narrow(tmp.file(L"in box"));
    std::string videos = narrow(tmp.file(L"videos"));
    Config c{inbox + "\\sub\\..\\", videos + "/Cats & Dogs/", 30, false, "written_permission", true};
    ASSERT_FALSE(e->saveConfig(c));
    Config want{inbox, videos + "\\Cats & Dogs", 30, false, "written_permission", true};
    EXPECT_EQ(e->configCopy(), want);
    EXPECT_TRUE(test::fileExists(widen(want.WatchFolder)));
    EXPECT_TRUE(test::fileExists(widen(want.VideoFolder)));
    EXPECT_EQ(contents(configFile()), encodeConfig(want));
    EXPECT_EQ(contents(configFile()).back(), '}');
    EXPECT_EQ(strayFiles(), 0);

    // A broken rule is returned as it is and changes nothing.
    Config bad = want;
    bad.PollMinutes = 0;
    EXPECT_EQ(e->saveConfig(bad).message(), "schedule must be between 1 and 1440 minutes");
    EXPECT_EQ(e->configCopy(), want);

    // A file where the inbox should be.
    test::writeFile(tmp.file(L"file"), "x");
    Config blocked = want;
    blocked.WatchFolder = narrow(tmp.file(L"file"));
    EXPECT_EQ(e->saveConfig(blocked).message().rfind("create TXT folder: ", 0), 0u);
    blocked = want;
    blocked.VideoFolder = narrow(tmp.file(L"file")) + "\\v";
    EXPECT_EQ(e->saveConfig(blocked).message().rfind("create video folder: ", 0), 0u);
    EXPECT_EQ(e->configCopy(), want);
}

TEST_F(StoreFixture, FailedConfigWriteLeavesFileAndMemoryAsTheyWere) {
    auto e = open();
    ASSERT_TRUE(e);
    Config first{narrow(tmp.file(L"a")), narrow(tmp.file(L"b")), 5, true, "owned", false};
    ASSERT_FALSE(e->saveConfig(first));
    std::string before = contents(configFile());

    // Held open without delete sharing, the file cannot be replaced.
    HANDLE hold = ::CreateFileW(widen(configFile()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    Config second = first;
    second.PollMinutes = 60;
    auto err = e->saveConfig(second);
    ::CloseHandle(hold);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("save configuration: ", 0), 0u) << err.message();
    EXPECT_EQ(e->configCopy(), first);
    EXPECT_EQ(contents(configFile()), before);
    EXPECT_EQ(strayFiles(), 0);
}

TEST_F(StoreFixture, SetRecordWritesThroughAndRestoresOnFailure) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::string a = "https://www.kwai.com/photo/1", b = "https://www.kwai.com/photo/2";
    ASSERT_FALSE(e->setRecord(a, "FAILED", "", "exit status 1", "2026-01-01T00:00:00Z"));
    PersistentState want;
    want.Downloads[a] = {"FAILED", "", "exit status 1", "2026-01-01T00:00:00Z"};
    ASSERT_FALSE(e->flushHistory());
    EXPECT_EQ(contents(stateFile()), encodeState(want));
    std::string before = contents(stateFile());

    auto hold = blockHistoryWrites();
    ASSERT_TRUE(hold);
    auto changed = e->setRecord(a, "COMPLETED", "C:\\v.mp4", "", "2026-01-01T00:00:01Z");
    auto added = e->setRecord(b, "COMPLETED", "C:\\w.mp4", "", "2026-01-01T00:00:02Z");
    hold.reset();
    EXPECT_TRUE(changed);
    EXPECT_TRUE(added);
    EXPECT_EQ(changed.message().find("save"), std::string::npos) << "the write error comes unwrapped";
    auto [downloads, folders] = e->stateCopy();
    EXPECT_EQ(downloads, want.Downloads) << "the previous record is back and the new one gone";
    EXPECT_EQ(e->recordOf(a), want.Downloads[a]);
    EXPECT_FALSE(e->recordOf(b));
    EXPECT_EQ(contents(stateFile()), before);
    EXPECT_EQ(strayFiles(), 0);

    // And a reload sees exactly what was written.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stateCopy().first, want.Downloads);
}

// A post's publish time goes with its record to the journal, is read back from it at the
// next start, and is folded into downloads.json; a record set without one has none, and
// a record set again without one loses the one it had.
TEST_F(StoreFixture, APublishTimeIsKeptThroughTheJournalAndTheFold) {
    const std::string post = "https://www.tiktok.com/@a/photo/1", video = "https://www.tiktok.com/@a/video/2";
    const std::string posted = "2026-03-14T08:30:00Z";
    {
        auto e = open();
        ASSERT_TRUE(e);
        ASSERT_FALSE(e->setRecord(post, "COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z", posted));
        ASSERT_FALSE(e->setRecord(video, "COMPLETED", "C:\\V\\b.mp4", "", "2026-03-15T10:00:01Z"));
        EXPECT_EQ(e->recordOf(post)->PostedAt, posted);
        EXPECT_EQ(e->recordOf(video)->PostedAt, "");
        const std::string journal = contents(journalFile());
        EXPECT_NE(journal.find(journalSetLine(post, *e->recordOf(post))), std::string::npos) << journal;
    }
    PersistentState want;
    want.Downloads[post] = {"COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z", posted};
    want.Downloads[video] = {"COMPLETED", "C:\\V\\b.mp4", "", "2026-03-15T10:00:01Z"};
    EXPECT_EQ(contents(stateFile()), encodeState(want)) << "not folded on close";
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stateCopy().first, want.Downloads);
    ASSERT_FALSE(again->setRecord(post, "FAILED", "", "ERROR: gone", "2026-03-16T10:00:00Z"));
    auto last = open();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->recordOf(post)->PostedAt, "");
}

// Forgetting records (the Downloads view's Forget) removes exactly those, in one write,
// and a write that fails leaves every one of them in place.
TEST_F(StoreFixture, ForgetRecordsRemovesExactlyThoseInOneWriteOrNoneAtAll) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::string a = "https://www.kwai.com/photo/1", b = "https://www.kwai.com/photo/2",
                      c = "https://www.kwai.com/photo/3";
    ASSERT_FALSE(e->setRecord(a, "COMPLETED", "C:\\a.mp4", "", "2026-01-01T00:00:00Z"));
    ASSERT_FALSE(e->setRecord(b, "FAILED", "", "exit status 1", "2026-01-01T00:00:01Z"));
    ASSERT_FALSE(e->setRecord(c, "COMPLETED", "C:\\c.mp4", "", "2026-01-01T00:00:02Z"));
    const auto all = e->stateCopy().first;

    auto hold = blockHistoryWrites();
    ASSERT_TRUE(hold);
    EXPECT_TRUE(e->forgetRecords({a, b}));
    hold.reset();
    EXPECT_EQ(e->stateCopy().first, all) << "a failed write forgot something";
    EXPECT_EQ(e->recordCounts(), (RecordCounts{2, 1}));

    EXPECT_FALSE(e->forgetRecords({a, b, "https://www.kwai.com/photo/never"}));
    ASSERT_FALSE(e->flushHistory());
    PersistentState want;
    want.Downloads[c] = all.at(c);
    EXPECT_EQ(contents(stateFile()), encodeState(want));
    EXPECT_EQ(e->recordCounts(), (RecordCounts{1, 0}));
    EXPECT_FALSE(e->forgetRecords({a})) << "nothing left to forget is no error";
    EXPECT_EQ(strayFiles(), 0);
}

// A reader that follows the history (the Downloads view) reads it whole once, then only
// the changes after its version: applied to its copy they must give the history itself,
// whatever was set, forgotten, undone by a failed write or resolved from a share link.
TEST_F(StoreFixture, ChangesSinceAVersionRebuildTheHistoryExactly) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::string a = "https://www.kwai.com/photo/1", b = "https://www.kwai.com/photo/2",
                      share = "https://v.kwai.com/p/abc";
    ASSERT_FALSE(e->setRecord(a, "COMPLETED", "C:\\a.mp4", "", "2026-01-01T00:00:00Z"));
    DownloadMap copy;
    uint64_t version = 0;
    e->readHistory([&](const DownloadMap& downloads, const ShareLinkMap&, const HistoryMark& mark) {
        copy = downloads;
        version = mark.version;
        EXPECT_EQ(mark.counts, (RecordCounts{1, 0}));
    });
    EXPECT_EQ(e->historyVersion(), version);

    ASSERT_FALSE(e->setRecords({{b, {"FAILED", "", "exit status 1", "2026-01-01T00:00:01Z"}},
                                {share, {"FAILED", "", "no answer", "2026-01-01T00:00:02Z"}}}));
    auto hold = blockHistoryWrites();
    ASSERT_TRUE(hold);
    EXPECT_TRUE(e->setRecord(a, "FAILED", "", "undone", "2026-01-01T00:00:03Z"));
    hold.reset();
    ASSERT_FALSE(e->setShareLinkTarget(share, b));
    ASSERT_FALSE(e->forgetRecords({a}));

    HistoryMark reached;
    auto changes = e->changesSince(version, &reached);
    ASSERT_TRUE(changes);
    EXPECT_EQ(reached.version, e->historyVersion());
    EXPECT_EQ(reached.counts, e->recordCounts());
    std::vector<std::string> targets;
    for (const auto& c : *changes) {
        if (c.shareTarget) {
            targets.push_back(c.link);
        } else if (c.record) {
            copy[c.link] = *c.record;
        } else {
            copy.erase(c.link);
        }
    }
    EXPECT_EQ(copy, e->stateCopy().first);
    EXPECT_EQ(targets, std::vector<std::string>{b});

    const uint64_t now = reached.version;
    auto none = e->changesSince(now, &reached);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // A version older than the changes kept asks the reader to read the whole history.
    std::vector<RecordUpdate> many;
    for (int i = 0; i < 5000; ++i) {
        many.push_back(
            {"https://www.kwai.com/photo/m" + std::to_string(i), {"FAILED", "", "x", "2026-01-01T00:00:04Z"}});
    }
    ASSERT_FALSE(e->setRecords(many));
    EXPECT_FALSE(e->changesSince(now, &reached));
}

// A process killed mid-write leaves its temporary file, and process ids come round
// again: later writes must neither trip over such leftovers nor let them pile up.
TEST_F(StoreFixture, CrashLeftoversNeitherBlockWritesNorSurviveTheSweep) {
    ::CreateDirectoryW(widen(data).c_str(), nullptr);
    auto plantLeftovers = [&](DWORD pid, int count) {
        for (int i = 0; i < count; ++i) {
            put(stateFile() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(i), "{\"downloads\": {");
            put(configFile() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(i), "{");
        }
    };
    plantLeftovers(4242, 150);
    put(data + "\\downloads.json.bak", "kept");
    put(data + "\\notes.tmp-1", "kept");

    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_EQ(strayFiles(), 2 + 300) << "loading removes nothing: another instance may be about to rename one";
    e->removeTempLeftovers();
    EXPECT_EQ(strayFiles(), 2) << "only the leftovers of the two files go";

    // Leftovers named as this very process would name its next temporary files.
    plantLeftovers(::GetCurrentProcessId(), 40);
    for (int i = 0; i < 20; ++i) {
        std::string link = "https://www.kwai.com/photo/" + std::to_string(i);
        ASSERT_FALSE(e->setRecord(link, "COMPLETED", "C:\\v.mp4", "", "2026-01-01T00:00:00Z")) << i;
        ASSERT_FALSE(e->flushHistory()) << i;
    }
    Config c = e->configCopy();
    c.WatchFolder = narrow(tmp.file(L"inbox"));
    c.VideoFolder = narrow(tmp.file(L"videos"));
    ASSERT_FALSE(e->saveConfig(c));
    EXPECT_EQ(e->stateCopy().first.size(), 20u);
    EXPECT_EQ(strayFiles(), 2 + 80) << "a write leaves nothing of its own behind";
}

// Temporary names are random, so a clash with a leftover is rare; when one comes, the
// write tries another name, and gives up with an error after a bounded number of tries.
TEST_F(StoreFixture, ATemporaryNameThatClashesIsRetriedAndEndlessClashesFail) {
    static std::atomic<int> drawn{0};
    static std::atomic<bool> always{false};
    struct Restore {
        ~Restore() { win::setTempNameBits(nullptr); }
    } restore;
    // 1, 2, 3, ... or 1 for ever.
    win::setTempNameBits([]() -> uint64_t {
        auto n = static_cast<uint64_t>(++drawn);
        return always ? 1 : n;
    });
    auto e = open();
    ASSERT_TRUE(e);
    const std::string taken = stateFile() + ".tmp-0000000000000001";
    put(taken, "leftover");
    const std::string link = "https://www.kwai.com/photo/1";

    ASSERT_FALSE(e->setRecord(link, "COMPLETED", "C:\\1.mp4", "", "t"));
    drawn = 0;
    ASSERT_FALSE(e->flushHistory());
    EXPECT_EQ(drawn.load(), 2) << "the clashing name was not retried under another";
    EXPECT_EQ(contents(taken), "leftover");
    EXPECT_EQ(strayFiles(), 1) << "only the leftover stays";
    EXPECT_EQ(e->recordOf(link)->Status, "COMPLETED");

    always = true;
    ASSERT_FALSE(e->setRecord(link, "FAILED", "", "x", "u"));
    drawn = 0;
    Error err = e->flushHistory();
    EXPECT_EQ(err.message().rfind("open " + taken + ": ", 0), 0u) << err.message();
    EXPECT_EQ(drawn.load(), 16) << "the tries are bounded";
    EXPECT_EQ(strayFiles(), 1) << "the failed write left nothing of its own";
    EXPECT_EQ(contents(taken), "leftover");
    // The record stays in the journal, which a reload reads.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->recordOf(link)->Status, "FAILED");
}

// The counts the window shows, recounted from a copy of the whole history.
RecordCounts recount(const Engine& e) {
    RecordCounts n;
    for (const auto& [link, rec] : e.stateCopy().first) {
        n.completed += rec.Status == kStatusCompleted;
        n.failed += rec.Status == kStatusFailed;
    }
    return n;
}

TEST_F(StoreFixture, RecordCountsFollowTheLoadEveryWriteAndEveryRestore) {
    PersistentState loaded;
    loaded.Downloads["https://www.kwai.com/photo/1"] = {"COMPLETED", "C:\\1.mp4", "", "t"};
    loaded.Downloads["https://www.kwai.com/photo/2"] = {"COMPLETED", "C:\\2.mp4", "", "t"};
    loaded.Downloads["https://www.kwai.com/photo/3"] = {"FAILED", "", "exit status 1", "t"};
    loaded.Downloads["https://www.kwai.com/photo/4"] = {"completed", "", "", "t"};  // neither, by its case
    put(stateFile(), encodeState(loaded));
    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->recordCounts(), (RecordCounts{2, 1})) << "after the load";

    auto link = [](int n) { return "https://www.kwai.com/photo/" + std::to_string(n); };
    auto done = [](int n) { return RecordUpdate{"", {"COMPLETED", "C:\\" + std::to_string(n) + ".mp4", "", "u"}}; };
    auto failed = [](const char* why) { return RecordUpdate{"", {"FAILED", "", why, "u"}}; };
    struct Step {
        const char* name;
        std::vector<std::pair<int, RecordUpdate>> updates;  // link number, record
        bool writeFails;
        RecordCounts want;
    } steps[] = {
        {"a new completed link", {{5, done(5)}}, false, {3, 1}},
        {"a new failed link", {{6, failed("cancelled")}}, false, {3, 2}},
        {"completed becomes failed", {{1, failed("exit status 1")}}, false, {2, 3}},
        {"failed becomes completed", {{3, done(3)}}, false, {3, 2}},
        {"a status of neither kind becomes completed", {{4, done(4)}}, false, {4, 2}},
        {"restored after a failed write of a change", {{2, failed("x")}}, true, {4, 2}},
        {"restored after a failed write of a new link", {{7, done(7)}}, true, {4, 2}},
        {"restored after a failed batch, one link twice",
         {{8, failed("cancelled")}, {2, failed("cancelled")}, {8, done(8)}},
         true,
         {4, 2}},
        {"a batch, one link twice", {{9, failed("cancelled")}, {6, done(6)}, {9, done(9)}}, false, {6, 1}},
        {"an empty batch", {}, false, {6, 1}},
    };
    for (const auto& step : steps) {
        std::vector<RecordUpdate> updates;
        for (const auto& [n, u] : step.updates) updates.push_back({link(n), u.record});
        auto before = e->stateCopy().first;
        test::HeldHistory hold;
        if (step.writeFails) {
            hold = blockHistoryWrites();
            ASSERT_TRUE(hold);
        }
        Error err = updates.size() == 1
                        ? e->setRecord(updates[0].link, updates[0].record.Status, updates[0].record.FilePath,
                                       updates[0].record.Error, updates[0].record.UpdatedAt)
                        : e->setRecords(updates);
        hold.reset();
        EXPECT_EQ(static_cast<bool>(err), step.writeFails) << step.name << ": " << err.message();
        EXPECT_EQ(e->recordCounts(), step.want) << step.name;
        EXPECT_EQ(e->recordCounts(), recount(*e)) << step.name;
        if (step.writeFails) {
            EXPECT_EQ(e->stateCopy().first, before) << step.name << ": not all put back";
        }
    }
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->recordCounts(), e->recordCounts()) << "a reload counts what was written";
    EXPECT_EQ(again->stateCopy().first, e->stateCopy().first);
}

// The window reads the counts twice a second; it must never wait for a history write.
TEST_F(StoreFixture, RecordCountsAreReadWithoutWaitingForAHistoryWrite) {
    auto e = open();
    ASSERT_TRUE(e);
    ASSERT_FALSE(e->setRecord("https://www.kwai.com/photo/1", "COMPLETED", "C:\\1.mp4", "", "t"));
    ASSERT_FALSE(e->setRecord("https://www.kwai.com/photo/2", "FAILED", "", "exit status 1", "t"));
    std::unique_lock writing(test::EngineAccess::lock(*e));
    auto counts = std::async(std::launch::async, [&] { return e->recordCounts(); });
    bool answered = counts.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    writing.unlock();
    EXPECT_TRUE(answered) << "the counts waited for the write";
    EXPECT_EQ(counts.get(), (RecordCounts{1, 1}));
}

TEST(StoreWithoutHome, DefaultsAreRelativeAndTheFirstSaveFails) {
    TempDir tmp;
    ScopedEnv home(L"USERPROFILE", nullptr);
    auto e = newEngine(narrow(tmp.file(L"data")), narrow(tmp.path()));
    ASSERT_TRUE(e.ok());
    Config c = e.value()->configCopy();
    EXPECT_EQ(c.WatchFolder, "Downloads\\Tarrowind TXT");
    EXPECT_EQ(c.VideoFolder, "Videos\\Tarrowind Videos");
    EXPECT_EQ(e.value()->saveConfig(c).message(), "choose full local folder paths");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

struct Reserve : test::EngineFixture {};

std::vector<txtManifest> manifests(std::initializer_list<const char*> labels) {
    std::vector<txtManifest> out;
    for (const char* l : labels) out.push_back(txtManifest{"x.txt", l, "", {"https://www.kwai.com/photo/1"}});
    return out;
}

TEST_F(Reserve, NewNamesAreSavedOnceAndAPassWithoutNewLabelsWritesNothing) {
    auto first = manifests({"Cats!", "Cats?"});
    ASSERT_FALSE(engine->reserveContentFolderNames(first));
    EXPECT_EQ(first[0].FolderName, "Cats");
    EXPECT_EQ(first[1].FolderName.rfind("Cats-", 0), 0u);
    EXPECT_EQ(engine->stateCopy().second.size(), 2u);

    // Held open, the history cannot be written: a second reservation of the same labels
    // succeeds only because it writes nothing.
    test::HeldHistory hold(dataFolder);
    ASSERT_TRUE(hold);
    auto again = manifests({"cats!", "Cats?"});
    EXPECT_FALSE(engine->reserveContentFolderNames(again));
    EXPECT_EQ(again[0].FolderName, "Cats") << "the same semantic label keeps its saved name";

    // A new label must be saved; the failed write leaves the map as it was.
    auto before = engine->stateCopy().second;
    auto fresh = manifests({"Dogs"});
    auto err = engine->reserveContentFolderNames(fresh);
    hold.reset();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("save content-folder history: ", 0), 0u) << err.message();
    EXPECT_EQ(fresh[0].FolderName, "Dogs") << "the manifest keeps the name it was given";
    EXPECT_EQ(engine->stateCopy().second, before);

    // A new name is a few bytes of the journal, whatever the history's size, and the next
    // start reads it.
    const std::string journalFile = dataFolder + "\\downloads.journal";
    const size_t journalBefore = readFile(journalFile).ok() ? readFile(journalFile).value().size() : 0;
    const std::string historyBefore = readFile(dataFolder + "\\downloads.json").value();
    auto dogs = manifests({"Dogs"});
    ASSERT_FALSE(engine->reserveContentFolderNames(dogs));
    auto journal = readFile(journalFile);
    ASSERT_TRUE(journal.ok());
    EXPECT_LT(journal.value().size() - journalBefore, 100u) << journal.value();
    EXPECT_EQ(readFile(dataFolder + "\\downloads.json").value(), historyBefore) << "the whole history was rewritten";
    auto reopened = newEngine(dataFolder, exeFolder);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened.value()->stateCopy().second, engine->stateCopy().second);
}

// A record goes to the journal beside downloads.json, never into a rewrite of the whole
// history; downloads.json gets it on close (or once the journal has grown), and a journal
// a crash left is read at the next start, a torn last line left out and cut off.
// A fold whose journal cannot be deleted (held open by another program) leaves it behind;
// it names the downloads.json it followed, so the next start never reads it over the newer
// one, even when someone else cut it short, and the changes after the fold are kept.
TEST_F(StoreFixture, AJournalLeftBehindByAFoldIsNeverReadOverTheNewerHistory) {
    const std::string a = "https://www.kwai.com/photo/2", b = "https://www.kwai.com/photo/3";
    {
        auto e = open();
        ASSERT_TRUE(e);
        ASSERT_FALSE(e->setRecord(a, "FAILED", "", "ERROR: x", "u"));
        ASSERT_FALSE(e->setRecord(a, "COMPLETED", "C:\\2.mp4", "", "v"));
        // Someone cuts the journal back to its first record and keeps it open, so that it
        // cannot be deleted.
        const std::string journal = contents(journalFile());
        put(journalFile(), journal.substr(0, journal.find('\n', journal.find("{\"set\"")) + 1));
        HANDLE held = ::CreateFileW(widen(journalFile()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The next record finds the journal cut, and the whole history is written instead.
        ASSERT_FALSE(e->setRecord(b, "FAILED", "", "ERROR: y", "w"));
        EXPECT_TRUE(test::fileExists(widen(journalFile())));
        ::CloseHandle(held);
    }
    auto next = open();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->recordOf(a)->Status, "COMPLETED") << "the journal left behind was read over the newer history";
    EXPECT_EQ(next->recordOf(b)->Status, "FAILED");
    // And the first record after that start begins the journal afresh, kept at the next.
    ASSERT_FALSE(next->setRecord(b, "COMPLETED", "C:\\3.mp4", "", "x"));
    auto after = open();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->recordOf(a)->Status, "COMPLETED");
    EXPECT_EQ(after->recordOf(b)->Status, "COMPLETED");
}

TEST_F(StoreFixture, RecordsGoToTheJournalWhichIsReadAtStartAndFoldedOnClose) {
    PersistentState base;
    base.Downloads["https://www.kwai.com/photo/1"] = {"COMPLETED", "C:\\1.mp4", "", "t"};
    put(stateFile(), encodeState(base));
    const std::string original = contents(stateFile());
    const std::string a = "https://www.kwai.com/photo/2", b = "https://www.kwai.com/photo/3";
    {
        auto e = open();
        ASSERT_TRUE(e);
        ASSERT_FALSE(e->setRecord(a, "FAILED", "", "ERROR: x", "u"));
        ASSERT_FALSE(e->forgetRecords({"https://www.kwai.com/photo/1"}));
        EXPECT_EQ(contents(stateFile()), original) << "a record rewrote the whole history";
        // A journal started afresh names the downloads.json it follows first.
        const std::string journal = contents(journalFile());
        ASSERT_NE(journalBase(journal), "");
        EXPECT_EQ(journal.substr(journal.find('\n') + 1), journalSetLine(a, {"FAILED", "", "ERROR: x", "u"}) +
                                                              journalForgetLine("https://www.kwai.com/photo/1"));
        // As a crash would leave it: read by the next start.
        auto other = open();
        ASSERT_TRUE(other);
        EXPECT_EQ(other->stateCopy().first, e->stateCopy().first);
        EXPECT_EQ(other->recordCounts(), (RecordCounts{0, 1}));
        ASSERT_FALSE(other->flushHistory());
        EXPECT_FALSE(test::fileExists(widen(journalFile()))) << "a folded journal stays";
    }
    PersistentState want;
    want.Downloads[a] = {"FAILED", "", "ERROR: x", "u"};
    EXPECT_EQ(contents(stateFile()), encodeState(want));

    // A write cut short: its line is left out, and the next write cuts it off.
    put(journalFile(), journalSetLine(b, {"COMPLETED", "C:\\3.mp4", "", "v"}) + "{\"set\":\"https://www.kwai.com/ph");
    {
        auto e = open();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->stateCopy().first.size(), 2u);
        EXPECT_EQ(e->recordCounts(), (RecordCounts{1, 1}));
        ASSERT_FALSE(e->setRecord(a, "COMPLETED", "C:\\2.mp4", "", "w"));
        EXPECT_EQ(contents(journalFile()), journalSetLine(b, {"COMPLETED", "C:\\3.mp4", "", "v"}) +
                                               journalSetLine(a, {"COMPLETED", "C:\\2.mp4", "", "w"}));
    }
    EXPECT_FALSE(test::fileExists(widen(journalFile()))) << "not folded on close";
    auto closed = open();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->recordCounts(), (RecordCounts{2, 0}));

    // Past its size the journal is folded by the write itself.
    closed->setJournalFoldBytes(300);
    for (int i = 10; i < 14; ++i) {
        ASSERT_FALSE(
            closed->setRecord("https://www.kwai.com/photo/" + std::to_string(i), "COMPLETED", "C:\\v.mp4", "", "x"));
    }
    EXPECT_LT(contents(journalFile()).size(), 300u);
    PersistentState onDisk;
    ASSERT_FALSE(decodeState(contents(stateFile()), onDisk));
    applyJournal(test::fileExists(widen(journalFile())) ? contents(journalFile()) : "", onDisk);
    EXPECT_EQ(onDisk.Downloads, closed->stateCopy().first);
    EXPECT_EQ(strayFiles(), 0);
}

// A crash at any moment of a write, at 100,000 records, loses at most the record being
// written, never an earlier one, and leaves nothing that is not swept. The writer folds
// its journal every few hundred records, so kills land in appends and in rewrites alike.
TEST_F(StoreFixture, KillsAtEveryPointOfAWriteLoseNoEarlierRecordAndLeaveNothingBehind) {
    constexpr int kHistory = 100000, kKills = 40;
    PersistentState base;
    for (int i = 0; i < kHistory; ++i) {
        base.Downloads["https://www.tiktok.com/@account/video/" + std::to_string(7000000000LL + i)] = {
            "COMPLETED", "C:\\Videos\\Street-food\\account-" + std::to_string(i) + "-a video title.mp4", "",
            "2026-12-15T08:00:00Z"};
    }
    put(stateFile(), encodeState(base));
    const std::wstring writer = test::buildDir() + L"\\tests\\journal_writer.exe";
    const std::string prefix = "https://www.tiktok.com/@w/video/";
    std::mt19937 random(20261219);
    size_t had = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        auto child = test::Child::start(L"\"" + writer + L"\" \"" + widen(data) + L"\" 65536", tmp.path());
        ASSERT_TRUE(child.started());
        ::Sleep(std::uniform_int_distribution<DWORD>(150, 900)(random));
        child.kill();
        ASSERT_TRUE(child.wait(10000));
        ASSERT_NE(child.exitCode(), 4u) << "a write failed: " << child.output();
        // What the next start reads, without an Engine (which would fold it on close).
        PersistentState read;
        ASSERT_FALSE(decodeState(contents(stateFile()), read)) << "after kill " << kill;
        if (test::fileExists(widen(journalFile()))) applyJournal(contents(journalFile()), read);
        size_t written = 0;
        for (const auto& [link, record] : read.Downloads) written += link.starts_with(prefix);
        ASSERT_EQ(read.Downloads.size(), kHistory + written) << "an old record was lost after kill " << kill;
        for (size_t n = 0; n < written; ++n) {
            ASSERT_EQ(read.Downloads.count(prefix + std::to_string(n)), 1u)
                << "record " << n << " lost at kill " << kill;
        }
        EXPECT_GE(written, had) << "a record read after an earlier kill was lost";
        had = written;
    }
    EXPECT_GT(had, 0u) << "the writer never got a record written";
    auto e = open();
    ASSERT_TRUE(e);
    e->removeTempLeftovers();
    EXPECT_EQ(strayFiles(), 0) << "a killed write left files behind";
}

}  // namespace
}  // namespace tw
