// The main window: its creation, placement and messages, and the small helpers its
// parts share. The controls, the actions, the refresh and the icon are in the
// main_window_*_win.cpp files beside it.
#include "desktop/main_window_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <random>
#include <thread>

#include "common/program_info.h"
#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/errors_win.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "desktop/pickers_win.h"
#include "desktop/placement_win.h"
#include "engine/ytdlp_args.h"

namespace tw {

using win::narrow;
using win::widen;

// The Downloads view reaches the window through these callbacks. They capture this and read
// members when called, so actionsEnabled_ has the value the last refresh left, not the one at
// construction.
MainWindow::MainWindow(Engine& engine, AppController& controller, CancelToken windowToken, Config initial)
    : engine_(engine),
      controller_(controller),
      windowToken_(std::move(windowToken)),
      initial_(std::move(initial)),
      downloads_(engine,
                 DownloadsView::Host{
                     [this](PCWSTR icon, std::string_view instruction, std::string_view content) {
                         showBox(icon, instruction, content);
                     },
                     [this] { return actionsEnabled_; },
                     [this] { handleCommand(kDownloadButton); },
                     [this](std::vector<std::string> links, std::function<void(const Error&)> done, Error* why) {
                         return controller_.startForget(std::move(links), std::move(done), why);
                     },
                     [this](const std::string& line) {
                         controller_.appendLog(line);
                         // Refreshing here shows the new line at once instead of at the next 500
                         // ms timer tick.
                         refreshWindow();
                     },
                 }) {
    // The DPI is read once; nothing is rescaled while the window is open.
    ::SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    HDC screen = ::GetDC(nullptr);
    // Read after SetProcessDPIAware, since a process that is not DPI aware is told 96 whatever the
    // screen uses. scaleX and scaleY build on these two: at 144 DPI a width of 940 becomes 940 *
    // 144 / 96 = 1410 pixels.
    dpiX_ = ::GetDeviceCaps(screen, LOGPIXELSX);
    dpiY_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    std::random_device random;
    cookie_ = (static_cast<WPARAM>(random()) << 32) ^ random() ^ reinterpret_cast<WPARAM>(this);
    // Each key sends the identifier of a control, so WM_COMMAND can turn it back into a Control by
    // subtracting kFirstControlID. F5, for example, arrives as 1001 + 24 = 1025. Ctrl+F borrows
    // the identifier of the tabs, which have no click command of their own.
    ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, 'S', static_cast<WORD>(kFirstControlID + kSaveButton)},
        {FCONTROL | FVIRTKEY, 'O', static_cast<WORD>(kFirstControlID + kAddTXTButton)},
        {FCONTROL | FVIRTKEY, 'V', static_cast<WORD>(kFirstControlID + kPasteButton)},
        {FVIRTKEY, VK_F5, static_cast<WORD>(kFirstControlID + kDownloadButton)},
        {FCONTROL | FVIRTKEY, 'F', static_cast<WORD>(kFirstControlID + kViewTabs)},
    };
    // If this fails the handle stays null and translateAccelerator lets every key through
    // untranslated.
    accelerators_.reset(::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys))));
    taskbarButtonCreated_ = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
}

MainWindow::~MainWindow() {
    // Destroying a std::thread that is still joinable ends the process, so the worker is joined
    // before the members go.
    joinSaveWorker();
}

void MainWindow::joinSaveWorker() {
    // The joinable test lets this be called with no worker started, or again after a join, as
    // happens when handleEndSession runs before the destructor.
    if (saveWorker_.joinable()) saveWorker_.join();
}

bool MainWindow::translateAccelerator(MSG* msg) {
    // Messages posted to the thread have no window, and live_ is null before WM_CREATE and after
    // WM_NCDESTROY.
    if (!accelerators_ || !hwnd_ || !msg->hwnd || !live_.load()) return false;
    HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
    // A dialog or message box is its own root, so keys typed there do not match. A modal one also
    // disables this window while it is open.
    if (root != hwnd_ || !::IsWindowEnabled(hwnd_)) return false;
    // Ctrl+V in a box that takes typing pastes there; in the activity log or anywhere else
    // it opens Paste links.
    if (msg->message == WM_KEYDOWN && msg->wParam == 'V') {
        // Room for 15 characters is enough: a longer class name is cut short and cannot equal
        // "Edit".
        wchar_t cls[16] = {};
        ::GetClassNameW(msg->hwnd, cls, 16);
        const LONG_PTR style = ::GetWindowLongPtrW(msg->hwnd, GWL_STYLE);
        // Ctrl is not tested here because it makes no difference: in a writable box a plain V is
        // not an accelerator either, so both go on to normal dispatch.
        if (::CompareStringOrdinal(cls, -1, L"Edit", -1, TRUE) == CSTR_EQUAL && !(style & ES_READONLY)) return false;
    }
    // The resulting WM_COMMAND is sent, not posted, so its handler has finished when this returns.
    // It carries 1 in the high word of wParam and 0 in lParam, which is how handleMessage
    // recognises it.
    return ::TranslateAcceleratorW(hwnd_, accelerators_.get(), msg) != 0;
}

Error MainWindow::create() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    uiFont_.reset(::CreateFontIndirectW(&metrics.lfMenuFont));
    // Must come before the size is computed below: clientWidth96_ and minTrackWidth96_ are 0 until
    // the layout has been fitted.
    fitLayout();

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(2));
    wc.hIconSm = ::LoadIconW(instance, MAKEINTRESOURCEW(2));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClassName;
    if (!::RegisterClassExW(&wc)) {
        DWORD code = ::GetLastError();
        // The class may already be registered by an earlier window in this process. That is
        // accepted as long as the class can be found under this instance.
        if (code != ERROR_CLASS_ALREADY_EXISTS || !::GetClassInfoExW(instance, kWindowClassName, &wc)) {
            return wrapError("register main window class", win::callError(code));
        }
    }

    // This is the client area; AdjustWindowRectEx then grows the rectangle by the frame. A 940
    // pixel client on a 1920 pixel screen starts at 960 - 470 = 490 before that.
    int width = scaleX(clientWidth96_), height = scaleY(kClientHeight);
    RECT r;
    r.left = ::GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    r.top = ::GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    ::AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0);
    // Created at the default place and size, which the layout is measured from, and shown
    // once the saved placement (if any) has been applied, so it does not jump.
    HWND hwnd = ::CreateWindowExW(0, kWindowClassName, L"Tarrowind", kWindowStyle & ~WS_VISIBLE, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
    if (!hwnd) return wrapError("create main window", win::callError(::GetLastError()));
    dropTarget_ = new FileDropTarget([this] { return actionsEnabled_; },
                                     [this](std::vector<std::string> paths) {
                                         // Only one drop is held: a second one arriving before the
                                         // posted message is handled replaces the first.
                                         droppedPaths_ = std::move(paths);
                                         ::PostMessageW(hwnd_, kImportDroppedFiles, 0, 0);
                                     },
                                     [this] { return pasteEnabled_; },
                                     [this](std::string text) {
                                         droppedText_ = std::move(text);
                                         ::PostMessageW(hwnd_, kImportDroppedFiles, 0, 0);
                                     });
    // Without drag and drop (OLE not initialised) the window works as before.
    if (FAILED(::RegisterDragDrop(hwnd, dropTarget_))) {
        // Drops the reference held since new. The null pointer then tells WM_DESTROY that there is
        // nothing to revoke.
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    applyPlacement();
    ::UpdateWindow(hwnd);
    return Error();
}

void MainWindow::applyPlacement() {
    // Hidden even when the shell has not taken the icon yet: early at sign-in Explorer may
    // still be starting (syncTray shows the window if the icon never comes).
    bool hidden = startInBackground_ && initial_.ScheduleEnabled;
    // WM_CREATE has already run a refresh by now. While this was false, syncTray could not show
    // the window before it had its place.
    placed_ = true;
    auto saved = loadWindowPlacement();
    std::optional<SavedPlacement> restore;
    if (saved) restore = placementToRestore(*saved, dpiX_, {scaleX(minTrackWidth96_), scaleY(kMinTrackHeight)});
    // With nothing saved, or nothing that can be restored, the window keeps the centred default
    // rectangle from create.
    if (!restore) {
        if (!hidden) ::ShowWindow(hwnd_, SW_SHOW);
        return;
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(hwnd_, &wp);
    wp.flags = 0;
    // Remembered even when the window stays hidden, so showFromTray opens it maximised the first
    // time if it was saved that way.
    firstShow_ = restore->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.showCmd = hidden ? SW_HIDE : firstShow_;
    // Set for a maximised window too, as the size it returns to when restored.
    wp.rcNormalPosition = restore->normal;
    ::SetWindowPlacement(hwnd_, &wp);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set here because CreateWindowExW has not returned yet, while WM_CREATE and the messages
        // before it already use hwnd_.
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Windows sends WM_GETMINMAXINFO before WM_NCCREATE, when no object is attached yet.
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->handleMessage(msg, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageW gives 0 on failure, and 0 is WM_NULL, which showTrayMenu posts to
    // this window. Without the second test that message would be taken for this one.
    if (msg == taskbarButtonCreated_ && msg != 0) {
        // The taskbar takes progress only once it has made the window's button (again,
        // after Explorer restarts).
        taskbar_.reset();
        if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                         taskbar_.putVoid())) &&
            FAILED(taskbar_->HrInit())) {
            taskbar_.reset();
        }
        // A new button shows no progress, so what was written to the old one is forgotten and
        // showProgress compares afresh at the next refresh.
        shownTaskbar_ = TaskbarProgress{};
        return 0;
    }
    if (msg == taskbarCreated_ && msg != 0) {
        // Explorer (re)started: the icon is put back, replacing the one it may have kept.
        tray_.forget();
        // With 0 here syncTray may ask for the icon at once, and a delay of 0 restarts the waits
        // at one second instead of continuing from as much as a minute.
        nextTrayTry_ = 0;
        trayRetryDelay_ = 0;
        syncTray(controller_.snapshot());
        return 0;
    }
    switch (msg) {
        case WM_CREATE:
            // Set before the controls are made and cleared in WM_NCDESTROY. refreshWindow checks
            // it after a message box, during which the window may have been destroyed.
            live_ = hwnd_;
            createControls();
            return handleCreate();
        case WM_DPICHANGED:
            // Only the icon follows: the window keeps the sizes it was made with.
            tray_.setDpi(LOWORD(wParam));
            return 0;
        case WM_GETMINMAXINFO:
            handleMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        case WM_SIZE:
            // Minimised with the icon in place: no taskbar button, only the icon.
            if (wParam == SIZE_MINIMIZED && tray_.shown()) ::ShowWindow(hwnd_, SW_HIDE);
            // A minimised window has no client area to lay out, and before createControls has made
            // the status bar there is nothing to place.
            if (wParam != SIZE_MINIMIZED && controls_[kStatusBar]) {
                layoutControls(LOWORD(lParam), HIWORD(lParam));
                ::SendMessageW(controls_[kStatusBar], WM_SIZE, 0, 0);
                // The parts are placed after the bar has taken its new width from the WM_SIZE just
                // sent.
                layoutStatusBar();
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                // Kept so that coming back to the window returns the focus to the same control.
                if (focus && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
            } else if (!HIWORD(wParam) && lastFocus_ && ::IsWindow(lastFocus_)) {
                ::SetFocus(lastFocus_);
                // The default handling would put the focus on the window itself, and WM_SETFOCUS
                // would then move it to the first control.
                return 0;
            }
            break;
        case WM_SETFOCUS:
            // Straight to the first control a keyboard user can work with.
            if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimerID) refreshWindow();
            (void)downloads_.handleMessage(msg, wParam, lParam);
            return 0;
        case kDownloadsModelReady:
        case kDownloadsFilesChecked:
        case kDownloadsForgotten:
            (void)downloads_.handleMessage(msg, wParam, lParam);
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == controls_[kViewTabs] && header->code == TCN_SELCHANGE) {
                // The tab control has already switched when this notice comes, so the current
                // selection is the new tab.
                showTab(TabCtrl_GetCurSel(controls_[kViewTabs]));
                return 0;
            }
            LRESULT result = 0;
            if (downloads_.handleNotify(header, &result)) return result;
            break;
        }
        case WM_CONTEXTMENU:
            if (downloads_.handleContextMenu(reinterpret_cast<HWND>(wParam),
                                             {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
                return 0;
            }
            break;
        case WM_COMMAND:
            // A nonzero lParam is the window of the control that sent the command. The Downloads
            // view is asked first, and what it does not take is treated as one of the window's own
            // buttons.
            if (lParam != 0 && downloads_.handleCommand(LOWORD(wParam), HIWORD(wParam))) {
                return 0;
            } else if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                handleCommand(LOWORD(wParam) - kFirstControlID);
            } else if (HIWORD(wParam) == 1 && lParam == 0) {
                // A key of the accelerator table does what its button does, and nothing
                // while the button is disabled.
                int id = LOWORD(wParam) - kFirstControlID;
                if ((id == kSaveButton || id == kAddTXTButton || id == kPasteButton || id == kDownloadButton) &&
                    ::IsWindowEnabled(controls_[id])) {
                    handleCommand(id);
                } else if (id == kViewTabs) {
                    showDownloads(std::nullopt);
                }
            } else if (HIWORD(wParam) == 0 && lParam == 0) {
                // Both words 0 means a menu item. Subtracting the first identifier gives back the
                // TrayCommand that showTrayMenu added to it.
                handleTrayCommand(LOWORD(wParam) - kFirstTrayCommandID);
            }
            return 0;
        case kTrayCallback:
            // In version 4 of the icon protocol the event is in the low word of lParam and the
            // anchor point in wParam. The macros keep the sign, which matters on monitors left of
            // or above the primary one.
            handleTrayEvent(LOWORD(lParam), {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
            return 0;
        case kShowFromOutside:
            showFromTray(false);
            return 0;
        case WM_CLOSE:
            // When handleClose declines, the default handling destroys the window.
            if (handleClose()) return 0;
            break;
        case kImportDroppedFiles:
            handleDroppedFiles();
            return 0;
        case kDestroyFromOutside:
            if (wParam == cookie_) ::DestroyWindow(hwnd_);
            return 0;
        case WM_QUERYENDSESSION:
            // Agrees without stopping anything, since another program may still refuse. The work
            // is done in WM_ENDSESSION, whose wParam is zero if the session goes on after all.
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) handleEndSession();
            return 0;
        case WM_DESTROY:
            ::KillTimer(hwnd_, kRefreshTimerID);
            downloads_.close();
            // Closing first, so the scheduler cannot start a pass on the ended token.
            controller_.beginClosing();
            windowToken_.cancel();
            (void)saveWindowPlacement(hwnd_, dpiX_);
            if (dropTarget_) {
                ::RevokeDragDrop(hwnd_);
                // Revoking releases the reference OLE took at registration; this releases the
                // window's own.
                dropTarget_->Release();
                dropTarget_ = nullptr;
            }
            if (taskbar_) taskbar_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
            taskbar_.reset();
            tray_.remove();
            ::RemovePropW(hwnd_, kNoticeCountProperty);
            return 0;
        case WM_NCDESTROY:
            // The last message handled for the window: from here translateAccelerator and
            // refreshWindow treat it as gone.
            live_ = nullptr;
            ::PostQuitMessage(0);
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT MainWindow::handleCreate() {
    ::SendMessageW(controls_[kMinutesEdit], EM_SETLIMITTEXT, 4, 0);
    downloads_.prepare();
    // Fills the labels, status bar and log before the window is first shown, without waiting for
    // the timer.
    refreshWindow();
    ::SetTimer(hwnd_, kRefreshTimerID, 500, nullptr);
    return 0;
}

void MainWindow::handleMinMaxInfo(MINMAXINFO* info) {
    // The limit applies to the whole window with its frame, not to the client area.
    info->ptMinTrackSize.x = scaleX(minTrackWidth96_);
    info->ptMinTrackSize.y = scaleY(kMinTrackHeight);
}

void MainWindow::handleEndSession() {
    // Windows may end the process as soon as this returns: stop the download and let the
    // pass write its record before letting the session go.
    controller_.beginClosing();
    windowToken_.cancel();
    controller_.closeAndWait([this] { windowToken_.cancel(); });
    // The save worker is waited for before the window goes, so a save under way is not cut off.
    // DestroyWindow then runs WM_DESTROY, which begins closing and cancels the token a second
    // time.
    joinSaveWorker();
    (void)engine_.flushHistory();
    ::DestroyWindow(hwnd_);
}

bool MainWindow::handleClose() {
    // Goes by the engine's configuration, so a schedule box ticked but not saved does not count.
    Config c = engine_.configCopy();
    if (!closeHidesWindow(c.ScheduleEnabled, tray_.shown())) return false;
    ::ShowWindow(hwnd_, SW_HIDE);
    // Remembered only when the shell took the notice; otherwise it is tried again at the next
    // close.
    if (!hiddenNoticeShown() && tray_.notify(noticeTitle(), hiddenNoticeText(c.PollMinutes))) {
        rememberHiddenNoticeShown();
    }
    return true;
}

void MainWindow::showBox(PCWSTR icon, std::string_view instruction, std::string_view content) {
    showTaskBox(hwnd_, icon, instruction, content);
}

std::string MainWindow::text(Control c) const {
    return win::windowText(controls_[c]);
}

void MainWindow::setText(Control c, const std::string& value) {
    ::SetWindowTextW(controls_[c], widen(value).c_str());
}

void MainWindow::setShownText(Control c, const std::string& value) {
    // The comparison is with the last text set through here, not with the control. Changing one of
    // these labels by setText directly would leave the record stale and the next refresh could
    // skip a needed update.
    if (shownText_[c] == value) return;
    setText(c, value);
    shownText_[c] = value;
}

bool MainWindow::checked(Control c) const {
    // An indeterminate check box counts as not checked.
    return ::SendMessageW(controls_[c], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace tw
