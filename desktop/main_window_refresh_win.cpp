// The main window's periodic refresh: the state, the counts, the status bar, the
// taskbar button's progress and the activity log, each set only when it changed.
#include "desktop/main_window_win.h"

#include <commctrl.h>

#include "common/texts.h"
#include "common/win/strings_win.h"

namespace tw {

using win::widen;

void MainWindow::refreshWindow() {
    if (auto result = saveResults_.take()) {
        saveInProgress_ = false;
        if (result->err) {
            controller_.setStatus(asSentence(result->err.message()));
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
    // With the Downloads view read, the counts are those of the history it shows, brought
    // up to the same change, so that the two never disagree.
    const bool listed = downloads_.poll();
    const RecordCounts counts = listed ? downloads_.recordCounts() : RecordCounts{snap.completed, snap.failed};
    setShownText(kCompletedLabel, uiText(TextId::kCompletedCount, {std::to_string(counts.completed)}));
    setShownText(kFailedLabel, uiText(TextId::kFailedCount, {std::to_string(counts.failed)}));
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
    bool enabled = !snap.running && !saveInProgress_ && !snap.updating && !snap.fetching && !snap.forgetting;
    if (enabled != buttonsEnabled_) {
        for (Control c : {kSaveButton, kAddTXTButton, kDownloadButton, kUpdateButton}) {
            ::EnableWindow(controls_[c], enabled);
        }
        buttonsEnabled_ = enabled;
    }
    actionsEnabled_ = enabled;
    // Pasted links wait for the next pass when one runs.
    const bool paste = !saveInProgress_ && !snap.updating && !snap.fetching;
    if (paste != pasteShown_) {
        ::EnableWindow(controls_[kPasteButton], paste);
        pasteShown_ = paste;
    }
    pasteEnabled_ = paste;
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

}  // namespace tw
