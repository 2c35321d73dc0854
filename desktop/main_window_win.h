#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/cancel.h"
#include "common/texts.h"
#include "common/win/handles.h"
#include "controller/app_controller.h"
#include "controller/sync.h"
#include "desktop/downloads_view_win.h"
#include "desktop/drop_target_win.h"
#include "desktop/layout.h"
#include "desktop/progress_view.h"
#include "desktop/tray.h"
#include "desktop/tray_icon_win.h"
#include "engine/engine.h"

namespace tw {

inline constexpr UINT_PTR kRefreshTimerID = 701;
inline constexpr wchar_t kWindowClassName[] = L"TarrowindWindow";
// Asks the window thread to destroy the window. Any process can send a window message,
// so it carries no pointer, only the window's secret (MainWindow::destroyCookie), and
// anything else is ignored.
inline constexpr UINT kDestroyFromOutside = WM_APP + 1;
// Posted to itself after files or text were dropped on the window, so the import (or the
// Paste links dialog) comes once the drag loop has been answered.
inline constexpr UINT kImportDroppedFiles = WM_APP + 2;
// What the notification-area icon posts (NOTIFYICON_VERSION_4).
inline constexpr UINT kTrayCallback = WM_APP + 3;
// Asks the window to come forward, shown and restored: what a second start of the
// program posts. Carries nothing, so it is taken from anyone.
inline constexpr UINT kShowFromOutside = WM_APP + 4;
// The icon menu's items send WM_COMMAND with this identifier plus their TrayCommand.
inline constexpr int kFirstTrayCommandID = 2001;

// The status bar's parts, left to right.
enum StatusPart : int { kStatusTextPart, kProgressPart, kVersionPart, kDownloaderPart, kStatusPartCount };

// The outcome of one settings save, handed from its worker to the window thread.
struct saveResult {
    std::string message;
    Error err;
};

using SaveResultSlot = ResultSlot<saveResult>;

// The main window: its controls, layout, handlers and the periodic refresh. Created and
// used on the window thread only, except where a member says otherwise.
class MainWindow {
  public:
    MainWindow(Engine& engine, AppController& controller, CancelToken windowToken, Config initial);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Started with Windows: with the schedule on the window stays hidden behind its icon
    // (shown after all when the shell refuses the icon). Call before create.
    void setStartInBackground(bool background) { startInBackground_ = background; }
    // Replaces how the notification-area icon reaches the shell (tests listen in). Call
    // before create.
    void setTrayShell(ShellNotify shell) { tray_.setShell(std::move(shell)); }
    // Replaces how the Downloads view opens a video or shows it in Explorer (tests listen
    // in). Call before create.
    void setFileShell(FileShell shell) { downloads_.setFileShell(std::move(shell)); }
    // Registers the class and creates the window centred on the primary screen.
    Error create();
    HWND hwnd() const { return hwnd_; }
    // Joins the settings-save worker, if one was started; the window thread only.
    void joinSaveWorker();
    // The value a kDestroyFromOutside message must carry in wParam; any thread.
    WPARAM destroyCookie() const { return cookie_; }
    // Turns Ctrl+S, Ctrl+O, Ctrl+V, F5 and Ctrl+F meant for the main window into their buttons'
    // commands; true when `msg` was one of them. Only while the main window is active and
    // enabled (not while one of its message boxes or pickers is open); Ctrl+V in a box that
    // takes typing stays the box's paste.
    bool translateAccelerator(MSG* msg);

    // Controls in creation order; the index doubles as the control identifier offset.
    enum Control : int {
        kTitleLabel,
        kDescriptionLabel,
        kStatusWordLabel,
        kCompletedLabel,
        kFailedLabel,
        kFoldersHeading,
        kInboxLabel,
        kInboxEdit,
        kInboxChooseButton,
        kVideoLabel,
        kVideoEdit,
        kVideoChooseButton,
        kAutomationHeading,
        kScheduleCheck,
        kEveryLabel,
        kMinutesEdit,
        kMinutesLabel,
        kDeleteCheck,
        kOwnedRadio,
        kPermissionRadio,
        kVideoFormatLabel,
        kVideoFormatChoice,
        kSaveButton,
        kAddTXTButton,
        kDownloadButton,
        kOpenInboxButton,
        kOpenVideosButton,
        kViewTabs,
        kActivityEdit,
        kUpdateButton,
        kSignInButton,
        kNetworkButton,
        // Late in the list: the identifiers before it stay the ones scripts/screenshots uses.
        kPasteButton,
        kFilesButton,
        kStatusBar,
        kControlCount
    };
    static constexpr int kFirstControlID = 1001;

  private:
    // The default client area and the least window size, at 96 DPI (the least width is
    // raised where the language's texts need more, see fitLayout).
    static constexpr int kClientWidth = 940;
    static constexpr int kClientHeight = 780;
    static constexpr int kMinTrackWidth = 780;
    static constexpr int kMinTrackHeight = 692;
    static constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    int scaleX(int v) const { return MulDiv(v, dpiX_, 96); }
    void fitLayout();
    int scaleY(int v) const { return MulDiv(v, dpiY_, 96); }
    void createControls();
    void layoutControls(int width, int height);
    void layoutStatusBar();
    LRESULT handleCreate();
    void handleMinMaxInfo(MINMAXINFO* info);
    void handleCommand(int id);
    // Shows the activity log (tab 0) or the Downloads view (tab 1).
    void showTab(int tab);
    // The Downloads view, with only the rows in `state` when given, its search box focused.
    void showDownloads(std::optional<StateFilter> state);
    void handleEndSession();

    void refreshWindow();
    void handleChooseFolder(Control edit, TextId title);
    void handleSaveSettings();
    void handleAddTXTFiles();
    void handleDownloadNow();
    void handleUpdateDownloader();
    void handleOpenFolder(Control edit, TextId chooseText, TextId failedText);
    // The saved inbox when the inbox box still shows it; otherwise tells the user and
    // returns empty text.
    std::string inboxForImport();
    void importFiles(const std::vector<std::string>& paths);
    void handleDroppedFiles();
    // The clipboard's text, or `text` dropped on the window, through the Paste links dialog
    // into the inbox.
    void handlePasteLinks();
    void pasteText(const std::string& text);
    void applyPlacement();
    void showProgress(const controllerSnapshot& snap);
    TrayState trayState(const controllerSnapshot& snap) const;
    // Adds or removes the icon as the schedule says, keeps its tooltip, and gives the
    // notice of a pass that ended out of sight.
    void syncTray(const controllerSnapshot& snap);
    void handleTrayEvent(UINT event, POINT anchor);
    void showTrayMenu(POINT anchor);
    void handleTrayCommand(int command);
    // Shows, restores and brings the window forward; with `activity`, the activity log's
    // end in view and focused.
    void showFromTray(bool activity);
    bool handleClose();

    void showBox(PCWSTR icon, std::string_view instruction, std::string_view content);
    std::string text(Control c) const;
    void setText(Control c, const std::string& value);
    // setText for the labels the refresh keeps up to date, skipped when the text is unchanged.
    void setShownText(Control c, const std::string& value);
    bool checked(Control c) const;

    Engine& engine_;
    AppController& controller_;
    CancelToken windowToken_;
    Config initial_;
    HWND hwnd_ = nullptr;
    std::atomic<HWND> live_{nullptr};
    HWND controls_[kControlCount] = {};
    win::GdiObject uiFont_;
    int dpiX_ = 96;
    int dpiY_ = 96;
    HWND lastFocus_ = nullptr;

    struct Recorded {
        Control control;
        RECT rect;
        enum { kRight, kWidth, kBoth } rule;
    };
    std::vector<Recorded> recorded_;
    // Each control's place at 96 DPI, grown where its text needs it, and the window's
    // default client width and least width that follow (see fitLayout).
    std::vector<LayoutBox> layout_;
    int clientWidth96_ = 0;
    int minTrackWidth96_ = 0;
    int frame96_ = 0;  // how much wider the window is than its client area, at 96 DPI
    SIZE reference_{};

    bool saveInProgress_ = false;
    SaveResultSlot saveResults_;
    std::thread saveWorker_;  // at most one at a time; joined before the next starts
    std::string shownLogText_;
    // What the refresh last set, so that an unchanged value is not set again.
    std::string shownText_[kControlCount];
    std::string shownStatus_;
    std::optional<bool> buttonsEnabled_;
    WPARAM cookie_ = 0;

    win::AcceleratorTable accelerators_;
    // Whether the three action buttons are enabled, as the last refresh left them.
    bool actionsEnabled_ = true;
    FileDropTarget* dropTarget_ = nullptr;  // registered while the window exists
    std::vector<std::string> droppedPaths_;
    std::optional<std::string> droppedText_;
    // Whether Paste links is offered (also during a pass), as the last refresh left it.
    bool pasteEnabled_ = true;
    std::optional<bool> pasteShown_;
    UINT taskbarButtonCreated_ = 0;
    win::ComPtr<ITaskbarList3> taskbar_;
    std::string shownProgressText_;
    std::string shownDownloaderText_;
    TaskbarProgress shownTaskbar_;

    DownloadsView downloads_;

    TrayIcon tray_{kTrayCallback};
    UINT taskbarCreated_ = 0;
    bool startInBackground_ = false;
    // When to ask the shell for the icon again (GetTickCount64), and the wait after that:
    // it doubles up to a minute, since a hung Explorer makes each try block for seconds.
    ULONGLONG nextTrayTry_ = 0;
    ULONGLONG trayRetryDelay_ = 0;
    // Since when the icon has been missing with the schedule on; 0 while it is shown.
    ULONGLONG iconMissingSince_ = 0;
    uint64_t seenPasses_ = 0;
    std::string noticedFailures_;  // the failedDigest of the pass that gave the last notice
    bool placed_ = false;          // the window has been given its place (and shown, unless hidden)
    // How a window that started hidden shows the first time (its saved placement).
    int firstShow_ = SW_SHOWNORMAL;
};

}  // namespace tw
