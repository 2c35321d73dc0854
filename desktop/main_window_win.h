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
#include "common/win/handles.h"
#include "controller/app_controller.h"
#include "controller/sync.h"
#include "desktop/drop_target_win.h"
#include "desktop/progress_view.h"
#include "engine/engine.h"

namespace tw {

inline constexpr UINT_PTR kRefreshTimerID = 701;
inline constexpr wchar_t kWindowClassName[] = L"TarrowindWindow";
// Asks the window thread to destroy the window. Any process can send a window message,
// so it carries no pointer, only the window's secret (MainWindow::destroyCookie), and
// anything else is ignored.
inline constexpr UINT kDestroyFromOutside = WM_APP + 1;
// Posted to itself after files were dropped on the window, so the import runs once the
// shell's drag loop has been answered.
inline constexpr UINT kImportDroppedFiles = WM_APP + 2;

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

    // Registers the class and creates the window centred on the primary screen.
    Error create();
    HWND hwnd() const { return hwnd_; }
    // Joins the settings-save worker, if one was started; the window thread only.
    void joinSaveWorker();
    // The value a kDestroyFromOutside message must carry in wParam; any thread.
    WPARAM destroyCookie() const { return cookie_; }
    // Turns Ctrl+S, Ctrl+O and F5 meant for the main window into their buttons' commands;
    // true when `msg` was one of them. Only while the main window is active and enabled
    // (not while one of its message boxes or pickers is open).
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
        kSaveButton,
        kAddTXTButton,
        kDownloadButton,
        kOpenInboxButton,
        kOpenVideosButton,
        kActivityHeading,
        kActivityEdit,
        kUpdateButton,
        kStatusBar,
        kControlCount
    };
    static constexpr int kFirstControlID = 1001;

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    int scaleX(int v) const { return MulDiv(v, dpiX_, 96); }
    int scaleY(int v) const { return MulDiv(v, dpiY_, 96); }
    void createControls();
    void layoutControls(int width, int height);
    void layoutStatusBar();
    LRESULT handleCreate();
    void handleMinMaxInfo(MINMAXINFO* info);
    void handleCommand(int id);
    void handleEndSession();

    void refreshWindow();
    void handleChooseFolder(Control edit, const char* title);
    void handleSaveSettings();
    void handleAddTXTFiles();
    void handleDownloadNow();
    void handleUpdateDownloader();
    void handleOpenFolder(Control edit, const char* chooseText, const char* failedText);
    // The saved inbox when the inbox box still shows it; otherwise tells the user and
    // returns empty text.
    std::string inboxForImport();
    void importFiles(const std::vector<std::string>& paths);
    void handleDroppedFiles();
    void applyPlacement();
    void showProgress(const controllerSnapshot& snap);

    void showBox(PCWSTR icon, const std::string& instruction, const std::string& content);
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
    UINT taskbarButtonCreated_ = 0;
    win::ComPtr<ITaskbarList3> taskbar_;
    std::string shownProgressText_;
    std::string shownDownloaderText_;
    TaskbarProgress shownTaskbar_;
};

}  // namespace tw
