/*
 * Chooses the notification-area icon's texts, which menu items are enabled, and whether a finished
 * pass deserves a notice. The functions work only from their arguments and the text table, so
 * remembering the last notice's failures is up to the caller.
 */
#include "desktop/tray.h"

#include "common/texts.h"

namespace tw {

std::string trayTooltip(const TrayState& state) {
    if (state.running) {
        if (!state.progress) return std::string(uiText(TextId::kTipDownloading));
        return uiText(TextId::kTipDownloadingLinks,
                      {std::to_string(state.progress->done), std::to_string(state.progress->total)});
    }
    // The order decides when several flags are set: a running pass comes first, then update, fetch
    // and save, and the next check shows only when all are false.
    if (state.updating) return std::string(uiText(TextId::kTipUpdating));
    if (state.fetching) return std::string(uiText(TextId::kTipFetching));
    if (state.saving) return std::string(uiText(TextId::kTipSaving));
    if (state.nextCheck.empty()) return std::string(uiText(TextId::kTipReady));
    return uiText(TextId::kTipReadyNext, {state.nextCheck});
}

std::string_view trayCommandText(TrayCommand command, const TrayState& state) {
    switch (command) {
        case kTrayOpen:
            return uiText(TextId::kMenuOpen);
        case kTrayDownloadNow:
            return uiText(TextId::kDownloadButton);
        case kTrayOpenVideos:
            return uiText(TextId::kOpenVideosButton);
        case kTrayOpenInbox:
            return uiText(TextId::kOpenInboxButton);
        case kTrayUpdate:
            return uiText(state.downloaderMissing ? TextId::kGetButton : TextId::kUpdateButton);
        case kTrayExit:
            return uiText(TextId::kMenuExit);
        case kTrayCommandCount:
            break;
    }
    // Reached for kTrayCommandCount or a value outside the enum, which get empty text.
    return {};
}

bool trayCommandEnabled(TrayCommand command, const TrayState& state) {
    // As the window's buttons: Download now and Update yt-dlp wait for a pass, a save, an
    // update or a fetch to end; opening a folder never does.
    if (command == kTrayDownloadNow || command == kTrayUpdate)
        return !state.running && !state.saving && !state.updating && !state.fetching;
    // The remaining commands need only be in range; the count itself is not a command.
    return command >= 0 && command < kTrayCommandCount;
}

bool closeHidesWindow(bool scheduleEnabled, bool iconShown) {
    return scheduleEnabled && iconShown;
}

std::string hiddenNoticeText(int64_t pollMinutes) {
    return uiCountText(pollMinutes, TextId::kHiddenNoticeOne, TextId::kHiddenNoticeMany);
}

std::optional<std::string> passNoticeText(const PassResult& result, bool windowInFront,
                                          std::string_view noticedFailures) {
    if (windowInFront) return std::nullopt;
    if (result.err) return result.err.message();
    // Silent only if nothing was downloaded: the same failures alongside 2 new videos still give a
    // notice. An empty digest never counts as a repeat, so the default noticedFailures suppresses
    // nothing.
    if (result.downloaded == 0 && !result.failedDigest.empty() && result.failedDigest == noticedFailures) {
        return std::nullopt;
    }
    // Empty text stands for a zero count: 3 downloaded and 1 failed joins both, 0 and 1 gives the
    // failure alone.
    std::string downloaded, failed;
    if (result.downloaded > 0)
        downloaded = uiCountText(result.downloaded, TextId::kNoticeDownloadedOne, TextId::kNoticeDownloadedMany);
    if (result.failed > 0) failed = uiCountText(result.failed, TextId::kNoticeFailedOne, TextId::kNoticeFailedMany);
    if (downloaded.empty() && failed.empty()) return std::nullopt;
    if (downloaded.empty()) return failed;
    if (failed.empty()) return downloaded;
    return uiText(TextId::kNoticeBoth, {downloaded, failed});
}

const char* noticeTitle() {
    return "Tarrowind";
}

}  // namespace tw
