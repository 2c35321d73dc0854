#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Driving another process's windows from a test: every call that could block on a busy
// window has a deadline, and pointers that a common control writes through are placed
// in the target process.
namespace tw::test {

// Polls `condition` every 20 ms until it holds or `ms` have passed; true when it held.
bool waitUntil(const std::function<bool()>& condition, DWORD ms);

// SendMessageTimeoutW with a deadline; `ok` (when given) says whether the window answered.
LRESULT sendWithDeadline(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT ms = 5000, bool* ok = nullptr);

// The text of a window of any process, through WM_GETTEXT (which the system carries
// across processes). Empty when the window does not answer in time.
std::wstring textOf(HWND hwnd);
// Sets the text through WM_SETTEXT; false when the window did not answer.
bool setTextOf(HWND hwnd, const std::wstring& text);

// Posts BM_CLICK, as a mouse click on the button would do.
void click(HWND button);
// Posts the WM_COMMAND / BN_CLICKED a click on `button` sends to its parent, without
// going through the button, so a disabled button's handler can be reached too.
void postClickedNotification(HWND button);
bool isChecked(HWND button);

// Text of part `part` of a status bar in another process (SB_GETTEXTW needs a buffer
// in the status bar's own process).
std::wstring statusBarText(HWND statusBar, int part);

// A visible top-level "#32770" window owned by `owner` and titled `title` (any title
// when null), waiting up to `ms`; null when none appeared.
HWND waitForOwnedDialog(HWND owner, const wchar_t* title, DWORD ms);

// Presses the dialog's button with control identifier `id` (BM_CLICK).
void pressDialogButton(HWND dialog, int id);

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFileBytes(const std::wstring& path);

}  // namespace tw::test
