#pragma once

#include <windows.h>

#include <oleidl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Files dragged from Explorer onto the main window, and text dragged from a browser or an
// editor.
//
// OLE drag and drop (RegisterDragDrop with this IDropTarget) rather than WM_DROPFILES:
// the target answers while the drag is still under way, so the cursor shows "copy" only
// for a drag that holds files or text, and "no drop" while its action is not offered (for
// files while a pass or a settings save runs, while "Add TXT files…" is disabled).
// WM_DROPFILES can only refuse after the user has let go, and never carries text.
namespace tw {

class FileDropTarget final : public IDropTarget {
  public:
    // `acceptingFiles` and `acceptingText` say whether a drop of files or of text would be
    // taken now; `droppedFiles` receives the paths of a drop in the shell's order,
    // `droppedText` the text of a drop without files. All are called on the window thread.
    FileDropTarget(std::function<bool()> acceptingFiles, std::function<void(std::vector<std::string>)> droppedFiles,
                   std::function<bool()> acceptingText, std::function<void(std::string)> droppedText);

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
    bool holdsText_ = false;  // text and no files
    std::function<bool()> acceptingFiles_;
    std::function<void(std::vector<std::string>)> droppedFiles_;
    std::function<bool()> acceptingText_;
    std::function<void(std::string)> droppedText_;
};

// The file-system paths in a drag's data (CF_HDROP), in order; empty when it holds none.
std::vector<std::string> droppedPaths(IDataObject* data);

// The text in a drag's data as UTF-8: its CF_UNICODETEXT, else its CF_TEXT (in the ANSI
// code page), up to its first null; nothing when it holds neither.
std::optional<std::string> droppedText(IDataObject* data);

// The text of a CF_UNICODETEXT or CF_TEXT block (a drag's or the clipboard's) as UTF-8, up
// to its first null and never past the block's end; nothing when it cannot be read.
std::optional<std::string> globalText(HGLOBAL memory, UINT format);

}  // namespace tw
