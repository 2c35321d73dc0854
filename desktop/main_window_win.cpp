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

namespace {

enum class Kind {
    kLabel,
    kFolderBox,
    kNumberBox,
    kActivityBox,
    kPushButton,
    kCheckBox,
    kRadioFirst,
    kRadioNext,
    kChoiceBox
};
enum class Resize { kFixed, kRight, kWidth, kBoth };

struct ControlSpec {
    MainWindow::Control id;
    Kind kind;
    TextId text;  // TextId::kCount: filled from the settings
    int x, y, width, height;
    Resize resize;
};

using W = MainWindow;
constexpr ControlSpec kControls[] = {
    {W::kTitleLabel, Kind::kLabel, TextId::kTitleLabel, 24, 20, 370, 22, Resize::kFixed},
    {W::kDescriptionLabel, Kind::kLabel, TextId::kDescriptionLabel, 24, 46, 760, 22, Resize::kWidth},
    {W::kStatusWordLabel, Kind::kLabel, TextId::kStateReady, 24, 82, 180, 24, Resize::kFixed},
    {W::kCompletedLabel, Kind::kLabel, TextId::kCompletedCount, 216, 82, 170, 24, Resize::kFixed},
    {W::kFailedLabel, Kind::kLabel, TextId::kFailedCount, 398, 82, 170, 24, Resize::kFixed},
    {W::kFoldersHeading, Kind::kLabel, TextId::kFoldersHeading, 24, 126, 300, 22, Resize::kFixed},
    {W::kInboxLabel, Kind::kLabel, TextId::kInboxLabel, 24, 200, 245, 22, Resize::kFixed},
    {W::kInboxEdit, Kind::kFolderBox, TextId::kCount, 280, 196, 492, 23, Resize::kWidth},
    {W::kInboxChooseButton, Kind::kPushButton, TextId::kChooseButton, 786, 194, 112, 26, Resize::kRight},
    {W::kVideoLabel, Kind::kLabel, TextId::kVideoLabel, 24, 242, 245, 22, Resize::kFixed},
    {W::kVideoEdit, Kind::kFolderBox, TextId::kCount, 280, 238, 492, 23, Resize::kWidth},
    {W::kVideoChooseButton, Kind::kPushButton, TextId::kChooseButton, 786, 236, 112, 26, Resize::kRight},
    {W::kAutomationHeading, Kind::kLabel, TextId::kAutomationHeading, 24, 292, 300, 22, Resize::kFixed},
    {W::kScheduleCheck, Kind::kCheckBox, TextId::kScheduleCheck, 24, 324, 340, 24, Resize::kFixed},
    {W::kEveryLabel, Kind::kLabel, TextId::kEveryLabel, 384, 326, 90, 22, Resize::kFixed},
    {W::kMinutesEdit, Kind::kNumberBox, TextId::kCount, 478, 322, 62, 23, Resize::kFixed},
    {W::kMinutesLabel, Kind::kLabel, TextId::kMinutesLabel, 552, 326, 150, 22, Resize::kFixed},
    {W::kDeleteCheck, Kind::kCheckBox, TextId::kDeleteCheck, 24, 358, 340, 24, Resize::kFixed},
    {W::kOwnedRadio, Kind::kRadioFirst, TextId::kOwnedRadio, 384, 358, 160, 24, Resize::kFixed},
    {W::kPermissionRadio, Kind::kRadioNext, TextId::kPermissionRadio, 556, 358, 280, 24, Resize::kFixed},
    {W::kVideoFormatLabel, Kind::kLabel, TextId::kVideoFormatLabel, 24, 394, 150, 22, Resize::kFixed},
    {W::kVideoFormatChoice, Kind::kChoiceBox, TextId::kCount, 184, 390, 300, 24, Resize::kFixed},
    // Narrow enough that at the least width Open videos still stands clear of Open TXT inbox.
    {W::kSaveButton, Kind::kPushButton, TextId::kSaveButton, 24, 440, 130, 26, Resize::kFixed},
    {W::kAddTXTButton, Kind::kPushButton, TextId::kAddTXTButton, 164, 440, 130, 26, Resize::kFixed},
    {W::kDownloadButton, Kind::kPushButton, TextId::kDownloadButton, 304, 440, 130, 26, Resize::kFixed},
    {W::kOpenInboxButton, Kind::kPushButton, TextId::kOpenInboxButton, 444, 440, 130, 26, Resize::kFixed},
    {W::kOpenVideosButton, Kind::kPushButton, TextId::kOpenVideosButton, 768, 440, 130, 26, Resize::kRight},
    // Beside the counts, but after the actions in the tab order: the window's first focus
    // stays on the inbox folder.
    {W::kUpdateButton, Kind::kPushButton, TextId::kUpdateButton, 760, 80, 138, 26, Resize::kRight},
    {W::kActivityHeading, Kind::kLabel, TextId::kActivityHeading, 24, 494, 180, 22, Resize::kFixed},
    {W::kActivityEdit, Kind::kActivityBox, TextId::kNoActivity, 24, 524, 874, 118, Resize::kBoth},
};

// The Video format list, in the order of its items: "best", then "compatible".
constexpr TextId kVideoFormatChoices[] = {TextId::kVideoFormatBest, TextId::kVideoFormatCompatible};

constexpr int kChoiceListHeight = 80;

constexpr int kClientWidth = 940;
constexpr int kClientHeight = 720;
constexpr int kMinTrackWidth = 780;
constexpr int kMinTrackHeight = 692;
constexpr int kStatusProgressWidth = 150;
constexpr int kStatusVersionWidth = 180;
constexpr int kStatusDownloaderWidth = 170;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
constexpr ULONGLONG kFirstTrayRetryMs = 1000;
constexpr ULONGLONG kLastTrayRetryMs = 60000;
// How long a hidden window waits for its icon before it shows itself after all.
constexpr ULONGLONG kIconWaitMs = 15000;

struct Style {
    const wchar_t* cls;
    DWORD style;
    DWORD exStyle;
};

Style styleOf(Kind kind) {
    constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL | ES_NOHIDESEL;
    switch (kind) {
        case Kind::kLabel:
            return {L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOTIFY, 0};
        case Kind::kFolderBox:
            return {L"EDIT", kEdit, WS_EX_CLIENTEDGE};
        case Kind::kNumberBox:
            return {L"EDIT", kEdit | ES_NUMBER, WS_EX_CLIENTEDGE};
        case Kind::kActivityBox:
            return {L"EDIT",
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL |
                        ES_READONLY,
                    WS_EX_CLIENTEDGE};
        case Kind::kPushButton:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0};
        case Kind::kCheckBox:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX | BS_MULTILINE, 0};
        case Kind::kRadioFirst:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_MULTILINE, 0};
        case Kind::kRadioNext:
            return {L"BUTTON", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_MULTILINE, 0};
        case Kind::kChoiceBox:
            return {WC_COMBOBOXW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    }
    return {L"STATIC", WS_CHILD, 0};
}

bool sameFolder(const std::string& a, const std::string& b) {
    return foldCaseSimple(a) == foldCaseSimple(b);
}

}  // namespace

MainWindow::MainWindow(Engine& engine, AppController& controller, CancelToken windowToken, Config initial)
    : engine_(engine), controller_(controller), windowToken_(std::move(windowToken)), initial_(std::move(initial)) {
    // The DPI is read once; nothing is rescaled while the window is open.
    ::SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    HDC screen = ::GetDC(nullptr);
    dpiX_ = ::GetDeviceCaps(screen, LOGPIXELSX);
    dpiY_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    std::random_device random;
    cookie_ = (static_cast<WPARAM>(random()) << 32) ^ random() ^ reinterpret_cast<WPARAM>(this);
    ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, 'S', static_cast<WORD>(kFirstControlID + kSaveButton)},
        {FCONTROL | FVIRTKEY, 'O', static_cast<WORD>(kFirstControlID + kAddTXTButton)},
        {FVIRTKEY, VK_F5, static_cast<WORD>(kFirstControlID + kDownloadButton)},
    };
    accelerators_.reset(::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys))));
    taskbarButtonCreated_ = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
}

MainWindow::~MainWindow() {
    joinSaveWorker();
}

void MainWindow::joinSaveWorker() {
    if (saveWorker_.joinable()) saveWorker_.join();
}

bool MainWindow::translateAccelerator(MSG* msg) {
    if (!accelerators_ || !hwnd_ || !msg->hwnd || !live_.load()) return false;
    HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
    if (root != hwnd_ || !::IsWindowEnabled(hwnd_)) return false;
    return ::TranslateAcceleratorW(hwnd_, accelerators_.get(), msg) != 0;
}

Error MainWindow::create() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    uiFont_.reset(::CreateFontIndirectW(&metrics.lfMenuFont));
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
        if (code != ERROR_CLASS_ALREADY_EXISTS || !::GetClassInfoExW(instance, kWindowClassName, &wc)) {
            return wrapError("register main window class", win::callError(code));
        }
    }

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
                                         droppedPaths_ = std::move(paths);
                                         ::PostMessageW(hwnd_, kImportDroppedFiles, 0, 0);
                                     });
    // Without drag and drop (OLE not initialised) the window works as before.
    if (FAILED(::RegisterDragDrop(hwnd, dropTarget_))) {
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
    placed_ = true;
    auto saved = loadWindowPlacement();
    std::optional<SavedPlacement> restore;
    if (saved) restore = placementToRestore(*saved, dpiX_, {scaleX(minTrackWidth96_), scaleY(kMinTrackHeight)});
    if (!restore) {
        if (!hidden) ::ShowWindow(hwnd_, SW_SHOW);
        return;
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(hwnd_, &wp);
    wp.flags = 0;
    firstShow_ = restore->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.showCmd = hidden ? SW_HIDE : firstShow_;
    wp.rcNormalPosition = restore->normal;
    ::SetWindowPlacement(hwnd_, &wp);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->handleMessage(msg, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == taskbarButtonCreated_ && msg != 0) {
        // The taskbar takes progress only once it has made the window's button (again,
        // after Explorer restarts).
        taskbar_.reset();
        if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                         taskbar_.putVoid())) &&
            FAILED(taskbar_->HrInit())) {
            taskbar_.reset();
        }
        shownTaskbar_ = TaskbarProgress{};
        return 0;
    }
    if (msg == taskbarCreated_ && msg != 0) {
        // Explorer (re)started: the icon is put back, replacing the one it may have kept.
        tray_.forget();
        nextTrayTry_ = 0;
        trayRetryDelay_ = 0;
        syncTray(controller_.snapshot());
        return 0;
    }
    switch (msg) {
        case WM_CREATE:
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
            if (wParam != SIZE_MINIMIZED && controls_[kStatusBar]) {
                layoutControls(LOWORD(lParam), HIWORD(lParam));
                ::SendMessageW(controls_[kStatusBar], WM_SIZE, 0, 0);
                layoutStatusBar();
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
            } else if (!HIWORD(wParam) && lastFocus_ && ::IsWindow(lastFocus_)) {
                ::SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            // Straight to the first control a keyboard user can work with.
            if (HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE)) ::SetFocus(first);
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimerID) refreshWindow();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                handleCommand(LOWORD(wParam) - kFirstControlID);
            } else if (HIWORD(wParam) == 1 && lParam == 0) {
                // A key of the accelerator table does what its button does, and nothing
                // while the button is disabled.
                int id = LOWORD(wParam) - kFirstControlID;
                if ((id == kSaveButton || id == kAddTXTButton || id == kDownloadButton) &&
                    ::IsWindowEnabled(controls_[id])) {
                    handleCommand(id);
                }
            } else if (HIWORD(wParam) == 0 && lParam == 0) {
                handleTrayCommand(LOWORD(wParam) - kFirstTrayCommandID);
            }
            return 0;
        case kTrayCallback:
            handleTrayEvent(LOWORD(lParam), {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
            return 0;
        case kShowFromOutside:
            showFromTray(false);
            return 0;
        case WM_CLOSE:
            if (handleClose()) return 0;
            break;
        case kImportDroppedFiles:
            handleDroppedFiles();
            return 0;
        case kDestroyFromOutside:
            if (wParam == cookie_) ::DestroyWindow(hwnd_);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) handleEndSession();
            return 0;
        case WM_DESTROY:
            ::KillTimer(hwnd_, kRefreshTimerID);
            // Closing first, so the scheduler cannot start a pass on the ended token.
            controller_.beginClosing();
            windowToken_.cancel();
            (void)saveWindowPlacement(hwnd_, dpiX_);
            if (dropTarget_) {
                ::RevokeDragDrop(hwnd_);
                dropTarget_->Release();
                dropTarget_ = nullptr;
            }
            if (taskbar_) taskbar_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
            taskbar_.reset();
            tray_.remove();
            ::RemovePropW(hwnd_, kNoticeCountProperty);
            return 0;
        case WM_NCDESTROY:
            live_ = nullptr;
            ::PostQuitMessage(0);
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void MainWindow::createControls() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%lld", static_cast<long long>(initial_.PollMinutes));
    bool referenceTaken = false;
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const ControlSpec& spec = kControls[i];
        const LayoutBox& box = layout_[i];
        Style st = styleOf(spec.kind);
        std::string value = spec.text != TextId::kCount ? std::string(uiText(spec.text))
                            : spec.id == kInboxEdit     ? initial_.WatchFolder
                            : spec.id == kVideoEdit     ? initial_.VideoFolder
                            : spec.id == kMinutesEdit   ? std::string(minutes)
                                                        : std::string();
        if (spec.id == kCompletedLabel || spec.id == kFailedLabel) value = uiText(spec.text, {"0"});
        // A drop-down list's window height includes its list's.
        const int height = spec.kind == Kind::kChoiceBox ? box.height + kChoiceListHeight : box.height;
        HWND h = ::CreateWindowExW(st.exStyle, st.cls, widen(value).c_str(), st.style, scaleX(box.x), scaleY(box.y),
                                   scaleX(box.width), scaleY(height), hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlID + spec.id)), instance,
                                   nullptr);
        controls_[spec.id] = h;
        ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_.get()), TRUE);
        if (spec.id == kVideoFormatChoice) {
            for (TextId choice : kVideoFormatChoices) {
                ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(uiText(choice)).c_str()));
            }
            ::SendMessageW(h, CB_SETCURSEL, initial_.VideoFormat == kVideoFormatCompatible ? 1 : 0, 0);
        }
        if (spec.id == kScheduleCheck || spec.id == kDeleteCheck) {
            bool on = spec.id == kScheduleCheck ? initial_.ScheduleEnabled : initial_.DeleteProcessedTXT;
            ::SendMessageW(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        if (spec.resize != Resize::kFixed) {
            RECT rc;
            ::GetWindowRect(h, &rc);
            ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rc), 2);
            if (!referenceTaken) {
                RECT client;
                ::GetClientRect(hwnd_, &client);
                reference_ = {client.right, client.bottom};
                referenceTaken = true;
            }
            auto rule = spec.resize == Resize::kRight   ? Recorded::kRight
                        : spec.resize == Resize::kWidth ? Recorded::kWidth
                                                        : Recorded::kBoth;
            recorded_.push_back({spec.id, rc, rule});
        }
    }
    bool permission = initial_.RightsAcknowledged == kRightsWrittenPermission;
    ::SendMessageW(controls_[permission ? kPermissionRadio : kOwnedRadio], BM_SETCHECK, BST_CHECKED, 0);

    controls_[kStatusBar] = ::CreateWindowExW(
        0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0, 0, 0, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlID + kStatusBar)), instance, nullptr);
    ::SendMessageW(controls_[kStatusBar], WM_SIZE, 0, 0);
    layoutStatusBar();
    ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kStatusTextPart,
                   reinterpret_cast<LPARAM>(widen(uiText(TextId::kStatusReady)).c_str()));
    std::wstring version = widen(uiText(TextId::kStatusVersion, {kVersion}));
    ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kVersionPart, reinterpret_cast<LPARAM>(version.c_str()));
}

void MainWindow::fitLayout() {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ previous = ::SelectObject(dc, uiFont_.get());
    // A text's width in the window's font, in 96-DPI units, rounded up.
    auto measure = [&](std::string_view text) {
        std::wstring wide = widen(text);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>((size.cx * 96 + dpiX_ - 1) / dpiX_);
    };
    std::vector<LayoutBox> boxes;
    for (const auto& spec : kControls) {
        LayoutBox box{spec.x, spec.y, spec.width, spec.height, Anchor::kFixed, 0};
        box.anchor = spec.resize == Resize::kRight   ? Anchor::kRight
                     : spec.resize == Resize::kWidth ? Anchor::kWidth
                     : spec.resize == Resize::kBoth  ? Anchor::kBoth
                                                     : Anchor::kFixed;
        int text = 0;
        if (spec.id == kStatusWordLabel) {
            for (TextId state : {TextId::kStateReady, TextId::kStateDownloading, TextId::kStateUpdating,
                                 TextId::kStateScheduled, TextId::kStateFetching}) {
                text = std::max(text, measure(uiText(state)));
            }
        } else if (spec.id == kVideoFormatChoice) {
            for (TextId choice : kVideoFormatChoices) text = std::max(text, measure(uiText(choice)));
        } else if (spec.id == kUpdateButton) {
            // It reads "Get yt-dlp" while yt-dlp.exe is missing.
            text = std::max(measure(uiText(TextId::kUpdateButton)), measure(uiText(TextId::kGetButton)));
        } else if (spec.id == kCompletedLabel || spec.id == kFailedLabel) {
            text = measure(uiText(spec.text, {"0000000"}));  // room for a large history
        } else if (spec.text != TextId::kCount && spec.kind != Kind::kActivityBox) {
            text = measure(uiText(spec.text));
        }
        // What a control draws beside its text: a button's edges and margins, a check
        // box's or radio button's mark and the gap after it.
        // A drop-down list's edge, margin and arrow button.
        constexpr int kButtonPadding = 20, kMarkPadding = 24, kLabelPadding = 2, kChoicePadding = 36;
        if (text > 0) {
            box.needed = text + (spec.kind == Kind::kPushButton  ? kButtonPadding
                                 : spec.kind == Kind::kLabel     ? kLabelPadding
                                 : spec.kind == Kind::kChoiceBox ? kChoicePadding
                                                                 : kMarkPadding);
        }
        boxes.push_back(box);
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(nullptr, dc);

    // The least window width is set with the frame; the layout knows only the client area.
    RECT frame{0, 0, 1000, 1000};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    const int frame96 = MulDiv(frame.right - frame.left - 1000, 96, dpiX_);
    FittedLayout fitted = fitLayoutToText(std::move(boxes), kClientWidth, kMinTrackWidth - frame96);
    layout_ = std::move(fitted.boxes);
    clientWidth96_ = kClientWidth + fitted.extraWidth;
    minTrackWidth96_ = fitted.minClientWidth + frame96;
}

void MainWindow::layoutControls(int width, int height) {
    int dW = width - reference_.cx, dH = height - reference_.cy;
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(recorded_.size()));
    for (const auto& r : recorded_) {
        int x = r.rect.left, y = r.rect.top, w = r.rect.right - r.rect.left, h = r.rect.bottom - r.rect.top;
        UINT flags = SWP_NOZORDER;
        switch (r.rule) {
            case Recorded::kRight:
                x += dW;
                break;
            case Recorded::kWidth:
                w += dW;
                break;
            case Recorded::kBoth:
                w += dW;
                h += dH;
                flags |= SWP_NOMOVE;
                break;
        }
        if (batch) batch = ::DeferWindowPos(batch, controls_[r.control], nullptr, x, y, w, h, flags);
    }
    if (batch) ::EndDeferWindowPos(batch);
}

void MainWindow::layoutStatusBar() {
    RECT client;
    ::GetClientRect(hwnd_, &client);
    int downloader = client.right - scaleX(kStatusDownloaderWidth);
    int version = downloader - scaleX(kStatusVersionWidth);
    int edges[kStatusPartCount] = {version - scaleX(kStatusProgressWidth), version, downloader, client.right};
    ::SendMessageW(controls_[kStatusBar], SB_SETPARTS, kStatusPartCount, reinterpret_cast<LPARAM>(edges));
}

LRESULT MainWindow::handleCreate() {
    ::SendMessageW(controls_[kMinutesEdit], EM_SETLIMITTEXT, 4, 0);
    refreshWindow();
    ::SetTimer(hwnd_, kRefreshTimerID, 500, nullptr);
    return 0;
}

void MainWindow::handleMinMaxInfo(MINMAXINFO* info) {
    info->ptMinTrackSize.x = scaleX(minTrackWidth96_);
    info->ptMinTrackSize.y = scaleY(kMinTrackHeight);
}

void MainWindow::handleCommand(int id) {
    switch (id) {
        case kInboxChooseButton:
            handleChooseFolder(kInboxEdit, TextId::kPickInboxTitle);
            break;
        case kVideoChooseButton:
            handleChooseFolder(kVideoEdit, TextId::kPickVideoTitle);
            break;
        case kSaveButton:
            handleSaveSettings();
            break;
        case kAddTXTButton:
            handleAddTXTFiles();
            break;
        case kDownloadButton:
            handleDownloadNow();
            break;
        case kUpdateButton:
            handleUpdateDownloader();
            break;
        case kOpenInboxButton:
            handleOpenFolder(kInboxEdit, TextId::kChooseInboxTitle, TextId::kInboxNotOpened);
            break;
        case kOpenVideosButton:
            handleOpenFolder(kVideoEdit, TextId::kChooseVideoTitle, TextId::kVideoNotOpened);
            break;
        default:
            break;
    }
}

void MainWindow::handleEndSession() {
    // Windows may end the process as soon as this returns: stop the download and let the
    // pass write its record before letting the session go.
    controller_.beginClosing();
    windowToken_.cancel();
    controller_.closeAndWait([this] { windowToken_.cancel(); });
    joinSaveWorker();
    ::DestroyWindow(hwnd_);
}

void MainWindow::refreshWindow() {
    if (auto result = saveResults_.take()) {
        saveInProgress_ = false;
        if (result->err) {
            controller_.setStatus(result->err.message());
            controller_.appendLog(uiText(TextId::kSettingsErrorLine, {result->err.message()}));
            // Saved, but the Run value could not be written: not the title of a failed save.
            const bool saved = result->err.message().starts_with(uiText(TextId::kStartupNotConfigured));
            showBox(TD_ERROR_ICON, uiText(saved ? TextId::kSettingsSavedNoStartupTitle : TextId::kSettingsNotSaved),
                    result->err.message());
        } else {
            showBox(TD_INFORMATION_ICON, uiText(TextId::kSettingsSavedTitle), result->message);
        }
        if (!::IsWindow(hwnd_) || !live_.load()) return;
    }
    controllerSnapshot snap = controller_.snapshot();
    // Only what changed is set again: an unchanged text costs no repaint and no flicker.
    setShownText(kStatusWordLabel, std::string(uiText(snap.running           ? TextId::kStateDownloading
                                                      : snap.updating        ? TextId::kStateUpdating
                                                      : snap.fetching        ? TextId::kStateFetching
                                                      : snap.scheduleEnabled ? TextId::kStateScheduled
                                                                             : TextId::kStateReady)));
    setShownText(kUpdateButton,
                 std::string(uiText(snap.downloader.state == DownloaderInfo::kNotFound ? TextId::kGetButton
                                                                                       : TextId::kUpdateButton)));
    setShownText(kCompletedLabel, uiText(TextId::kCompletedCount, {std::to_string(snap.completed)}));
    setShownText(kFailedLabel, uiText(TextId::kFailedCount, {std::to_string(snap.failed)}));
    if (snap.status != shownStatus_) {
        std::wstring status = widen(snap.status);
        ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kStatusTextPart, reinterpret_cast<LPARAM>(status.c_str()));
        shownStatus_ = snap.status;
    }
    showProgress(snap);
    syncTray(snap);

    std::string activity;
    if (snap.logs.empty()) {
        activity = uiText(TextId::kNoActivity);
    } else {
        for (size_t i = 0; i < snap.logs.size(); ++i) {
            if (i) activity += "\r\n";
            activity += snap.logs[i];
        }
    }
    if (activity != shownLogText_) {
        HWND box = controls_[kActivityEdit];
        std::wstring wide = widen(activity);
        ::SetWindowTextW(box, wide.c_str());
        int end = ::GetWindowTextLengthW(box);
        ::SendMessageW(box, EM_SETSEL, end, end);
        ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
        shownLogText_ = std::move(activity);
    }
    bool enabled = !snap.running && !saveInProgress_ && !snap.updating && !snap.fetching;
    if (enabled != buttonsEnabled_) {
        for (Control c : {kSaveButton, kAddTXTButton, kDownloadButton, kUpdateButton}) {
            ::EnableWindow(controls_[c], enabled);
        }
        buttonsEnabled_ = enabled;
    }
    actionsEnabled_ = enabled;
}

void MainWindow::showProgress(const controllerSnapshot& snap) {
    // Written only when changed: the parts and the taskbar button repaint on every write.
    const PassProgress* progress = snap.progress ? &*snap.progress : nullptr;
    const FetchProgress* fetched = snap.fetchProgress ? &*snap.fetchProgress : nullptr;
    if (std::string text = snap.fetching ? fetchPartText(fetched) : progressPartText(snap.running, progress);
        text != shownProgressText_) {
        ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kProgressPart,
                       reinterpret_cast<LPARAM>(widen(text).c_str()));
        shownProgressText_ = std::move(text);
    }
    if (std::string text = downloaderStatusText(snap.downloader); text != shownDownloaderText_) {
        ::SendMessageW(controls_[kStatusBar], SB_SETTEXTW, kDownloaderPart,
                       reinterpret_cast<LPARAM>(widen(text).c_str()));
        shownDownloaderText_ = std::move(text);
    }
    TaskbarProgress bar = snap.fetching ? taskbarFetchProgress(fetched) : taskbarProgressFor(snap.running, progress);
    if (taskbar_ && !(bar == shownTaskbar_)) {
        if (bar.state == TaskbarProgress::kNone) {
            taskbar_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
        } else {
            // The value first: it would switch an error state back to normal.
            taskbar_->SetProgressValue(hwnd_, bar.done, bar.total);
            taskbar_->SetProgressState(hwnd_, bar.state == TaskbarProgress::kError ? TBPF_ERROR : TBPF_NORMAL);
        }
        shownTaskbar_ = bar;
    }
}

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
    HWND box = controls_[kActivityEdit];
    ::SetFocus(box);
    int end = ::GetWindowTextLengthW(box);
    ::SendMessageW(box, EM_SETSEL, end, end);
    ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

bool MainWindow::handleClose() {
    Config c = engine_.configCopy();
    if (!closeHidesWindow(c.ScheduleEnabled, tray_.shown())) return false;
    ::ShowWindow(hwnd_, SW_HIDE);
    if (!hiddenNoticeShown() && tray_.notify(noticeTitle(), hiddenNoticeText(c.PollMinutes))) {
        rememberHiddenNoticeShown();
    }
    return true;
}

void MainWindow::handleChooseFolder(Control edit, TextId title) {
    auto choice = chooseNativeFolder(hwnd_, text(edit), std::string(uiText(title)));
    if (choice.err) {
        showBox(TD_ERROR_ICON, uiText(TextId::kFolderNotSelected), choice.err.message());
        return;
    }
    if (choice.chosen) setText(edit, choice.path);
}

void MainWindow::handleSaveSettings() {
    SettingsInput input;
    bool permission = ::SendMessageW(controls_[kOwnedRadio], BM_GETCHECK, 0, 0) & 1
                          ? false
                          : (::SendMessageW(controls_[kPermissionRadio], BM_GETCHECK, 0, 0) & 1) != 0;
    input.RightsAcknowledged = permission ? kRightsWrittenPermission : kRightsOwned;
    input.WatchFolder = text(kInboxEdit);
    input.VideoFolder = text(kVideoEdit);
    input.PollMinutes = text(kMinutesEdit);
    input.DeleteProcessedTXT = checked(kDeleteCheck);
    input.ScheduleEnabled = checked(kScheduleCheck);
    input.VideoFormat = ::SendMessageW(controls_[kVideoFormatChoice], CB_GETCURSEL, 0, 0) == 1
                            ? std::string(kVideoFormatCompatible)
                            : std::string(kVideoFormatBest);

    saveInProgress_ = true;
    controller_.setStatus(std::string(uiText(TextId::kSavingSettings)));
    refreshWindow();
    // The previous save has handed over its result (the button stayed disabled until then).
    joinSaveWorker();
    auto started = controller_.startWorker([this, input] {
        saveResult result;
        try {
            auto r = controller_.saveSettings(input);
            result = saveResult{r.ok() ? r.value() : std::string(), r.error()};
        } catch (const std::exception& e) {
            result = saveResult{std::string(), makeError(uiText(TextId::kSaveSettingsFailed, {e.what()}))};
        }
        (void)saveResults_.put(std::move(result), windowToken_);
    });
    if (started.ok()) {
        saveWorker_ = std::move(started).value();
    } else {
        saveInProgress_ = false;
        controller_.setStatus(uiText(TextId::kErrorLine, {started.error().message()}));
        refreshWindow();
    }
}

std::string MainWindow::inboxForImport() {
    std::string saved = cleanPath(engine_.configCopy().WatchFolder);
    std::string shown = cleanAbsolutePathOrEmpty(text(kInboxEdit));
    if (shown.empty()) {
        showBox(TD_WARNING_ICON, uiText(TextId::kChooseInboxTitle), uiText(TextId::kSelectValidFolder));
        return {};
    }
    if (!sameFolder(saved, shown)) {
        showBox(TD_WARNING_ICON, uiText(TextId::kSaveFirstTitle), uiText(TextId::kSaveBeforeAdding));
        return {};
    }
    return saved;
}

void MainWindow::importFiles(const std::vector<std::string>& paths) {
    auto imported = controller_.importTXTFiles(paths);
    if (imported.err) {
        showBox(TD_ERROR_ICON, uiText(TextId::kImportIncomplete),
                uiCountText(imported.count, TextId::kImportedSoFarOne, TextId::kImportedSoFarMany,
                            {imported.err.message()}));
    }
    refreshWindow();
}

void MainWindow::handleAddTXTFiles() {
    std::string saved = inboxForImport();
    if (saved.empty()) return;
    auto choice = chooseNativeTXTFiles(hwnd_, saved);
    if (choice.err) {
        showBox(TD_ERROR_ICON, uiText(TextId::kTXTNotSelected), choice.err.message());
        return;
    }
    if (!choice.chosen) return;
    importFiles(choice.paths);
}

void MainWindow::handleDroppedFiles() {
    std::vector<std::string> paths = std::move(droppedPaths_);
    droppedPaths_.clear();
    // Refused like the button: nothing while a pass or a save runs, or the window closes.
    if (paths.empty() || !actionsEnabled_ || !live_.load()) return;
    if (inboxForImport().empty()) return;
    importFiles(paths);
}

void MainWindow::handleDownloadNow() {
    Config c = engine_.configCopy();
    if (!sameFolder(cleanPath(c.WatchFolder), cleanAbsolutePathOrEmpty(text(kInboxEdit))) ||
        !sameFolder(cleanPath(c.VideoFolder), cleanAbsolutePathOrEmpty(text(kVideoEdit)))) {
        showBox(TD_WARNING_ICON, uiText(TextId::kSaveFirstTitle), uiText(TextId::kSaveBeforeDownloading));
        return;
    }
    Error notStarted;
    if (!controller_.startRun(windowToken_, &notStarted)) {
        if (notStarted) {
            showBox(TD_ERROR_ICON, uiText(TextId::kDownloadNotStarted), notStarted.message());
        } else {
            showBox(TD_WARNING_ICON, uiText(TextId::kDownloadRunningTitle), uiText(TextId::kWaitForBatch));
        }
    }
    refreshWindow();
}

void MainWindow::handleUpdateDownloader() {
    Error why;
    // Without yt-dlp.exe the control reads "Get yt-dlp" and fetches it from its release.
    const bool get = controller_.snapshot().downloader.state == DownloaderInfo::kNotFound;
    if (!(get ? controller_.startFetch(windowToken_, &why) : controller_.startUpdate(windowToken_, &why))) {
        if (why) {
            showBox(TD_WARNING_ICON, uiText(get ? TextId::kGetRefused : TextId::kUpdateRefused), why.message());
        } else {
            showBox(TD_WARNING_ICON, uiText(get ? TextId::kGetRefusedNow : TextId::kUpdateRefusedNow),
                    uiText(TextId::kWaitForBatchOrSave));
        }
    }
    refreshWindow();
}

void MainWindow::handleOpenFolder(Control edit, TextId chooseText, TextId failedText) {
    std::string path = cleanAbsolutePathOrEmpty(text(edit));
    if (path.empty()) {
        showBox(TD_WARNING_ICON, uiText(chooseText), uiText(TextId::kSelectValidFolder));
        return;
    }
    if (auto err = openLocalFolder(path)) showBox(TD_ERROR_ICON, uiText(failedText), err.message());
}

void MainWindow::showBox(PCWSTR icon, std::string_view instruction, std::string_view content) {
    std::wstring wideInstruction = widen(instruction), wideContent = widen(asSentence(content));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = hwnd_;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Tarrowind";
    config.pszMainIcon = icon;
    config.pszMainInstruction = wideInstruction.c_str();
    config.pszContent = wideContent.c_str();
    ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

std::string MainWindow::text(Control c) const {
    HWND h = controls_[c];
    int n = ::GetWindowTextLengthW(h);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(h, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(got));
    return narrow(buf);
}

void MainWindow::setText(Control c, const std::string& value) {
    ::SetWindowTextW(controls_[c], widen(value).c_str());
}

void MainWindow::setShownText(Control c, const std::string& value) {
    if (shownText_[c] == value) return;
    setText(c, value);
    shownText_[c] = value;
}

bool MainWindow::checked(Control c) const {
    return ::SendMessageW(controls_[c], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace tw
