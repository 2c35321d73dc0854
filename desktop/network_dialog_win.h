#pragma once

#include <windows.h>

namespace tw {

class Engine;

// The Network dialog: for TikTok, Xiaohongshu and Kwai each, "Windows' proxy settings",
// "No proxy" or "This proxy:" with its address, user name and password, what is in use, and
// a Test that asks the service's home page through the choice as the boxes hold it (on a
// thread of its own, ended by closing the dialog). Choosing Windows' settings or no proxy
// is saved at once; a proxy when Save is chosen (config.json and the password store; an
// empty Password box keeps the saved password of the same user). Modal over `owner` until
// closed; laid out with the window's `font` at its DPI. Window thread only.
void showNetworkDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY);

// The dialog's controls: kNetworkFirstID + service * kNetworkIDsPerService + one of these.
enum NetworkControl : int {
    kNetworkGroup,
    kNetworkSystemRadio,
    kNetworkNoneRadio,
    kNetworkProxyRadio,
    kNetworkAddressEdit,
    kNetworkUserLabel,
    kNetworkUserEdit,
    kNetworkPasswordLabel,
    kNetworkPasswordEdit,
    kNetworkTestButton,
    kNetworkSaveButton,
    kNetworkStateLabel,
    kNetworkResultLabel,
    kNetworkControlsPerService
};
inline constexpr int kNetworkFirstID = 300;
inline constexpr int kNetworkIDsPerService = 16;
inline constexpr int kNetworkIntroID = 290;

}  // namespace tw
