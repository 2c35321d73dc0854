#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

// The notification-area icon's rules: its tooltip, its menu, what closing the window does
// and which passes earn a notice. Text rules only, so they build everywhere; every text
// the icon shows is a literal of tray.cpp.
namespace tw {

// What the window knows when it updates the icon.
struct TrayState {
    bool running = false;
    bool saving = false;
    // The running pass's progress once it has counted its links.
    std::optional<PassProgress> progress;
    // The local time of the next scheduled check as "HH:MM", or empty when none is due.
    std::string nextCheck;
    bool updating = false;  // yt-dlp -U runs
    bool fetching = false;  // yt-dlp.exe is being fetched from its release
    // The last check found no yt-dlp.exe: the update item gets it instead.
    bool downloaderMissing = false;
};

// The tooltip: the status bar's news in one line, "Tarrowind: ready, next check at 14:35".
std::string trayTooltip(const TrayState& state);

// The icon's menu, top to bottom (the separator stands before kTrayExit).
enum TrayCommand : int {
    kTrayOpen,
    kTrayDownloadNow,
    kTrayOpenVideos,
    kTrayOpenInbox,
    kTrayUpdate,
    kTrayExit,
    kTrayCommandCount
};

// The item's text in the chosen language, such as "Download now"; static storage. The
// update item reads "Get yt-dlp" while `state` says yt-dlp.exe is missing, as its button does.
std::string_view trayCommandText(TrayCommand command, const TrayState& state = TrayState{});

// Whether the item can be chosen now: greyed exactly when the window's button is.
bool trayCommandEnabled(TrayCommand command, const TrayState& state);

// Whether a close request (the close box, Alt+F4, WM_CLOSE from another program) hides
// the window to the icon (true) or ends the program. Only with the schedule on and the
// icon in place: without the icon the program would be left running with no way back to
// it. Exit and the end of the session never ask: they always end it.
bool closeHidesWindow(bool scheduleEnabled, bool iconShown);

// The notice shown the first time a close hides the window.
std::string hiddenNoticeText(int64_t pollMinutes);

// The notice for a finished pass, or nothing: a pass that stopped early gives its error;
// otherwise the counts that are not zero ("3 videos downloaded, 1 link failed"), and
// nothing for a pass that neither downloaded nor failed anything, nor for one that only
// failed on the very things of the last notice (`noticedFailures`, the failedDigest of the
// last pass that gave one): a link that keeps failing is told once, not every few minutes.
// Only while the window is out of the user's sight (`windowInFront` false).
std::optional<std::string> passNoticeText(const PassResult& result, bool windowInFront,
                                          std::string_view noticedFailures = {});

// The notices' title.
const char* noticeTitle();

}  // namespace tw
