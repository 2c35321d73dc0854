#pragma once

#include <windows.h>

#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

// Files dragged from Explorer onto the main window.
//
// OLE drag and drop (RegisterDragDrop with this IDropTarget) rather than WM_DROPFILES:
// the target answers while the drag is still under way, so the cursor shows "copy" only
// for a drag that holds files, and "no drop" while a pass or a settings save runs (while
// "Add TXT files…" is disabled). WM_DROPFILES can only refuse after the user has let go.
namespace tw {

class FileDropTarget final : public IDropTarget {
  public:
    // `accepting` says whether a drop would be taken now; `dropped` receives the paths of
    // a drop in the shell's order. Both are called on the window thread.
    FileDropTarget(std::function<bool()> accepting, std::function<void(std::vector<std::string>)> dropped);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

  private:
    ~FileDropTarget() = default;
    DWORD effectFor(DWORD allowed) const;

    LONG refs_ = 1;
    bool holdsFiles_ = false;
    std::function<bool()> accepting_;
    std::function<void(std::vector<std::string>)> dropped_;
};

// The file-system paths in a drag's data (CF_HDROP), in order; empty when it holds none.
std::vector<std::string> droppedPaths(IDataObject* data);

}  // namespace tw
