// The window's life in this process: with background threads that cannot be created, and
// getting yt-dlp from a release served on 127.0.0.1.
#include "desktop/desktop_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "common/sha256.h"
#include "common/win/strings_win.h"
#include "desktop/main_window_win.h"
#include "desktop/tray.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/http_server_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::EngineFixture;

struct WindowLife : EngineFixture {};

// This process's main window, waiting up to `ms`.
HWND waitForOurWindow(DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
        HWND hwnd = ::FindWindowW(kWindowClassName, nullptr);
        DWORD pid = 0;
        if (hwnd) ::GetWindowThreadProcessId(hwnd, &pid);
        if (hwnd && pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd)) return hwnd;
        if (waited >= ms) return nullptr;
        ::Sleep(50);
    }
}

// Out of threads (or memory) at start-up: the scheduler, the version check and the closer
// of the window cannot start. Each is reported, the window works without them, and it
// still closes.
TEST_F(WindowLife, WindowWorkersThatCannotStartAreReportedAndTheWindowStillCloses) {
    auto controller = newAppController(*engine);
    controller->setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    bool closed = false;
    std::thread user([&] {
        HWND window = waitForOurWindow(20000);
        if (!window) return;
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        closed = true;
    });
    DesktopApp app{*engine, *controller};
    Error err = app.run(CancelToken::make());
    user.join();
    EXPECT_TRUE(closed) << "the window never appeared";
    EXPECT_FALSE(err) << err.message();
    auto logs = controller->snapshot().logs;
    for (const char* what : {"scheduled downloads cannot run", "yt-dlp's version cannot be checked",
                             "a termination request cannot close the window"}) {
        std::string want = std::string("Error: ") + what + ": start a background task: ";
        int found = 0;
        for (const auto& line : logs) found += line.find(want) != std::string::npos;
        EXPECT_EQ(found, 1) << want;
    }
}

// The first start without yt-dlp: the control beside the counts offers to get it, and one
// click puts the release's checked yt-dlp.exe beside the program. The window is the real
// one; only the release it fetches from is a server of the test's own.
TEST_F(WindowLife, GetYtDlpPutsACheckedCopyBesideTheProgramAndTheStatusBarShowsItsVersion) {
    using W = MainWindow;
    const std::string self = exeFolder + "\\yt-dlp.exe";
    const std::string exe = readFile(self).value();
    ASSERT_TRUE(::DeleteFileW(win::widen(self).c_str()));
    test::LocalHttpServer release([&](const std::string& target) {
        test::HttpReply reply;
        if (target == "/dl/SHA2-256SUMS") {
            reply.body = sha256Hex(exe) + "  yt-dlp.exe\n";
        } else if (target == "/dl/yt-dlp.exe") {
            reply.body = exe;
        } else {
            reply.status = 404;
        }
        return reply;
    });
    engine->setDownloaderRelease(DownloaderRelease{release.url("/dl/"), std::chrono::seconds(10)});
    auto controller = newAppController(*engine);

    std::wstring before, missing, after, version;
    std::thread user([&] {
        HWND window = waitForOurWindow(20000);
        if (!window) return;
        HWND control = ::GetDlgItem(window, W::kFirstControlID + W::kUpdateButton);
        HWND status = ::GetDlgItem(window, W::kFirstControlID + W::kStatusBar);
        test::waitUntil([&] { return test::statusBarText(status, kDownloaderPart) == L"yt-dlp not found"; }, 15000);
        missing = test::statusBarText(status, kDownloaderPart);
        test::waitUntil([&] { return test::textOf(control) == L"Get yt-dlp"; }, 2000);
        before = test::textOf(control);
        test::click(control);
        test::waitUntil([&] { return test::statusBarText(status, kDownloaderPart).starts_with(L"yt-dlp 20"); }, 30000);
        version = test::statusBarText(status, kDownloaderPart);
        test::waitUntil([&] { return test::textOf(control) == L"Update yt-dlp"; }, 2000);
        after = test::textOf(control);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    DesktopApp app{*engine, *controller};
    Error err = app.run(CancelToken::make());
    user.join();
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(missing, L"yt-dlp not found");
    EXPECT_EQ(before, L"Get yt-dlp");
    EXPECT_EQ(after, L"Update yt-dlp");
    auto fetched = readFile(self);
    ASSERT_TRUE(fetched.ok()) << "no yt-dlp.exe beside the program";
    EXPECT_TRUE(fetched.value() == exe);
    // The status bar shows the version the fetched yt-dlp.exe gives, and the log says
    // where it came from and that it was checked.
    auto snap = controller->snapshot();
    ASSERT_EQ(snap.downloader.state, DownloaderInfo::kFound);
    EXPECT_EQ(version, win::widen("yt-dlp " + snap.downloader.version));
    int said = 0;
    for (const auto& line : snap.logs) {
        said += line.ends_with("] yt-dlp " + snap.downloader.version +
                               " fetched from its official release and checked (SHA-256)");
    }
    EXPECT_EQ(said, 1);
}

// What the window asked of the shell, as a test of its own stands in for the shell.
class ShellListener {
  public:
    struct Call {
        DWORD message;
        UINT flags;
        int iconWidth;  // of the icon handed over with NIF_ICON, 0 otherwise
    };

    ShellNotify notify() {
        return [this](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
            Call call{message, data->uFlags, 0};
            ICONINFO info{};
            if ((data->uFlags & NIF_ICON) && data->hIcon && ::GetIconInfo(data->hIcon, &info)) {
                BITMAP bits{};
                ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
                call.iconWidth = bits.bmWidth;
                if (info.hbmColor) ::DeleteObject(info.hbmColor);
                if (info.hbmMask) ::DeleteObject(info.hbmMask);
            }
            std::lock_guard lock(mu_);
            calls_.push_back(call);
            return TRUE;
        };
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    std::mutex mu_;
    std::vector<Call> calls_;
};

// The shell draws the notification area at the screen's DPI; when that changes, the icon
// is loaded again at the new size and handed over.
TEST_F(WindowLife, ADPIChangeHandsTheShellTheIconAtItsNewSize) {
    Config c = engine->configCopy();
    c.ScheduleEnabled = true;
    ASSERT_FALSE(engine->saveConfig(c));
    auto controller = newAppController(*engine);
    ShellListener shell;
    auto has = [&](DWORD message, UINT flags) {
        for (const auto& call : shell.calls()) {
            if (call.message == message && (call.flags & flags) == flags) return true;
        }
        return false;
    };
    auto waitFor = [](auto done) {
        for (int waited = 0; waited < 10000; waited += 50) {
            if (done()) return true;
            ::Sleep(50);
        }
        return false;
    };
    std::vector<ShellListener::Call> afterChange;
    bool added = false;
    std::thread user([&] {
        HWND window = nullptr;
        waitFor([&] { return (window = ::FindWindowW(kWindowClassName, nullptr)) != nullptr; });
        if (!window) return;
        added = waitFor([&] { return has(NIM_ADD, NIF_ICON); });
        size_t before = shell.calls().size();
        RECT suggested{0, 0, 1880, 1440};
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
        auto calls = shell.calls();
        afterChange.assign(calls.begin() + static_cast<ptrdiff_t>(before), calls.end());
        // With the schedule on a close only hides: Exit ends the window.
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kFirstTrayCommandID + kTrayExit, 0), 0);
    });
    DesktopApp app{*engine, *controller};
    app.trayShell = shell.notify();
    Error err = app.run(CancelToken::make());
    user.join();
    EXPECT_FALSE(err) << err.message();
    ASSERT_TRUE(added) << "the window never added its icon";
    const int want = ::GetSystemMetricsForDpi(SM_CXSMICON, 192);
    bool handedOver = false;
    for (const auto& call : afterChange) {
        handedOver |= call.message == NIM_MODIFY && (call.flags & NIF_ICON) && call.iconWidth == want;
    }
    EXPECT_TRUE(handedOver) << "no icon of " << want << " pixels after the change";
    auto calls = shell.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE)) << "Exit left the icon in the shell";
}

}  // namespace
}  // namespace tw
