#include "desktop/placement_win.h"

#include <algorithm>

#include "common/win/errors_win.h"
#include "common/win/handles.h"

namespace tw {

namespace {

constexpr const wchar_t* kValueNames[] = {L"WindowLeft",   L"WindowTop",       L"WindowRight",
                                          L"WindowBottom", L"WindowMaximized", L"WindowDPI"};
// How much of the window must lie on a monitor, in 96-DPI units: enough of the title bar
// to take hold of it.
constexpr int kMinVisibleWidth = 120;
constexpr int kMinVisibleHeight = 40;

// Workspace coordinates (what window placements use) are relative to the primary
// monitor's work area; monitors are found in screen coordinates.
POINT workspaceOrigin() {
    RECT work{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return {0, 0};
    return {work.left, work.top};
}

}  // namespace

std::optional<SavedPlacement> loadWindowPlacement() {
    DWORD values[std::size(kValueNames)];
    for (size_t i = 0; i < std::size(kValueNames); ++i) {
        DWORD size = sizeof values[i];
        if (::RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, kValueNames[i], RRF_RT_REG_DWORD, nullptr, &values[i],
                           &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
    }
    SavedPlacement p;
    // Coordinates left of or above the primary monitor are negative: stored as their
    // two's complement.
    p.normal = {static_cast<LONG>(values[0]), static_cast<LONG>(values[1]), static_cast<LONG>(values[2]),
                static_cast<LONG>(values[3])};
    p.maximized = values[4] != 0;
    p.dpi = static_cast<int>(values[5]);
    return p;
}

Error saveWindowPlacement(HWND hwnd, int dpi) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!::GetWindowPlacement(hwnd, &wp)) return win::callError(::GetLastError());
    bool maximized =
        wp.showCmd == SW_SHOWMAXIMIZED || (wp.showCmd == SW_SHOWMINIMIZED && (wp.flags & WPF_RESTORETOMAXIMIZED));
    win::RegKey key;
    if (LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                       key.put(), nullptr);
        rc != ERROR_SUCCESS) {
        return win::callError(static_cast<DWORD>(rc));
    }
    const DWORD values[] = {static_cast<DWORD>(wp.rcNormalPosition.left),
                            static_cast<DWORD>(wp.rcNormalPosition.top),
                            static_cast<DWORD>(wp.rcNormalPosition.right),
                            static_cast<DWORD>(wp.rcNormalPosition.bottom),
                            maximized ? 1u : 0u,
                            static_cast<DWORD>(dpi)};
    for (size_t i = 0; i < std::size(kValueNames); ++i) {
        if (LSTATUS rc = ::RegSetValueExW(key.get(), kValueNames[i], 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&values[i]), sizeof values[i]);
            rc != ERROR_SUCCESS) {
            return win::callError(static_cast<DWORD>(rc));
        }
    }
    return Error();
}

std::optional<SavedPlacement> placementToRestore(const SavedPlacement& saved, int dpi, SIZE minSize) {
    if (saved.dpi < 24 || saved.dpi > 2400 || dpi <= 0) return std::nullopt;
    SavedPlacement p = saved;
    p.dpi = dpi;
    // The same size in 96-DPI units as when it was saved, so a change of scaling between
    // runs neither shrinks the window around its controls nor blows it up.
    LONG width = MulDiv(saved.normal.right - saved.normal.left, dpi, saved.dpi);
    LONG height = MulDiv(saved.normal.bottom - saved.normal.top, dpi, saved.dpi);
    if (width < minSize.cx || height < minSize.cy) return std::nullopt;
    p.normal.right = p.normal.left + width;
    p.normal.bottom = p.normal.top + height;

    POINT origin = workspaceOrigin();
    RECT screen = p.normal;
    ::OffsetRect(&screen, origin.x, origin.y);
    HMONITOR monitor = ::MonitorFromRect(&screen, MONITOR_DEFAULTTONULL);
    if (!monitor) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return std::nullopt;
    RECT visible{};
    if (!::IntersectRect(&visible, &screen, &info.rcWork)) return std::nullopt;
    if (visible.right - visible.left < MulDiv(kMinVisibleWidth, dpi, 96) ||
        visible.bottom - visible.top < MulDiv(kMinVisibleHeight, dpi, 96)) {
        return std::nullopt;
    }
    // A window grown by a larger scaling may now reach past the screen's edge: moved back
    // inside where it fits, its top-left corner first.
    const RECT& work = info.rcWork;
    LONG dx = std::min<LONG>(0, work.right - screen.right), dy = std::min<LONG>(0, work.bottom - screen.bottom);
    dx = std::max<LONG>(dx, work.left - screen.left);
    dy = std::max<LONG>(dy, work.top - screen.top);
    ::OffsetRect(&p.normal, dx, dy);
    return p;
}

}  // namespace tw
