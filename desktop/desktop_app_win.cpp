#include <windows.h>

#include <memory>

#include <ole2.h>
#include <thread>

#include "common/program_info.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "controller/sync.h"
#include "desktop/desktop_app.h"
#include "desktop/main_window_win.h"

namespace tw {

Result<std::function<void()>> acquireSingleInstance() {
    // The lock is the existence of the named mutex in this logon session; nobody ever
    // waits on it.
    ::SetLastError(0);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\Tarrowind-7A64C184");
    DWORD code = ::GetLastError();
    if (!mutex) return wrapError("create application lock", win::callError(code));
    if (code == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        if (HWND other = ::FindWindowW(kWindowClassName, nullptr)) {
            ::ShowWindow(other, SW_RESTORE);
            ::SetForegroundWindow(other);
        }
        return errAlreadyRunning();
    }
    return std::function<void()>([mutex] { ::CloseHandle(mutex); });
}

namespace {

// Runs a cleanup step when the scope ends, on every way out.
struct OnExit {
    std::function<void()> fn;
    ~OnExit() {
        if (fn) fn();
    }
};

// OLE on top of the COM apartment, which drag and drop needs; uninitialised before it.
// A failure only costs drag and drop.
class OleSession {
  public:
    OleSession() : hr_(::OleInitialize(nullptr)) {}
    ~OleSession() {
        if (SUCCEEDED(hr_)) ::OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;

  private:
    HRESULT hr_;
};

}  // namespace

Error DesktopApp::run(const CancelToken& token) {
    auto lock = acquireSingleInstance();
    if (!lock.ok()) return lock.error();
    OnExit releaseInstance{lock.value()};

    win::ComApartment com;  // uninitialised when run returns, before the lock is released
    if (FAILED(com.result())) {
        return wrapError("initialize Windows desktop controls", win::hresultError(com.result()));
    }

    OleSession ole;

    CancelToken windowToken = token.child();
    MainWindow window(engine, controller, windowToken, engine.configCopy());

    std::thread([this, windowToken] { controller.scheduler(windowToken); }).detach();
    // yt-dlp's version for the status bar; closing the window kills a yt-dlp that hangs.
    WorkerCounter probes;
    probes.add();
    std::thread([this, windowToken, &probes] {
        controller.probeDownloader(windowToken);
        probes.done();
    }).detach();
    OnExit waitForProbe{[&] {
        windowToken.cancel();
        probes.wait();
    }};

    // Closes the window when the outer token ends (an interrupt or a termination request):
    // the window thread destroys it, as if the user had closed it.
    auto live = std::make_shared<std::atomic<HWND>>(nullptr);
    std::thread([token, live, cookie = window.destroyCookie()] {
        token.wait();
        if (HWND hwnd = live->load()) ::SendMessageW(hwnd, kDestroyFromOutside, cookie, 0);
    }).detach();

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
    window.waitForSaveWorkers();
    return Error();
}

}  // namespace tw
