#pragma once

#include <windows.h>

#include <optional>

#include "common/error.h"

// The main window's size, position and maximised state between runs, kept in the
// registry under HKCU\Software\Tarrowind rather than in config.json: it is the window's
// own memory, not a setting.
namespace tw {

inline constexpr wchar_t kPlacementKey[] = L"Software\\Tarrowind";

// A placement as saved: the restored ("normal") rectangle in workspace coordinates and
// physical pixels, whether the window was maximised, and the DPI it was saved at.
struct SavedPlacement {
    RECT normal{};
    bool maximized = false;
    int dpi = 96;
};

// Reads the saved placement; nothing when none is saved or a value is missing.
std::optional<SavedPlacement> loadWindowPlacement();

// Saves `hwnd`'s placement with the DPI its sizes were made for. A window closed while
// minimised is saved as it would be restored.
Error saveWindowPlacement(HWND hwnd, int dpi);

// The placement to restore at `dpi`: the saved size rescaled from its DPI to this one,
// the position kept. Nothing when the rectangle is smaller than `minSize` or no longer
// shows enough of itself on any monitor; the window then keeps its default placement.
std::optional<SavedPlacement> placementToRestore(const SavedPlacement& saved, int dpi, SIZE minSize);

}  // namespace tw
