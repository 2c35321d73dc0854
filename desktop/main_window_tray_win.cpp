// The main window as host of the notification-area icon: when the icon is shown, its
// tooltip, menu and notices, and the window coming back from it.
#include "desktop/main_window_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <ctime>

#include "common/texts.h"
#include "common/win/strings_win.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

constexpr ULONGLONG kFirstTrayRetryMs = 1000;
constexpr ULONGLONG kLastTrayRetryMs = 60000;
// How long a hidden window waits for its icon before it shows itself after all.
constexpr ULONGLONG kIconWaitMs = 15000;

}  // namespace

TrayState MainWindow::trayState(const controllerSnapshot& snap) const {
    TrayState state;
    state.running = snap.running;
    state.saving = saveInProgress_;
    state.updating = snap.updating;
    state.fetching = snap.fetching;
    state.downloaderMissing = snap.downloader.state == DownloaderInfo::kNotFound;
    state.progress = snap.progress;
    if (snap.nextCheck) {
        std::time_t at = std::chrono::system_clock::to_time_t(*snap.nextCheck);
        std::tm local{};
        localtime_s(&local, &at);
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(local.tm_year + 1900);
        st.wMonth = static_cast<WORD>(local.tm_mon + 1);
        st.wDay = static_cast<WORD>(local.tm_mday);
        st.wHour = static_cast<WORD>(local.tm_hour);
        st.wMinute = static_cast<WORD>(local.tm_min);
        // In the user's own clock format ("14:35" or "2:35 PM").
        wchar_t clock[64];
        if (::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 64) > 0) {
            state.nextCheck = narrow(clock);
        }
    }
    return state;
}

void MainWindow::syncTray(const controllerSnapshot& snap) {
    ULONGLONG now = ::GetTickCount64();
    if (!snap.scheduleEnabled) {
        tray_.remove();
        nextTrayTry_ = trayRetryDelay_ = iconMissingSince_ = 0;
        seenPasses_ = snap.passesFinished;
        // Never left running with neither a window nor an icon.
        if (placed_ && !::IsWindowVisible(hwnd_)) showFromTray(false);
        return;
    }
    std::string tip = trayTooltip(trayState(snap));
    if (!tray_.shown() && now >= nextTrayTry_) {
        // The shell refuses while Explorer is not (yet) running; it announces itself with
        // TaskbarCreated, but the icon is also asked for again now and then.
        trayRetryDelay_ = trayRetryDelay_ ? std::min(trayRetryDelay_ * 2, kLastTrayRetryMs) : kFirstTrayRetryMs;
        nextTrayTry_ = now + trayRetryDelay_;
        (void)tray_.add(hwnd_, tip);
    }
    if (!tray_.shown()) {
        seenPasses_ = snap.passesFinished;
        if (!iconMissingSince_) iconMissingSince_ = now;
        // Never left running with neither a window nor an icon for long.
        if (placed_ && !::IsWindowVisible(hwnd_) && now - iconMissingSince_ >= kIconWaitMs) showFromTray(false);
        return;
    }
    nextTrayTry_ = trayRetryDelay_ = iconMissingSince_ = 0;
    tray_.setTip(tip);
    if (snap.passesFinished == seenPasses_) return;
    seenPasses_ = snap.passesFinished;
    HWND front = ::GetForegroundWindow();
    bool inFront =
        ::IsWindowVisible(hwnd_) && !::IsIconic(hwnd_) && front && ::GetAncestor(front, GA_ROOTOWNER) == hwnd_;
    if (auto notice = passNoticeText(snap.lastPass, inFront, noticedFailures_)) {
        if (tray_.notify(noticeTitle(), *notice)) noticedFailures_ = snap.lastPass.failedDigest;
    }
}

void MainWindow::handleTrayEvent(UINT event, POINT anchor) {
    switch (event) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            showFromTray(false);
            break;
        case NIN_BALLOONUSERCLICK:
            showFromTray(true);
            break;
        case WM_CONTEXTMENU:
            showTrayMenu(anchor);
            break;
        default:
            break;
    }
}

void MainWindow::showTrayMenu(POINT anchor) {
    win::Menu menu(::CreatePopupMenu());
    if (!menu) return;
    TrayState state = trayState(controller_.snapshot());
    for (int i = 0; i < kTrayCommandCount; ++i) {
        auto command = static_cast<TrayCommand>(i);
        if (command == kTrayExit) ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        UINT flags = MF_STRING | (trayCommandEnabled(command, state) ? MF_ENABLED : MF_GRAYED);
        ::AppendMenuW(menu.get(), flags, kFirstTrayCommandID + i, widen(trayCommandText(command, state)).c_str());
    }
    ::SetMenuDefaultItem(menu.get(), kFirstTrayCommandID + kTrayOpen, FALSE);
    // Without being the foreground window the menu would not close when the user clicks
    // elsewhere.
    ::SetForegroundWindow(hwnd_);
    UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    ::TrackPopupMenuEx(menu.get(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, anchor.x, anchor.y, hwnd_, nullptr);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void MainWindow::handleTrayCommand(int command) {
    // The items the window has as buttons do what the buttons do.
    switch (command) {
        case kTrayOpen:
            showFromTray(false);
            break;
        case kTrayDownloadNow:
            handleCommand(kDownloadButton);
            break;
        case kTrayOpenVideos:
            handleCommand(kOpenVideosButton);
            break;
        case kTrayOpenInbox:
            handleCommand(kOpenInboxButton);
            break;
        case kTrayUpdate:
            handleCommand(kUpdateButton);
            break;
        case kTrayExit:
            // What closing the window did before it could hide: the pass is stopped and
            // recorded as the process ends.
            ::DestroyWindow(hwnd_);
            break;
        default:
            break;
    }
}

void MainWindow::showFromTray(bool activity) {
    if (::IsIconic(hwnd_)) {
        ::ShowWindow(hwnd_, SW_RESTORE);
    } else if (!::IsWindowVisible(hwnd_)) {
        ::ShowWindow(hwnd_, firstShow_);
    }
    firstShow_ = SW_SHOW;
    ::SetForegroundWindow(hwnd_);
    if (!activity) return;
    showTab(0);
    HWND box = controls_[kActivityEdit];
    ::SetFocus(box);
    int end = ::GetWindowTextLengthW(box);
    ::SendMessageW(box, EM_SETSEL, end, end);
    ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

}  // namespace tw
