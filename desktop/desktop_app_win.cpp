#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/program_info.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "desktop/desktop_app.h"
#include "desktop/main_window_win.h"

namespace tw {

Result<win::KernelHandle> acquireSingleInstance(bool showRunning) {
    // The lock is the existence of the named mutex in this logon session; nobody ever
    // waits on it.
    ::SetLastError(0);
    win::KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\Tarrowind-7A64C184"));
    DWORD code = ::GetLastError();
    if (!mutex) return wrapError("create application lock", win::callError(code));
    if (code == ERROR_ALREADY_EXISTS) {
        mutex.reset();
        HWND other = showRunning ? ::FindWindowW(kWindowClassName, nullptr) : nullptr;
        if (other) {
            // The window itself knows how it was hidden; we only may hand it the foreground.
            DWORD pid = 0;
            ::GetWindowThreadProcessId(other, &pid);
            ::AllowSetForegroundWindow(pid);
            ::PostMessageW(other, kShowFromOutside, 0, 0);
        }
        return errAlreadyRunning();
    }
    return mutex;
}

namespace {

// The threads that live as long as the window. Leaving the scope cancels their token
// and joins them, on every way out of run. A thread that cannot be created is reported in
// the activity log, and the window goes on without it.
class WindowWorkers {
  public:
    WindowWorkers(AppController& controller, CancelToken token) : controller_(controller), token_(std::move(token)) {}
    ~WindowWorkers() {
        token_.cancel();
        for (auto& t : threads_) t.join();
    }
    WindowWorkers(const WindowWorkers&) = delete;
    WindowWorkers& operator=(const WindowWorkers&) = delete;

    // `what` names the work in the report when its thread cannot be created.
    void start(TextId what, std::function<void()> body) {
        try {
            threads_.reserve(threads_.size() + 1);
        } catch (const std::exception& e) {
            controller_.appendLog(uiText(TextId::kErrorWhatLine, {uiText(what), e.what()}));
            return;
        }
        auto worker = controller_.startWorker(std::move(body));
        if (!worker.ok()) {
            controller_.appendLog(uiText(TextId::kErrorWhatLine, {uiText(what), worker.error().message()}));
            return;
        }
        threads_.push_back(std::move(worker).value());
    }

  private:
    AppController& controller_;
    CancelToken token_;
    std::vector<std::thread> threads_;
};

}  // namespace

Error DesktopApp::run(const CancelToken& token) {
    // A quiet start (the Run value at sign-in) leaves a copy the user started as it is.
    auto lock = acquireSingleInstance(!background);
    if (!lock.ok()) return lock.error();
    win::KernelHandle instanceLock = std::move(lock).value();  // released last
    // Only now: a second instance would delete a temporary file the first is about to rename.
    engine.removeTempLeftovers();

    win::ComApartment com;  // uninitialised when run returns, before the lock is released
    if (FAILED(com.result())) {
        return wrapError("initialize Windows desktop controls", win::hresultError(com.result()));
    }
    win::OleSession ole;  // a failure only costs drag and drop

    CancelToken windowToken = token.child();
    MainWindow window(engine, controller, windowToken, engine.configCopy());
    window.setStartInBackground(background);
    window.setTrayShell(trayShell);
    if (fileShell) window.setFileShell(fileShell);
    // Declared after the window: its threads are joined before the window goes.
    WindowWorkers workers(controller, windowToken);

    workers.start(TextId::kSchedulerCannotRun,
                  [&controller = controller, windowToken] { controller.scheduler(windowToken); });
    // yt-dlp's version for the status bar; closing the window kills a yt-dlp that hangs.
    workers.start(TextId::kVersionCannotBeChecked,
                  [&controller = controller, windowToken] { controller.probeDownloader(windowToken); });

    // Closes the window when the outer token ends (an interrupt or a termination request):
    // the window thread destroys it, as if the user had closed it. The window's own token
    // ends with the outer one and when the window closes, so this thread always ends.
    auto live = std::make_shared<std::atomic<HWND>>(nullptr);
    workers.start(TextId::kCloserCannotRun, [token, windowToken, live, cookie = window.destroyCookie()] {
        windowToken.wait();
        if (!token.done()) return;
        if (HWND hwnd = live->load()) ::SendMessageW(hwnd, kDestroyFromOutside, cookie, 0);
    });

    if (auto err = window.create()) {
        controller.closeAndWait([&] { windowToken.cancel(); });
        return err;
    }
    live->store(window.hwnd());
    // A cancellation that came before the window existed does not close it.
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (!root) root = msg.hwnd;
        if (window.translateAccelerator(&msg)) continue;
        // Offered as in a dialog, so Tab, Shift+Tab and the arrow keys move between controls.
        if (root && ::IsDialogMessageW(root, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    live->store(nullptr);

    controller.closeAndWait([&] { windowToken.cancel(); });
    window.joinSaveWorker();
    // downloads.json alone holds the whole history again, as an older version reads it.
    (void)engine.flushHistory();
    return Error();
}

}  // namespace tw
