#include "desktop/tray.h"

namespace tw {

namespace {

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string trayTooltip(const TrayState& state) {
    if (state.running) {
        if (!state.progress) return "Tarrowind: downloading";
        return "Tarrowind: downloading " + std::to_string(state.progress->done) + " of " +
               std::to_string(state.progress->total) + " links";
    }
    if (state.updating) return "Tarrowind: updating yt-dlp";
    if (state.saving) return "Tarrowind: saving settings";
    if (state.nextCheck.empty()) return "Tarrowind: ready";
    return "Tarrowind: ready, next check at " + state.nextCheck;
}

const char* trayCommandText(TrayCommand command) {
    switch (command) {
        case kTrayOpen:
            return "Open Tarrowind";
        case kTrayDownloadNow:
            return "Download now";
        case kTrayOpenVideos:
            return "Open videos";
        case kTrayOpenInbox:
            return "Open TXT inbox";
        case kTrayUpdate:
            return "Update yt-dlp";
        case kTrayExit:
            return "Exit";
        case kTrayCommandCount:
            break;
    }
    return "";
}

bool trayCommandEnabled(TrayCommand command, const TrayState& state) {
    // As the window's buttons: Download now and Update yt-dlp wait for a pass, a save or an
    // update to end; opening a folder never does.
    if (command == kTrayDownloadNow || command == kTrayUpdate)
        return !state.running && !state.saving && !state.updating;
    return command >= 0 && command < kTrayCommandCount;
}

bool closeHidesWindow(CloseCause cause, bool scheduleEnabled, bool iconShown) {
    return cause == CloseCause::kCloseBox && scheduleEnabled && iconShown;
}

std::string hiddenNoticeText(int64_t pollMinutes) {
    return "Tarrowind keeps checking every " + counted(pollMinutes, "minute", "minutes") +
           ". Right-click its icon and choose Exit to quit.";
}

std::optional<std::string> passNoticeText(const PassResult& result, bool windowInFront) {
    if (windowInFront) return std::nullopt;
    if (result.err) return result.err.message();
    std::string text;
    if (result.downloaded > 0) text = counted(result.downloaded, "video downloaded", "videos downloaded");
    if (result.failed > 0) {
        if (!text.empty()) text += ", ";
        text += counted(result.failed, "link failed", "links failed");
    }
    if (text.empty()) return std::nullopt;
    return text;
}

const char* noticeTitle() {
    return "Tarrowind";
}

}  // namespace tw
