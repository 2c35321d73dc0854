#include "desktop/tray_icon_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "common/win/strings_win.h"
#include "desktop/placement_win.h"

namespace tw {

namespace {

constexpr wchar_t kHiddenNoticeValue[] = L"HiddenNoticeShown";

// Copies as much of `text` as fits, leaving room for the terminating null.
template <size_t N>
void copyTruncated(wchar_t (&dest)[N], const std::string& text) {
    std::wstring wide = win::widen(text);
    size_t n = std::min(wide.size(), N - 1);
    // Never leave half of a surrogate pair at the end.
    if (n > 0 && n < wide.size() && IS_HIGH_SURROGATE(wide[n - 1])) --n;
    std::copy_n(wide.data(), n, dest);
    dest[n] = L'\0';
}

}  // namespace

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kTrayIconID;
    nid.uFlags = flags;
    return nid;
}

BOOL TrayIcon::shell(DWORD message, NOTIFYICONDATAW& nid) const {
    return shell_ ? shell_(message, &nid) : ::Shell_NotifyIconW(message, &nid);
}

win::Icon TrayIcon::loadIcon() const {
    // The small icon at the DPI the shell draws it at.
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (dpi_ == 0) {
        HICON icon = nullptr;
        return win::Icon(SUCCEEDED(::LoadIconMetric(module, MAKEINTRESOURCEW(2), LIM_SMALL, &icon)) ? icon : nullptr);
    }
    return win::Icon(static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(2), IMAGE_ICON,
                                                     ::GetSystemMetricsForDpi(SM_CXSMICON, dpi_),
                                                     ::GetSystemMetricsForDpi(SM_CYSMICON, dpi_), LR_DEFAULTCOLOR)));
}

bool TrayIcon::add(HWND hwnd, const std::string& tip) {
    remove();
    hwnd_ = hwnd;
    // A second NIM_ADD of an icon the shell holds fails: after a restart Explorer may have
    // kept ours, and a NIM_ADD that timed out may have added it all the same.
    NOTIFYICONDATAW stale = data(0);
    (void)shell(NIM_DELETE, stale);
    if (!icon_) icon_ = loadIcon();
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    nid.uCallbackMessage = callbackMessage_;
    nid.hIcon = icon_ ? icon_.get() : ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    copyTruncated(nid.szTip, tip);
    if (!shell(NIM_ADD, nid)) return false;
    nid.uVersion = NOTIFYICON_VERSION_4;
    (void)shell(NIM_SETVERSION, nid);
    shown_ = true;
    tip_ = tip;
    ::SetPropW(hwnd_, kTrayIconProperty, reinterpret_cast<HANDLE>(1));
    return true;
}

void TrayIcon::forget() {
    shown_ = false;
    if (hwnd_) ::RemovePropW(hwnd_, kTrayIconProperty);
}

void TrayIcon::remove() {
    if (!shown_) return;
    NOTIFYICONDATAW nid = data(0);
    (void)shell(NIM_DELETE, nid);
    forget();
}

void TrayIcon::setTip(const std::string& tip) {
    if (!shown_ || tip == tip_) return;
    NOTIFYICONDATAW nid = data(NIF_TIP | NIF_SHOWTIP);
    copyTruncated(nid.szTip, tip);
    if (shell(NIM_MODIFY, nid)) tip_ = tip;
}

bool TrayIcon::notify(const std::string& title, const std::string& text) {
    if (!shown_) return false;
    NOTIFYICONDATAW nid = data(NIF_INFO);
    copyTruncated(nid.szInfoTitle, title);
    copyTruncated(nid.szInfo, text);
    nid.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    if (!shell(NIM_MODIFY, nid)) return false;
    ::SetPropW(hwnd_, kNoticeCountProperty, reinterpret_cast<HANDLE>(++notices_));
    return true;
}

void TrayIcon::setDpi(UINT dpi) {
    dpi_ = dpi;
    win::Icon icon = loadIcon();
    if (!icon) return;
    // The icon the shell shows now goes only once it has the new one.
    win::Icon previous = std::exchange(icon_, std::move(icon));
    if (!shown_) return;
    NOTIFYICONDATAW nid = data(NIF_ICON);
    nid.hIcon = icon_.get();
    (void)shell(NIM_MODIFY, nid);
}

bool hiddenNoticeShown() {
    DWORD value = 0, size = sizeof value;
    return ::RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, kHiddenNoticeValue, RRF_RT_REG_DWORD, nullptr, &value,
                          &size) == ERROR_SUCCESS &&
           value != 0;
}

void rememberHiddenNoticeShown() {
    DWORD one = 1;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kPlacementKey, kHiddenNoticeValue, REG_DWORD, &one, sizeof one);
}

}  // namespace tw
