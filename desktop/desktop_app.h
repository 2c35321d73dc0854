#pragma once

#include <functional>

#include "common/cancel.h"
#include "common/error.h"
#include "common/win/handles.h"
#include "controller/app_controller.h"
#include "desktop/downloads_view_win.h"
#include "desktop/tray_icon_win.h"
#include "engine/engine.h"

namespace tw {

// The desktop window application. Owns neither the Engine nor the controller; both
// live until the process ends.
struct DesktopApp {
    Engine& engine;
    AppController& controller;
    // Started with Windows (--background): only the icon while the schedule is on; while
    // another instance runs, nothing visible happens.
    bool background = false;
    // How the notification-area icon reaches the shell: empty for the shell itself.
    ShellNotify trayShell{};
    // How the Downloads view opens a video or shows it in Explorer: empty for the shell.
    FileShell fileShell{};

    // The whole life of the main window, on the calling thread: takes the single-instance
    // lock, removes the data files' crash leftovers, initialises COM, shows the window,
    // runs the scheduler and the message loop, then shuts down in order (controller, save
    // workers, COM, lock). Returns when the window is gone; errAlreadyRunning when another
    // instance holds the lock. `token` ending (an interrupt, a termination request) closes
    // the window.
    Error run(const CancelToken& token);
};

// Takes the session-wide instance lock: the named mutex, held for as long as the returned
// handle lives. When another instance holds it, returns errAlreadyRunning, having brought
// that instance's window forward (shown, even from behind its icon) when `showRunning`.
Result<win::KernelHandle> acquireSingleInstance(bool showRunning = true);

}  // namespace tw
