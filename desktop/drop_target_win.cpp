/*
 * Answers OLE's drag-and-drop calls for a window and turns a drop into a list of path strings.
 * DragEnter looks once at whether the data offers CF_HDROP and keeps the answer in holdsFiles_;
 * DragOver and Drop reuse it through effectFor, which asks accepting_ afresh while files are held.
 * A Drop that is still allowed reads its paths with droppedPaths and hands them to dropped_.
 * DragLeave and Drop both clear holdsFiles_, so nothing carries over to the next drag.
 */
#include "desktop/drop_target_win.h"

#include <shellapi.h>

#include "common/win/strings_win.h"

namespace tw {

namespace {

FORMATETC hdropFormat() {
    return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

}  // namespace

std::vector<std::string> droppedPaths(IDataObject* data) {
    std::vector<std::string> paths;
    FORMATETC format = hdropFormat();
    STGMEDIUM medium{};
    // Once GetData succeeds the medium belongs to this function, so the code after this line must
    // reach ReleaseStgMedium below.
    if (!data || FAILED(data->GetData(&format, &medium))) return paths;
    if (medium.tymed == TYMED_HGLOBAL) {
        if (auto drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
            UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
                // The length leaves out the terminating null but the buffer size counts it: a path
                // of 10 characters needs 11, and the resize then cuts the null off.
                std::wstring path(length + 1, L'\0');
                UINT got = ::DragQueryFileW(drop, i, path.data(), length + 1);
                path.resize(got);
                if (!path.empty()) paths.push_back(win::narrow(path));
            }
            ::GlobalUnlock(medium.hGlobal);
        }
    }
    ::ReleaseStgMedium(&medium);
    return paths;
}

FileDropTarget::FileDropTarget(std::function<bool()> accepting, std::function<void(std::vector<std::string>)> dropped)
    : accepting_(std::move(accepting)), dropped_(std::move(dropped)) {}

HRESULT FileDropTarget::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FileDropTarget::AddRef() {
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG FileDropTarget::Release() {
    LONG left = ::InterlockedDecrement(&refs_);
    // The count is returned from the local copy, because refs_ no longer exists after the delete.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

DWORD FileDropTarget::effectFor(DWORD allowed) const {
    if (!holdsFiles_ || !accepting_()) return DROPEFFECT_NONE;
    // A source that allows only a move leaves 0 here, which is DROPEFFECT_NONE.
    return allowed & DROPEFFECT_COPY;
}

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    FORMATETC format = hdropFormat();
    holdsFiles_ = data && data->QueryGetData(&format) == S_OK;
    if (effect) *effect = effectFor(*effect);
    return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect) *effect = effectFor(*effect);
    return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
    holdsFiles_ = false;
    return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    DWORD result = effectFor(effect ? *effect : DROPEFFECT_COPY);
    holdsFiles_ = false;
    if (effect) *effect = result;
    if (result == DROPEFFECT_NONE) return S_OK;
    std::vector<std::string> paths = droppedPaths(data);
    if (!paths.empty()) dropped_(std::move(paths));
    return S_OK;
}

}  // namespace tw
