// The real tarrowind.exe driven from outside, as a user would drive it: each test copies
// the program and the stand-in downloader (as yt-dlp.exe) into a folder of its own, gives
// it a private data folder and home folder through the environment, and works the window
// with posted clicks and messages, polling for the result with a deadline.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/texts.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "controller/autostart_win.h"
#include "desktop/main_window_win.h"
#include "desktop/paste_dialog_win.h"
#include "desktop/placement_win.h"
#include "desktop/tray_icon_win.h"
#include "engine/config.h"
#include "engine/journal.h"
#include "engine/store_json.h"
#include "tests/support/drag_win.h"
#include "tests/support/process_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::Child;
using test::TempDir;
using W = MainWindow;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kOkLink[] = "https://www.tiktok.com/@ok/video/1";
constexpr char kSleepLink[] = "https://www.tiktok.com/@sleep/video/2";
constexpr wchar_t kScheduleError[] = L"schedule must be between 1 and 1440 minutes";

bool contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

RECT windowRect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

// The command under the current user's Run key named "Tarrowind"; `found` says whether it exists.
std::wstring runValue(bool* found) {
    wchar_t data[2048] = {};
    DWORD size = sizeof data;
    LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Tarrowind", RRF_RT_REG_SZ, nullptr, data, &size);
    *found = rc == ERROR_SUCCESS;
    return *found ? std::wstring(data) : std::wstring();
}

void deleteRunValue() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Tarrowind");
}

// One installed copy of the program with its own data folder, home folder, inbox and
// video folder, and at most one running instance of it.
class Desktop : public ::testing::Test {
  protected:
    TempDir dir;
    std::wstring appDir = dir.file(L"app");
    std::wstring localAppData = dir.file(L"local");
    std::wstring home = dir.file(L"home");
    std::wstring dataFolder = localAppData + L"\\Tarrowind";
    std::wstring inbox = dir.file(L"inbox");
    std::wstring videos = dir.file(L"videos");
    // Held by pointer: a Child must not be moved once its output reader runs.
    std::unique_ptr<Child> app;
    HWND main = nullptr;
    // More environment for the program (and so for the stand-in downloader it starts).
    std::map<std::wstring, std::wstring> env;

    void SetUp() override {
        // Every test starts from the default window placement unless it saves one.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kPlacementKey);
        for (const auto& folder : {appDir, localAppData, home}) ::CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(
            ::CopyFileW((test::buildDir() + L"\\tarrowind.exe").c_str(), (appDir + L"\\tarrowind.exe").c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((test::buildDir() + L"\\tests\\fake_ytdlp.exe").c_str(),
                                (appDir + L"\\yt-dlp.exe").c_str(), FALSE));
    }

    void TearDown() override {
        if (app && !app->wait(0)) {
            // Exit, since a close only hides the window while the schedule is on.
            if (main) postTrayCommand(kTrayExit);
            if (!main || !app->wait(10000)) app->kill();
        }
        // A downloader the program failed to stop must not outlive the test.
        if (app) test::killProcesses(test::childProcessIds(app->pid()));
    }

    Child startProcess(const std::wstring& arguments = L"") {
        auto all = env;
        all[L"LOCALAPPDATA"] = localAppData;
        all[L"USERPROFILE"] = home;
        std::wstring command = L"\"" + appDir + L"\\tarrowind.exe\"";
        if (!arguments.empty()) command += L" " + arguments;
        return Child::start(command, appDir, all);
    }

    // Starts the program as Windows does at sign-in and waits for its window, which
    // may stay hidden.
    void startInBackground() {
        app.reset(new Child(startProcess(kBackgroundArgument)));
        ASSERT_TRUE(test::waitUntil([&] { return (main = windowOf(app->pid())) != nullptr; }, 20000))
            << "the program made no main window";
    }

    // The program's main window, shown or not.
    static HWND windowOf(DWORD pid) {
        struct Find {
            DWORD pid;
            HWND found;
        } find{pid, nullptr};
        ::EnumWindows(
            [](HWND hwnd, LPARAM lp) -> BOOL {
                auto* f = reinterpret_cast<Find*>(lp);
                DWORD owner = 0;
                wchar_t cls[64] = {};
                ::GetWindowThreadProcessId(hwnd, &owner);
                ::GetClassNameW(hwnd, cls, 64);
                if (owner != f->pid || wcscmp(cls, kWindowClassName) != 0) return TRUE;
                f->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&find));
        return find.found;
    }

    // Whether the shell took the notification-area icon, as the window tells.
    bool iconShown() const { return ::GetPropW(main, kTrayIconProperty) != nullptr; }
    bool waitForIcon(DWORD ms) const {
        return test::waitUntil([&] { return iconShown(); }, ms);
    }
    // Whether the shell itself holds the program's icon: its place, or where the shell
    // cannot tell that (Wine), whether it takes a change of the icon that changes nothing.
    static bool shellHasIcon(HWND window) {
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;
        id.hWnd = window;
        id.uID = kTrayIconID;
        RECT place{};
        if (SUCCEEDED(::Shell_NotifyIconGetRect(&id, &place))) return true;
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window;
        nid.uID = kTrayIconID;
        return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
    }
    // How many notices the shell has taken from the program.
    UINT_PTR notices() const { return reinterpret_cast<UINT_PTR>(::GetPropW(main, kNoticeCountProperty)); }

    // What choosing the item in the icon's menu sends.
    void postTrayCommand(TrayCommand command) const {
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kFirstTrayCommandID + command, 0), 0);
    }
    void exitAndExpectZero() {
        postTrayCommand(kTrayExit);
        ASSERT_TRUE(app->wait(15000)) << "the process did not end after Exit";
        EXPECT_EQ(app->exitCode(), 0u);
    }
    bool shownInFront() const { return ::IsWindowVisible(main) && !::IsIconic(main); }

    // Starts the program and waits for its main window.
    void start() {
        app.reset(new Child(startProcess()));
        main = test::waitForWindow(app->pid(), kWindowClassName, L"Tarrowind", 20000);
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    // A saved configuration with the temporary inbox and video folder.
    void writeConfig(bool schedule = false) {
        Config c;
        c.WatchFolder = win::narrow(inbox);
        c.VideoFolder = win::narrow(videos);
        ::CreateDirectoryW(videos.c_str(), nullptr);
        c.PollMinutes = 5;
        c.DeleteProcessedTXT = true;
        c.RightsAcknowledged = kRightsOwned;
        c.ScheduleEnabled = schedule;
        ::CreateDirectoryW(dataFolder.c_str(), nullptr);
        test::writeFile(dataFolder + L"\\config.json", encodeConfig(c));
    }

    void writeInboxFile(const std::wstring& name, const std::string& content) {
        ::CreateDirectoryW(inbox.c_str(), nullptr);
        test::writeFile(inbox + L"\\" + name, content);
    }

    HWND control(W::Control c) const { return ::GetDlgItem(main, W::kFirstControlID + c); }
    std::wstring statusPart(StatusPart part) const { return test::statusBarText(control(W::kStatusBar), part); }
    bool waitForStatusPart(StatusPart part, const std::wstring& text, DWORD ms) const {
        return test::waitUntil([&] { return statusPart(part) == text; }, ms);
    }
    // The screen point in the middle of a control.
    POINT middleOf(W::Control c) const {
        RECT r;
        ::GetWindowRect(control(c), &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::wstring textOf(W::Control c) const { return test::textOf(control(c)); }
    void click(W::Control c) const { test::click(control(c)); }

    bool actionButtonsEnabled() const {
        return ::IsWindowEnabled(control(W::kSaveButton)) && ::IsWindowEnabled(control(W::kAddTXTButton)) &&
               ::IsWindowEnabled(control(W::kDownloadButton));
    }
    bool actionButtonsDisabled() const {
        return !::IsWindowEnabled(control(W::kSaveButton)) && !::IsWindowEnabled(control(W::kAddTXTButton)) &&
               !::IsWindowEnabled(control(W::kDownloadButton));
    }

    // Waits for a message box of the main window, returns its text and presses OK.
    std::wstring takeBox(DWORD ms) {
        HWND box = test::waitForOwnedDialog(main, L"Tarrowind", ms);
        if (!box) return L"<no message box>";
        std::wstring text = test::dialogText(box);
        test::pressDialogButton(box, IDOK);
        EXPECT_TRUE(test::waitUntil([&] { return !::IsWindow(box); }, 5000)) << "the box did not close on OK";
        return text;
    }

    bool waitForActivity(const std::wstring& part, DWORD ms) const {
        return test::waitUntil([&] { return contains(textOf(W::kActivityEdit), part); }, ms);
    }

    // Closes the window the way the close box does and expects an orderly end.
    void closeAndExpectExitZero() {
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(app->wait(15000)) << "the process did not end after WM_CLOSE";
        EXPECT_EQ(app->exitCode(), 0u);
    }

    // The history as the next start reads it: downloads.json and, while the program runs,
    // the journal of what it recorded since.
    PersistentState history() const {
        PersistentState state;
        std::string data = test::readFileBytes(dataFolder + L"\\downloads.json");
        std::string journal = test::readFileBytes(dataFolder + L"\\downloads.journal");
        EXPECT_FALSE(data.empty() && journal.empty()) << "no history";
        if (!data.empty()) {
            if (auto err = decodeState(data, state)) ADD_FAILURE() << err.message();
        }
        applyJournal(journal, state);
        return state;
    }

    std::string statusOf(const PersistentState& state, const std::string& link) const {
        auto it = state.Downloads.find(link);
        return it == state.Downloads.end() ? "<no record>" : it->second.Status;
    }

    bool downloaderStarted(const std::string& link) const {
        return test::readFileBytes(appDir + L"\\yt-dlp.calls").find(link) != std::string::npos;
    }

    // No downloader may survive the program; one that did is ended here and reported.
    void expectNoDownloaderLeft() {
        // By name: Wine may start its desktop or a console host as the program's child,
        // and those stay after it.
        auto downloaders = [&] { return test::childProcessIds(app->pid(), L"yt-dlp.exe"); };
        bool gone = test::waitUntil([&] { return downloaders().empty(); }, 5000);
        EXPECT_TRUE(gone) << "a downloader outlived tarrowind.exe";
        if (!gone) test::killProcesses(downloaders());
    }
};

// The window in the run's display language, which Wine takes from LC_MESSAGES as Windows
// takes it from the user's settings (the build runs this test once in each language):
// captions, a pass's lines and the status bar in that language, and no control whose
// text is wider than the control.
TEST_F(Desktop, SpeaksTheUsersDisplayLanguageAndEveryTextFitsItsControl) {
    const Language language = chooseLanguage(win::preferredUILanguages());
    const std::string expected = win::narrow(win::environmentVariable(L"TW_EXPECTED_LANGUAGE"));
    ASSERT_EQ(language, chooseLanguage({expected})) << "the run's display language is not " << expected;
    setTextLanguage(language);  // what the window must show, from the same tables

    const std::string link = "https://www.tiktok.com/@ok/video/71";
    writeConfig();
    writeInboxFile(L"a.txt", link + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(textOf(W::kDownloadButton), win::widen(uiText(TextId::kDownloadButton)));
    EXPECT_EQ(textOf(W::kInboxLabel), win::widen(uiText(TextId::kInboxLabel)));
    EXPECT_EQ(textOf(W::kOwnedRadio), win::widen(uiText(TextId::kOwnedRadio)));
    EXPECT_EQ(textOf(W::kStatusWordLabel), win::widen(uiText(TextId::kStateReady)));
    EXPECT_EQ(statusPart(kStatusTextPart), win::widen(uiText(TextId::kReadyStatus)));

    // The program's font, made here as the program makes it. Buttons draw edges around
    // their text, check boxes and radio buttons a mark before it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = ::CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ previous = ::SelectObject(dc, font);
    const std::map<W::Control, int> drawn = {
        {W::kTitleLabel, 0},         {W::kDescriptionLabel, 0},  {W::kStatusWordLabel, 0},   {W::kCompletedLabel, 0},
        {W::kFailedLabel, 0},        {W::kFoldersHeading, 0},    {W::kInboxLabel, 0},        {W::kInboxChooseButton, 6},
        {W::kVideoLabel, 0},         {W::kVideoChooseButton, 6}, {W::kAutomationHeading, 0}, {W::kScheduleCheck, 16},
        {W::kEveryLabel, 0},         {W::kMinutesLabel, 0},      {W::kDeleteCheck, 16},      {W::kOwnedRadio, 16},
        {W::kPermissionRadio, 16},   {W::kSaveButton, 6},        {W::kAddTXTButton, 6},      {W::kDownloadButton, 6},
        {W::kOpenInboxButton, 6},    {W::kOpenVideosButton, 6},  {W::kUpdateButton, 6},      {W::kVideoFormatLabel, 0},
        {W::kVideoFormatChoice, 24}, {W::kPasteButton, 6},
    };
    // The Downloads view's search row, shown as Ctrl+F shows it.
    using V = DownloadsView;
    const std::map<V::Control, int> viewDrawn = {{V::kSearchLabel, 0}, {V::kShowLabel, 0}, {V::kShowChoice, 24}};
    auto viewControl = [&](V::Control c) { return ::GetDlgItem(main, V::kFirstControlID + c); };
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kViewTabs, 1), 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::IsWindowVisible(viewControl(V::kList)) != FALSE; }, 5000));
    // Every text fits its control and the part of it inside the window, and no two
    // controls overlap.
    auto expectCalmLayout = [&](const char* size) {
        SCOPED_TRACE(size);
        RECT client{};
        ::GetClientRect(main, &client);
        for (const auto& [id, mark] : drawn) {
            const std::wstring text = textOf(id);
            SIZE extent{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            RECT rc{};
            ::GetClientRect(control(id), &rc);
            EXPECT_LE(extent.cx + mark, rc.right) << win::narrow(text) << " is wider than its control";
            RECT placed = windowRect(control(id));
            ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&placed), 2);
            EXPECT_LE(placed.left + extent.cx + mark, client.right) << win::narrow(text) << " runs out of the window";
        }
        for (const auto& [id, mark] : viewDrawn) {
            const std::wstring text = test::textOf(viewControl(id));
            SIZE extent{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            RECT rc{};
            ::GetClientRect(viewControl(id), &rc);
            EXPECT_LE(extent.cx + mark, rc.right) << win::narrow(text) << " is wider than its control";
        }
        for (int a = 0; a < V::kControlCount; ++a) {
            for (int b = a + 1; b < V::kControlCount; ++b) {
                RECT ra = windowRect(viewControl(static_cast<V::Control>(a)));
                RECT rb = windowRect(viewControl(static_cast<V::Control>(b)));
                RECT both{};
                EXPECT_FALSE(::IntersectRect(&both, &ra, &rb)) << "view control " << a << " overlaps " << b;
            }
            RECT client{};
            ::GetClientRect(main, &client);
            RECT placed = windowRect(viewControl(static_cast<V::Control>(a)));
            ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&placed), 2);
            EXPECT_LE(placed.right, client.right) << "view control " << a << " runs out of the window";
        }
        for (int a = 0; a < W::kControlCount; ++a) {
            for (int b = a + 1; b < W::kControlCount; ++b) {
                RECT ra = windowRect(control(static_cast<W::Control>(a)));
                RECT rb = windowRect(control(static_cast<W::Control>(b)));
                RECT both{};
                EXPECT_FALSE(::IntersectRect(&both, &ra, &rb))
                    << win::narrow(textOf(static_cast<W::Control>(a))) << " (" << a << ") overlaps "
                    << win::narrow(textOf(static_cast<W::Control>(b))) << " (" << b << ")";
            }
        }
    };
    expectCalmLayout("default size");
    // As narrow and low as the window lets itself be made.
    const RECT standard = windowRect(main);
    ::SetWindowPos(main, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto height = [](const RECT& r) { return r.bottom - r.top; };
    EXPECT_TRUE(test::waitUntil([&] { return height(windowRect(main)) < height(standard); }, 5000))
        << "the window did not shrink";
    ::Sleep(300);  // for the controls to follow
    const RECT least = windowRect(main);
    EXPECT_LE(least.right - least.left, standard.right - standard.left);
    expectCalmLayout("least size");
    ::SetWindowPos(main, nullptr, 0, 0, standard.right - standard.left, height(standard),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(test::waitUntil([&] { return height(windowRect(main)) == height(standard); }, 5000));
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(font);

    click(W::kDownloadButton);
    const std::wstring summary = win::widen(uiText(TextId::kPassSummary, {"1", "0", "0", "1"}));
    EXPECT_TRUE(waitForStatusPart(kStatusTextPart, summary, 20000)) << win::narrow(statusPart(kStatusTextPart));
    EXPECT_TRUE(waitForActivity(win::widen(uiText(TextId::kDownloadedLine, {link})), 5000))
        << win::narrow(textOf(W::kActivityEdit));
    EXPECT_EQ(textOf(W::kCompletedLabel), win::widen(uiText(TextId::kCompletedCount, {"1"})));
    EXPECT_EQ(textOf(W::kStatusWordLabel), win::widen(uiText(TextId::kStateReady)));
    setTextLanguage(Language::kEnglish);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, StartsWithDefaultControlValuesWithoutConfigAndExitsZeroOnClose) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(textOf(W::kInboxEdit), home + L"\\Downloads\\Tarrowind TXT");
    EXPECT_EQ(textOf(W::kVideoEdit), home + L"\\Videos\\Tarrowind Videos");
    EXPECT_EQ(textOf(W::kMinutesEdit), L"5");
    EXPECT_TRUE(test::isChecked(control(W::kDeleteCheck)));
    EXPECT_FALSE(test::isChecked(control(W::kScheduleCheck)));
    EXPECT_TRUE(test::isChecked(control(W::kOwnedRadio)));
    EXPECT_FALSE(test::isChecked(control(W::kPermissionRadio)));
    EXPECT_EQ(textOf(W::kVideoFormatChoice), L"Best quality");
    EXPECT_EQ(textOf(W::kStatusWordLabel), L"READY");
    EXPECT_EQ(textOf(W::kCompletedLabel), L"Completed: 0");
    EXPECT_EQ(textOf(W::kFailedLabel), L"Failed: 0");
    EXPECT_EQ(statusPart(kVersionPart), L"Version 1.2.0");
    EXPECT_EQ(statusPart(kProgressPart), L"");
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
    EXPECT_FALSE(::IsWindow(main));
}

TEST_F(Desktop, AForeignCloseRequestWithoutTheSecretIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Another process can send the private message; it must neither crash nor close us.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(main, tw::kDestroyFromOutside, 12345, 0x1234, SMTO_ABORTIFHUNG, 5000, &result);
    ::Sleep(300);
    EXPECT_TRUE(::IsWindow(main));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, BrokenConfigShowsReadErrorBoxInsteadOfWindowAndExitsZero) {
    ::CreateDirectoryW(dataFolder.c_str(), nullptr);
    test::writeFile(dataFolder + L"\\config.json", "{");
    app.reset(new Child(startProcess()));
    HWND box = test::waitForWindow(app->pid(), L"#32770", L"Tarrowind", 20000);
    ASSERT_NE(box, nullptr) << "no error box appeared";
    EXPECT_EQ(test::dialogText(box).rfind(L"read saved configuration: ", 0), 0u) << test::dialogText(box);
    EXPECT_EQ(test::waitForWindow(app->pid(), kWindowClassName, nullptr, 0), nullptr) << "a main window opened";
    EXPECT_FALSE(app->wait(200)) << "the process ended before the box was answered";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(app->wait(15000));
    EXPECT_EQ(app->exitCode(), 0u);
    EXPECT_EQ(test::readFileBytes(dataFolder + L"\\config.json"), "{") << "the broken file was overwritten";
}

TEST_F(Desktop, SecondInstanceExitsZeroSilentlyAndRestoresMinimisedFirstWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::IsIconic(main) != FALSE; }, 5000)) << "the window did not minimise";

    Child second = startProcess();
    bool showedWindow = false;
    bool ended = test::waitUntil(
        [&] {
            if (test::waitForWindow(second.pid(), nullptr, nullptr, 0)) showedWindow = true;
            return second.wait(0);
        },
        15000);
    ASSERT_TRUE(ended) << "the second instance kept running";
    EXPECT_EQ(second.exitCode(), 0u);
    EXPECT_FALSE(showedWindow) << "the second instance showed a window";
    EXPECT_TRUE(test::waitUntil([&] { return !::IsIconic(main); }, 5000)) << "the first window was not restored";
    EXPECT_TRUE(::IsWindowVisible(main));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

// A second start must not sweep the data folder: the first instance's temporary file may
// be between its close and its rename, and deleting it loses that write.
TEST_F(Desktop, ASecondInstanceLeavesTheFirstInstancesTemporaryFilesAlone) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::wstring pending[] = {dataFolder + L"\\downloads.json.tmp-0123456789abcdef",
                                    dataFolder + L"\\config.json.tmp-fedcba9876543210"};
    for (const auto& path : pending) test::writeFile(path, "{");
    Child second = startProcess();
    ASSERT_TRUE(second.wait(15000)) << "the second instance kept running";
    EXPECT_EQ(second.exitCode(), 0u);
    for (const auto& path : pending) EXPECT_TRUE(test::fileExists(path)) << win::narrow(path);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, SavingZeroMinutesReportsTheRuleInBoxStatusAndLogThenReenablesButtons) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(test::setTextOf(control(W::kMinutesEdit), L"0"));
    click(W::kSaveButton);
    // The result reaches the window on the next refresh tick, twice a second.
    HWND box = test::waitForOwnedDialog(main, L"Tarrowind", 1500);
    ASSERT_NE(box, nullptr) << "no box within 1.5 s of the click";
    // Shown alone in the box and in the status bar, the rule reads as a sentence; in the
    // log it stays the fragment the log line wraps.
    const std::wstring sentence = L"Schedule must be between 1 and 1440 minutes";
    EXPECT_TRUE(contains(test::dialogText(box), sentence)) << test::dialogText(box);
    // The refresh goes on underneath the box.
    EXPECT_TRUE(test::waitUntil([&] { return test::statusBarText(control(W::kStatusBar), 0) == sentence; }, 2000))
        << test::statusBarText(control(W::kStatusBar), 0);
    EXPECT_TRUE(waitForActivity(std::wstring(L"Settings error: ") + kScheduleError, 2000)) << textOf(W::kActivityEdit);
    test::pressDialogButton(box, IDOK);
    ASSERT_TRUE(test::waitUntil([&] { return !::IsWindow(box); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return actionButtonsEnabled(); }, 2000)) << "buttons stayed disabled";
    EXPECT_EQ(textOf(W::kMinutesEdit), L"0") << "a failed save reset the box";
    EXPECT_FALSE(test::fileExists(dataFolder + L"\\config.json")) << "a refused save wrote config.json";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, SavingWithScheduleRegistersRunValueAndWakesAPassAtOnce) {
    deleteRunValue();
    struct Cleanup {
        ~Cleanup() { deleteRunValue(); }
    } cleanup;
    writeInboxFile(L"links.txt", std::string(kOkLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    // Let the scheduler's first look at the settings (2 s after start) pass, so that the
    // pass below can only come from the save waking it.
    ::Sleep(2500);
    ASSERT_TRUE(test::setTextOf(control(W::kInboxEdit), inbox));
    ASSERT_TRUE(test::setTextOf(control(W::kVideoEdit), videos));
    click(W::kScheduleCheck);
    ASSERT_TRUE(test::waitUntil([&] { return test::isChecked(control(W::kScheduleCheck)); }, 2000));
    ::SendMessageW(control(W::kVideoFormatChoice), CB_SETCURSEL, 1, 0);
    EXPECT_EQ(textOf(W::kVideoFormatChoice), L"Plays on every Windows PC (H.264)");
    click(W::kSaveButton);

    std::wstring box = takeBox(5000);
    EXPECT_TRUE(contains(box, L"Settings saved")) << box;
    bool found = false;
    std::wstring command = runValue(&found);
    EXPECT_TRUE(found) << "no Run value after saving with the schedule on";
    EXPECT_EQ(_wcsicmp(command.c_str(), (L"\"" + appDir + L"\\tarrowind.exe\" --background").c_str()), 0) << command;
    // The scheduler's idle check is 30 s away: only the wake-up can start a pass this soon.
    EXPECT_TRUE(waitForActivity(L"Completed: 1 downloaded", 8000)) << textOf(W::kActivityEdit);
    EXPECT_TRUE(test::waitUntil([&] { return textOf(W::kStatusWordLabel) == L"SCHEDULED"; }, 2000))
        << textOf(W::kStatusWordLabel);

    Config saved;
    ASSERT_FALSE(decodeConfig(test::readFileBytes(dataFolder + L"\\config.json"), saved));
    EXPECT_TRUE(saved.ScheduleEnabled);
    EXPECT_EQ(saved.VideoFormat, "compatible");
    EXPECT_EQ(saved.WatchFolder, win::narrow(inbox));
    EXPECT_TRUE(waitForIcon(5000)) << "no icon once the schedule was switched on";
    ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
}

TEST_F(Desktop, DownloadNowBlocksButtonsRefusesSecondRunAndCloseRecordsKilledDownload) {
    writeConfig();
    // Byte order: the quick link first, then the one that never finishes.
    writeInboxFile(L"a.txt", std::string(kOkLink) + "\n");
    writeInboxFile(L"b.txt", std::string(kSleepLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    click(W::kDownloadButton);
    ASSERT_TRUE(test::waitUntil([&] { return textOf(W::kStatusWordLabel) == L"DOWNLOADING"; }, 3000))
        << textOf(W::kStatusWordLabel);
    EXPECT_TRUE(test::waitUntil([&] { return actionButtonsDisabled(); }, 1000)) << "buttons enabled during a pass";

    // A click that reaches the handler while the pass runs (the button is disabled, so
    // it comes as the notification itself).
    test::postClickedNotification(control(W::kDownloadButton));
    std::wstring box = takeBox(5000);
    EXPECT_TRUE(contains(box, L"Download already running")) << box;

    ASSERT_TRUE(test::waitUntil([&] { return downloaderStarted(kSleepLink); }, 15000)) << "the sleep link never ran";
    ::Sleep(300);  // the downloader is under way, not just logged
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !::IsWindow(main); }, 1500)) << "the window lingered after close";
    ASSERT_TRUE(app->wait(10000)) << "the process did not end while a download ran";
    EXPECT_EQ(app->exitCode(), 0u);
    expectNoDownloaderLeft();

    PersistentState state = history();
    EXPECT_EQ(statusOf(state, kOkLink), kStatusCompleted);
    EXPECT_EQ(statusOf(state, kSleepLink), kStatusFailed) << "the stopped download was not recorded";
}

// The names of the entries of `folder`.
std::set<std::wstring> entriesOf(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::wstring n = fd.cFileName; n != L"." && n != L"..") names.insert(n);
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    return names;
}

// What real machines bring: a video folder whose path holds Chinese and yt-dlp template
// syntax, a topic outside the ANSI code page, crash leftovers in the data folder, and a
// TXT file that gains a link while its first one downloads.
TEST_F(Desktop, RealWorldFoldersTopicsLeftoversAndAGrowingFileLoseNothing) {
    videos = dir.file(L"\u89c6\u9891 %(id)s $USERNAME");
    writeConfig();
    for (int i = 0; i < 300; ++i) {
        test::writeFile(
            dataFolder + L"\\downloads.json.tmp-" + std::to_wstring(4000 + i % 3) + L"-" + std::to_wstring(i), "{");
    }
    const std::string grow = "https://www.tiktok.com/@grow/video/31", added = "https://www.tiktok.com/@ok/video/32";
    writeInboxFile(L"a.txt", "# Topic: \u8857\u5934\u7f8e\u98df \U0001F35C\n" + grow + "\n");
    std::set<std::wstring> before = entriesOf(dir.path());
    env[L"USERNAME"] = L"kim";
    env[L"TW_FAKE_APPEND_TO"] = inbox + L"\\a.txt";
    env[L"TW_FAKE_APPEND"] = win::widen(added + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(entriesOf(dataFolder), (std::set<std::wstring>{L"config.json"})) << "leftovers survived start-up";

    click(W::kDownloadButton);
    ASSERT_TRUE(waitForActivity(L"Completed: 1 downloaded, 0 skipped, 0 failed, 0 TXT processed.", 20000))
        << textOf(W::kActivityEdit);
    EXPECT_TRUE(waitForActivity(L"a.txt changed during the pass; kept for the next pass", 0));
    click(W::kDownloadButton);
    ASSERT_TRUE(waitForActivity(L"Completed: 1 downloaded, 1 skipped, 0 failed, 1 TXT processed.", 20000))
        << textOf(W::kActivityEdit);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());

    PersistentState state = history();
    auto folders = entriesOf(videos);
    ASSERT_EQ(folders.size(), 1u) << "one content folder";
    std::wstring content = videos + L"\\" + *folders.begin();
    for (const auto& link : {grow, added}) {
        ASSERT_EQ(statusOf(state, link), kStatusCompleted) << link;
        std::wstring saved = win::widen(state.Downloads[link].FilePath);
        EXPECT_EQ(saved.rfind(content + L"\\", 0), 0u) << state.Downloads[link].FilePath;
        EXPECT_TRUE(test::fileExists(saved)) << state.Downloads[link].FilePath;
    }
    EXPECT_FALSE(test::fileExists(inbox + L"\\a.txt"));
    EXPECT_EQ(entriesOf(dir.path()), before) << "something was written beside the chosen folders";
}

TEST_F(Desktop, ClosingDuringAPassWithALargeHistoryEndsPromptly) {
    writeConfig();
    constexpr int kHistory = 100000, kLinks = 100;
    PersistentState large;
    for (int i = 0; i < kHistory; ++i) {
        large.Downloads["https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" +
                        std::to_string(7000000000LL + i)] = {
            "COMPLETED", "C:\\Videos\\Street-food\\account-" + std::to_string(i) + "-a video title.mp4", "",
            "2026-12-15T08:00:00Z"};
    }
    ::CreateDirectoryW(dataFolder.c_str(), nullptr);
    test::writeFile(dataFolder + L"\\downloads.json", encodeState(large));
    std::string links;
    for (int i = 1; i <= kLinks; ++i) links += "https://www.tiktok.com/@slow/video/" + std::to_string(i) + "\n";
    writeInboxFile(L"many.txt", links);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(test::waitUntil([&] { return textOf(W::kCompletedLabel) == L"Completed: 100000"; }, 5000))
        << textOf(W::kCompletedLabel);
    click(W::kDownloadButton);
    ASSERT_TRUE(test::waitUntil([&] { return downloaderStarted("https://www.tiktok.com/@slow/video/1"); }, 15000))
        << "the first download never started";
    ::Sleep(300);
    ULONGLONG posted = ::GetTickCount64();
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(app->wait(60000)) << "the process did not end";
    ULONGLONG took = ::GetTickCount64() - posted;
    EXPECT_EQ(app->exitCode(), 0u);
    // A guard, not a benchmark: Windows gives a process about 5 s at log-off, and writing
    // the history once per waiting link took longer than that.
    EXPECT_LT(took, 5000u) << "closing during a pass took " << took << " ms";
    expectNoDownloaderLeft();

    PersistentState state = history();
    int completed = 0, cancelled = 0;
    for (const auto& [link, rec] : state.Downloads) {
        completed += rec.Status == kStatusCompleted;
        cancelled += rec.Status == kStatusFailed && rec.Error == "cancelled";
    }
    EXPECT_EQ(completed, kHistory);
    EXPECT_EQ(cancelled, kLinks) << "every link of the file, the running one included, is recorded cancelled";
}

// The Downloads view of the real program: Ctrl+F shows the history's rows, the search
// narrows them, Delete forgets the selected row after asking, and the next pass downloads
// the forgotten link again.
TEST_F(Desktop, TheDownloadsViewSearchesAndForgetsAndAForgottenLinkIsDownloadedAgain) {
    using V = DownloadsView;
    const std::string done = "https://www.tiktok.com/@ok/video/501",
                      failed = "https://www.tiktok.com/@silentfail/video/502";
    PersistentState state;
    state.Downloads[done] = {"COMPLETED", win::narrow(videos) + "\\garden\\ok-501.mp4", "", "2026-12-14T10:00:00Z"};
    state.Downloads[failed] = {"FAILED", "", "ERROR: HTTP Error 403: Forbidden", "2026-12-01T10:00:00Z"};
    ::CreateDirectoryW(dataFolder.c_str(), nullptr);
    test::writeFile(dataFolder + L"\\downloads.json", encodeState(state));
    writeConfig();
    ASSERT_NO_FATAL_FAILURE(start());
    auto view = [&](V::Control c) { return ::GetDlgItem(main, V::kFirstControlID + c); };
    auto count = [&] { return test::textOf(view(V::kCountLabel)); };
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kViewTabs, 1), 0);  // Ctrl+F
    EXPECT_TRUE(test::waitUntil([&] { return ::IsWindowVisible(view(V::kList)) != FALSE; }, 5000));
    EXPECT_FALSE(::IsWindowVisible(control(W::kActivityEdit)));
    EXPECT_TRUE(test::waitUntil([&] { return count() == L"2 of 2 downloads"; }, 10000)) << win::narrow(count());

    test::setTextOf(view(V::kSearchEdit), L"SILENTFAIL");
    EXPECT_TRUE(test::waitUntil([&] { return count() == L"1 of 2 downloads"; }, 5000)) << win::narrow(count());
    test::setTextOf(view(V::kSearchEdit), L"");
    EXPECT_TRUE(test::waitUntil([&] { return count() == L"2 of 2 downloads"; }, 5000)) << win::narrow(count());

    // The first row (the newest: the completed one) selected from the keyboard, then Delete.
    for (WPARAM key : {WPARAM(VK_DOWN), WPARAM(VK_DELETE)}) {
        ::PostMessageW(view(V::kList), WM_KEYDOWN, key, 1);
        ::PostMessageW(view(V::kList), WM_KEYUP, key, 0xC0000001);
    }
    HWND ask = test::waitForOwnedDialog(main, L"Tarrowind", 5000);
    ASSERT_NE(ask, nullptr) << "no question before forgetting";
    EXPECT_NE(test::dialogText(ask).find(L"Forget 1 download?"), std::wstring::npos)
        << win::narrow(test::dialogText(ask));
    test::pressDialogButton(ask, IDOK);
    EXPECT_TRUE(test::waitUntil([&] { return count() == L"1 of 1 download"; }, 5000)) << win::narrow(count());
    EXPECT_EQ(statusOf(history(), done), "<no record>");
    EXPECT_EQ(statusOf(history(), failed), "FAILED");

    writeInboxFile(L"again.txt", done + "\n");
    click(W::kDownloadButton);
    EXPECT_TRUE(test::waitUntil([&] { return count() == L"2 of 2 downloads"; }, 20000)) << win::narrow(count());
    EXPECT_TRUE(downloaderStarted(done));
    EXPECT_EQ(statusOf(history(), done), "COMPLETED");
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, DownloadNowAndAddTXTWithUnsavedInboxAskToSaveFirst) {
    writeConfig();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(test::setTextOf(control(W::kInboxEdit), dir.file(L"elsewhere")));
    click(W::kDownloadButton);
    std::wstring box = takeBox(5000);
    EXPECT_TRUE(contains(box, L"Save settings first")) << box;
    click(W::kAddTXTButton);
    box = takeBox(5000);
    EXPECT_TRUE(contains(box, L"Save settings first")) << box;
    // Neither started anything.
    EXPECT_EQ(textOf(W::kStatusWordLabel), L"READY");
    EXPECT_EQ(textOf(W::kActivityEdit), L"No activity yet.");
    EXPECT_EQ(test::waitForOwnedDialog(main, nullptr, 300), nullptr) << "a picker opened anyway";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, DownloadNowTakesInboxDifferingOnlyInCaseAndTrailingBackslashAsSaved) {
    writeConfig();
    ASSERT_NO_FATAL_FAILURE(start());
    std::wstring shown = inbox;
    for (auto& ch : shown) ch = static_cast<wchar_t>(towupper(ch));
    ASSERT_TRUE(test::setTextOf(control(W::kInboxEdit), L"  " + shown + L"\\ "));
    click(W::kDownloadButton);
    EXPECT_TRUE(waitForActivity(L"Completed: 0 downloaded", 8000)) << textOf(W::kActivityEdit);
    EXPECT_EQ(test::waitForOwnedDialog(main, L"Tarrowind", 0), nullptr) << "asked to save an unchanged inbox";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

// The TXT picker, driven through its own controls: file name box 1152, Open 1, Cancel 2.
class AddTXT : public Desktop {
  protected:
    std::wstring source = dir.file(L"source");

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Desktop::SetUp());
        ::CreateDirectoryW(source.c_str(), nullptr);
        ::CreateDirectoryW(inbox.c_str(), nullptr);
        writeConfig();
    }

    HWND openPicker() {
        click(W::kAddTXTButton);
        HWND picker = test::waitForOwnedDialog(main, L"Add TXT link files", 10000);
        EXPECT_NE(picker, nullptr) << "the file-open dialog did not appear";
        return picker;
    }

    // Types the quoted full paths into the file name box and presses Open.
    void choose(HWND picker, const std::vector<std::wstring>& names) {
        std::wstring typed;
        for (const auto& name : names) typed += L"\"" + source + L"\\" + name + L"\" ";
        ASSERT_TRUE(test::setTextOf(::GetDlgItem(picker, 1152), typed));
        test::pressDialogButton(picker, IDOK);
        ASSERT_TRUE(test::waitUntil([&] { return !::IsWindow(picker); }, 10000)) << "the picker stayed open";
    }
};

TEST_F(AddTXT, ChosenFilesAreCopiedIntoInboxAndCounted) {
    test::writeFile(source + L"\\one.txt", std::string(kOkLink) + "\n");
    test::writeFile(source + L"\\two.txt", "no links here\n");
    ASSERT_NO_FATAL_FAILURE(start());
    HWND picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(picker, {L"one.txt", L"two.txt"}));
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::statusBarText(control(W::kStatusBar), 0) == L"Added 2 TXT files to the local inbox."; },
        3000))
        << test::statusBarText(control(W::kStatusBar), 0);
    EXPECT_EQ(test::readFileBytes(inbox + L"\\one.txt"), std::string(kOkLink) + "\n");
    EXPECT_EQ(test::readFileBytes(inbox + L"\\two.txt"), "no links here\n");
    EXPECT_TRUE(test::fileExists(source + L"\\one.txt")) << "the source was moved, not copied";
    EXPECT_EQ(test::waitForOwnedDialog(main, L"Tarrowind", 300), nullptr) << "a box after a clean import";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(AddTXT, OversizedSecondFileStopsImportWithIncompleteBoxAfterFirst) {
    test::writeFile(source + L"\\good.txt", std::string(kOkLink) + "\n");
    test::writeFile(source + L"\\huge.txt", std::string(10 * 1024 * 1024 + 1, 'x'));
    ASSERT_NO_FATAL_FAILURE(start());
    HWND picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(picker, {L"good.txt", L"huge.txt"}));
    std::wstring box = takeBox(10000);
    EXPECT_TRUE(contains(box, L"TXT import was incomplete")) << box;
    EXPECT_TRUE(contains(box, L"Imported 1 file. huge.txt: each TXT file must be 10 MB or smaller")) << box;
    EXPECT_TRUE(test::fileExists(inbox + L"\\good.txt"));
    EXPECT_FALSE(test::fileExists(inbox + L"\\huge.txt")) << "the oversized file reached the inbox";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(AddTXT, CancelInPickerChangesNothingAndShowsNothing) {
    test::writeFile(source + L"\\one.txt", std::string(kOkLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    std::wstring statusBefore = test::statusBarText(control(W::kStatusBar), 0);
    HWND picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::setTextOf(::GetDlgItem(picker, 1152), L"\"" + source + L"\\one.txt\""));
    test::pressDialogButton(picker, IDCANCEL);
    ASSERT_TRUE(test::waitUntil([&] { return !::IsWindow(picker); }, 10000)) << "the picker stayed open";
    EXPECT_EQ(test::waitForOwnedDialog(main, nullptr, 700), nullptr) << "a box after cancelling";
    EXPECT_FALSE(test::fileExists(inbox + L"\\one.txt"));
    EXPECT_EQ(test::statusBarText(control(W::kStatusBar), 0), statusBefore);
    EXPECT_EQ(textOf(W::kActivityEdit), L"No activity yet.");
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, LogoffWhileDownloadingRecordsKilledDownloadBeforeEndSessionReturns) {
    writeConfig();
    writeInboxFile(L"b.txt", std::string(kSleepLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    click(W::kDownloadButton);
    ASSERT_TRUE(test::waitUntil([&] { return downloaderStarted(kSleepLink); }, 15000)) << "the sleep link never ran";
    ::Sleep(300);

    // What the session manager sends at logoff; after WM_ENDSESSION returns the system
    // may end the process at any moment, so the record must already be on disk.
    bool answered = false;
    LRESULT mayEnd = test::sendWithDeadline(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000, &answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ(mayEnd, TRUE);
    test::sendWithDeadline(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 15000, &answered);
    ASSERT_TRUE(answered) << "WM_ENDSESSION did not return";
    EXPECT_EQ(statusOf(history(), kSleepLink), kStatusFailed) << "not recorded when WM_ENDSESSION returned";

    ASSERT_TRUE(app->wait(10000)) << "the process did not end after the session ended";
    EXPECT_EQ(app->exitCode(), 0u);
    expectNoDownloaderLeft();
}

const wchar_t kHintTail[] =
    L" days old; sites change often: update it (yt-dlp.exe -U) or put a newer yt-dlp.exe beside tarrowind.exe";

size_t countOf(const std::wstring& text, const std::wstring& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

int countIn(const std::wstring& text, const std::wstring& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(Desktop, StatusBarShowsYtDlpsVersionOrThatItIsMissingOrSilent) {
    struct Case {
        const char* what;
        std::map<std::wstring, std::wstring> env;
        bool removeDownloader;
        std::wstring want;
        DWORD within;
    };
    const Case cases[] = {
        {"answers", {{L"TW_FAKE_VERSION", L"2024.12.13"}}, false, L"yt-dlp 2024.12.13", 10000},
        {"missing", {}, true, L"yt-dlp not found", 10000},
        // The check gives up after 15 s.
        {"never answers", {{L"TW_FAKE_VERSION_HANG", L"1"}}, false, L"yt-dlp did not answer", 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env = c.env;
        if (c.removeDownloader) {
            ASSERT_TRUE(::DeleteFileW((appDir + L"\\yt-dlp.exe").c_str()));
        }
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_TRUE(waitForStatusPart(kDownloaderPart, c.want, c.within)) << statusPart(kDownloaderPart);
        EXPECT_EQ(statusPart(kVersionPart), L"Version 1.2.0");
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
        expectNoDownloaderLeft();
        if (c.removeDownloader) {
            ASSERT_TRUE(::CopyFileW((test::buildDir() + L"\\tests\\fake_ytdlp.exe").c_str(),
                                    (appDir + L"\\yt-dlp.exe").c_str(), FALSE));
        }
    }
}

TEST_F(Desktop, ClosingTheWindowKillsAYtDlpThatDoesNotAnswerItsVersion) {
    env = {{L"TW_FAKE_VERSION_HANG", L"1"}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(test::waitUntil([&] { return !test::childProcessIds(app->pid(), L"yt-dlp.exe").empty(); }, 10000))
        << "yt-dlp --version was not started";
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(app->wait(5000)) << "the process waited for the silent yt-dlp";
    EXPECT_EQ(app->exitCode(), 0u);
    expectNoDownloaderLeft();
}

TEST_F(Desktop, ProgressPartCountsThroughAPassAndIsEmptyAfterwards) {
    writeConfig();
    // Five links not yet completed; the second file repeats one of the first, which is
    // done there at once (2 of 5 passes too quickly to be seen).
    writeInboxFile(L"a.txt", "https://www.tiktok.com/@ok/video/1\nhttps://www.tiktok.com/@slow/video/2\n");
    writeInboxFile(L"b.txt",
                   "https://www.tiktok.com/@slow/video/2\nhttps://www.tiktok.com/@slow/video/3\n"
                   "https://www.tiktok.com/@slow/video/4\n");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(statusPart(kProgressPart), L"");
    click(W::kDownloadButton);
    std::vector<std::wstring> seen;
    test::waitUntil(
        [&] {
            std::wstring now = statusPart(kProgressPart);
            if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
            return contains(textOf(W::kActivityEdit), L"Completed: ");
        },
        30000);
    std::wstring joined;
    for (const auto& t : seen) joined += t + L"|";
    // Each slow link takes 1.5 s, three refreshes: the count during each is shown, once,
    // and the counts only grow.
    for (const wchar_t* want : {L"1 of 5 links", L"3 of 5 links", L"4 of 5 links"}) {
        EXPECT_EQ(countOf(joined, std::wstring(want) + L"|"), 1u) << want << " in " << joined;
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << joined;
    EXPECT_TRUE(waitForStatusPart(kProgressPart, L"", 2000)) << statusPart(kProgressPart);
    EXPECT_TRUE(contains(textOf(W::kActivityEdit), L"Completed: 4 downloaded, 1 skipped, 0 failed, 2 TXT processed."))
        << textOf(W::kActivityEdit);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, AnOldYtDlpWithAFailedLinkGetsOneUpdateHintPerPass) {
    struct Case {
        const char* what;
        const wchar_t* version;  // null: the stand-in's default, today's date
        const char* link;
        bool hint;
    };
    const Case cases[] = {
        {"old and a failed link", L"2020.01.02", "https://www.tiktok.com/@silentfail/video/1", true},
        {"recent and a failed link", nullptr, "https://www.tiktok.com/@silentfail/video/1", false},
        {"old without failures", L"2020.01.02", kOkLink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env.clear();
        if (c.version) env[L"TW_FAKE_VERSION"] = c.version;
        writeConfig();
        writeInboxFile(L"links.txt", std::string(c.link) + "\n");
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(test::waitUntil([&] { return contains(statusPart(kDownloaderPart), L"yt-dlp 20"); }, 10000))
            << statusPart(kDownloaderPart);
        for (int pass = 1; pass <= 2; ++pass) {
            click(W::kDownloadButton);
            ASSERT_TRUE(
                test::waitUntil([&] { return countIn(textOf(W::kActivityEdit), L"] Completed: ") == pass; }, 15000))
                << textOf(W::kActivityEdit);
            ASSERT_TRUE(test::waitUntil([&] { return actionButtonsEnabled(); }, 3000));
        }
        std::wstring log = textOf(W::kActivityEdit);
        if (c.hint) {
            EXPECT_EQ(countOf(log, L"] yt-dlp 2020.01.02 is "), 2u) << log;
            EXPECT_EQ(countOf(log, kHintTail), 2u) << log;
        } else {
            EXPECT_EQ(countOf(log, kHintTail), 0u) << log;
        }
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
        test::removeTree(dataFolder);
    }
}

TEST_F(Desktop, UpdateButtonOrMenuEndsInItsSentenceAndTheNewVersionInTheStatusBar) {
    struct Case {
        const char* what;
        const wchar_t* scenario;
        std::wstring sentence;  // in the log
        std::wstring version;   // the status bar's downloader part afterwards
        bool fromMenu = false;  // chosen in the icon's menu instead of the button
    };
    const Case cases[] = {
        {"updated", L"updated", L"] yt-dlp updated from 2020.01.02 to 2099.12.31", L"yt-dlp 2099.12.31"},
        {"read-only folder", L"readonly",
         L"] yt-dlp cannot replace itself in " + appDir + L": Windows does not let this account write there.",
         L"yt-dlp 2020.01.02"},
        {"updated from the icon's menu", L"updated", L"] yt-dlp updated from 2020.01.02 to 2099.12.31",
         L"yt-dlp 2099.12.31", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env = {{L"TW_FAKE_VERSION", L"2020.01.02"}, {L"TW_FAKE_UPDATE", c.scenario}};
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(waitForStatusPart(kDownloaderPart, L"yt-dlp 2020.01.02", 10000)) << statusPart(kDownloaderPart);
        if (c.fromMenu) {
            postTrayCommand(kTrayUpdate);
        } else {
            click(W::kUpdateButton);
        }
        EXPECT_TRUE(waitForActivity(c.sentence, 15000)) << textOf(W::kActivityEdit);
        EXPECT_TRUE(waitForStatusPart(kDownloaderPart, c.version, 5000)) << statusPart(kDownloaderPart);
        EXPECT_TRUE(test::waitUntil([&] { return actionButtonsEnabled(); }, 3000));
        EXPECT_TRUE(::IsWindowEnabled(control(W::kUpdateButton)));
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
        expectNoDownloaderLeft();
        test::removeTree(dataFolder);
        ::DeleteFileW((appDir + L"\\yt-dlp.version").c_str());
    }
}

// Without yt-dlp.exe the control beside the counts offers to get it (clicking it would
// reach the real release: the fetch itself is tested in this process's window and against
// a local server).
TEST_F(Desktop, WithoutYtDlpTheUpdateControlOffersToGetIt) {
    ASSERT_TRUE(::DeleteFileW((appDir + L"\\yt-dlp.exe").c_str()));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForStatusPart(kDownloaderPart, L"yt-dlp not found", 10000)) << statusPart(kDownloaderPart);
    EXPECT_TRUE(test::waitUntil([&] { return textOf(W::kUpdateButton) == L"Get yt-dlp"; }, 2000))
        << textOf(W::kUpdateButton);
    EXPECT_TRUE(::IsWindowEnabled(control(W::kUpdateButton)));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, ClosingDuringAnUpdateEndsYtDlpAndTheProgramPromptly) {
    writeConfig();
    writeInboxFile(L"links.txt", std::string(kOkLink) + "\n");
    env = {{L"TW_FAKE_UPDATE", L"hang"}};
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(test::waitUntil([&] { return contains(statusPart(kDownloaderPart), L"yt-dlp 20"); }, 10000));
    click(W::kUpdateButton);
    ASSERT_TRUE(waitForActivity(L"] yt-dlp: Current version: stable@", 10000)) << textOf(W::kActivityEdit);
    // No pass while it runs: the buttons are off, and F5 finds Download now disabled.
    EXPECT_TRUE(test::waitUntil([&] { return actionButtonsDisabled(); }, 3000));
    EXPECT_FALSE(::IsWindowEnabled(control(W::kUpdateButton)));
    EXPECT_EQ(textOf(W::kStatusWordLabel), L"UPDATING YT-DLP");
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kDownloadButton, 1), 0);
    ::Sleep(500);
    EXPECT_FALSE(downloaderStarted(kOkLink)) << "a pass ran during the update";
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(app->wait(5000)) << "the process waited for yt-dlp -U";
    EXPECT_EQ(app->exitCode(), 0u);
    expectNoDownloaderLeft();
}

// Presses keys through the system's input, into whatever window is in front.
void pressKeys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD k : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = k;
        inputs.push_back(in);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(Desktop, F5DownloadsCtrlSSavesAndNeitherActsWhileABoxIsOpen) {
    writeConfig();
    writeInboxFile(L"links.txt", std::string(kOkLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ::SetForegroundWindow(main);
    ASSERT_TRUE(test::waitUntil([&] { return ::GetForegroundWindow() == main; }, 5000));

    pressKeys({VK_F5});
    EXPECT_TRUE(waitForActivity(L"Completed: 1 downloaded", 10000)) << textOf(W::kActivityEdit);
    ASSERT_TRUE(test::waitUntil([&] { return actionButtonsEnabled(); }, 3000));

    ASSERT_TRUE(test::setTextOf(control(W::kMinutesEdit), L"7"));
    pressKeys({VK_CONTROL, 'S'});
    HWND box = test::waitForOwnedDialog(main, L"Tarrowind", 5000);
    ASSERT_NE(box, nullptr) << "Ctrl+S did not save";
    EXPECT_TRUE(contains(test::dialogText(box), L"Settings saved")) << test::dialogText(box);
    Config saved;
    ASSERT_FALSE(decodeConfig(test::readFileBytes(dataFolder + L"\\config.json"), saved));
    EXPECT_EQ(saved.PollMinutes, 7);

    // The box is in front now: F5 is not the main window's.
    writeInboxFile(L"more.txt", "https://www.tiktok.com/@ok/video/5\n");
    ::SetForegroundWindow(box);
    pressKeys({VK_F5});
    ::Sleep(1500);
    EXPECT_EQ(countOf(textOf(W::kActivityEdit), L"] Completed: "), 1u) << "F5 started a pass under a message box";
    test::pressDialogButton(box, IDOK);
    ASSERT_TRUE(test::waitUntil([&] { return !::IsWindow(box); }, 5000));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, DroppingTwoTXTFilesImportsBothAndOnlyFileOrTextDragsShowCopy) {
    writeConfig();
    ::CreateDirectoryW(inbox.c_str(), nullptr);
    std::wstring source = dir.file(L"source");
    ::CreateDirectoryW(source.c_str(), nullptr);
    test::writeFile(source + L"\\one.txt", std::string(kOkLink) + "\n");
    test::writeFile(source + L"\\two.txt", "no links here\n");
    ASSERT_NO_FATAL_FAILURE(start());

    // A drag of data that is neither files nor text: no copy cursor, nothing dropped.
    const auto otherFormat = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"Tarrowind test data"));
    test::DragOutcome other = test::dragTextOnto(middleOf(W::kActivityEdit), L"x", otherFormat);
    EXPECT_EQ(other.hoverEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(other.dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(test::waitForOwnedDialog(main, nullptr, 500), nullptr) << "a drop of other data did something";

    test::DragOutcome files =
        test::dragOnto(middleOf(W::kActivityEdit), {source + L"\\one.txt", source + L"\\two.txt"});
    EXPECT_EQ(files.result, DRAGDROP_S_DROP);
    EXPECT_EQ(files.hoverEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(files.dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(waitForStatusPart(kStatusTextPart, L"Added 2 TXT files to the local inbox.", 5000))
        << statusPart(kStatusTextPart);
    EXPECT_EQ(test::readFileBytes(inbox + L"\\one.txt"), std::string(kOkLink) + "\n");
    EXPECT_EQ(test::readFileBytes(inbox + L"\\two.txt"), "no links here\n");
    EXPECT_TRUE(waitForActivity(L"Added 2 TXT files to the local inbox.", 2000));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, ADropWhileAPassRunsIsRefusedAndADropOfAFolderStopsTheImport) {
    writeConfig();
    writeInboxFile(L"b.txt", std::string(kSleepLink) + "\n");
    std::wstring source = dir.file(L"source");
    ::CreateDirectoryW(source.c_str(), nullptr);
    test::writeFile(source + L"\\one.txt", std::string(kOkLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    click(W::kDownloadButton);
    ASSERT_TRUE(test::waitUntil([&] { return actionButtonsDisabled(); }, 3000));
    test::DragOutcome during = test::dragOnto(middleOf(W::kActivityEdit), {source + L"\\one.txt"});
    EXPECT_EQ(during.hoverEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(during.dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
    ::Sleep(700);
    EXPECT_FALSE(test::fileExists(inbox + L"\\one.txt")) << "a drop during a pass was imported";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
    expectNoDownloaderLeft();

    // As the picker's import: the folder stops it with the incomplete-import box.
    test::removeTree(inbox);
    writeConfig();
    ::CreateDirectoryW(inbox.c_str(), nullptr);
    ASSERT_NO_FATAL_FAILURE(start());
    test::dragOnto(middleOf(W::kActivityEdit), {source + L"\\one.txt", source});
    std::wstring box = takeBox(5000);
    EXPECT_TRUE(contains(box, L"TXT import was incomplete")) << box;
    EXPECT_TRUE(contains(box, L"Imported 1 file. source: only TXT files are accepted")) << box;
    EXPECT_TRUE(test::fileExists(inbox + L"\\one.txt"));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

// Puts `text` on the clipboard, owned by `owner`, as a browser's Copy does.
bool setClipboardText(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) return false;
    ::EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool set = false;
    if (block) {
        memcpy(::GlobalLock(block), text.c_str(), bytes);
        ::GlobalUnlock(block);
        set = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        if (!set) ::GlobalFree(block);
    }
    ::CloseClipboard();
    return set;
}

// The control of `window`'s thread that has the keyboard focus.
HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Ctrl+V is the paste of the box that has the focus; anywhere else in the window it opens
// Paste links with the clipboard's text, whose links the pass then downloads under the
// topic typed.
TEST_F(Desktop, CtrlVInABoxPastesIntoItAndElsewhereOpensPasteLinks) {
    writeConfig();
    ::CreateDirectoryW(inbox.c_str(), nullptr);
    ASSERT_NO_FATAL_FAILURE(start());
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"clipboard", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const std::wstring links = L"https://www.tiktok.com/@ok/video/61\r\nhttps://www.tiktok.com/@ok/video/62";
    ASSERT_TRUE(setClipboardText(owner, links));
    ::SetForegroundWindow(main);
    ASSERT_TRUE(test::waitUntil([&] { return ::GetForegroundWindow() == main; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return focusOf(main) == control(W::kInboxEdit); }, 5000))
        << "the window's first focus is not the inbox folder";

    const std::wstring shown = textOf(W::kInboxEdit);
    pressKeys({VK_CONTROL, 'V'});
    // A one-line box takes the first line.
    EXPECT_TRUE(
        test::waitUntil([&] { return contains(textOf(W::kInboxEdit), L"https://www.tiktok.com/@ok/video/61"); }, 5000))
        << win::narrow(textOf(W::kInboxEdit));
    EXPECT_EQ(test::waitForOwnedDialog(main, L"Paste links", 700), nullptr) << "Ctrl+V in a box opened Paste links";
    ASSERT_TRUE(test::setTextOf(control(W::kInboxEdit), shown));

    pressKeys({VK_TAB});
    ASSERT_TRUE(test::waitUntil([&] { return focusOf(main) == control(W::kInboxChooseButton); }, 5000));
    pressKeys({VK_CONTROL, 'V'});
    HWND dialog = test::waitForOwnedDialog(main, L"Paste links", 5000);
    ASSERT_NE(dialog, nullptr) << "Ctrl+V on a button did not open Paste links";
    EXPECT_EQ(test::textOf(::GetDlgItem(dialog, kPasteTextID)), links);
    EXPECT_EQ(test::textOf(::GetDlgItem(dialog, kPasteCountsFirstID)), L"2");
    ASSERT_TRUE(test::setTextOf(::GetDlgItem(dialog, kPasteTopicID), L"Night market"));
    test::pressDialogButton(dialog, IDOK);
    EXPECT_TRUE(waitForActivity(L"Pasted links added to the inbox as Night-market ", 5000));
    EXPECT_TRUE(waitForActivity(L"Completed: 2 downloaded", 20000)) << win::narrow(textOf(W::kActivityEdit));
    EXPECT_TRUE(test::fileExists(videos + L"\\Night-market")) << "not in the topic's folder";
    EXPECT_EQ(textOf(W::kInboxEdit), shown);
    ::DestroyWindow(owner);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

// Text dragged from a browser, in either of its clipboard formats and while a pass runs,
// opens Paste links with it; Cancel leaves the inbox as it was.
TEST_F(Desktop, TextDroppedOnTheWindowOpensPasteLinksWithItEvenDuringAPass) {
    writeConfig();
    writeInboxFile(L"b.txt", std::string(kSleepLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    click(W::kDownloadButton);
    ASSERT_TRUE(test::waitUntil([&] { return actionButtonsDisabled(); }, 3000));
    EXPECT_TRUE(::IsWindowEnabled(control(W::kPasteButton))) << "Paste links is not offered during a pass";
    const struct {
        CLIPFORMAT format;
        std::wstring text;
        const wchar_t* tiktok;
    } cases[] = {
        {CF_UNICODETEXT, L"美食 https://www.tiktok.com/@ok/video/71 https://www.kwai.com/photo/72", L"1"},
        {CF_TEXT, L"https://www.tiktok.com/@ok/video/73 https://www.tiktok.com/@ok/video/74", L"2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        test::DragOutcome dropped = test::dragTextOnto(middleOf(W::kActivityEdit), c.text, c.format);
        EXPECT_EQ(dropped.hoverEffect, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_EQ(dropped.dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
        HWND dialog = test::waitForOwnedDialog(main, L"Paste links", 5000);
        ASSERT_NE(dialog, nullptr) << "the dropped text opened no Paste links";
        EXPECT_EQ(test::textOf(::GetDlgItem(dialog, kPasteTextID)), c.text);
        EXPECT_EQ(test::textOf(::GetDlgItem(dialog, kPasteCountsFirstID)), c.tiktok);
        test::pressDialogButton(dialog, IDCANCEL);
        ASSERT_TRUE(test::waitUntil([&] { return !::IsWindow(dialog); }, 5000));
    }
    ::Sleep(300);
    EXPECT_EQ(test::readFileBytes(inbox + L"\\b.txt"), std::string(kSleepLink) + "\n");
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW((inbox + L"\\*.txt*").c_str(), &fd);
    int files = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do ++files;
        while (::FindNextFileW(find, &fd));
        ::FindClose(find);
    }
    EXPECT_EQ(files, 1) << "a cancelled paste wrote a file";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
    expectNoDownloaderLeft();
}

// TikTok's data export, its TXT form's folder dropped and its JSON file chosen with Add
// TXT files: each list is a TXT file in the inbox under its topic.
TEST_F(AddTXT, TikToksExportFolderDroppedAndItsJSONChosenBecomeTheirListsInTheInbox) {
    const std::wstring activity = source + L"\\TikTok_Data\\Activity";
    ::CreateDirectoryW((source + L"\\TikTok_Data").c_str(), nullptr);
    ::CreateDirectoryW(activity.c_str(), nullptr);
    test::writeFile(activity + L"\\Like List.txt",
                    "Date: 2024-02-11 18:04:31\r\nLink: https://www.tiktokv.com/share/video/81/\r\n\r\n"
                    "Date: 2024-02-10 09:12:05\r\nLink: https://www.tiktokv.com/share/video/82/\r\n");
    test::writeFile(source + L"\\user_data_tiktok.json",
                    R"({"Likes and Favorites": {"Favorite Videos": {"FavoriteVideoList": [)"
                    R"({"Date": "2024-01-05 10:00:00", "Link": "https://www.tiktokv.com/share/video/83/"}]}}})");
    ASSERT_NO_FATAL_FAILURE(start());

    test::DragOutcome dropped = test::dragOnto(middleOf(W::kActivityEdit), {source + L"\\TikTok_Data"});
    EXPECT_EQ(dropped.dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(waitForActivity(L"Like List.txt: 2 videos added to the inbox under the topic \"TikTok likes\"", 5000))
        << win::narrow(textOf(W::kActivityEdit));
    EXPECT_TRUE(waitForStatusPart(kStatusTextPart, L"Added 1 TXT file to the local inbox.", 3000));

    HWND picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose(picker, {L"user_data_tiktok.json"}));
    EXPECT_TRUE(waitForActivity(
        L"user_data_tiktok.json: 1 video added to the inbox under the topic \"TikTok favourites\"", 5000))
        << win::narrow(textOf(W::kActivityEdit));

    std::vector<std::string> written;
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW((inbox + L"\\*").c_str(), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            written.push_back(test::readFileBytes(inbox + L"\\" + fd.cFileName));
        }
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{
                           "# topic: TikTok favourites\r\nhttps://www.tiktok.com/@_/video/83\r\n",
                           "# topic: TikTok likes\r\nhttps://www.tiktok.com/@_/video/81\r\n"
                           "https://www.tiktok.com/@_/video/82\r\n",
                       }));
    EXPECT_EQ(test::waitForOwnedDialog(main, L"Tarrowind", 300), nullptr) << "a box after a clean import";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string rectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

void writePlacement(RECT r, bool maximized, int dpi) {
    const std::pair<const wchar_t*, DWORD> values[] = {
        {L"WindowLeft", static_cast<DWORD>(r.left)},   {L"WindowTop", static_cast<DWORD>(r.top)},
        {L"WindowRight", static_cast<DWORD>(r.right)}, {L"WindowBottom", static_cast<DWORD>(r.bottom)},
        {L"WindowMaximized", maximized ? 1u : 0u},     {L"WindowDPI", static_cast<DWORD>(dpi)},
    };
    for (const auto& [name, value] : values) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPlacementKey, name, REG_DWORD, &value, sizeof value),
                  ERROR_SUCCESS);
    }
}

TEST_F(Desktop, AMovedResizedOrMaximisedWindowComesBackAsItWas) {
    ASSERT_NO_FATAL_FAILURE(start());
    const RECT moved{40, 30, 1040, 830};
    ::SetWindowPos(main, nullptr, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(test::waitUntil([&] { return sameRect(windowRect(main), moved); }, 5000)) << rectText(windowRect(main));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(sameRect(windowRect(main), moved)) << rectText(windowRect(main));
    EXPECT_FALSE(::IsZoomed(main));
    // The controls follow the restored size, as after a resize by hand.
    RECT activity = windowRect(control(W::kActivityEdit));
    EXPECT_GT(activity.right - activity.left, 874) << "the activity box kept its default width";
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::IsZoomed(main) != FALSE; }, 5000));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(::IsZoomed(main)) << "not maximised again";
    ::PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(test::waitUntil([&] { return sameRect(windowRect(main), moved); }, 5000)) << rectText(windowRect(main));
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

// The screen's DPI that Wine gives the programs started from now on, put back as it was
// at the end.
class ScreenDPI {
  public:
    explicit ScreenDPI(DWORD dpi) {
        DWORD size = sizeof saved_;
        had_ =
            ::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &saved_, &size) == ERROR_SUCCESS;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &dpi, sizeof dpi);
    }
    ~ScreenDPI() {
        if (had_) {
            ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &saved_, sizeof saved_);
        } else {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
        }
    }
    ScreenDPI(const ScreenDPI&) = delete;
    ScreenDPI& operator=(const ScreenDPI&) = delete;

  private:
    static constexpr wchar_t kKey[] = L"Control Panel\\Desktop";
    static constexpr wchar_t kValue[] = L"LogPixels";
    DWORD saved_ = 0;
    bool had_ = false;
};

// A control's rectangle in the main window's client area.
RECT placedIn(HWND main, HWND control) {
    RECT r = windowRect(control);
    ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The folders' rows stand below their heading as the automation rows stand below theirs,
// with no empty band between, at 96 and at 144 DPI.
TEST_F(Desktop, FolderRowsFollowTheirHeadingAsTheOtherGroupsRowsDo) {
    for (DWORD dpi : {96u, 144u}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
        ScreenDPI screen(dpi);
        ASSERT_NO_FATAL_FAILURE(start());
        auto rowTop = [&](std::initializer_list<W::Control> row) {
            LONG top = placedIn(main, control(*row.begin())).top;
            for (W::Control c : row) top = std::min(top, placedIn(main, control(c)).top);
            return top;
        };
        const LONG folders = rowTop({W::kInboxLabel, W::kInboxEdit, W::kInboxChooseButton}) -
                             placedIn(main, control(W::kFoldersHeading)).bottom;
        const LONG automation = rowTop({W::kScheduleCheck, W::kEveryLabel, W::kMinutesEdit, W::kMinutesLabel}) -
                                placedIn(main, control(W::kAutomationHeading)).bottom;
        EXPECT_GT(automation, 0);
        EXPECT_EQ(folders, automation) << "the folders' first row is not as close to its heading";
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
    }
}

// Every pixel of height the window gains goes to the activity log and the Downloads list,
// while the settings above stay where they are. (At 96 DPI: the tests' desktop holds the
// 144-DPI window only at its least height.)
TEST_F(Desktop, HeightAddedToTheWindowGoesToTheLogAndTheList) {
    auto height = [](const RECT& r) { return r.bottom - r.top; };
    ASSERT_NO_FATAL_FAILURE(start());
    ::SetWindowPos(main, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::Sleep(300);  // for the controls to follow
    auto viewList = [&] { return ::GetDlgItem(main, DownloadsView::kFirstControlID + DownloadsView::kList); };
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kViewTabs, 1), 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::IsWindowVisible(viewList()) != FALSE; }, 5000));
    RECT client{};
    ::GetClientRect(main, &client);
    const RECT least = windowRect(main), log = placedIn(main, control(W::kActivityEdit));
    const RECT list = placedIn(main, viewList()), buttons = placedIn(main, control(W::kSaveButton));
    for (int added : {100, 200}) {
        SCOPED_TRACE(std::to_string(added) + " pixels higher than the least height");
        ::SetWindowPos(main, nullptr, 0, 0, least.right - least.left, height(least) + added,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                RECT now{};
                ::GetClientRect(main, &now);
                return now.bottom == client.bottom + added;
            },
            5000))
            << "the window did not grow";
        EXPECT_TRUE(test::waitUntil(
            [&] { return height(placedIn(main, control(W::kActivityEdit))) == height(log) + added; }, 2000))
            << height(placedIn(main, control(W::kActivityEdit))) << " high, from " << height(log);
        EXPECT_EQ(placedIn(main, control(W::kActivityEdit)).top, log.top);
        EXPECT_EQ(height(placedIn(main, viewList())), height(list) + added);
        EXPECT_TRUE(sameRect(placedIn(main, control(W::kSaveButton)), buttons)) << "the settings moved";
    }
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, ASavedPlacementOffEveryMonitorOrTooSmallIsIgnoredAndOtherDPIsAreRescaled) {
    ASSERT_NO_FATAL_FAILURE(start());
    const RECT standard = windowRect(main);
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());

    struct Case {
        const char* what;
        RECT saved;
        int dpi;
        bool restored;
        RECT want;
    };
    const Case cases[] = {
        {"off every monitor", {5000, 4000, 6000, 4800}, 96, false, {}},
        {"only a sliver on screen", {-990, 100, 10, 900}, 96, false, {}},
        {"smaller than the minimum", {10, 10, 500, 400}, 96, false, {}},
        {"on screen", {20, 10, 1020, 810}, 96, true, {20, 10, 1020, 810}},
        {"saved at twice the DPI", {20, 10, 2020, 1610}, 192, true, {20, 10, 1020, 810}},
        {"saved at twice the DPI, too small here", {20, 10, 1000, 800}, 192, false, {}},
        {"grown past the screen's edge by the DPI", {300, 200, 700, 650}, 48, true, {300, 0, 1100, 900}},
        {"partly past the edge, moved inside", {400, 300, 1400, 1100}, 96, true, {280, 100, 1280, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(writePlacement(c.saved, false, c.dpi));
        ASSERT_NO_FATAL_FAILURE(start());
        RECT want = c.restored ? c.want : standard;
        EXPECT_TRUE(sameRect(windowRect(main), want)) << rectText(windowRect(main)) << " want " << rectText(want);
        ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
    }
}

TEST_F(Desktop, BackgroundStartShowsOnlyTheIconAndASecondStartShowsTheWindow) {
    writeConfig(true);
    ASSERT_NO_FATAL_FAILURE(startInBackground());
    ASSERT_TRUE(waitForIcon(10000)) << "the shell has no icon of the program";
    // Long enough for a window that was going to show after all.
    ::Sleep(1000);
    EXPECT_EQ(test::waitForWindow(app->pid(), nullptr, nullptr, 0), nullptr) << "a window showed";
    EXPECT_FALSE(app->wait(0)) << "the program ended";

    Child second = startProcess();
    ASSERT_TRUE(second.wait(15000)) << "the second instance kept running";
    EXPECT_EQ(second.exitCode(), 0u);
    EXPECT_TRUE(test::waitUntil([&] { return shownInFront(); }, 5000)) << "the running window stayed hidden";
    EXPECT_TRUE(iconShown());
    ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
}

// The Run value starts a copy at sign-in while one the user started may already sit in
// the notification area or on the taskbar: that second, quiet start shows nothing.
TEST_F(Desktop, ASecondQuietStartLeavesTheRunningWindowAsItIs) {
    struct Case {
        const char* what;
        bool schedule;
    };
    for (const Case& c : {Case{"hidden behind its icon", true}, Case{"minimised", false}}) {
        SCOPED_TRACE(c.what);
        writeConfig(c.schedule);
        ASSERT_NO_FATAL_FAILURE(start());
        if (c.schedule) {
            ASSERT_TRUE(waitForIcon(10000));
            ::PostMessageW(main, WM_CLOSE, 0, 0);
            ASSERT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(main); }, 5000)) << "the close did not hide";
        } else {
            ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            ASSERT_TRUE(test::waitUntil([&] { return ::IsIconic(main) != FALSE; }, 5000));
        }

        Child second = startProcess(kBackgroundArgument);
        ASSERT_TRUE(second.wait(15000)) << "the second instance kept running";
        EXPECT_EQ(second.exitCode(), 0u);
        // Long enough for a window that was going to come forward after all.
        ::Sleep(1500);
        EXPECT_FALSE(shownInFront()) << "the quiet start brought the running window forward";
        EXPECT_EQ(::IsWindowVisible(main) != FALSE, !c.schedule);
        EXPECT_FALSE(app->wait(0)) << "the running instance ended";

        if (c.schedule) {
            ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
        } else {
            ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
        }
        app.reset();
        main = nullptr;
    }
}

TEST_F(Desktop, BackgroundStartWithTheScheduleOffShowsTheWindowAsAlways) {
    writeConfig(false);
    ASSERT_NO_FATAL_FAILURE(startInBackground());
    EXPECT_TRUE(test::waitUntil([&] { return shownInFront(); }, 10000)) << "no window without the schedule";
    EXPECT_FALSE(iconShown()) << "an icon with the schedule off";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, WithTheScheduleOnCloseAndMinimiseHideToTheIconAndExitRecordsTheStoppedPass) {
    writeConfig(true);
    // The scheduler's first tick (2 s after the start) runs the link that never finishes.
    writeInboxFile(L"b.txt", std::string(kSleepLink) + "\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForIcon(10000));

    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(main); }, 5000)) << "minimised onto the taskbar";
    postTrayCommand(kTrayOpen);
    EXPECT_TRUE(test::waitUntil([&] { return shownInFront(); }, 5000)) << "Open Tarrowind did not restore it";

    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(main); }, 5000)) << "the close did not hide";
    EXPECT_FALSE(app->wait(1000)) << "the close ended the program";
    EXPECT_TRUE(test::waitUntil([&] { return notices() == 1; }, 5000)) << "no notice that it keeps checking";
    DWORD remembered = 0, size = sizeof remembered;
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, L"HiddenNoticeShown", RRF_RT_REG_DWORD, nullptr,
                             &remembered, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(remembered, 1u);

    // The checks go on while hidden; the notice is given once only.
    ASSERT_TRUE(test::waitUntil([&] { return downloaderStarted(kSleepLink); }, 15000)) << "no scheduled pass";
    postTrayCommand(kTrayOpen);
    ASSERT_TRUE(test::waitUntil([&] { return shownInFront(); }, 5000));
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(main); }, 5000));
    ::Sleep(500);
    EXPECT_EQ(notices(), 1u) << "the notice came again";

    ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
    EXPECT_EQ(statusOf(history(), kSleepLink), kStatusFailed) << "Exit did not record the stopped download";
    expectNoDownloaderLeft();
}

TEST_F(Desktop, WithTheScheduleOffThereIsNoIconAndCloseEndsTheProgram) {
    writeConfig(false);
    ASSERT_NO_FATAL_FAILURE(start());
    ::Sleep(1500);
    EXPECT_FALSE(iconShown());
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::IsIconic(main) != FALSE; }, 5000));
    EXPECT_TRUE(::IsWindowVisible(main)) << "minimised out of the taskbar without an icon";
    ASSERT_NO_FATAL_FAILURE(closeAndExpectExitZero());
}

TEST_F(Desktop, LogoffEndsTheProgramHiddenOrNotWithTheScheduleOnOrOff) {
    struct Case {
        const char* what;
        bool schedule;
        bool hideFirst;
    };
    const Case cases[] = {{"schedule off", false, false}, {"schedule on", true, false}, {"hidden", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(c.schedule);
        ASSERT_NO_FATAL_FAILURE(start());
        if (c.schedule) {
            ASSERT_TRUE(waitForIcon(10000));
        }
        if (c.hideFirst) {
            ::PostMessageW(main, WM_CLOSE, 0, 0);
            ASSERT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(main); }, 5000));
        }
        bool answered = false;
        LRESULT mayEnd = test::sendWithDeadline(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000, &answered);
        ASSERT_TRUE(answered);
        EXPECT_EQ(mayEnd, TRUE);
        test::sendWithDeadline(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 15000, &answered);
        ASSERT_TRUE(app->wait(10000)) << "the process did not end after the session ended";
        EXPECT_EQ(app->exitCode(), 0u);
        app.reset();
        main = nullptr;
    }
}

TEST_F(Desktop, APassOutOfSightGivesOneNoticeAndAPassWithNothingToDoNone) {
    writeConfig(true);
    writeInboxFile(L"a.txt",
                   "https://www.tiktok.com/@ok/video/1\nhttps://www.tiktok.com/@ok/video/2\n"
                   "https://www.tiktok.com/@silentfail/video/3\n");
    ASSERT_NO_FATAL_FAILURE(startInBackground());
    ASSERT_TRUE(waitForIcon(10000));
    ASSERT_TRUE(waitForActivity(L"Completed: 2 downloaded, 0 skipped, 1 failed", 20000)) << textOf(W::kActivityEdit);
    EXPECT_TRUE(test::waitUntil([&] { return notices() == 1; }, 3000)) << "no notice for a pass out of sight";
    ::Sleep(1000);
    EXPECT_EQ(notices(), 1u) << "more than one notice for one pass";

    // Nothing left for the next pass: the failed link goes with its file.
    ASSERT_TRUE(::DeleteFileW((inbox + L"\\a.txt").c_str()));
    postTrayCommand(kTrayDownloadNow);
    ASSERT_TRUE(waitForActivity(L"Completed: 0 downloaded", 20000)) << textOf(W::kActivityEdit);
    ::Sleep(1000);
    EXPECT_EQ(notices(), 1u) << "a notice for a pass that found nothing to do";
    EXPECT_FALSE(::IsWindowVisible(main)) << "the window showed by itself";
    ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
}

// The two ways out that never hide the window, taken as the window takes them: Exit from
// the icon's menu, and the end of the session. Either ends the program with the schedule
// on and the window in view, and the shell keeps no icon of it. Under Wine 8 the icon check
// passes even when the program leaves its icon behind: Wine's shell drops the icons of a
// window that is gone by itself (Windows' leaves them until the mouse passes). What proves
// that Exit takes the icon away is the in-process test of the desktop app, which sees the
// NIM_DELETE itself; this one stays for the exit and its code.
TEST_F(Desktop, ExitAndTheEndOfTheSessionEndTheProgramAndTakeItsIconFromTheShell) {
    enum class Way { kExit, kEndSession };
    for (Way way : {Way::kExit, Way::kEndSession}) {
        SCOPED_TRACE(way == Way::kExit ? "Exit" : "end of the session");
        writeConfig(true);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(test::waitUntil([&] { return shellHasIcon(main); }, 10000)) << "the shell has no icon of it";
        if (way == Way::kExit) {
            postTrayCommand(kTrayExit);
        } else {
            bool answered = false;
            EXPECT_EQ(test::sendWithDeadline(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000, &answered), TRUE);
            test::sendWithDeadline(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 15000, &answered);
        }
        ASSERT_TRUE(app->wait(15000)) << "the program did not end";
        EXPECT_EQ(app->exitCode(), 0u);
        EXPECT_FALSE(shellHasIcon(main)) << "the shell still has the icon";
        app.reset();
        main = nullptr;
    }
}

// Explorer announces a restart with "TaskbarCreated". It may have kept the icon (then a
// second add fails) or lost it; either way the icon is there again, and a window that
// was hidden behind it stays hidden.
TEST_F(Desktop, TheIconComesBackWhenExplorerRestartsWhetherItKeptItOrNot) {
    const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the shell lost the icon" : "the shell kept the icon");
        writeConfig(true);
        ASSERT_NO_FATAL_FAILURE(startInBackground());
        ASSERT_TRUE(waitForIcon(10000));
        ASSERT_TRUE(shellHasIcon(main));
        if (lost) {
            NOTIFYICONDATAW nid{};
            nid.cbSize = sizeof nid;
            nid.hWnd = main;
            nid.uID = kTrayIconID;
            ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &nid));
            ASSERT_FALSE(shellHasIcon(main));
        }
        ::PostMessageW(main, taskbarCreated, 0, 0);
        // Long enough for a first retry of an add that failed.
        ::Sleep(2500);
        EXPECT_TRUE(iconShown()) << "the window has no icon any more";
        EXPECT_TRUE(shellHasIcon(main)) << "the shell has no icon of it";
        EXPECT_FALSE(::IsWindowVisible(main)) << "the hidden window showed";
        ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
        app.reset();
        main = nullptr;
    }
}

// Under Wine the notification area is part of the taskbar window, which draws the icons
// itself, the newest rightmost, and turns mouse messages at an icon into that icon's
// events: clicking there is what a user's click does, so the program's reading of the
// shell's events is tested against a real shell. Returns the taskbar and the point of the
// rightmost icon in its client area, or null where there is no such taskbar.
HWND wineTaskbar(POINT* icon) {
    HWND bar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    if (!bar) return nullptr;
    RECT client;
    ::GetClientRect(bar, &client);
    *icon = {client.right - ::GetSystemMetrics(SM_CXSMICON) / 2 - 2, client.bottom / 2};
    return bar;
}

TEST_F(Desktop, ALeftClickOnTheShellsIconShowsTheWindowAndARightClickOpensTheMenu) {
    writeConfig(true);
    ASSERT_NO_FATAL_FAILURE(startInBackground());
    ASSERT_TRUE(waitForIcon(10000));
    POINT at{};
    HWND bar = wineTaskbar(&at);
    if (!bar) GTEST_SKIP() << "no taskbar window to click";
    LPARAM point = MAKELPARAM(at.x, at.y);

    ::PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, point);
    ::PostMessageW(bar, WM_LBUTTONUP, 0, point);
    EXPECT_TRUE(test::waitUntil([&] { return shownInFront(); }, 5000)) << "a left click did not show the window";

    ::PostMessageW(bar, WM_RBUTTONDOWN, MK_RBUTTON, point);
    ::PostMessageW(bar, WM_RBUTTONUP, 0, point);
    HWND menu = test::waitForWindow(app->pid(), L"#32768", nullptr, 5000);
    EXPECT_NE(menu, nullptr) << "a right click opened no menu";
    ::PostMessageW(main, WM_CANCELMODE, 0, 0);
    if (menu) {
        EXPECT_TRUE(test::waitUntil([&] { return !::IsWindowVisible(menu); }, 5000)) << "the menu stayed open";
    }
    ASSERT_NO_FATAL_FAILURE(exitAndExpectZero());
}

}  // namespace
}  // namespace tw
