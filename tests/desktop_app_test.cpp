// The window's life in this process, with background threads that cannot be created.
#include "desktop/desktop_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "desktop/main_window_win.h"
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

}  // namespace
}  // namespace tw
