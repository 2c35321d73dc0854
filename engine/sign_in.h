#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config.h"
#include "engine/cookies.h"

// What a service's sign-in means for a run of yt-dlp and for the Sign-in dialog. Pure
// functions, any thread.
namespace tw {

// yt-dlp's arguments for a download under the sign-in `s`: "--cookies" and `cookieFile`
// (the run's plain copy, RunCookies) for cookies kept from a file; "--cookies-from-browser"
// and "firefox", or "firefox:PROFILE", for Firefox's; nothing when not signed in, or for a
// file sign-in without a copy (an empty `cookieFile`).
std::vector<std::string> signInArguments(const SignIn& s, std::string_view cookieFile);

// One profile of Firefox's profiles.ini.
struct FirefoxProfile {
    std::string name;        // its Name, as Firefox shows it
    std::string argument;    // what yt-dlp takes after "firefox:": the folder under Profiles, or a full path
    bool isDefault = false;  // Default=1
};

// The profiles listed in the text of profiles.ini, in file order, each with a name and a
// path. `firefoxFolder` is the folder holding profiles.ini (%APPDATA%\Mozilla\Firefox):
// a relative path under "Profiles" gives that folder's name, any other relative path the
// full path below `firefoxFolder`, an absolute one itself.
std::vector<FirefoxProfile> firefoxProfiles(std::string_view iniText, std::string_view firefoxFolder);

// The service's state in plain words for the Sign-in dialog, in the chosen language:
// "Not signed in", "Signed in with 7 cookies for tiktok.com (the earliest expires on DATE)",
// "The cookies for tiktok.com expired on DATE: export them again", "Signed in with
// Firefox's cookies ...", or why the kept cookies cannot be read (`readError`). `kept` is
// what the store holds for a file sign-in; `profileName` the Firefox profile's Name.
std::string signInStateText(SignInService service, const SignIn& s, std::span<const Cookie> kept,
                            const Error& readError, std::string_view profileName, int64_t now, const DateText& date);

}  // namespace tw
