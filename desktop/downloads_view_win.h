#pragma once

#include <windows.h>

#include <commctrl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "desktop/downloads_model.h"
#include "engine/engine.h"

// The Downloads view: a search box, a state filter, a count and a virtual list of every
// history record, hosted by the main window below its buttons. The rows come from a
// DownloadsModel that is read whole once, on a thread of its own, and then kept up to
// date from the Engine's changes; the list asks it only for the rows it paints.
namespace tw {

// Posted to the hosting window when a model read on the loader thread is ready.
inline constexpr UINT kDownloadsModelReady = WM_APP + 5;
// Posted to the hosting window when the file checker has looked at rows on screen.
inline constexpr UINT kDownloadsFilesChecked = WM_APP + 6;
// Posted to the hosting window when a Forget has been written (or failed).
inline constexpr UINT kDownloadsForgotten = WM_APP + 7;
// The view's own timer (on the hosting window) that brings in new records while it shows.
inline constexpr UINT_PTR kDownloadsTimerID = 702;

// What the view asks the shell to do with a saved video; tests listen in.
enum class FileAction { kOpen, kShowInFolder };
using FileShell = std::function<Error(FileAction, const std::string& path)>;
// The real shell: the video in its default player, or Explorer with the file selected.
Error runFileShell(FileAction action, const std::string& path);
// The command line that starts Explorer with `path` selected.
std::wstring explorerSelectCommandLine(const std::string& path);

class DownloadsView {
  public:
    // What the view asks of the window that holds it.
    struct Host {
        std::function<void(PCWSTR icon, std::string_view instruction, std::string_view content)> showBox;
        // Whether an action may start now: no pass, update, fetch or save is running.
        std::function<bool()> canAct;
        // Tries every failed and waiting link now, as Download now does.
        std::function<void()> retryFailed;
        // Starts forgetting the records of `links` off the window's thread (AppController::
        // startForget); `done` gets the write's error on that thread. False when refused
        // (`why` empty: something else runs) or not started (`why` says why).
        std::function<bool(std::vector<std::string> links, std::function<void(const Error&)> done, Error* why)> forget;
        std::function<void(const std::string& line)> log;
    };

    // Its controls in creation (and tab) order; the index is the identifier's offset.
    enum Control : int { kSearchLabel, kSearchEdit, kShowLabel, kShowChoice, kCountLabel, kList, kControlCount };
    static constexpr int kFirstControlID = 1101;

    DownloadsView(Engine& engine, Host host);
    ~DownloadsView();
    DownloadsView(const DownloadsView&) = delete;
    DownloadsView& operator=(const DownloadsView&) = delete;

    void setFileShell(FileShell shell) { fileShell_ = std::move(shell); }

    // Creates the controls, hidden, as the last children of `parent` so far (so they come
    // after its other controls in the tab order).
    void create(HWND parent, HFONT font, int dpiX, int dpiY);
    // Places the controls inside `area` (client coordinates of the parent).
    void place(const RECT& area);
    // The least width, at 96 DPI, that the search row needs in the chosen language.
    int leastWidth96() const { return leastWidth96_; }
    // Reads the history on a thread of its own, so that the rows are there when the view is
    // first shown. Call once the window exists.
    void prepare();
    // Shows or hides the view.
    void show(bool shown);
    bool shown() const { return shown_; }
    // Shows only the rows in `state` (the counts beside the state open the view so).
    void setStateFilter(StateFilter state);
    void focusSearch();
    HWND control(Control c) const { return controls_[c]; }

    // Brings in the history's changes since the last look; true when the model is live
    // (loaded), and then recordCounts are the counts of the history the list shows.
    bool poll();
    RecordCounts recordCounts() const { return mark_.counts; }

    // Messages of the hosting window meant for the view; true when it took the message.
    bool handleNotify(const NMHDR* header, LRESULT* result);
    bool handleCommand(int id, int code);
    bool handleContextMenu(HWND from, POINT at);
    bool handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Stops the loader and the file checker; before the hosting window is destroyed.
    void close();

  private:
    struct Kept {
        std::vector<int> selectedAt;  // where the selected rows were in the list
        int focusedAt = -1;
        std::vector<RowId> selected;
        bool all = false;
        std::optional<RowId> focused;
        std::optional<RowId> top;
        // The same by link, for a model read anew.
        std::vector<std::string> selectedLinks;
        std::optional<std::string> focusedLink;
        std::optional<std::string> topLink;
    };

    void startLoad();
    void takeLoaded();
    Kept keep() const;
    void restore(const Kept& kept, bool byLink = false);
    void applyFilter();
    void sortBy(int column);
    void showSortArrow();
    void updateCount();
    void fillCell(NMLVDISPINFOW* info);
    void fillTip(NMLVGETINFOTIPW* info);
    std::wstring cellText(RowId id, int column) const;
    void checkFilesOnScreen();
    void takeCheckedFiles();
    void fileCheckLoop();
    std::string text(Control c) const;

    // The actions (downloads_actions_win.cpp).
    std::vector<RowId> selectedRows() const;
    void openSelected(FileAction action);
    void copyLinks();
    void forgetSelected();
    void retryFailed();
    void exportShown();
    void showMenu(POINT at);

    Engine& engine_;
    Host host_;
    FileShell fileShell_ = runFileShell;
    HWND parent_ = nullptr;
    HWND controls_[kControlCount] = {};
    int dpiX_ = 96;
    int dpiY_ = 96;
    int leastWidth96_ = 0;
    int labelWidth_[kControlCount] = {};
    bool shown_ = false;

    std::unique_ptr<DownloadsModel> model_;
    HistoryMark mark_;         // where the history the model holds stands
    uint64_t generation_ = 0;  // grows with each model read, so late file checks of an older one are dropped
    int64_t clockAt_ = 0;      // when the model's clock was last moved (seconds since 1970)
    DownloadsColumn sort_ = DownloadsColumn::kLastAttempt;
    bool descending_ = true;
    StateFilter stateFilter_ = StateFilter::kAll;
    std::optional<Kept> keptForLoad_;  // the selection to find again in a model read anew
    std::wstring cell_;                // the text handed to the list for one cell

    // The loader: one read of the history at a time.
    std::thread loader_;
    std::mutex loadedMu_;
    std::unique_ptr<DownloadsModel> loaded_;
    HistoryMark loadedMark_;

    // The file checker: looks for saved videos off the window thread (a network drive may
    // take seconds to answer), for the rows on screen only, and counts a photo post's
    // pictures beside its first.
    struct FileCheck {
        RowId row = 0;
        uint64_t generation = 0;
        std::string path;
        bool post = false;
        bool missing = false;
        int64_t pictures = 0;  // for a post whose first picture is there; 0 when they could not be counted
    };
    // What the last Forget's worker reported, taken on the window thread.
    struct ForgetOutcome {
        std::mutex mu;
        std::optional<Error> err;
    };
    std::shared_ptr<ForgetOutcome> forgotten_ = std::make_shared<ForgetOutcome>();
    void takeForgotten();

    std::thread checker_;
    std::mutex checkMu_;
    std::condition_variable checkWake_;
    std::vector<FileCheck> toCheck_;
    std::vector<FileCheck> checked_;
    bool stopChecking_ = false;
    bool checkPosted_ = false;
    std::unordered_map<RowId, ULONGLONG> lastChecked_;  // when each row's file was last asked for
};

}  // namespace tw
