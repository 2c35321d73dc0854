#pragma once

#include <windows.h>

#include <ole2.h>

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

// Drags `text` alone onto `at`, as a browser drags a selection or a link: as CF_UNICODETEXT,
// as CF_TEXT in the ANSI code page, or as data of any other format `format` names.
DragOutcome dragTextOnto(POINT at, const std::wstring& text, CLIPFORMAT format = CF_UNICODETEXT);

}  // namespace tw::test
