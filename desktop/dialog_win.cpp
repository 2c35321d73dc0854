/*
 * Runs a small modal dialog from a template built in memory that holds no controls. The object
 * travels to Windows as the init parameter; the dialog procedure stores it in the dialog's user
 * data at WM_INITDIALOG and from then on routes messages to the derived class's virtual methods.
 * The helpers that make, measure and place controls need the window handle, which is set just
 * before create() runs, so they cannot be used earlier.
 */
#include "desktop/dialog_win.h"

#include <algorithm>
#include <cstddef>

#include "common/win/strings_win.h"
#include "desktop/pickers_win.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

// The dialog's DC with its font chosen, given back as it was found.
class FontDC {
  public:
    FontDC(HWND hwnd, HFONT font) : hwnd_(hwnd), dc_(::GetDC(hwnd)), previous_(::SelectObject(dc_, font)) {}
    ~FontDC() {
        ::SelectObject(dc_, previous_);
        ::ReleaseDC(hwnd_, dc_);
    }
    FontDC(const FontDC&) = delete;
    FontDC& operator=(const FontDC&) = delete;
    HDC get() const { return dc_; }

  private:
    // Members are initialised in this order: previous_ comes from selecting the font into dc_, so
    // dc_ must stay declared before it.
    HWND hwnd_;
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace

INT_PTR SmallDialog::run(HWND owner) {
    struct alignas(DWORD) Template {
        DLGTEMPLATE dialog;
        // Three zero words stand for no menu, the standard dialog class and an empty title. Since
        // the style lacks DS_SETFONT, no font data has to follow.
        WORD menu = 0, windowClass = 0, title = 0;
    } t{};
    static_assert(offsetof(Template, menu) == 18, "the template's words follow DLGTEMPLATE's 18 bytes");
    t.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    // A provisional size in dialog units; fit sets the final one in pixels.
    t.dialog.cx = 100;
    t.dialog.cy = 50;
    return ::DialogBoxIndirectParamW(nullptr, &t.dialog, owner, proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK SmallDialog::proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages such as WM_SETFONT come before WM_INITDIALOG brings the dialog's object.
    if (msg == WM_INITDIALOG) ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    auto* self = reinterpret_cast<SmallDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE;
    switch (msg) {
        case WM_INITDIALOG:
            self->hwnd_ = hwnd;
            self->create();
            return FALSE;  // the focus was set by create
        case WM_COMMAND:
            // Esc arrives here too, as IDCANCEL from the dialog manager, so the derived command
            // has to end the dialog for it.
            self->command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            ::EndDialog(hwnd, IDCANCEL);
            return TRUE;
    }
    return self->message(msg, wParam, lParam) ? TRUE : FALSE;
}

HWND SmallDialog::add(const wchar_t* cls, const std::string& text, DWORD style, int id, int x, int y, int w, int h,
                      DWORD exStyle) {
    HWND made = ::CreateWindowExW(exStyle, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return made;
}

SIZE SmallDialog::measure(const std::string& text, int width) const {
    FontDC dc(hwnd_, font_);
    // With a width, DrawText extends the height line by line and widens the rectangle only for a
    // word that does not fit. Without one, the text is measured as a single line.
    RECT r{0, 0, width > 0 ? width : 10000, 0};
    std::wstring wide = widen(text);
    ::DrawTextW(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &r,
                DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string SmallDialog::textOf(HWND h) {
    const int length = ::GetWindowTextLengthW(h);
    // One more for the terminator: 5 characters need 6 places. The resize then cuts the text to
    // the count really copied, 0 for an empty control.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(h, text.data(), length + 1)));
    std::string narrowed = narrow(text);
    if (!text.empty()) ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    return narrowed;
}

void SmallDialog::fit(int width, int height) {
    RECT frame{0, 0, width, height};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    RECT owner{};
    ::GetWindowRect(::GetParent(hwnd_), &owner);
    // With an owner 800 wide and a frame 300 wide, the left edge lands 250 into the owner. A
    // dialog taller than its owner starts at the owner's top, so its caption is not pushed above
    // it.
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    ::SetWindowPos(hwnd_, nullptr, owner.left + (owner.right - owner.left - w) / 2,
                   owner.top + std::max(0L, (owner.bottom - owner.top - h) / 2), w, h, SWP_NOZORDER);
}

void SmallDialog::box(PCWSTR icon, std::string_view instruction, std::string_view content) {
    showTaskBox(hwnd_, icon, instruction, content);
}

}  // namespace tw
