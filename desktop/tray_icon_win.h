#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>

#include "common/win/handles.h"

namespace tw {

// Set on the main window while its icon is in the notification area, so that another
// process (a test, a script) can tell that the shell took it.
inline constexpr wchar_t kTrayIconProperty[] = L"TarrowindTrayIcon";
// On the main window: how many notices the shell has taken since the start.
inline constexpr wchar_t kNoticeCountProperty[] = L"TarrowindNotices";
// The icon's identifier beside the main window's handle, as the shell knows it.
inline constexpr UINT kTrayIconID = 1;

// How the icon reaches the shell: Shell_NotifyIconW's message and data. Empty means
// Shell_NotifyIconW itself; tests listen in.
using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

// The window's icon in the notification area, NOTIFYICON_VERSION_4: the shell posts
// `callbackMessage` with the event in LOWORD(lParam) and the anchor point in wParam.
// Removed when the object dies. The window thread only.
class TrayIcon {
  public:
    explicit TrayIcon(UINT callbackMessage) : callbackMessage_(callbackMessage) {}
    ~TrayIcon() { remove(); }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Replaces how the icon reaches the shell; call before the first add.
    void setShell(ShellNotify shell) { shell_ = std::move(shell); }
    // Adds the icon for `hwnd` with the tooltip `tip` (UTF-8); false when the shell refused
    // it, as it does while Explorer is not running. Whatever icon of ours the shell still
    // holds (Explorer keeps its icons across a restart of its own) is deleted first.
    bool add(HWND hwnd, const std::string& tip);
    // Forgets an icon the shell has lost (Explorer restarted) without asking it.
    void forget();
    void remove();
    bool shown() const { return shown_; }
    // Changes the tooltip when it differs from the one shown.
    void setTip(const std::string& tip);
    // A balloon notification (a toast on Windows 10 and 11), kept back in full-screen and
    // quiet hours; false when the shell refused it.
    bool notify(const std::string& title, const std::string& text);
    // The shell's icons are drawn for `dpi` now: the icon is loaded again at that DPI's
    // small-icon size and, while shown, handed to the shell.
    void setDpi(UINT dpi);

  private:
    NOTIFYICONDATAW data(UINT flags) const;
    BOOL shell(DWORD message, NOTIFYICONDATAW& nid) const;
    // The program's icon at the small-icon size for `dpi_` (the system's while 0), or null.
    win::Icon loadIcon() const;

    UINT callbackMessage_;
    ShellNotify shell_;
    UINT dpi_ = 0;
    HWND hwnd_ = nullptr;
    bool shown_ = false;
    win::Icon icon_;
    std::string tip_;
    UINT_PTR notices_ = 0;
};

// Whether the notice that closing hides the window has been shown to this user
// (HKCU\Software\Tarrowind), and remembering that it has.
bool hiddenNoticeShown();
void rememberHiddenNoticeShown();

}  // namespace tw
