// The windowed start-up: the long-lived objects, the root cancellation token, and the
// error box for everything that stops start-up.
#include <windows.h>

#include <atomic>

#include "app/app.h"
#include "common/win/handles.h"
#include "controller/app_controller.h"
#include "desktop/desktop_app.h"
#include "engine/engine.h"

namespace tw {

namespace {

// The root token, reachable from the console control handler, which Windows calls on a
// thread of its own.
CancelToken* gRootToken = nullptr;
HANDLE gShutdownDone = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
    if (!gRootToken) return FALSE;
    gRootToken->cancel();
    // For a closing console, a logoff or a shutdown the process ends as soon as this
    // returns: give the orderly shutdown (which records a stopped download) time first.
    if (gShutdownDone && (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)) {
        ::WaitForSingleObject(gShutdownDone, 4500);
    }
    return TRUE;
}

}  // namespace

void runWindowed(const AppPaths& paths, bool background) {
    auto engine = newEngine(paths.dataFolder, paths.exeFolder);
    if (!engine.ok()) {
        showErrorBox(engine.error().message());
        return;
    }
    // Both live until the process ends.
    Engine* e = engine.value().release();
    AppController* controller = newAppController(*e).release();
    DesktopApp app{*e, *controller, background};

    static CancelToken root = CancelToken::make();
    win::KernelHandle shutdownDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gShutdownDone = shutdownDone.get();
    gRootToken = &root;
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);

    Error err = app.run(root);
    if (err && !err.is(errAlreadyRunning())) showErrorBox(err.message());

    // A handler already waiting is released by the event before it is closed.
    ::SetEvent(shutdownDone.get());
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    gShutdownDone = nullptr;
}

}  // namespace tw
