// What the main window's buttons and keys do: choosing folders, saving the settings,
// adding TXT files, pasting links, starting a pass or an update, opening the folders.
#include "desktop/main_window_win.h"

#include <commctrl.h>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/winpath.h"
#include "controller/import_win.h"
#include "desktop/files_dialog_win.h"
#include "desktop/paste_dialog_win.h"
#include "desktop/pickers_win.h"
#include "desktop/network_dialog_win.h"
#include "desktop/signin_dialog_win.h"

namespace tw {

namespace {

// Compares spelling only, ignoring case, so callers clean both paths first. Two empty strings
// count as equal, so inboxForImport rules out an empty path before it asks.
bool sameFolder(const std::string& a, const std::string& b) {
    return foldCaseSimple(a) == foldCaseSimple(b);
}

}  // namespace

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
        case kPasteButton:
            handlePasteLinks();
            break;
        case kDownloadButton:
            handleDownloadNow();
            break;
        case kUpdateButton:
            handleUpdateDownloader();
            break;
        case kSignInButton:
            showSignInDialog(hwnd_, engine_, static_cast<HFONT>(uiFont_.get()), dpiX_, dpiY_);
            break;
        case kFilesButton:
            (void)showFilesDialog(hwnd_, engine_, static_cast<HFONT>(uiFont_.get()), dpiX_, dpiY_);
            break;
        case kNetworkButton:
            showNetworkDialog(hwnd_, engine_, static_cast<HFONT>(uiFont_.get()), dpiX_, dpiY_);
            break;
        case kOpenInboxButton:
            handleOpenFolder(kInboxEdit, TextId::kChooseInboxTitle, TextId::kInboxNotOpened);
            break;
        case kOpenVideosButton:
            handleOpenFolder(kVideoEdit, TextId::kChooseVideoTitle, TextId::kVideoNotOpened);
            break;
        // The two counts are static labels created with SS_NOTIFY, so a click on one arrives as a
        // command like a button's and opens the downloads list filtered to what it counts.
        case kCompletedLabel:
            showDownloads(StateFilter::kCompleted);
            break;
        case kFailedLabel:
            showDownloads(StateFilter::kFailedAndWaiting);
            break;
        default:
            break;
    }
}

// Changes only the text in the box. Until the settings are saved, the shown folder differs from
// the stored one, and inboxForImport and handleDownloadNow refuse to go on. A cancelled picker
// gives neither an error nor a choice and leaves the box as it was.
void MainWindow::handleChooseFolder(Control edit, TextId title) {
    auto choice = chooseNativeFolder(hwnd_, text(edit), std::string(uiText(title)));
    if (choice.err) {
        showBox(TD_ERROR_ICON, uiText(TextId::kFolderNotSelected), choice.err.message());
        return;
    }
    if (choice.chosen) setText(edit, choice.path);
}

// Reads every control here, on the window's side, into a plain SettingsInput, then leaves the
// saving to a worker. The outcome comes back through saveResults_, marked with windowToken_.
void MainWindow::handleSaveSettings() {
    SettingsInput input;
    // The owned radio is asked first and wins; with neither radio checked the result is also
    // false, which is stored as kRightsOwned.
    bool permission = ::SendMessageW(controls_[kOwnedRadio], BM_GETCHECK, 0, 0) & 1
                          ? false
                          : (::SendMessageW(controls_[kPermissionRadio], BM_GETCHECK, 0, 0) & 1) != 0;
    input.RightsAcknowledged = permission ? kRightsWrittenPermission : kRightsOwned;
    input.WatchFolder = text(kInboxEdit);
    input.VideoFolder = text(kVideoEdit);
    input.PollMinutes = text(kMinutesEdit);
    input.DeleteProcessedTXT = checked(kDeleteCheck);
    input.ScheduleEnabled = checked(kScheduleCheck);
    // Item 1 is "compatible", following the order of kVideoFormatChoices. Anything else, including
    // CB_ERR (-1) for no selection, is saved as "best".
    input.VideoFormat = ::SendMessageW(controls_[kVideoFormatChoice], CB_GETCURSEL, 0, 0) == 1
                            ? std::string(kVideoFormatCompatible)
                            : std::string(kVideoFormatBest);

    saveInProgress_ = true;
    controller_.setStatus(std::string(uiText(TextId::kSavingSettings)));
    refreshWindow();
    // The previous save has handed over its result (the button stayed disabled until then).
    joinSaveWorker();
    // The input is captured by copy because this method returns while the worker may still be
    // running. The window itself is captured by pointer, so it must outlive the worker.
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
        // No worker means no result will ever arrive to end the save, so the flag is lowered here.
        saveInProgress_ = false;
        controller_.setStatus(uiText(TextId::kErrorLine, {started.error().message()}));
        refreshWindow();
    }
}

// Returns the saved inbox folder, or an empty string once it has told the user why not; callers
// then simply return without a message of their own.
std::string MainWindow::inboxForImport() {
    std::string saved = cleanPath(engine_.configCopy().WatchFolder);
    std::string shown = cleanAbsolutePathOrEmpty(text(kInboxEdit));
    if (shown.empty()) {
        showBox(TD_WARNING_ICON, uiText(TextId::kChooseInboxTitle), uiText(TextId::kSelectValidFolder));
        return {};
    }
    // The box must name the folder in use: with D:\Inbox saved, d:\inbox passes, while D:\Other
    // asks the user to save first.
    if (!sameFolder(saved, shown)) {
        showBox(TD_WARNING_ICON, uiText(TextId::kSaveFirstTitle), uiText(TextId::kSaveBeforeAdding));
        return {};
    }
    return saved;
}

// An import can fail partway, so the message gives the number of files already added along with
// the error, and the window is refreshed in either case.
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
    // Moving out of an optional leaves it engaged, so without the reset the next drop of files
    // would be taken for text again.
    if (std::optional<std::string> text = std::move(droppedText_)) {
        droppedText_.reset();
        // Refused like the button: nothing while a save, an update or a fetch runs.
        if (pasteEnabled_ && live_.load() && !inboxForImport().empty()) pasteText(*text);
        return;
    }
    std::vector<std::string> paths = std::move(droppedPaths_);
    // A moved-from vector has no guaranteed content; clearing it ensures these paths are not
    // imported twice.
    droppedPaths_.clear();
    // Refused like the button: nothing while a pass or a save runs, or the window closes.
    if (paths.empty() || !actionsEnabled_ || !live_.load()) return;
    if (inboxForImport().empty()) return;
    importFiles(paths);
}

void MainWindow::handlePasteLinks() {
    if (inboxForImport().empty()) return;
    std::optional<std::string> text = clipboardText(hwnd_);
    if (!text || text->empty()) {
        showBox(TD_INFORMATION_ICON, uiText(TextId::kPasteTitle), uiText(TextId::kPasteNoText));
        return;
    }
    pasteText(*text);
}

// Shared end of pasting and dropping text; both callers have already passed inboxForImport. The
// limit counts bytes, and a text of exactly kMaxTXTBytes is still accepted.
void MainWindow::pasteText(const std::string& text) {
    if (text.size() > kMaxTXTBytes) {
        showBox(TD_WARNING_ICON, uiText(TextId::kPasteNotAdded), uiText(TextId::kPasteTooLarge));
        return;
    }
    std::optional<std::string> topic = showPasteDialog(hwnd_, text, static_cast<HFONT>(uiFont_.get()), dpiX_, dpiY_);
    // Only a missing topic stops here; an empty one is passed on.
    if (!topic) return;
    PasteResult added = controller_.addPastedLinks(text, *topic, windowToken_);
    if (added.err) showBox(TD_ERROR_ICON, uiText(TextId::kPasteNotAdded), added.err.message());
    refreshWindow();
}

void MainWindow::handleDownloadNow() {
    Config c = engine_.configCopy();
    // Only the two folders are compared with the saved settings; other unsaved changes, such as
    // the minutes, do not hold up the start.
    if (!sameFolder(cleanPath(c.WatchFolder), cleanAbsolutePathOrEmpty(text(kInboxEdit))) ||
        !sameFolder(cleanPath(c.VideoFolder), cleanAbsolutePathOrEmpty(text(kVideoEdit)))) {
        showBox(TD_WARNING_ICON, uiText(TextId::kSaveFirstTitle), uiText(TextId::kSaveBeforeDownloading));
        return;
    }
    Error notStarted;
    if (!controller_.startRun(windowToken_, &notStarted)) {
        // A refusal with an error shows its reason; a refusal without one is reported as a pass
        // already running.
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
    // The state is read once, so the refusal's title matches the action tried even if the
    // downloader's state changes meanwhile.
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

// Opens the folder as typed in the box, saved or not.
void MainWindow::handleOpenFolder(Control edit, TextId chooseText, TextId failedText) {
    std::string path = cleanAbsolutePathOrEmpty(text(edit));
    if (path.empty()) {
        showBox(TD_WARNING_ICON, uiText(chooseText), uiText(TextId::kSelectValidFolder));
        return;
    }
    if (auto err = openLocalFolder(path)) showBox(TD_ERROR_ICON, uiText(failedText), err.message());
}

void MainWindow::showTab(int tab) {
    const bool downloads = tab == 1;
    // TabCtrl_SetCurSel sends no TCN_SELCHANGE, so the views below must be switched here as well.
    if (TabCtrl_GetCurSel(controls_[kViewTabs]) != tab) TabCtrl_SetCurSel(controls_[kViewTabs], tab);
    ::ShowWindow(controls_[kActivityEdit], downloads ? SW_HIDE : SW_SHOW);
    downloads_.show(downloads);
}

// Without a state the view keeps the filter it has.
void MainWindow::showDownloads(std::optional<StateFilter> state) {
    showTab(1);
    if (state) downloads_.setStateFilter(*state);
    downloads_.focusSearch();
}

}  // namespace tw
