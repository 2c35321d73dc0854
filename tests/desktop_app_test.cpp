// The window's life in this process, with background threads that cannot be created.
#include "desktop/desktop_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/main_window_win.h"
#include "desktop/tray.h"
#include "tests/support/engine_fixture.h"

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
