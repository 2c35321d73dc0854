// The AppController with a real Engine and the stand-in downloader: log and snapshot,
// passes and their races, the scheduler with shortened intervals, settings saves with
// the Run key, and TXT import.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <regex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "common/fileio.h"
#include "common/sha256.h"
#include "controller/app_controller.h"
#include "controller/autostart_win.h"
#include "controller/import_win.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/http_server_win.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using win::narrow;
using win::widen;

// Puts an AppController on top of the fixture's Engine. The Engine has to be set up first, because
// the controller is built on a reference to it. TearDown closes the controller while that Engine
// still exists, then clears the Run value, which a settings save with the schedule on writes to
// the real user's registry.
struct Controller : EngineFixture {
    std::unique_ptr<AppController> ctl;
    void SetUp() override {
        EngineFixture::SetUp();
        ctl = newAppController(*engine);
    }
    void TearDown() override {
        if (ctl) ctl->closeAndWait([] {});
        (void)configureAutoStart(false);
    }
    int completedLines() {
        int n = 0;
        // The closing bracket of the time stamp is part of the search text, so a line counts only
        // when its message begins with "Completed: ". Only lines still in the log are counted.
        for (const auto& l : ctl->snapshot().logs) n += l.find("] Completed: ") != std::string::npos;
        return n;
    }
    // Waits until no pass runs, for at most `limit`.
    bool settle(std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        // Tests read the status and the log as soon as this returns, so they depend on the
        // controller publishing a pass's final text no later than it clears `running`.
        while (ctl->snapshot().running) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Polls `done` until it holds, for at most `limit`.
    template <typename F>
    static bool waitFor(F done, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The minutes are text, as typed into a form, so that a test can pass padded or out-of-range
    // input to the save.
    SettingsInput settings(bool schedule, const char* minutes = "5") {
        return SettingsInput{inbox, videos, minutes, true, "owned", schedule};
    }
};

TEST_F(Controller, LogKeepsTheNewest200TimeStampedLines) {
    for (int i = 1; i <= 250; ++i) ctl->appendLog("line " + std::to_string(i));
    auto logs = ctl->snapshot().logs;
    ASSERT_EQ(logs.size(), 200u);
    std::regex form(R"(\[\d{2}:\d{2}:\d{2}\] line 51)");
    EXPECT_TRUE(std::regex_match(logs.front(), form)) << logs.front();
    // A stamp such as "[12:34:56] " is 11 characters long. The other tests cut the same 11 off to
    // compare the message alone.
    EXPECT_EQ(logs.back().substr(11), "line 250");
    // An empty message still makes a line, which is then the bare stamp with its trailing space.
    ctl->appendLog("");
    EXPECT_EQ(ctl->snapshot().logs.back().size(), 11u);
    EXPECT_EQ(ctl->snapshot().logs.back().back(), ' ');
}

TEST_F(Controller, SnapshotCountsOnlyExactStatusWords) {
    // setRecord returns an Error, so false means it was stored. Of these four only "a" and "c" may
    // count: lower case and a trailing space belong to neither total.
    ASSERT_FALSE(engine->setRecord("a", "COMPLETED", "x", "", "t"));
    ASSERT_FALSE(engine->setRecord("b", "completed", "x", "", "t"));
    ASSERT_FALSE(engine->setRecord("c", "FAILED", "", "e", "t"));
    ASSERT_FALSE(engine->setRecord("d", "FAILED ", "", "e", "t"));
    auto snap = ctl->snapshot();
    EXPECT_FALSE(snap.running);
    EXPECT_EQ(snap.status, "Ready. Add TXT files or choose Download now.");
    EXPECT_TRUE(snap.logs.empty());
    EXPECT_EQ(snap.completed, 1);
    EXPECT_EQ(snap.failed, 1);
    EXPECT_FALSE(snap.scheduleEnabled);
}

// The window takes a snapshot twice a second and reads the settings when it closes; a
// history write holds the Engine's lock for its whole encode, flush and rename, which on
// a large history or a slow disk takes long. Neither read may wait for it.
TEST_F(Controller, TheWindowsReadsNeverWaitForAHistoryWrite) {
    // These settings and the two records below are read back at the end, so a read that returned
    // quickly but with empty data would fail as well.
    Config c = engine->configCopy();
    c.ScheduleEnabled = true;
    c.PollMinutes = 7;
    ASSERT_FALSE(engine->saveConfig(c));
    ASSERT_FALSE(engine->setRecord(link("ok", 1), "COMPLETED", "C:\\1.mp4", "", "t"));
    ASSERT_FALSE(engine->setRecord(link("ok", 2), "FAILED", "", "exit status 1", "t"));
    ctl->appendLog("before the write");
    // Stands in for a history write of any length: the Engine's lock stays taken until the test
    // lets go of it.
    std::unique_lock writing(test::EngineAccess::lock(*engine));
    auto snap = std::async(std::launch::async, [&] { return ctl->snapshot(); });
    auto config = std::async(std::launch::async, [&] { return engine->configCopy(); });
    // The result is kept instead of asserted here, because leaving the test at this point would
    // destroy the futures while the lock is still held.
    bool snapped = snap.wait_for(5s) == std::future_status::ready;
    bool configRead = config.wait_for(5s) == std::future_status::ready;
    // Must come before anything that can leave the test. A future from std::async waits for its
    // task when destroyed, so a read stuck on this lock would hang the test instead of failing it.
    writing.unlock();
    EXPECT_TRUE(snapped) << "the snapshot waited for the write";
    EXPECT_TRUE(configRead) << "the settings waited for the write";
    controllerSnapshot got = snap.get();
    EXPECT_TRUE(got.scheduleEnabled);
    EXPECT_EQ(got.completed, 1);
    EXPECT_EQ(got.failed, 1);
    ASSERT_FALSE(got.logs.empty());
    EXPECT_EQ(got.logs.back().substr(11), "before the write");
    EXPECT_EQ(config.get().PollMinutes, 7);
}

// Forget is refused under the lock that starts passes, and no pass starts until its write
// is done: a pass beside it would write a forgotten record back. The write runs on a
// worker, so the caller never waits for the history's lock.
TEST_F(Controller, ForgetAndAPassNeverRunSideBySideAndForgetNeverWaitsForTheHistory) {
    ASSERT_FALSE(engine->setRecord(link("ok", 1), "COMPLETED", "C:\\1.mp4", "", "t"));
    ASSERT_FALSE(engine->setRecord(link("ok", 2), "FAILED", "", "exit status 1", "t"));
    std::promise<Error> written;
    // With the lock held, the worker cannot finish its write. The Forget therefore stays pending,
    // and the refusals below do not depend on timing.
    std::unique_lock writing(test::EngineAccess::lock(*engine));
    auto asked = std::chrono::steady_clock::now();
    // The callback runs on the worker, so its result comes back through the promise. True here
    // only says that the Forget was accepted.
    ASSERT_TRUE(ctl->startForget({link("ok", 1)}, [&](const Error& err) { written.set_value(err); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "Forget waited for the history";
    EXPECT_TRUE(ctl->snapshot().forgetting);
    EXPECT_FALSE(ctl->startRun(CancelToken::make())) << "a pass started beside a Forget";
    EXPECT_FALSE(ctl->startForget({link("ok", 2)}, {})) << "two Forgets at once";
    writing.unlock();
    auto done = written.get_future();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    // The callback receives an empty Error when the write succeeded.
    EXPECT_FALSE(done.get());
    // The result can arrive before the worker has cleared `forgetting`, so the flag is polled
    // rather than read once.
    ASSERT_TRUE(waitFor([&] { return !ctl->snapshot().forgetting; }, 5s));
    EXPECT_FALSE(engine->recordOf(link("ok", 1)));
    // The second record was named only in the refused Forget, so it has to be still there.
    EXPECT_TRUE(engine->recordOf(link("ok", 2)));
    EXPECT_EQ(ctl->snapshot().logs.back().substr(11), "Forgot 1 download");

    // And a Forget is refused while a pass runs.
    putTXT("slow.txt", link("slow", 3));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    EXPECT_FALSE(ctl->startForget({link("ok", 2)}, {})) << "a Forget started beside a pass";
    ASSERT_TRUE(settle());
    // Waiting for the pass first shows that the refused Forget was dropped and not queued to run
    // afterwards.
    EXPECT_TRUE(engine->recordOf(link("ok", 2)));
}

TEST_F(Controller, APassReportsItsCountsInTheCompletedText) {
    // The failing link keeps a.txt from counting as processed. Three links in two files therefore
    // give 2 downloaded, 1 failed and 1 TXT processed.
    putTXT("a.txt", link("ok", 1) + " " + link("silentfail", 2));
    putTXT("b.txt", link("ok", 3));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    auto snap = ctl->snapshot();
    EXPECT_EQ(snap.status, "Completed: 2 downloaded, 0 skipped, 1 failed, 1 TXT processed.");
    EXPECT_EQ(snap.logs.back().substr(11), snap.status);
    // What the window's notice is made from.
    EXPECT_EQ(snap.passesFinished, 1u);
    EXPECT_EQ(snap.lastPass.downloaded, 2);
    EXPECT_EQ(snap.lastPass.failed, 1);
    EXPECT_FALSE(snap.lastPass.err);

    // A pass that stops early shows the error alone, as a sentence, and logs it with "Error: ".
    Config c = engine->configCopy();
    test::writeFile(widen(dataFolder + "\\config.json"), "{\"rights_acknowledgment\": \"nope\"}");
    // The fixture's Engine was built before the file changed, so a second Engine is opened on the
    // same folder to start from the altered settings.
    auto broken = newEngine(dataFolder, exeFolder);
    ASSERT_TRUE(broken.ok());
    auto other = newAppController(*broken.value());
    ASSERT_TRUE(other->startRun(CancelToken::make()));
    // settle() watches only the fixture's own controller. Closing this one waits for its pass
    // instead, and its snapshot can still be read afterwards.
    other->closeAndWait([] {});
    // The status starts with a capital letter, while the log line and the stored error keep the
    // error's own lower-case text.
    EXPECT_EQ(other->snapshot().status, "Confirm ownership or written permission");
    EXPECT_EQ(other->snapshot().logs.back().substr(11), "Error: confirm ownership or written permission");
    EXPECT_EQ(other->snapshot().passesFinished, 1u);
    EXPECT_EQ(other->snapshot().lastPass.err.message(), "confirm ownership or written permission");
}

TEST_F(Controller, AnOldYtDlpGetsOneHintBeforeTheEndOfEachPassWithFailedLinks) {
    // The text starts after the number of days, since that number grows with the date on which the
    // test runs.
    const std::string tail =
        " days old; sites change often: update it (yt-dlp.exe -U) or put a newer yt-dlp.exe beside tarrowind.exe";
    auto hints = [&] {
        int n = 0;
        for (const auto& l : ctl->snapshot().logs) n += l.find(tail) != std::string::npos;
        return n;
    };
    putTXT("a.txt", link("ok", 1) + " " + link("silentfail", 2) + " " + link("silentfail", 3));
    {
        // Before the version is known there is nothing to compare.
        ASSERT_TRUE(ctl->startRun(CancelToken::make()));
        ASSERT_TRUE(settle());
        EXPECT_EQ(hints(), 0);
    }
    {
        // The variable only has to be set during the probe. The controller keeps the version it
        // found, and the passes below compare that one.
        test::ScopedEnv old(L"TW_FAKE_VERSION", L"2020.01.02");
        ctl->probeDownloader(CancelToken::make());
    }
    EXPECT_EQ(ctl->snapshot().downloader.version, "2020.01.02");
    // a.txt stays in the inbox because of its failed links, so the second pass fails on them
    // again. The total must then equal the number of passes, not the number of failed links.
    for (int pass = 1; pass <= 2; ++pass) {
        ASSERT_TRUE(ctl->startRun(CancelToken::make()));
        ASSERT_TRUE(settle());
        EXPECT_EQ(hints(), pass) << "one line per pass, however many links failed";
        auto logs = ctl->snapshot().logs;
        ASSERT_GE(logs.size(), 2u);
        // The 21 characters are "yt-dlp " (7), "2020.01.02" (10) and " is " (4). The days that
        // follow are left out of the comparison.
        EXPECT_EQ(logs[logs.size() - 2].substr(11, 21), "yt-dlp 2020.01.02 is ") << logs[logs.size() - 2];
        EXPECT_EQ(logs.back().substr(11, 11), "Completed: ") << "the completed text stays the last line";
    }
    // A pass without failures says nothing, old yt-dlp or not.
    ASSERT_TRUE(::DeleteFileW(widen(inbox + "\\a.txt").c_str()));
    putTXT("b.txt", link("ok", 4));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(hints(), 2);

    // A current yt-dlp (the stand-in's default is today) gets no hint for a failure.
    ctl->probeDownloader(CancelToken::make());
    putTXT("c.txt", link("silentfail", 5));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(hints(), 2);
}

// Links stopped because the window closed (or by their time-out) failed through no fault
// of yt-dlp's: however old it is, they give no update hint.
TEST_F(Controller, CancelledLinksGiveAnOldYtDlpNoHint) {
    {
        test::ScopedEnv old(L"TW_FAKE_VERSION", L"2020.01.02");
        ctl->probeDownloader(CancelToken::make());
    }
    ASSERT_EQ(ctl->snapshot().downloader.version, "2020.01.02");
    putTXT("a.txt", link("sleep", 1) + " " + link("ok", 2));
    auto token = CancelToken::make();
    ASSERT_TRUE(ctl->startRun(token));
    // The token must end inside the first download. Link 1 is then interrupted and link 2 never
    // gets its turn, and both count as failed although neither failure is yt-dlp's.
    ASSERT_TRUE(waitFor([&] { return calls() == 1; }, 20s)) << "the download never started";
    token.cancel();
    ASSERT_TRUE(settle());
    auto logs = ctl->snapshot().logs;
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().substr(11), "Completed: 0 downloaded, 0 skipped, 2 failed, 0 TXT processed.");
    // The whole log is searched, not just its end, since a hint in any place would be wrong here.
    for (const auto& line : logs) EXPECT_EQ(line.find("yt-dlp 2020.01.02 is "), std::string::npos) << line;
}

// yt-dlp's own word that it cannot read a site as it now is asks for an update whatever its
// age: one line at the end of the pass with the number of such links; other failures and
// cancelled links do not count.
TEST_F(Controller, SiteChangedErrorsGiveOneHintWithTheirCount) {
    const std::string hint = "yt-dlp could not read 2 links the way the site now works; update yt-dlp";
    ctl->probeDownloader(CancelToken::make());  // today's version: no 90-day hint
    // One such link sits in each file, so the 2 in the hint has to be counted over the whole pass.
    // With the silent and the plain failure that makes 4 failed, and neither file counts as
    // processed.
    putTXT("a.txt", link("sitechanged", 1) + " " + link("silentfail", 2) + " " + link("fail", 3));
    putTXT("b.txt", link("sitechanged", 4) + " " + link("ok", 5));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    auto logs = ctl->snapshot().logs;
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[logs.size() - 2].substr(11), hint);
    EXPECT_EQ(logs.back().substr(11), "Completed: 1 downloaded, 0 skipped, 4 failed, 0 TXT processed.");

    // Failures of other kinds, and links stopped by closing, give none.
    ASSERT_TRUE(::DeleteFileW(widen(inbox + "\\a.txt").c_str()));
    ASSERT_TRUE(::DeleteFileW(widen(inbox + "\\b.txt").c_str()));
    // The order matters: link 6 fails by itself, link 7 is stopped while it sleeps, and link 8
    // would give the hint but is never reached.
    putTXT("c.txt", link("silentfail", 6) + " " + link("sleep", 7) + " " + link("sitechanged", 8));
    auto token = CancelToken::make();
    ASSERT_TRUE(ctl->startRun(token));
    ASSERT_TRUE(waitFor(
        [&] {
            // The passes above have already left calls in this file, so the number of calls would
            // not tell when the sleeping link starts. Its own address does.
            auto called = readFile(exeFolder + "\\yt-dlp.calls");
            return called.ok() && called.value().find(link("sleep", 7)) != std::string::npos;
        },
        20s))
        << "the sleeping download never started";
    token.cancel();
    ASSERT_TRUE(settle());
    int hints = 0;
    // The log still holds the hint of the first pass, so one match in all means the second pass
    // added none.
    for (const auto& l : ctl->snapshot().logs) hints += l.find(" the way the site now works") != std::string::npos;
    EXPECT_EQ(hints, 1);
}

// Waits for the update to end, then returns the log lines it added.
std::vector<std::string> updateLines(AppController& ctl, size_t logsBefore) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (ctl.snapshot().updating && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    auto logs = ctl.snapshot().logs;
    std::vector<std::string> added;
    // Positions stay valid only while the log is below its 200-line limit. Beyond that, old lines
    // drop off the front and `logsBefore` no longer marks where the update began.
    for (size_t i = logsBefore; i < logs.size(); ++i) added.push_back(logs[i].substr(11));
    return added;
}

TEST_F(Controller, EachUpdateOutcomeEndsInItsSentenceStatusAndVersion) {
    test::ScopedEnv old(L"TW_FAKE_VERSION", L"2020.01.02");
    const std::string self = exeFolder + "\\yt-dlp.exe";
    struct Case {
        const wchar_t* scenario;
        std::string outputLine;  // one line yt-dlp printed, as logged
        std::string last;        // the sentence that ends the update
        std::string version;     // the version afterwards
    };
    // Each case follows one way through the report. The two read-only cases print different errors
    // but must end in the same sentence. "other" fits no known cause, so it falls back on the exit
    // status, 100, and the last error line. "updated" is recognised with the versions probed
    // before and after, 2020.01.02 and 2099.12.31.
    const Case cases[] = {
        {L"newest", "yt-dlp: yt-dlp is up to date (stable@2020.01.02 from yt-dlp/yt-dlp)",
         "yt-dlp 2020.01.02 is already the newest", "2020.01.02"},
        {L"readonly", "yt-dlp: ERROR: Unable to write to " + self + ".new; try running as administrator",
         "yt-dlp cannot replace itself in " + exeFolder +
             ": Windows does not let this account write there. Move the Tarrowind folder somewhere you can write, "
             "such as Documents, or put a newer yt-dlp.exe there by hand.",
         "2020.01.02"},
        {L"readonlynew", "yt-dlp: ERROR: Insufficient permissions to write to " + self,
         "yt-dlp cannot replace itself in " + exeFolder +
             ": Windows does not let this account write there. Move the Tarrowind folder somewhere you can write, "
             "such as Documents, or put a newer yt-dlp.exe there by hand.",
         "2020.01.02"},
        {L"folderbuild",
         "yt-dlp: ERROR: Auto-update is not supported for unpackaged executables; Re-download the latest release",
         "This yt-dlp is the folder build, which cannot update itself: download the new release and put its files in " +
             exeFolder,
         "2020.01.02"},
        {L"other", "yt-dlp: Current version: stable@2020.01.02 from yt-dlp/yt-dlp",
         "yt-dlp could not update itself (exit status 100): ERROR: Unable to obtain version info (<urlopen error "
         "[Errno 11001] getaddrinfo failed>); Please try again later or visit  "
         "https://github.com/yt-dlp/yt-dlp/releases/latest",
         "2020.01.02"},
        // Last: it changes what --version answers from then on.
        {L"updated", "yt-dlp: Updated yt-dlp to stable@2099.12.31 from yt-dlp/yt-dlp",
         "yt-dlp updated from 2020.01.02 to 2099.12.31", "2099.12.31"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv how(L"TW_FAKE_UPDATE", c.scenario);
        size_t before = ctl->snapshot().logs.size();
        ASSERT_TRUE(ctl->startUpdate(CancelToken::make())) << narrow(c.scenario);
        auto added = updateLines(*ctl, before);
        // The smallest log is the opening line, one line from yt-dlp and the closing sentence.
        ASSERT_GE(added.size(), 3u) << narrow(c.scenario);
        EXPECT_EQ(added.front(), "Updating yt-dlp (yt-dlp.exe -U)\u2026");
        EXPECT_EQ(added.back(), c.last) << narrow(c.scenario);
        // The search leaves out the first and the last added line, so the closing sentence cannot
        // pass for yt-dlp's own output. Not found is therefore `end() - 1`, not `end()`.
        EXPECT_NE(std::find(added.begin() + 1, added.end() - 1, c.outputLine), added.end() - 1)
            << narrow(c.scenario) << ": yt-dlp's line was not logged: " << c.outputLine;
        auto snap = ctl->snapshot();
        EXPECT_FALSE(snap.updating);
        EXPECT_EQ(snap.status, c.last);
        // The status bar's version comes from the controller's stored check, so this shows that an
        // update refreshes it.
        EXPECT_EQ(downloaderStatusText(snap.downloader), "yt-dlp " + c.version) << narrow(c.scenario);
    }
    // The replaced copy that yt-dlp's Windows build leaves for a helper of its own to remove.
    EXPECT_EQ(::GetFileAttributesW(widen(exeFolder + "\\yt-dlp.exe.old").c_str()), INVALID_FILE_ATTRIBUTES)
        << "yt-dlp.exe.old is still there after the update";
}

// The update replaces the exe a pass runs, and a pass would find it half-written: one at a
// time, however they are asked for.
TEST_F(Controller, NoUpdateDuringAPassAndNoPassDuringAnUpdate) {
    putTXT("a.txt", link("sleep", 1));
    auto pass = CancelToken::make();
    ASSERT_TRUE(ctl->startRun(pass));
    ASSERT_TRUE(waitFor([&] { return calls() == 1; }, 20s));
    Error why;
    EXPECT_FALSE(ctl->startUpdate(CancelToken::make(), &why));
    // Being busy is a plain refusal that leaves the error empty, unlike a missing yt-dlp.exe,
    // which fills it with text for the user.
    EXPECT_FALSE(why) << why.message();
    EXPECT_FALSE(ctl->snapshot().updating);
    pass.cancel();
    ASSERT_TRUE(settle());

    // Keeps `yt-dlp -U` running until its token is cancelled, so the checks below all happen
    // during the update.
    test::ScopedEnv hang(L"TW_FAKE_UPDATE", L"hang");
    auto update = CancelToken::make();
    ASSERT_TRUE(ctl->startUpdate(update));
    EXPECT_TRUE(ctl->snapshot().updating);
    EXPECT_FALSE(ctl->startUpdate(CancelToken::make())) << "two updates at once";
    EXPECT_FALSE(ctl->startRun(CancelToken::make()));
    // The same refusal has to hold for a pass that the scheduler asks for.
    EXPECT_FALSE(ctl->startRun(CancelToken::make(), nullptr, PassTrigger::kSchedule));
    // x.txt does not exist. Getting the message about the update shows that the refusal comes
    // before any file is looked at.
    EXPECT_EQ(ctl->importTXTFiles({narrow(tmp.file(L"x.txt"))}).err.message(), "wait for the yt-dlp update to finish");
    EXPECT_FALSE(ctl->snapshot().running);
    // The single call is the one from the first pass, so none of the refused starts reached the
    // downloader.
    EXPECT_EQ(calls(), 1) << "a pass ran during the update";

    size_t before = ctl->snapshot().logs.size();
    update.cancel();
    auto added = updateLines(*ctl, before);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.back(), "yt-dlp update stopped");
    // Its sleeping link would be tried again and hold up the pass that follows.
    ASSERT_TRUE(::DeleteFileW(widen(inbox + "\\a.txt").c_str()));
    putTXT("b.txt", link("ok", 2));
    EXPECT_TRUE(ctl->startRun(CancelToken::make())) << "passes run again once it has ended";
    ASSERT_TRUE(settle());
    EXPECT_EQ(ctl->snapshot().status, "Completed: 1 downloaded, 0 skipped, 0 failed, 1 TXT processed.");
}

// How many processes run the exe at `path`.
int runningFrom(const std::string& path) {
    win::KernelHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = ::Process32FirstW(snap.get(), &entry); more; more = ::Process32NextW(snap.get(), &entry)) {
        win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) continue;
        wchar_t image[MAX_PATH * 4];
        // The call below takes the buffer's capacity through this variable and overwrites it with
        // the length of the path, so it is set anew for each process.
        DWORD size = static_cast<DWORD>(std::size(image));
        if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
        // `size` is the length without the terminator, and -1 lets the second string be measured.
        // Case is ignored, as Windows paths may differ in it and still name the same file.
        n += ::CompareStringOrdinal(image, static_cast<int>(size), widen(path).c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    return n;
}

TEST_F(Controller, ClosingDuringAnUpdateEndsYtDlpPromptly) {
    test::ScopedEnv hang(L"TW_FAKE_UPDATE", L"hang");
    const std::string self = exeFolder + "\\yt-dlp.exe";
    auto token = CancelToken::make();
    ASSERT_TRUE(ctl->startUpdate(token));
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& l : ctl->snapshot().logs) {
                // This line is printed by the running `yt-dlp -U`, so seeing it proves the process
                // is up. A close before that would not test how it is ended.
                if (l.find("yt-dlp: Current version: ") != std::string::npos) return true;
            }
            return false;
        },
        20s))
        << "yt-dlp -U never ran";
    EXPECT_EQ(runningFrom(self), 1);
    auto start = std::chrono::steady_clock::now();
    // The callback cancels the token, as the window does on closing. The call then has to wait for
    // the update's worker, so the checks after it need no polling.
    ctl->closeAndWait([&] { token.cancel(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(ctl->snapshot().updating);
    EXPECT_EQ(runningFrom(self), 0) << "yt-dlp -U outlived the close";
    // The token is a fresh one, so the refusal comes from the closed controller and not from an
    // ended token.
    EXPECT_FALSE(ctl->startUpdate(CancelToken::make())) << "an update started once closing had begun";
}

TEST_F(Controller, AMissingYtDlpIsToldInsteadOfUpdated) {
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    Error why;
    // The check happens in the call itself: it returns false and fills `why` without starting a
    // worker, so the results can be read at once.
    EXPECT_FALSE(ctl->startUpdate(CancelToken::make(), &why));
    const std::string want = "yt-dlp.exe is not beside tarrowind.exe in " + exeFolder +
                             ", so there is nothing to update: put yt-dlp.exe there";
    EXPECT_EQ(why.message(), want);
    auto snap = ctl->snapshot();
    EXPECT_FALSE(snap.updating);
    ASSERT_FALSE(snap.logs.empty());
    EXPECT_EQ(snap.logs.back().substr(11), want);
    // Gone since the check at start: the control offers to get it from now on.
    EXPECT_EQ(snap.downloader.state, DownloaderInfo::kNotFound);
}

// A pass is the other place that finds yt-dlp.exe gone after the check at start.
TEST_F(Controller, APassWithoutYtDlpLeavesTheOfferToGetIt) {
    ctl->probeDownloader(CancelToken::make());
    // Without this known starting state, the "not found" at the end could be left from the start
    // instead of coming from the pass.
    ASSERT_EQ(ctl->snapshot().downloader.state, DownloaderInfo::kFound);
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    putTXT("a.txt", link("ok", 1));
    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    auto snap = ctl->snapshot();
    EXPECT_EQ(snap.status, "Completed: 0 downloaded, 0 skipped, 1 failed, 0 TXT processed.");
    EXPECT_EQ(snap.downloader.state, DownloaderInfo::kNotFound);
}

// yt-dlp's release on 127.0.0.1: SHA2-256SUMS and the stand-in downloader as yt-dlp.exe,
// which waits for `open` before its answer when `held` is set.
struct LocalRelease {
    // Members are built in the order written, so `exe` and the flags exist before the server can
    // answer, and outlive it on destruction. The flags are atomic because the answers are made on
    // another thread. `exe` is not, so it has to be filled before the first request.
    std::string exe;
    std::atomic<bool> held{false};
    std::atomic<bool> open{false};
    std::atomic<bool> broken{false};  // yt-dlp.exe not found
    test::LocalHttpServer server{[this](const std::string& target) {
        test::HttpReply reply;
        if (target == "/dl/SHA2-256SUMS") {
            // The sum is worked out from the bytes that will be served, in the list's own form:
            // the digest, two spaces, the file name. The downloaded copy therefore passes its
            // check.
            reply.body = sha256Hex(exe) + "  yt-dlp.exe\n";
        } else if (target == "/dl/yt-dlp.exe" && !broken) {
            // Waits at most 2000 times 10 ms, about 20 s, so a test that never sets `open` cannot
            // hold the server for good.
            for (int i = 0; i < 2000 && held && !open; ++i) std::this_thread::sleep_for(10ms);
            reply.body = exe;
        } else {
            reply.status = 404;
        }
        return reply;
    }};
    DownloaderRelease release() const { return DownloaderRelease{server.url("/dl/"), 10s}; }
};

TEST_F(Controller, GetYtDlpPutsACheckedCopyInPlaceAndNothingElseRunsMeanwhile) {
    const std::string self = exeFolder + "\\yt-dlp.exe";
    LocalRelease release;
    // Read before the file is deleted: these bytes become the release, and the comparison at the
    // end needs them too.
    release.exe = readFile(self).value();
    // Keeps the fetch waiting for yt-dlp.exe, so the refusals below cannot race with its end.
    release.held = true;
    ASSERT_TRUE(::DeleteFileW(widen(self).c_str()));
    engine->setDownloaderRelease(release.release());
    ctl->probeDownloader(CancelToken::make());
    ASSERT_EQ(ctl->snapshot().downloader.state, DownloaderInfo::kNotFound);
    putTXT("a.txt", link("ok", 1));

    ASSERT_TRUE(ctl->startFetch(CancelToken::make()));
    EXPECT_TRUE(ctl->snapshot().fetching);
    EXPECT_EQ(ctl->snapshot().status, "Getting yt-dlp\u2026");
    EXPECT_FALSE(ctl->startFetch(CancelToken::make())) << "two fetches at once";
    EXPECT_FALSE(ctl->startUpdate(CancelToken::make()));
    EXPECT_FALSE(ctl->startRun(CancelToken::make())) << "a pass without yt-dlp would fail every link";
    EXPECT_EQ(ctl->importTXTFiles({narrow(tmp.file(L"x.txt"))}).err.message(), "wait until yt-dlp has been fetched");
    // The size is known once yt-dlp.exe's answer has begun.
    release.open = true;
    ASSERT_TRUE(waitFor([&] { return !ctl->snapshot().fetching; }, 30s));

    auto snap = ctl->snapshot();
    // Progress belongs to a running fetch and has to be gone once it is over.
    EXPECT_FALSE(snap.fetchProgress);
    ASSERT_EQ(snap.downloader.state, DownloaderInfo::kFound);
    const std::string done =
        "yt-dlp " + snap.downloader.version + " fetched from its official release and checked (SHA-256)";
    EXPECT_EQ(snap.status, done);
    ASSERT_GE(snap.logs.size(), 2u);
    EXPECT_EQ(snap.logs[snap.logs.size() - 2].substr(11),
              "Getting yt-dlp from " + release.server.url("/dl/yt-dlp.exe") + "\u2026");
    EXPECT_EQ(snap.logs.back().substr(11), done);
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print the bytes of both executables
    // on a mismatch.
    EXPECT_TRUE(readFile(self).value() == release.exe);
    EXPECT_TRUE(ctl->startRun(CancelToken::make())) << "passes run once yt-dlp is in place";
    ASSERT_TRUE(settle());
    EXPECT_EQ(ctl->snapshot().status, "Completed: 1 downloaded, 0 skipped, 0 failed, 1 TXT processed.");
}

TEST_F(Controller, AFailedFetchSaysSoAndStillOffersToGetYtDlp) {
    LocalRelease release;
    // The checksum list is still served, so the fetch gets through its first request and fails on
    // the second, the executable itself.
    release.broken = true;
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    engine->setDownloaderRelease(release.release());
    ctl->probeDownloader(CancelToken::make());
    ASSERT_TRUE(ctl->startFetch(CancelToken::make()));
    ASSERT_TRUE(waitFor([&] { return !ctl->snapshot().fetching; }, 30s));
    auto snap = ctl->snapshot();
    const std::string want =
        "yt-dlp was not fetched: 127.0.0.1 answered HTTP 404. Nothing was kept; try again "
        "later, or download " +
        release.server.url("/dl/yt-dlp.exe") + " yourself and put it in " + exeFolder;
    EXPECT_EQ(snap.logs.back().substr(11), want);
    EXPECT_EQ(snap.status, want);
    EXPECT_EQ(snap.downloader.state, DownloaderInfo::kNotFound);
    // Nothing may be left under the final name, or later passes would take it for a usable yt-dlp.
    EXPECT_FALSE(exists(exeFolder + "\\yt-dlp.exe"));
}

TEST_F(Controller, ClosingDuringAFetchReturnsPromptly) {
    LocalRelease release;
    release.held = true;  // and never opened: the server sits on yt-dlp.exe's answer
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    engine->setDownloaderRelease(release.release());
    auto token = CancelToken::make();
    ASSERT_TRUE(ctl->startFetch(token));
    // The first request is the checksum list and the second is yt-dlp.exe, whose answer is held
    // back. At two requests the fetch is waiting on the network, the hardest moment to stop it.
    ASSERT_TRUE(waitFor([&] { return release.server.requests().size() == 2; }, 20s)) << "yt-dlp.exe was not asked for";
    auto start = std::chrono::steady_clock::now();
    ctl->closeAndWait([&] { token.cancel(); });
    // The server could hold its answer for about 20 s, so returning within 3 s shows that the
    // cancel interrupts the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(ctl->snapshot().fetching);
    EXPECT_EQ(ctl->snapshot().logs.back().substr(11), "Getting yt-dlp stopped; nothing was kept");
    // Lets the server's handler leave its loop now instead of running on towards its limit while
    // `release` is being destroyed.
    release.open = true;
}

// The window's close cancels the token the scheduler starts passes with: a pass started
// after that would only rewrite every pending link's record as "cancelled".
TEST_F(Controller, NoPassStartsOnAnEndedTokenOrOnceClosingHasBegun) {
    putTXT("a.txt", link("ok", 1));
    // This error text is the marker: any pass that ran would replace it, with "cancelled" or with
    // a success.
    ASSERT_FALSE(engine->setRecord(link("ok", 1), "FAILED", "", "exit status 1", "t"));
    auto ended = CancelToken::make();
    ended.cancel();
    EXPECT_FALSE(ctl->startRun(ended));
    // A pass started by mistake would run in the background, so it is given time to finish before
    // the record is checked.
    ASSERT_TRUE(settle());
    EXPECT_EQ(engine->recordOf(link("ok", 1))->Error, "exit status 1") << "a pass ran on the ended token";

    // Begins the close without waiting for it. The next start uses a fresh token, so only the
    // closing state can refuse it.
    ctl->beginClosing();
    EXPECT_FALSE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(engine->recordOf(link("ok", 1))->Error, "exit status 1");
}

TEST_F(Controller, SnapshotCarriesTheRunningPassesProgressOnly) {
    // The first link ends by itself and the second sleeps, which holds the pass steady at one of
    // two done while it is examined.
    putTXT("a.txt", link("ok", 1) + " " + link("sleep", 2));
    EXPECT_FALSE(ctl->snapshot().progress);
    auto token = CancelToken::make();
    ASSERT_TRUE(ctl->startRun(token));
    ASSERT_TRUE(waitFor(
        [&] {
            // Copied out of one snapshot, so the test for a value and the read of `done` concern
            // the same moment.
            auto p = ctl->snapshot().progress;
            return p && p->done == 1;
        },
        20s));
    EXPECT_EQ(*ctl->snapshot().progress, (PassProgress{1, 2, 0}));
    token.cancel();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ctl->snapshot().progress) << "progress outlived the pass";
}

TEST_F(Controller, ManyThreadsStartingAtOnceStartExactlyOnePass) {
    putTXT("slow.txt", link("sleep", 1));
    for (int round = 0; round < 10; ++round) {
        // Each round has its own token, since cancelling one ends it for good. The interrupted
        // link stays pending, so the next round's pass sleeps on it again.
        auto token = CancelToken::make();
        std::atomic<int> started{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                if (ctl->startRun(token)) ++started;
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        // The sleeping link keeps the winner's pass alive, so a second success cannot be a pass
        // that started after the first had ended.
        EXPECT_EQ(started.load(), 1) << "round " << round;
        // While it runs, an import is refused.
        auto imported = ctl->importTXTFiles({narrow(tmp.file(L"x.txt"))});
        EXPECT_EQ(imported.err.message(), "wait for the current download batch to finish");
        EXPECT_EQ(imported.count, 0);
        token.cancel();
        ASSERT_TRUE(settle());
    }
}

TEST_F(Controller, CloseAndWaitNeverReturnsWhileARunWorkerLives) {
    // The schedule is on and the inbox is empty, so passes are short and the scheduler keeps
    // starting new ones.
    ASSERT_FALSE(engine->saveConfig(Config{inbox, videos, 1, true, "owned", true}));
    for (int round = 0; round < 50; ++round) {
        auto c = newAppController(*engine);
        c->setSchedulerTiming({1ms, 1ms, 1ms});
        auto token = CancelToken::make();
        std::thread sched([&] { c->scheduler(token); });
        // Waits 0 to 6 ms in turn, so that the close meets the scheduler at different points:
        // before its first tick, while a pass starts, or while one ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        c->closeAndWait([&] { token.cancel(); });
        EXPECT_FALSE(c->snapshot().running) << "round " << round;
        EXPECT_FALSE(c->startRun(CancelToken::make()));
        // The scheduler's thread uses `c`, which is destroyed at the end of this round, so it has
        // to be joined first. The cancel given to closeAndWait is what makes it return.
        sched.join();
    }
}

// A thread that cannot be created (the system is out of threads or memory) must not
// leave the controller believing a pass runs: that would keep the buttons disabled for
// good and make closing wait for a worker that never existed.
TEST_F(Controller, AWorkerThatCannotStartLeavesTheControllerUsable) {
    putTXT("a.txt", link("ok", 1));
    ctl->setThreadStarter([](std::function<void()>) -> std::thread {
        // The exception is the one that the std::thread constructor throws when the system has no
        // thread to give.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    Error why;
    EXPECT_FALSE(ctl->startRun(CancelToken::make(), &why));
    ASSERT_TRUE(why);
    auto snap = ctl->snapshot();
    EXPECT_FALSE(snap.running);
    // Only the beginning is compared, because the rest of the message is the system's own text.
    EXPECT_EQ(snap.status.rfind("Error: start a background task: ", 0), 0u) << snap.status;
    EXPECT_FALSE(ctl->startWorker([] {}).ok()) << "the same failure for any worker";

    // Once threads can be made again, a pass runs and closing does not wait in vain.
    ctl->setThreadStarter([](std::function<void()> body) { return std::thread(std::move(body)); });
    EXPECT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(ctl->snapshot().status, "Completed: 1 downloaded, 0 skipped, 0 failed, 1 TXT processed.");
    auto start = std::chrono::steady_clock::now();
    // A worker wrongly counted during the failed start would keep this call waiting for good.
    ctl->closeAndWait([] {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Controller, SchedulerTicksFirstThenEveryIntervalAndOnlyWhenSwitchedOn) {
    // Starts switched off, so the wait that follows shows the scheduler running without starting a
    // pass.
    ASSERT_FALSE(engine->saveConfig(Config{inbox, videos, 1, true, "owned", false}));
    ctl->setSchedulerTiming({20ms, 20ms, 1000ms});  // one "minute" is a second here
    auto token = CancelToken::make();
    std::thread sched([&] { ctl->scheduler(token); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(completedLines(), 0) << "the schedule is off";
    EXPECT_FALSE(ctl->snapshot().nextCheck) << "a next check while the schedule is off";

    // A save wakes the scheduler: a pass at once, not after the first interval.
    auto saved = std::chrono::steady_clock::now();
    ASSERT_TRUE(ctl->saveSettings(settings(true, "1")).ok());
    ASSERT_TRUE(waitFor([&] { return completedLines() >= 1; }, 5s));
    // One interval is 1000 ms here, so a pass within 900 ms can only come from the save waking the
    // scheduler.
    EXPECT_LT(std::chrono::steady_clock::now() - saved, 900ms);
    EXPECT_EQ(completedLines(), 1);
    // Then one pass per interval: three in all after 2.5 s, allowing for a slow machine.
    std::this_thread::sleep_for(2500ms);
    int later = completedLines();
    // The exact number depends on the load of the machine: 2.5 s hold two more intervals, giving
    // three in all, and one either way is accepted.
    EXPECT_GE(later, 2);
    EXPECT_LE(later, 4);
    // The tooltip's next check is one interval after the last tick, never in the past.
    auto next = ctl->snapshot().nextCheck;
    ASSERT_TRUE(next);
    auto ahead = *next - std::chrono::system_clock::now();
    // The 100 ms at both ends allow for a tick that is just due and for the time between taking
    // the snapshot and reading the clock.
    EXPECT_GT(ahead, -100ms);
    EXPECT_LE(ahead, 1100ms);

    ASSERT_TRUE(ctl->saveSettings(settings(false)).ok());  // drops the pending tick
    // A pass that had begun before the save may still finish, so the count is taken only after it
    // has ended.
    ASSERT_TRUE(settle());
    int stopped = completedLines();
    // One full interval, long enough for a tick that was wrongly kept to show up.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(completedLines(), stopped);
    EXPECT_FALSE(ctl->snapshot().nextCheck) << "a next check after the schedule was switched off";
    token.cancel();
    sched.join();
}

TEST_F(Controller, TwoSavesBeforeTheSchedulerWakesGiveOneTick) {
    // With an hour for each of the timings, no tick comes from the clock during the test, so a
    // pass can only be the result of a save.
    ctl->setSchedulerTiming({1h, 1h, 1h});
    ASSERT_TRUE(ctl->saveSettings(settings(true)).ok());
    // Both saves happen before the scheduler's thread exists. The wake-up must be remembered until
    // then, and two of them must merge into one.
    ASSERT_TRUE(ctl->saveSettings(settings(true)).ok());
    auto token = CancelToken::make();
    std::thread sched([&] { ctl->scheduler(token); });
    ASSERT_TRUE(waitFor([&] { return completedLines() >= 1; }, 10s));
    ASSERT_TRUE(settle());
    // Gives a second tick time to appear, since the first pass alone would satisfy the wait above.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(completedLines(), 1);
    token.cancel();
    sched.join();
}

std::wstring runValue() {
    wchar_t buf[2048] = {};
    // The size is in bytes, not characters, as the registry functions expect.
    DWORD size = sizeof buf;
    LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tarrowind",
                                RRF_RT_REG_SZ, nullptr, buf, &size);
    return rc == ERROR_SUCCESS ? std::wstring(buf) : L"<none>";
}

TEST_F(Controller, SavingFollowsTheScheduleSwitchInTheRunKey) {
    (void)configureAutoStart(false);
    HKEY run = nullptr;
    // Opens the key when it exists and creates it when it does not, so the test also works for an
    // account without a Run key.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    // A neighbour in the same key, used to show that switching the schedule off removes only the
    // program's own value. It is written with its terminator included in the size.
    const wchar_t other[] = L"C:\\other.exe";
    ::RegSetValueExW(run, L"OtherProgram", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);

    // The spaces around the number must be accepted: 15 is what has to be stored.
    auto saved = ctl->saveSettings(settings(true, " 15 "));
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The registered program is the one that is running, which here is the test executable itself.
    EXPECT_EQ(runValue(), L"\"" + std::wstring(exe) + L"\" --background");
    EXPECT_EQ(ctl->snapshot().status, saved.value());
    EXPECT_EQ(ctl->snapshot().logs.back().substr(11), "Settings saved. " + saved.value());
    EXPECT_EQ(engine->configCopy().PollMinutes, 15);

    ASSERT_TRUE(ctl->saveSettings(settings(false)).ok());
    EXPECT_EQ(runValue(), L"<none>");
    ASSERT_TRUE(ctl->saveSettings(settings(false)).ok()) << "removing a missing value is fine";
    wchar_t buf[64] = {};
    DWORD size = sizeof buf;
    // The neighbour has to have survived both saves that removed the program's value.
    EXPECT_EQ(::RegGetValueW(run, nullptr, L"OtherProgram", RRF_RT_REG_SZ, nullptr, buf, &size), ERROR_SUCCESS);
    ::RegDeleteValueW(run, L"OtherProgram");
    ::RegCloseKey(run);

    // Invalid settings change nothing at all.
    auto logsBefore = ctl->snapshot().logs;
    // Zero is just below the allowed range. The schedule is asked for as well, so a save that
    // touched the Run key before checking its input would leave a value there.
    auto bad = ctl->saveSettings(settings(true, "0"));
    EXPECT_EQ(bad.error().message(), "schedule must be between 1 and 1440 minutes");
    EXPECT_EQ(runValue(), L"<none>");
    // The whole log is compared, so even the refusal itself must not be logged by the controller.
    EXPECT_EQ(ctl->snapshot().logs, logsBefore);
    EXPECT_FALSE(engine->configCopy().ScheduleEnabled);
}

TEST(AutoStart, AnExecutablePathWithSpacesIsQuoted) {
    test::TempDir tmp;
    std::wstring dir = tmp.file(L"My Programs");
    ::CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring exe = dir + L"\\controller tests.exe";
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path that gets registered belongs to the running program, so testing one with spaces
    // takes a copy of this executable under such a name.
    ASSERT_TRUE(::CopyFileW(self, exe.c_str(), FALSE));
    // The filter limits the copy to the registering test, and the first variable lets that test
    // run. GTEST_OUTPUT is blanked so that the copy does not write a report over its parent's.
    auto child = test::Child::start(L"\"" + exe + L"\" --gtest_filter=AutoStartChild.*", dir,
                                    {{L"TW_AUTOSTART_CHILD", L"1"}, {L"GTEST_OUTPUT", L""}});
    ASSERT_TRUE(child.wait(30000));
    EXPECT_EQ(child.exitCode(), 0u) << child.output();
    // Both processes run as the same user, so the value written by the copy can be read here.
    EXPECT_EQ(runValue(), L"\"" + exe + L"\" --background");
    (void)configureAutoStart(false);
}

// Runs only inside the copy started above.
TEST(AutoStartChild, RegistersItself) {
    // With no buffer, the call returns the length needed, or 0 when the variable is missing. A
    // normal run of the whole program therefore skips this test and leaves the registry alone.
    if (!::GetEnvironmentVariableW(L"TW_AUTOSTART_CHILD", nullptr, 0)) GTEST_SKIP();
    ASSERT_FALSE(configureAutoStart(true));
}

struct Import : Controller {
    // Writes a source file in a folder apart from the inbox and returns its full path. Using a
    // name again overwrites the earlier content.
    std::string src(const std::string& name, const std::string& content) {
        std::string dir = narrow(tmp.file(L"src"));
        ::CreateDirectoryW(widen(dir).c_str(), nullptr);
        std::string path = dir + "\\" + name;
        test::writeFile(widen(path), content);
        return path;
    }
    std::vector<std::string> inboxFiles() {
        std::vector<std::string> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = ::FindFirstFileW(widen(inbox + "\\*").c_str(), &fd);
        // A missing inbox counts as an empty one, which matters because the import creates the
        // folder only on demand.
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            std::string n = narrow(fd.cFileName);
            if (n != "." && n != "..") names.push_back(n);
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
        // The order in which a folder is listed depends on the file system, so the names are
        // sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Import, NamesAreKeptAndClashesGetATimeStampedName) {
    test::removeTree(widen(inbox));  // created on demand
    auto r = ctl->importTXTFiles({src("Links.TXT", "a")});
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(inboxFiles(), std::vector<std::string>{"Links.TXT"});
    EXPECT_EQ(ctl->snapshot().status, "Added 1 TXT file to the local inbox.");

    std::string other = narrow(tmp.file(L"src2"));
    ::CreateDirectoryW(widen(other).c_str(), nullptr);
    test::writeFile(widen(other + "\\Links.TXT"), "c");
    // Two sources share one name that the inbox already holds. Each needs a stamped name of its
    // own, so they must also not collide with each other.
    r = ctl->importTXTFiles({src("Links.TXT", "b"), other + "\\Links.TXT"});
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.count, 2);
    auto names = inboxFiles();
    ASSERT_EQ(names.size(), 3u);
    // The stamp has at least 16 digits, and a renamed file gets the extension in lower case
    // although the source ends in ".TXT".
    std::regex stamped(R"(Links-\d{16,}\.txt)");
    // "-" sorts before ".": the two stamped names come first.
    EXPECT_TRUE(std::regex_match(names[0], stamped)) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], stamped)) << names[1];
    EXPECT_EQ(names[2], "Links.TXT");
    EXPECT_EQ(readFile(inbox + "\\Links.TXT").value(), "a") << "the existing file is untouched";
    EXPECT_EQ(ctl->snapshot().logs.back().substr(11), "Added 2 TXT files to the local inbox.");
}

TEST_F(Import, RefusedFilesLeaveNothingBehind) {
    std::string folder = narrow(tmp.file(L"dir.txt"));
    ::CreateDirectoryW(widen(folder).c_str(), nullptr);
    // Each case breaks one rule: the extension, the last extension of several, a folder with a
    // fitting name, and the size. The big file has 10485761 bytes, one more than 10 * 1024 * 1024.
    struct Case {
        std::string path;
        std::string want;
    } cases[] = {
        {src("notes.pdf", "x"), "notes.pdf: only TXT files are accepted"},
        {src("archive.txt.bak", "x"), "archive.txt.bak: only TXT files are accepted"},
        {folder, "dir.txt: TXT selection must be a regular file"},
        {src("big.txt", std::string(10485761, 'x')), "big.txt: each TXT file must be 10 MB or smaller"},
    };
    for (const auto& c : cases) {
        auto r = ctl->importTXTFiles({c.path});
        EXPECT_EQ(r.err.message(), c.want);
        EXPECT_EQ(r.count, 0);
    }
    auto missing = ctl->importTXTFiles({narrow(tmp.file(L"gone.txt"))});
    // Only the front of the message is fixed. It names the file without its folder, and the
    // system's reason follows.
    EXPECT_EQ(missing.err.message().rfind("gone.txt: open ", 0), 0u) << missing.err.message();
    EXPECT_TRUE(inboxFiles().empty());
    EXPECT_TRUE(ctl->snapshot().logs.empty());
    EXPECT_EQ(ctl->importTXTFiles({}).err.message(), "choose at least one TXT file");

    // Exactly 10485760 bytes is still within the limit, so the size check has to refuse only what
    // is larger.
    auto exact = ctl->importTXTFiles({src("exact.txt", std::string(10485760, 'x'))});
    EXPECT_FALSE(exact.err) << exact.err.message();
    EXPECT_EQ(inboxFiles(), std::vector<std::string>{"exact.txt"});
}

TEST_F(Import, TheThirdOfFiveFailingKeepsTwoAndReportsNothing) {
    std::vector<std::string> paths = {src("1.txt", "a"), src("2.txt", "b"), src("3.pdf", "c"), src("4.txt", "d"),
                                      src("5.txt", "e")};
    auto r = ctl->importTXTFiles(paths);
    // The import works through the list in order and stops at the first refusal. Files 1 and 2
    // stay in the inbox, and 4 and 5 are not tried.
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.err.message(), "3.pdf: only TXT files are accepted");
    EXPECT_EQ(inboxFiles(), (std::vector<std::string>{"1.txt", "2.txt"}));
    // The "Added" sentence is written only after a complete import, so the caller learns of the
    // two kept files from the returned count alone.
    EXPECT_EQ(ctl->snapshot().status, "Ready. Add TXT files or choose Download now.");
    EXPECT_TRUE(ctl->snapshot().logs.empty());

    ctl->closeAndWait([] {});
    // The file is a valid one, so this refusal comes from the closed controller and not from the
    // file's content.
    EXPECT_EQ(ctl->importTXTFiles({paths[0]}).err.message(), "TXT import is not available right now");
}

}  // namespace
}  // namespace tw
