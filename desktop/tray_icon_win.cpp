#include "desktop/tray_icon_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "common/win/strings_win.h"
#include "desktop/placement_win.h"

namespace tw {

namespace {

constexpr UINT kIconID = 1;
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
    nid.uID = kIconID;
    nid.uFlags = flags;
    return nid;
}

bool TrayIcon::add(HWND hwnd, const std::string& tip) {
    remove();
    hwnd_ = hwnd;
    if (!icon_) {
        // The small icon at the DPI the shell draws it at.
        HICON icon = nullptr;
        if (SUCCEEDED(::LoadIconMetric(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2), LIM_SMALL, &icon))) {
            icon_.reset(icon);
        }
    }
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    nid.uCallbackMessage = callbackMessage_;
    nid.hIcon = icon_ ? icon_.get() : ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    copyTruncated(nid.szTip, tip);
    if (!::Shell_NotifyIconW(NIM_ADD, &nid)) return false;
    nid.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &nid);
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
    ::Shell_NotifyIconW(NIM_DELETE, &nid);
    forget();
}

void TrayIcon::setTip(const std::string& tip) {
    if (!shown_ || tip == tip_) return;
    NOTIFYICONDATAW nid = data(NIF_TIP | NIF_SHOWTIP);
    copyTruncated(nid.szTip, tip);
    if (::Shell_NotifyIconW(NIM_MODIFY, &nid)) tip_ = tip;
}

bool TrayIcon::notify(const std::string& title, const std::string& text) {
    if (!shown_) return false;
    NOTIFYICONDATAW nid = data(NIF_INFO);
    copyTruncated(nid.szInfoTitle, title);
    copyTruncated(nid.szInfo, text);
    nid.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
    ::SetPropW(hwnd_, kNoticeCountProperty, reinterpret_cast<HANDLE>(++notices_));
    return true;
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
