// The Downloads view on the real window, in this process: the history's rows, searching,
// opening and showing a video, copying links, exporting, forgetting, retrying, and a
// pass's records arriving while the user's selection stays where it was.
#include "desktop/downloads_view_win.h"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "common/win/strings_win.h"
#include "desktop/desktop_app.h"
#include "desktop/main_window_win.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/process_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::EngineFixture;
using V = DownloadsView;
using W = MainWindow;

constexpr int kFileNameEdit = 1152;  // the file dialog's name box

std::string utcStamp(int64_t secondsAgo) {
    std::time_t at = std::time(nullptr) - secondsAgo;
    std::tm utc{};
    gmtime_s(&utc, &at);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// What the view asked the shell to do.
struct ShellCalls {
    std::mutex mu;
    std::vector<std::pair<FileAction, std::string>> calls;
    FileShell shell() {
        return [this](FileAction action, const std::string& path) {
            std::lock_guard lock(mu);
            calls.emplace_back(action, path);
            return Error();
        };
    }
    std::vector<std::pair<FileAction, std::string>> seen() {
        std::lock_guard lock(mu);
        return calls;
    }
};

// Plays the user on the window from a thread of the test's own; the window's thread is
// the test's main thread, inside DesktopApp::run.
struct ViewUser {
    HWND main = nullptr;
    HWND control(V::Control c) const { return ::GetDlgItem(main, V::kFirstControlID + c); }
    HWND list() const { return control(V::kList); }

    bool waitForWindow() {
        return test::waitUntil(
            [&] {
                main = ::FindWindowW(kWindowClassName, nullptr);
                return main && ::IsWindowVisible(main);
            },
            20000);
    }
    // Ctrl+F, as the window's accelerator table sends it.
    void openView() {
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kViewTabs, 1), 0);
        test::waitUntil([&] { return ::IsWindowVisible(list()) != FALSE; }, 5000);
    }
    std::wstring count() const { return test::textOf(control(V::kCountLabel)); }
    bool waitForCount(const std::wstring& want, DWORD ms = 10000) const {
        return test::waitUntil([&] { return count() == want; }, ms);
    }
    int rows() const { return static_cast<int>(::SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring cell(int row, DownloadsColumn column) const {
        wchar_t text[1024] = {};
        LVITEMW item{};
        item.iSubItem = static_cast<int>(column);
        item.pszText = text;
        item.cchTextMax = 1024;
        ::SendMessageW(list(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    int rowOf(const std::string& link) const {
        for (int i = 0; i < rows(); ++i) {
            if (cell(i, DownloadsColumn::kLink) == win::widen(link)) return i;
        }
        return -1;
    }
    void select(std::initializer_list<int> positions) const {
        LVITEMW clear{};
        clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
        for (int p : positions) {
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            ::SendMessageW(list(), LVM_SETITEMSTATE, p, reinterpret_cast<LPARAM>(&item));
        }
    }
    std::vector<std::string> selectedLinks() const {
        std::vector<std::string> links;
        for (int i = -1; (i = static_cast<int>(::SendMessageW(list(), LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) {
            links.push_back(win::narrow(cell(i, DownloadsColumn::kLink)));
        }
        return links;
    }
    void key(WPARAM vk) const {
        ::PostMessageW(list(), WM_KEYDOWN, vk, 1);
        ::PostMessageW(list(), WM_KEYUP, vk, 0xC0000001);
    }
    // Opens the rows' context menu as the menu key does and picks its `index`th item
    // (separators not counted) with the arrow keys.
    bool chooseFromMenu(int index) const {
        ::PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list()), MAKELPARAM(-1, -1));
        HWND menu = test::waitForWindow(::GetCurrentProcessId(), L"#32768", nullptr, 5000);
        if (!menu) return false;
        ::Sleep(200);
        for (int i = 0; i <= index; ++i) {
            ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
            ::PostMessageW(menu, WM_KEYUP, VK_DOWN, 0xC0000001);
        }
        ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
        ::PostMessageW(menu, WM_KEYUP, VK_RETURN, 0xC0000001);
        return test::waitUntil([&] { return !::IsWindowVisible(menu); }, 5000);
    }
    // Opens the row at `position` with Enter, then shows it in its folder from the menu;
    // `menuShown` tells whether the menu came.
    void openThenShowInFolder(int position, ShellCalls& shell, bool* menuShown = nullptr) const {
        const size_t before = shell.seen().size();
        select({position});
        key(VK_RETURN);
        test::waitUntil([&] { return shell.seen().size() == before + 1; }, 5000);
        const bool shown = chooseFromMenu(1);
        if (menuShown) *menuShown = shown;
        test::waitUntil([&] { return shell.seen().size() == before + 2; }, 5000);
    }
};

std::wstring clipboardText() {
    std::wstring text;
    for (int tries = 0; tries < 50 && !::OpenClipboard(nullptr); ++tries) ::Sleep(20);
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

struct DownloadsViewWindow : EngineFixture {
    const std::string done = "https://www.tiktok.com/@ok/video/101";
    const std::string gone = "https://www.tiktok.com/@ok/video/102";
    const std::string failed = "https://www.tiktok.com/@silentfail/video/103";
    const std::string waiting = "https://www.tiktok.com/@fail/video/104";
    std::string donePath, gonePath;
    const std::string waitingStamp = utcStamp(120);

    // Four records: a completed video on disk, one whose file was deleted, a failure of
    // a day ago and one of a few minutes ago (which a scheduled check leaves waiting).
    void SetUp() override {
        EngineFixture::SetUp();
        if (HasFatalFailure()) return;
        donePath = videos + "\\garden\\ok-101-番茄.mp4";
        gonePath = videos + "\\garden\\ok-102-gone.mp4";
        ::CreateDirectoryW(win::widen(videos).c_str(), nullptr);
        ::CreateDirectoryW(win::widen(videos + "\\garden").c_str(), nullptr);
        test::writeFile(win::widen(donePath), "video");
        ASSERT_FALSE(engine->setRecords({
            {done, {"COMPLETED", donePath, "", utcStamp(4000)}},
            {gone, {"COMPLETED", gonePath, "", utcStamp(3000)}},
            {failed, {"FAILED", "", "ERROR: Unable to download webpage: HTTP Error 404", utcStamp(86400)}},
            {waiting, {"FAILED", "", "ERROR: HTTP Error 403: Forbidden", waitingStamp}},
        }));
    }

    // Runs the window on this thread until the user's thread has closed it and ended.
    Error runWindow(AppController& controller, std::thread& user, ShellCalls* shell = nullptr) {
        DesktopApp app{*engine, controller};
        if (shell) app.fileShell = shell->shell();
        Error err = app.run(CancelToken::make());
        user.join();
        return err;
    }
};

TEST_F(DownloadsViewWindow, ShowsTheHistorySearchesOpensShowsCopiesExportsAndForgets) {
    auto controller = newAppController(*engine);
    ShellCalls shell;
    ViewUser user;
    std::wstring firstCount, foundCount, newest, missingState, waitingState, copied, afterForget;
    std::wstring doneTitle, doneTopic, failedReason;
    std::vector<std::pair<FileAction, std::string>> shellCalls;
    bool forgotAsked = false, menuShown = false;
    const std::string exported = win::narrow(tmp.file(L"list.csv"));
    std::thread userThread([&] {
        if (!user.waitForWindow()) return;
        user.openView();
        if (!user.waitForCount(L"4 of 4 downloads")) return;
        firstCount = user.count();
        newest = user.cell(0, DownloadsColumn::kLink);  // newest first
        int doneRow = user.rowOf(done);
        doneTitle = user.cell(doneRow, DownloadsColumn::kTitle);
        doneTopic = user.cell(doneRow, DownloadsColumn::kTopic);
        failedReason = user.cell(user.rowOf(failed), DownloadsColumn::kReason);
        waitingState = user.cell(user.rowOf(waiting), DownloadsColumn::kState);
        // The rows on screen have their files looked for.
        test::waitUntil([&] { return user.cell(user.rowOf(gone), DownloadsColumn::kState) == L"File missing"; }, 5000);
        missingState = user.cell(user.rowOf(gone), DownloadsColumn::kState);

        // Letter case ignored, over the title too.
        test::setTextOf(user.control(V::kSearchEdit), L"OK-101-番茄");
        user.waitForCount(L"1 of 4 downloads");
        foundCount = user.count();
        test::setTextOf(user.control(V::kSearchEdit), L"");
        user.waitForCount(L"4 of 4 downloads");

        user.openThenShowInFolder(user.rowOf(done), shell, &menuShown);
        shellCalls = shell.seen();

        user.select({user.rowOf(done), user.rowOf(failed)});
        user.chooseFromMenu(2);  // Copy links
        test::waitUntil([&] { return !clipboardText().empty(); }, 5000);
        copied = clipboardText();

        // Export to CSV: the save dialog, a name typed without its extension.
        user.chooseFromMenu(4);
        if (HWND save = test::waitForOwnedDialog(user.main, L"Export downloads", 10000)) {
            ::Sleep(300);  // its controls are made while it already shows
            HWND name = nullptr;
            ::EnumChildWindows(
                save,
                [](HWND child, LPARAM found) -> BOOL {
                    if (::GetDlgCtrlID(child) != kFileNameEdit) return TRUE;
                    *reinterpret_cast<HWND*>(found) = child;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&name));
            test::setTextOf(name, win::widen(exported.substr(0, exported.size() - 4)));
            test::pressDialogButton(save, IDOK);
            test::waitUntil([&] { return exists(exported); }, 5000);
        }

        user.key(VK_DELETE);  // Forget, after asking
        HWND ask = test::waitForOwnedDialog(user.main, L"Tarrowind", 5000);
        forgotAsked = ask && test::dialogText(ask).find(L"Forget 2 downloads?") != std::wstring::npos;
        if (ask) test::pressDialogButton(ask, IDOK);
        user.waitForCount(L"2 of 2 downloads");
        afterForget = user.count();
        ::PostMessageW(user.main, WM_CLOSE, 0, 0);
    });
    Error err = runWindow(*controller, userThread, &shell);
    EXPECT_FALSE(err) << err.message();

    EXPECT_EQ(firstCount, L"4 of 4 downloads");
    EXPECT_EQ(newest, win::widen(waiting));
    EXPECT_EQ(doneTitle, L"ok-101-番茄.mp4");
    EXPECT_EQ(doneTopic, L"garden");
    EXPECT_EQ(failedReason, L"ERROR: Unable to download webpage: HTTP Error 404");
    EXPECT_TRUE(waitingState.starts_with(L"Waiting until ")) << win::narrow(waitingState);
    EXPECT_EQ(missingState, L"File missing");
    EXPECT_EQ(foundCount, L"1 of 4 downloads");
    EXPECT_TRUE(menuShown);
    ASSERT_EQ(shellCalls.size(), 2u) << (shellCalls.empty() ? 0 : static_cast<int>(shellCalls.back().first));
    EXPECT_EQ(shellCalls[0], std::pair(FileAction::kOpen, donePath));
    EXPECT_EQ(shellCalls[1], std::pair(FileAction::kShowInFolder, donePath));
    EXPECT_EQ(copied, win::widen(done + "\r\n" + failed));
    // The four rows shown, newest first, as Excel reads them.
    auto read = readFile(exported);
    const std::string csv = read.ok() ? read.value() : std::string();
    EXPECT_TRUE(
        csv.starts_with("\xEF\xBB\xBFState,Topic,Title or file,Service,Link,Last attempt (UTC),Posted (UTC),"
                        "Next try (UTC),What happened,yt-dlp's message,File\r\n"))
        << csv.substr(0, 200);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << csv;
    EXPECT_NE(csv.find("Completed,garden,ok-101-番茄.mp4,TikTok," + done), std::string::npos) << csv;
    EXPECT_NE(csv.find("File missing,garden,ok-102-gone.mp4,TikTok," + gone), std::string::npos) << csv;
    EXPECT_NE(csv.find("Waiting,,,TikTok," + waiting), std::string::npos) << csv;
    int exportLines = 0;
    for (const auto& line : controller->snapshot().logs) {
        exportLines += line.ends_with("Exported 4 downloads to " + exported);
    }
    EXPECT_EQ(exportLines, 1);
    EXPECT_TRUE(forgotAsked) << "no question before forgetting";
    EXPECT_EQ(afterForget, L"2 of 2 downloads");
    // Gone from the history, in one write; the video stays on disk.
    auto history = engine->stateCopy().first;
    EXPECT_EQ(history.count(done), 0u);
    EXPECT_EQ(history.count(failed), 0u);
    EXPECT_EQ(history.size(), 2u);
    EXPECT_TRUE(exists(donePath));

    // A forgotten link found again in a TXT file is downloaded again.
    putTXT("again.txt", done + "\n");
    const int before = calls();
    PassResult r = pass();
    EXPECT_EQ(r.downloaded, 1) << r.err.message();
    EXPECT_EQ(calls(), before + 1);
}

// The question's message loop goes on delivering the view's polls; a history that changed
// more than its change log keeps is read anew meanwhile, and the new model's rows have
// other ids. What is forgotten is what was selected when Delete was pressed.
TEST_F(DownloadsViewWindow, AModelReadAnewWhileForgetAsksForgetsExactlyTheRowsSelected) {
    auto controller = newAppController(*engine);
    ViewUser user;
    std::vector<std::string> selected;
    bool asked = false, reloaded = false;
    constexpr int kMore = 5000;  // more changes than the view can follow one by one
    std::thread userThread([&] {
        if (!user.waitForWindow()) return;
        user.openView();
        if (!user.waitForCount(L"4 of 4 downloads")) return;
        user.select({user.rowOf(done), user.rowOf(failed)});
        selected = user.selectedLinks();
        user.key(VK_DELETE);
        HWND ask = test::waitForOwnedDialog(user.main, L"Tarrowind", 5000);
        asked = ask != nullptr;
        std::vector<RecordUpdate> more;
        for (int i = 0; i < kMore; ++i) {
            more.push_back({link("ok", 1000 + i), {"FAILED", "", "ERROR: HTTP Error 404", utcStamp(200000 + i)}});
        }
        (void)engine->setRecords(more);
        reloaded = user.waitForCount(L"5,004 of 5,004 downloads", 20000);
        if (ask) test::pressDialogButton(ask, IDOK);
        user.waitForCount(L"5,002 of 5,002 downloads", 20000);
        ::PostMessageW(user.main, WM_CLOSE, 0, 0);
    });
    Error err = runWindow(*controller, userThread);
    EXPECT_FALSE(err) << err.message();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(reloaded) << "the model was not read anew while the question was open";
    EXPECT_EQ(selected, (std::vector<std::string>{done, failed}));
    auto history = engine->stateCopy().first;
    EXPECT_EQ(history.size(), 4u + kMore - 2);
    EXPECT_EQ(history.count(done), 0u);
    EXPECT_EQ(history.count(failed), 0u);
    EXPECT_EQ(history.count(gone), 1u);
    EXPECT_EQ(history.count(waiting), 1u);
}

// The user's short date, in local time, of a time stamp (what the Posted column shows).
std::wstring shortDate(const std::string& stamp) {
    SYSTEMTIME utc{}, local{};
    if (std::sscanf(stamp.c_str(), "%hu-%hu-%huT%hu:%hu:%hu", &utc.wYear, &utc.wMonth, &utc.wDay, &utc.wHour,
                    &utc.wMinute, &utc.wSecond) != 6 ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return L"?";
    }
    wchar_t date[80] = {};
    ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80, nullptr);
    return date;
}

// A photo post's row: its publish date in the Posted column (empty for a video without
// one), its pictures counted on disk beside the first once the row is on screen (neither
// its sound nor a live photo's clip), and Open and Show in folder on its first picture,
// as on a video.
TEST_F(DownloadsViewWindow, APhotoPostsRowShowsItsPublishDateCountsItsPicturesAndOpensTheFirst) {
    const std::string post = "https://www.tiktok.com/@ok/photo/7401";
    const std::string posted = "2026-03-14T08:30:00Z";
    const std::string folder = videos + "\\trip\\";
    ::CreateDirectoryW(win::widen(videos + "\\trip").c_str(), nullptr);
    for (const char* name : {"ok-7401-海边-01.jpg", "ok-7401-海边-02.webp", "ok-7401-海边-02.mp4",
                             "ok-7401-海边-03.png", "ok-7401-海边-audio.m4a", "ok-7402-other-01.jpg"}) {
        test::writeFile(win::widen(folder + name), "picture");
    }
    const std::string first = folder + "ok-7401-海边-01.jpg";
    ASSERT_FALSE(engine->setRecord(post, "COMPLETED", first, "", utcStamp(60), posted));
    auto controller = newAppController(*engine);
    ShellCalls shell;
    ViewUser user;
    std::wstring postPosted, videoPosted, pictures, videoSays;
    std::vector<std::pair<FileAction, std::string>> shellCalls;
    std::thread userThread([&] {
        if (!user.waitForWindow()) return;
        user.openView();
        if (!user.waitForCount(L"5 of 5 downloads")) return;
        const int row = user.rowOf(post);
        postPosted = user.cell(row, DownloadsColumn::kPosted);
        videoPosted = user.cell(user.rowOf(done), DownloadsColumn::kPosted);
        videoSays = user.cell(user.rowOf(done), DownloadsColumn::kReason);
        test::waitUntil([&] { return user.cell(row, DownloadsColumn::kReason) == L"3 pictures"; }, 5000);
        pictures = user.cell(row, DownloadsColumn::kReason);
        user.openThenShowInFolder(row, shell);
        shellCalls = shell.seen();
        ::PostMessageW(user.main, WM_CLOSE, 0, 0);
    });
    Error err = runWindow(*controller, userThread, &shell);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(postPosted, shortDate(posted));
    EXPECT_NE(postPosted, L"?");
    EXPECT_EQ(videoPosted, L"");
    EXPECT_EQ(pictures, L"3 pictures");
    EXPECT_EQ(videoSays, L"");
    ASSERT_EQ(shellCalls.size(), 2u);
    EXPECT_EQ(shellCalls[0], std::pair(FileAction::kOpen, first));
    EXPECT_EQ(shellCalls[1], std::pair(FileAction::kShowInFolder, first));
}

TEST_F(DownloadsViewWindow, APassAddsRowsLiveKeepsTheSelectionAndRetryFailedTriesAWaitingLink) {
    // The waiting link's TXT file stayed in the inbox after it failed; two new links come.
    putTXT("waiting.txt", waiting + "\n");
    auto controller = newAppController(*engine);
    ViewUser user;
    std::vector<std::string> selectedBefore, selectedAfter;
    std::wstring countBefore, countAfter, labelAfter, waitingAfter;
    std::thread userThread([&] {
        if (!user.waitForWindow()) return;
        user.openView();
        if (!user.waitForCount(L"4 of 4 downloads")) return;
        countBefore = user.count();
        user.select({user.rowOf(done)});
        selectedBefore = user.selectedLinks();
        putTXT("new.txt", link("ok", 201) + "\n" + link("ok", 202) + "\n");
        // Retry failed: every failed and waiting link of the inbox is tried now.
        user.chooseFromMenu(3);
        user.waitForCount(L"6 of 6 downloads", 20000);
        countAfter = user.count();
        selectedAfter = user.selectedLinks();
        test::waitUntil([&] { return !controller->snapshot().running; }, 20000);
        ::Sleep(700);  // one refresh of the counts
        labelAfter = test::textOf(::GetDlgItem(user.main, W::kFirstControlID + W::kFailedLabel));
        waitingAfter = user.cell(user.rowOf(waiting), DownloadsColumn::kState);
        ::PostMessageW(user.main, WM_CLOSE, 0, 0);
    });
    Error err = runWindow(*controller, userThread);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(countBefore, L"4 of 4 downloads");
    EXPECT_EQ(selectedBefore, std::vector<std::string>{done});
    EXPECT_EQ(countAfter, L"6 of 6 downloads");
    EXPECT_EQ(selectedAfter, std::vector<std::string>{done}) << "the selection moved with the new rows";
    // The waiting link was tried again (and failed again, just now).
    auto record = engine->recordOf(waiting);
    ASSERT_TRUE(record);
    EXPECT_NE(record->UpdatedAt, waitingStamp);
    EXPECT_TRUE(waitingAfter.starts_with(L"Waiting until ")) << win::narrow(waitingAfter);
    // The counts beside the state agree with the list.
    EXPECT_EQ(labelAfter, L"Failed: 2");
}

}  // namespace
}  // namespace tw
