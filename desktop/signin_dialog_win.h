#pragma once

#include <windows.h>

namespace tw {

class Engine;

// The Sign-in dialog: for TikTok, Xiaohongshu and Kwai each, "Not signed in", "Cookies from
// a file..." (a cookies.txt, read and kept encrypted as it is picked), "Cookies from
// Firefox" (with its profile when there are several), "Sign out", and the state in plain
// words. Every change is saved at once (config.json and the cookie store). Modal over
// `owner` until closed; laid out with the window's `font` at its DPI. Window thread only
// (a COM single-threaded apartment, for the file picker).
void showSignInDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY);

// The dialog's controls: kSignInFirstID + service * kSignInIDsPerService + one of these.
enum SignInControl : int {
    kSignInGroup,
    kSignInNoneRadio,
    kSignInFileRadio,
    kSignInFirefoxRadio,
    kSignInProfileLabel,
    kSignInProfileChoice,
    kSignInSignOutButton,
    kSignInStateLabel,
    kSignInControlsPerService
};
inline constexpr int kSignInFirstID = 200;
inline constexpr int kSignInIDsPerService = 10;
inline constexpr int kSignInIntroID = 190;

}  // namespace tw
