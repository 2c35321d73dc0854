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
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/window_driver_win.h"

namespace {

constexpr DWORD kDeadlineMs = 30000;

HWND mainWindow() {
    HWND found = nullptr;
    tw::test::waitUntil(
        [&] {
            found = ::FindWindowW(L"TarrowindWindow", nullptr);
            return found && ::IsWindowVisible(found);
        },
        kDeadlineMs);
    return found;
}

int usage() {
    std::fputs("usage: poke wait-main | click ID | settext ID TEXT | wait-dialog TITLE | press TITLE ID | close\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    std::wstring step = argv[1];
    HWND main = mainWindow();
    if (!main) {
        std::fputs("poke: no Tarrowind window\n", stderr);
        return 1;
    }
    if (step == L"wait-main") return 0;
    if (step == L"close") {
        ::PostMessageW(main, WM_CLOSE, 0, 0);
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
