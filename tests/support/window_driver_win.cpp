/*
 * Reads and drives windows of another process by sending and posting messages. Queries go through
 * sendWithDeadline, so a window that stops answering costs a bounded wait and then reads as empty
 * or false. Clicks are posted instead: they return before the target has handled them, so a test
 * waits for their effect with waitUntil or waitForOwnedDialog.
 */
#include "tests/support/window_driver_win.h"
#include "common/fileio.h"
#include "common/win/strings_win.h"

#include <commctrl.h>

namespace tw::test {

bool waitUntil(const std::function<bool()>& condition, DWORD ms) {
    ULONGLONG deadline = ::GetTickCount64() + ms;
    for (;;) {
        if (condition()) return true;
        // Checked after the condition, so the condition runs at least once, even with `ms` 0, and
        // once more after the last sleep.
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(20);
    }
}

LRESULT sendWithDeadline(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT ms, bool* ok) {
    DWORD_PTR result = 0;
    // A zero return means timeout or failure; `result` then stays 0, which a caller that passes no
    // `ok` cannot tell from an answer of 0.
    LRESULT answered = ::SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, ms, &result);
    if (ok) *ok = answered != 0;
    return static_cast<LRESULT>(result);
}

std::wstring textOf(HWND hwnd) {
    bool ok = false;
    auto length = static_cast<size_t>(sendWithDeadline(hwnd, WM_GETTEXTLENGTH, 0, 0, 5000, &ok));
    if (!ok) return {};
    // WM_GETTEXT counts the terminator in its size: a text of 3 characters needs a buffer of 4 and
    // answers 3.
    std::wstring buf(length + 1, L'\0');
    auto got = static_cast<size_t>(
        sendWithDeadline(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), 5000, &ok));
    if (!ok) return {};
    // The text can change between the two messages, so the smaller count wins and no padding zeros
    // stay at the end.
    buf.resize(got < length ? got : length);
    return buf;
}

bool setTextOf(HWND hwnd, const std::wstring& text) {
    bool ok = false;
    sendWithDeadline(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), 5000, &ok);
    return ok;
}

void click(HWND button) {
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

void postClickedNotification(HWND button) {
    int id = ::GetDlgCtrlID(button);
    ::PostMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool isChecked(HWND button) {
    return sendWithDeadline(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring statusBarText(HWND statusBar, int part) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(statusBar, &pid);
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return {};
    std::wstring text;
    bool ok = false;
    // The low word of the answer is the length in characters.
    auto length = static_cast<size_t>(LOWORD(sendWithDeadline(statusBar, SB_GETTEXTLENGTHW, part, 0, 5000, &ok)));
    if (ok) {
        SIZE_T bytes = (length + 1) * sizeof(wchar_t);
        // The system does not carry pointers of SB_ messages across processes, so the address must
        // be valid in the status bar's own process.
        void* remote = ::VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (remote) {
            sendWithDeadline(statusBar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(remote), 5000, &ok);
            std::wstring buf(length + 1, L'\0');
            SIZE_T read = 0;
            if (ok && ::ReadProcessMemory(process, remote, buf.data(), bytes, &read)) {
                // Cuts at the first terminator, in case the part became shorter after its length
                // was asked.
                buf.resize(wcsnlen(buf.c_str(), length));
                text = std::move(buf);
            }
            ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
    }
    ::CloseHandle(process);
    return text;
}

namespace {

struct OwnedSearch {
    HWND owner;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK matchOwnedDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (!::IsWindowVisible(hwnd) || ::GetWindow(hwnd, GW_OWNER) != search->owner) return TRUE;
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (wcscmp(cls, L"#32770") != 0) return TRUE;
    if (search->title) {
        wchar_t title[256] = {};
        ::GetWindowTextW(hwnd, title, 256);
        if (wcscmp(title, search->title) != 0) return TRUE;
    }
    search->found = hwnd;
    // FALSE ends the enumeration, so the first match is kept; TRUE above means go on to the next
    // window.
    return FALSE;
}

}  // namespace

HWND waitForOwnedDialog(HWND owner, const wchar_t* title, DWORD ms) {
    OwnedSearch search{owner, title, nullptr};
    waitUntil(
        [&] {
            ::EnumWindows(matchOwnedDialog, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        ms);
    return search.found;
}

void pressDialogButton(HWND dialog, int id) {
    // Without a child of that identifier the dialog gets the command directly, with no button
    // handle in it.
    if (HWND button = ::GetDlgItem(dialog, id)) {
        click(button);
    } else {
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
}

std::string readFileBytes(const std::wstring& path) {
    auto data = readFile(win::narrow(path));
    return data.ok() ? std::move(data).value() : std::string();
}

}  // namespace tw::test
