/*
 * Answers OLE's drag calls for a window and turns the dropped data into UTF-8 paths or text.
 * DragEnter looks at what the data object offers and keeps the answer in two flags; DragOver and
 * Drop, which must follow it, work out their effect from those flags and from the accepting
 * callbacks. Drop then reads the data and passes it to the callback for files or for text.
 */
#include "desktop/drop_target_win.h"

#include <shellapi.h>

#include <algorithm>

#include "common/win/strings_win.h"

namespace tw {

namespace {

FORMATETC formatOf(CLIPFORMAT format) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

FORMATETC hdropFormat() {
    return formatOf(CF_HDROP);
}

bool holds(IDataObject* data, CLIPFORMAT format) {
    FORMATETC f = formatOf(format);
    // QueryGetData asks without fetching the data. The test is for S_OK itself, since S_FALSE
    // would also pass as a success code.
    return data && data->QueryGetData(&f) == S_OK;
}

}  // namespace

std::optional<std::string> globalText(HGLOBAL memory, UINT format) {
    const void* locked = memory ? ::GlobalLock(memory) : nullptr;
    if (!locked) return std::nullopt;
    // The block's size bounds the search for the null, so text without one ends at the block's
    // end.
    const SIZE_T bytes = ::GlobalSize(memory);
    std::wstring wide;
    if (format == CF_UNICODETEXT) {
        const auto* begin = static_cast<const wchar_t*>(locked);
        // A trailing odd byte is left out: 7 bytes give 3 characters.
        const auto* end = begin + bytes / sizeof(wchar_t);
        wide.assign(begin, std::find(begin, end, L'\0'));
    } else {
        const auto* begin = static_cast<const char*>(locked);
        const int length = static_cast<int>(std::find(begin, begin + bytes, '\0') - begin);
        // The length leaves out the null, so the result has none either. Empty text gives 0 here
        // and comes back as an empty string, not as nothing.
        const int needed = ::MultiByteToWideChar(CP_ACP, 0, begin, length, nullptr, 0);
        wide.resize(static_cast<size_t>(std::max(needed, 0)));
        if (needed > 0) ::MultiByteToWideChar(CP_ACP, 0, begin, length, wide.data(), needed);
    }
    ::GlobalUnlock(memory);
    return win::narrow(wide);
}

std::optional<std::string> droppedText(IDataObject* data) {
    if (!data) return std::nullopt;
    for (CLIPFORMAT format : {CLIPFORMAT(CF_UNICODETEXT), CLIPFORMAT(CF_TEXT)}) {
        FORMATETC f = formatOf(format);
        STGMEDIUM medium{};
        if (FAILED(data->GetData(&f, &medium))) continue;
        std::optional<std::string> text;
        // The text is copied out before the medium is released, which may free the block.
        if (medium.tymed == TYMED_HGLOBAL) text = globalText(medium.hGlobal, format);
        ::ReleaseStgMedium(&medium);
        if (text) return text;
    }
    return std::nullopt;
}

std::vector<std::string> droppedPaths(IDataObject* data) {
    std::vector<std::string> paths;
    FORMATETC format = hdropFormat();
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return paths;
    if (medium.tymed == TYMED_HGLOBAL) {
        if (auto drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
            UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                // The length excludes the null, hence the extra place: a path of 8 characters gets
                // a buffer of 9, and the resize to the 8 copied cuts the null off.
                UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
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

FileDropTarget::FileDropTarget(std::function<bool()> acceptingFiles,
                               std::function<void(std::vector<std::string>)> droppedFiles,
                               std::function<bool()> acceptingText, std::function<void(std::string)> droppedText)
    : acceptingFiles_(std::move(acceptingFiles)),
      droppedFiles_(std::move(droppedFiles)),
      acceptingText_(std::move(acceptingText)),
      droppedText_(std::move(droppedText)) {}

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
    // The count is kept in a local because refs_ is gone after the delete. It starts at 1, so the
    // creator holds a reference of its own to release.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

DWORD FileDropTarget::effectFor(DWORD allowed) const {
    // Files that are refused don't fall back to text.
    const bool taken = holdsFiles_ ? acceptingFiles_() : holdsText_ && acceptingText_();
    // A source allowing copy and move (1 | 2) gets copy (1); one allowing just move (2) gets 0,
    // which is DROPEFFECT_NONE.
    return taken ? allowed & DROPEFFECT_COPY : DROPEFFECT_NONE;
}

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    // Files come first: a drag that holds both is taken as its files.
    holdsFiles_ = holds(data, CF_HDROP);
    holdsText_ = !holdsFiles_ && (holds(data, CF_UNICODETEXT) || holds(data, CF_TEXT));
    if (effect) *effect = effectFor(*effect);
    return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect) *effect = effectFor(*effect);
    return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
    holdsFiles_ = holdsText_ = false;
    return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    // The callbacks are asked again, as their answer may have changed since the last DragOver.
    DWORD result = effectFor(effect ? *effect : DROPEFFECT_COPY);
    // Remembered before the flags are cleared; OLE sends no DragLeave after a Drop, so they are
    // reset here.
    const bool files = holdsFiles_;
    holdsFiles_ = holdsText_ = false;
    if (effect) *effect = result;
    if (result == DROPEFFECT_NONE) return S_OK;
    if (files) {
        std::vector<std::string> paths = droppedPaths(data);
        if (!paths.empty()) droppedFiles_(std::move(paths));
    } else if (std::optional<std::string> text = droppedText(data)) {
        droppedText_(std::move(*text));
    }
    return S_OK;
}

}  // namespace tw
