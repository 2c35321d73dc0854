/*
 * Runs one OLE drag and drop inside the calling thread and reports what the target answered. The
 * two public functions pack paths or text into a movable global block and pass it to drag, which
 * moves the cursor, wraps the block in a data object and blocks in DoDragDrop. OLE then polls the
 * drop source, which counts its calls and ends the drag by itself, while the target reads the
 * block through the data object. The data object owns the block and frees it when the drag's scope
 * ends.
 */
#include "tests/support/drag_win.h"

#include <ole2.h>
#include <shlobj.h>

#include <string>

namespace tw::test {

namespace {

// CF_HDROP as the shell builds it: a DROPFILES header and the wide paths, each ended by
// a zero, the list ended by one more.
HGLOBAL makeHDrop(const std::vector<std::wstring>& paths) {
    // Starts at 1 for the zero that ends the list. Paths of 4 and 5 characters give 1 + 5 + 6 = 12
    // wide characters after the header.
    size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    // The zero fill supplies every terminator, since the loop below copies only the characters and
    // steps over one place after each path.
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!mem) return nullptr;
    auto* header = static_cast<DROPFILES*>(::GlobalLock(mem));
    // An offset in bytes from the start of the block to the first path.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(header + 1);
    for (const auto& p : paths) {
        memcpy(out, p.c_str(), p.size() * sizeof(wchar_t));
        out += p.size() + 1;
    }
    ::GlobalUnlock(mem);
    return mem;
}

HGLOBAL makeBlock(const void* data, size_t bytes) {
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return nullptr;
    memcpy(::GlobalLock(mem), data, bytes);
    ::GlobalUnlock(mem);
    return mem;
}

HGLOBAL makeText(const wchar_t* text) {
    return makeBlock(text, (wcslen(text) + 1) * sizeof(wchar_t));
}

// CF_TEXT: the ANSI code page's bytes and their null.
HGLOBAL makeAnsiText(const std::wstring& text) {
    // The length -1 makes the count include the null, so "abc" gives 4. A failed conversion gives
    // 0, and the block then holds a single null: an empty text.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), bytes, nullptr, nullptr);
    return makeBlock(ansi.data(), ansi.size());
}

HGLOBAL copyGlobal(HGLOBAL from) {
    SIZE_T size = ::GlobalSize(from);
    HGLOBAL to = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!to) return nullptr;
    memcpy(::GlobalLock(to), ::GlobalLock(from), size);
    ::GlobalUnlock(from);
    ::GlobalUnlock(to);
    return to;
}

// A data object with one format, on the stack of the drag: reference counting is kept
// honest but never frees it.
class OneFormatData final : public IDataObject {
  public:
    // Takes ownership of `data`; the caller must not free it afterwards.
    OneFormatData(CLIPFORMAT format, HGLOBAL data) : format_(format), data_(data) {}
    ~OneFormatData() {
        if (data_) ::GlobalFree(data_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* medium) override {
        if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        // The receiver gets a copy of its own, because a null pUnkForRelease makes it free the
        // handle. Handing out data_ would have it freed twice.
        medium->hGlobal = copyGlobal(data_);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        // tymed is a bit mask, so a request that lists other media besides TYMED_HGLOBAL still
        // matches.
        if (!f || f->cfFormat != format_ || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC f{format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return ::SHCreateStdEnumFmtEtc(1, &f, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    ULONG refs_ = 1;
    CLIPFORMAT format_;
    HGLOBAL data_;
};

// Hovers for a few rounds of the drag loop, so the target sees DragEnter and DragOver,
// then drops.
class HoverThenDrop final : public IDropSource {
  public:
    DWORD hoverEffect = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDropSource) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    // Ignores the button state, as no mouse button is really held. The first five calls continue
    // the drag and the sixth drops; Escape cancels at any call.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape) return DRAGDROP_S_CANCEL;
        return ++rounds_ < 6 ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        // Each call overwrites the last, so the final feedback of the drag is what remains.
        hoverEffect = effect;
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }

  private:
    ULONG refs_ = 1;
    int rounds_ = 0;
};

DragOutcome drag(POINT at, CLIPFORMAT format, HGLOBAL block) {
    DragOutcome outcome;
    HRESULT ole = ::OleInitialize(nullptr);
    ::SetCursorPos(at.x, at.y);
    {
        // This inner scope destroys both objects before OLE is uninitialised below.
        OneFormatData data(format, block);
        HoverThenDrop source;
        DWORD effect = DROPEFFECT_NONE;
        outcome.result = ::DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
        outcome.hoverEffect = source.hoverEffect;
        outcome.dropEffect = effect;
    }
    // S_FALSE, given when the thread already had OLE initialised, also counts as success and needs
    // its matching call; a failure must not have one.
    if (SUCCEEDED(ole)) ::OleUninitialize();
    return outcome;
}

}  // namespace

DragOutcome dragOnto(POINT at, const std::vector<std::wstring>& paths) {
    if (paths.empty()) return drag(at, CF_UNICODETEXT, makeText(L"https://www.tiktok.com/@ok/video/1"));
    return drag(at, CF_HDROP, makeHDrop(paths));
}

DragOutcome dragTextOnto(POINT at, const std::wstring& text, CLIPFORMAT format) {
    // Every format but CF_TEXT carries wide characters, registered formats included.
    return drag(at, format, format == CF_TEXT ? makeAnsiText(text) : makeText(text.c_str()));
}

}  // namespace tw::test
