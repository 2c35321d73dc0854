/*
 * Turns a service's stored sign-in into yt-dlp arguments, Firefox's profiles.ini into a list of
 * profiles, and the sign-in's state into a sentence for the user. The functions keep no state and
 * work just from what they are given. The argument that firefoxProfiles builds for a profile is in
 * the form signInArguments appends after "firefox:", so the two must agree on it.
 */
#include "engine/sign_in.h"

#include "common/texts.h"
#include "common/unicode.h"
#include "common/winpath.h"

namespace tw {

std::vector<std::string> signInArguments(const SignIn& s, std::string_view cookieFile) {
    if (s.Kind == kSignInKindFile && !cookieFile.empty()) return {"--cookies", std::string(cookieFile)};
    if (s.Kind == kSignInKindFirefox) {
        std::string browser = "firefox";
        if (!s.FirefoxProfile.empty()) browser += ":" + s.FirefoxProfile;
        return {"--cookies-from-browser", browser};
    }
    return {};
}

namespace {

// Two leading separators (a network path) or a drive with a separator, as in "C:\x". "C:x" and
// "\x" do not count, so profileFrom joins them to the Firefox folder.
bool isAbsolute(std::string_view path) {
    return (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) ||
           (path.size() >= 3 && path[1] == ':' && isPathSeparator(path[2]));
}

FirefoxProfile profileFrom(std::string_view name, std::string_view path, bool relative, bool isDefault,
                           std::string_view firefoxFolder) {
    FirefoxProfile p{std::string(name), std::string(), isDefault};
    std::string cleaned = cleanPath(path);
    constexpr std::string_view kProfiles = "Profiles\\";
    // Just a direct child of Profiles is shortened: "Profiles\ab.default" gives "ab.default",
    // while "Profiles\a\b" has a further backslash after the prefix and becomes a full path below.
    if (relative && cleaned.size() > kProfiles.size() && cleaned.compare(0, kProfiles.size(), kProfiles) == 0 &&
        cleaned.find('\\', kProfiles.size()) == std::string::npos) {
        p.argument = cleaned.substr(kProfiles.size());
    } else if (relative || !isAbsolute(cleaned)) {
        p.argument = joinPath(firefoxFolder, cleaned);
    } else {
        p.argument = cleaned;
    }
    return p;
}

}  // namespace

std::vector<FirefoxProfile> firefoxProfiles(std::string_view iniText, std::string_view firefoxFolder) {
    std::vector<FirefoxProfile> profiles;
    // A byte order mark left in place would keep a section heading on the first line from starting
    // with '['.
    if (iniText.starts_with("\xEF\xBB\xBF")) iniText.remove_prefix(3);
    bool inProfile = false, relative = true, isDefault = false;
    std::string name, path;
    // Stores the section read so far if it is a profile with both name and path, then restores the
    // defaults. It runs at each heading and once after the loop, since no heading follows the last
    // section.
    auto finish = [&] {
        if (inProfile && !name.empty() && !path.empty()) {
            profiles.push_back(profileFrom(name, path, relative, isDefault, firefoxFolder));
        }
        inProfile = false;
        relative = true;
        isDefault = false;
        name.clear();
        path.clear();
    };
    while (!iniText.empty()) {
        const size_t end = iniText.find('\n');
        std::string_view line = trimSet(iniText.substr(0, end), " \t\r");
        // Without the npos test, end + 1 would wrap to 0 and the last line would be read forever.
        iniText = end == std::string_view::npos ? std::string_view() : iniText.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            finish();
            // Other headings clear inProfile, so a Default= line in a section of another kind is
            // not taken for a profile's.
            inProfile = line.starts_with("[Profile") && line.ends_with("]");
            continue;
        }
        const size_t eq = line.find('=');
        if (!inProfile || eq == std::string_view::npos) continue;
        const std::string_view key = trimSet(line.substr(0, eq), " \t"), value = trimSet(line.substr(eq + 1), " \t");
        if (key == "Name") name = value;
        if (key == "Path") path = value;
        if (key == "IsRelative") relative = value != "0";
        if (key == "Default") isDefault = value == "1";
    }
    finish();
    return profiles;
}

std::string signInStateText(SignInService service, const SignIn& s, std::span<const Cookie> kept,
                            const Error& readError, std::string_view profileName, int64_t now, const DateText& date) {
    const std::string domain(serviceDomain(service));
    if (s.Kind == kSignInKindFirefox) {
        if (s.FirefoxProfile.empty()) return std::string(uiText(TextId::kSignedInFirefox));
        return uiText(TextId::kSignedInFirefoxProfile, {profileName.empty() ? s.FirefoxProfile : profileName});
    }
    if (s.Kind != kSignInKindFile) return std::string(uiText(TextId::kSignInNone));
    if (readError) return asSentence(uiText(TextId::kCookiesUnreadable, {domain, readError.message()}));
    const CookieSummary summary = summarizeCookies(kept, now);
    // With no live cookie, a lastExpired of 0 leaves no date to name, so the text is the plain
    // "not signed in" one.
    if (summary.alive == 0) {
        if (summary.lastExpired == 0) return std::string(uiText(TextId::kSignInNone));
        return asSentence(uiText(TextId::kCookiesExpired, {domain, date(summary.lastExpired)}));
    }
    const int64_t n = static_cast<int64_t>(summary.alive);
    if (summary.firstExpiry == 0) {
        return uiCountText(n, TextId::kSignedInSessionOne, TextId::kSignedInSessionMany, {domain});
    }
    return uiCountText(n, TextId::kSignedInOne, TextId::kSignedInMany, {domain, date(summary.firstExpiry)});
}

}  // namespace tw
