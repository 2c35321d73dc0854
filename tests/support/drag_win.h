#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tw::test {

// What a drag from this process saw of its target.
struct DragOutcome {
    HRESULT result = E_FAIL;  // DoDragDrop's own result (DRAGDROP_S_DROP when dropped)
    DWORD hoverEffect = 0;    // the effect the target showed while the drag was over it
    DWORD dropEffect = 0;     // the effect it reported for the drop
};

// Drags from this process onto the screen point `at` and lets go, as Explorer does: OLE
// DoDragDrop with `paths` as CF_HDROP, or, when `paths` is empty, a drag that holds only
// text. Moves the cursor to `at` first. Initialises OLE for the calling thread while it runs.
DragOutcome dragOnto(POINT at, const std::vector<std::wstring>& paths);

}  // namespace tw::test
