// poke.exe: works the running Tarrowind window from a script, one step per run, so a
// shell script can put the window into a state and take a screenshot of it. Every wait
// has a deadline; the exit status is 0 when the step was done, 1 when it was not.
//
//   poke wait-main                   waits for the main window
//   poke click ID                    posts BM_CLICK to the control with that identifier
//   poke settext ID TEXT             sets the control's text
//   poke wait-dialog TITLE           waits for a dialog of the main window with that title
//   poke press TITLE ID              presses button ID of that dialog
//   poke close                       posts WM_CLOSE to the main window
//   poke tray-menu X Y               what a right click on the icon posts, anchored at X,Y
//   poke cancel-mode                 posts WM_CANCELMODE (closes an open menu)
//   poke tray-command N              what choosing item N of the icon's menu sends
//   poke wait-icon                   waits for the icon to be in the notification area
//   poke wait-notices N              waits until the shell has taken N notices
//   poke wait-hidden                 waits for the main window to be hidden
//
// Every step but wait-main works the window also while it is hidden behind its icon.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "desktop/main_window_win.h"
#include "desktop/tray_icon_win.h"
#include "tests/support/window_driver_win.h"

namespace {

constexpr DWORD kDeadlineMs = 30000;

HWND mainWindow(bool visible) {
    HWND found = nullptr;
    tw::test::waitUntil(
        [&] {
            found = ::FindWindowW(tw::kWindowClassName, nullptr);
            return found && (!visible || ::IsWindowVisible(found));
        },
        kDeadlineMs);
    return found;
}

int usage() {
    std::fputs(
        "usage: poke wait-main | click ID | settext ID TEXT | wait-dialog TITLE | press TITLE ID | close |\n"
        "            tray-menu X Y | cancel-mode | tray-command N | wait-icon | wait-notices N | wait-hidden |\n"
        "            key ID VK | context-menu ID | command ID\n",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    std::wstring step = argv[1];
    HWND main = mainWindow(step == L"wait-main");
    if (!main) {
        std::fputs("poke: no Tarrowind window\n", stderr);
        return 1;
    }
    if (step == L"wait-main") return 0;
    if (step == L"close") {
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    if (step == L"tray-menu" && argc == 4) {
        WPARAM anchor = MAKEWPARAM(_wtoi(argv[2]), _wtoi(argv[3]));
        ::PostMessageW(main, tw::kTrayCallback, anchor, MAKELPARAM(WM_CONTEXTMENU, 1));
        return 0;
    }
    if (step == L"cancel-mode") {
        ::PostMessageW(main, WM_CANCELMODE, 0, 0);
        return 0;
    }
    if (step == L"tray-command" && argc == 3) {
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(tw::kFirstTrayCommandID + _wtoi(argv[2]), 0), 0);
        return 0;
    }
    if (step == L"wait-icon") {
        return tw::test::waitUntil([&] { return ::GetPropW(main, tw::kTrayIconProperty) != nullptr; }, kDeadlineMs) ? 0
                                                                                                                    : 1;
    }
    if (step == L"wait-notices" && argc == 3) {
        auto want = static_cast<UINT_PTR>(_wtoi(argv[2]));
        return tw::test::waitUntil(
                   [&] { return reinterpret_cast<UINT_PTR>(::GetPropW(main, tw::kNoticeCountProperty)) >= want; },
                   kDeadlineMs)
                   ? 0
                   : 1;
    }
    if (step == L"wait-hidden") {
        return tw::test::waitUntil([&] { return !::IsWindowVisible(main); }, kDeadlineMs) ? 0 : 1;
    }
    if (step == L"command" && argc == 3) {
        // As a key of the window's accelerator table sends it.
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), 1), 0);
        return 0;
    }
    if (step == L"key" && argc == 4) {
        HWND control = ::GetDlgItem(main, _wtoi(argv[2]));
        if (!control) return 1;
        ::PostMessageW(control, WM_KEYDOWN, _wtoi(argv[3]), 1);
        ::PostMessageW(control, WM_KEYUP, _wtoi(argv[3]), 0xC0000001);
        return 0;
    }
    if (step == L"context-menu" && argc == 3) {
        // As the menu key asks for it: at the focused row.
        HWND control = ::GetDlgItem(main, _wtoi(argv[2]));
        if (!control) return 1;
        ::PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(-1, -1));
        return 0;
    }
    if (step == L"click" && argc == 3) {
        HWND control = ::GetDlgItem(main, _wtoi(argv[2]));
        if (!control) return 1;
        tw::test::click(control);
        return 0;
    }
    if (step == L"settext" && argc == 4) {
        HWND control = ::GetDlgItem(main, _wtoi(argv[2]));
        return control && tw::test::setTextOf(control, argv[3]) ? 0 : 1;
    }
    if (step == L"wait-dialog" && argc == 3) {
        return tw::test::waitForOwnedDialog(main, argv[2], kDeadlineMs) ? 0 : 1;
    }
    if (step == L"press" && argc == 4) {
        HWND dialog = tw::test::waitForOwnedDialog(main, argv[2], kDeadlineMs);
        if (!dialog) return 1;
        tw::test::pressDialogButton(dialog, _wtoi(argv[3]));
        return tw::test::waitUntil([&] { return !::IsWindow(dialog); }, kDeadlineMs) ? 0 : 1;
    }
    return usage();
}
