/*
 * Hands the C runtime's wide argument list to the entry point and returns its exit status to
 * Windows.
 */
#include <windows.h>

#include "app/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return tw::runEntryPoint(__argc, __wargv);
}
