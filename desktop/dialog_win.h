#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tw {

// What the window's small dialogs share: an empty template whose controls the dialog makes
// itself in WM_INITDIALOG, in the window's font at its DPI, so that it matches the window in
// every language. A dialog derives from it, makes its controls in create() and answers its
// commands in command(). Window thread only.
class SmallDialog {
  public:
    // `font` stays the window's: it must outlive the dialog, which never deletes it.
    SmallDialog(HFONT font, int dpiX, int dpiY) : font_(font), dpiX_(dpiX), dpiY_(dpiY) {}
    virtual ~SmallDialog() = default;
    SmallDialog(const SmallDialog&) = delete;
    SmallDialog& operator=(const SmallDialog&) = delete;

    // Modal over `owner` until closed; returns what the dialog ended with (IDCANCEL when
    // closed from its frame).
    INT_PTR run(HWND owner);

  protected:
    // Makes the controls, sizes the dialog (fit) and sets the focus.
    virtual void create() = 0;
    // A WM_COMMAND from control `id` with notification `code`.
    virtual void command(int id, int code) = 0;
    // Any other message the dialog answers itself; true when it did.
    virtual bool message(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return false; }

    // A length at 96 DPI in the window's own DPI.
    int sx(int v) const { return ::MulDiv(v, dpiX_, 96); }
    int sy(int v) const { return ::MulDiv(v, dpiY_, 96); }

    // A visible child control in the dialog's font; the dialog owns it.
    HWND add(const wchar_t* cls, const std::string& text, DWORD style, int id, int x, int y, int w, int h,
             DWORD exStyle = 0);
    // The size `text` takes in the dialog's font, wrapped at `width` when it is given.
    SIZE measure(const std::string& text, int width = 0) const;
    // The text of control `h`; the wide copy is wiped, since a password box is read too.
    static std::string textOf(HWND h);
    // Gives the dialog a client area `width` by `height` and centres it on its owner.
    void fit(int width, int height);
    // A task box over the dialog.
    void box(PCWSTR icon, std::string_view instruction, std::string_view content);

    HWND hwnd_ = nullptr;

  private:
    static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HFONT font_;
    int dpiX_, dpiY_;
};

}  // namespace tw
