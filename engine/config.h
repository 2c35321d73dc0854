#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/cookies.h"
#include "engine/file_names.h"

namespace tw {

// How yt-dlp signs in to one service, as the Sign-in dialog set it. Only the kind is kept
// in config.json: the cookies themselves are kept encrypted beside it (CookieStore).
struct SignIn {
    std::string Kind = "none";   // "none", "file" (cookies kept from a cookies.txt) or "firefox"
    std::string FirefoxProfile;  // for "firefox": the profile as yt-dlp takes it; "" for the one last used
    int64_t ChangedAt = 0;       // when the user last changed it, seconds since 1970 UTC; 0 for never

    bool operator==(const SignIn&) const = default;
};

inline constexpr const char* kSignInKindNone = "none";
inline constexpr const char* kSignInKindFile = "file";
inline constexpr const char* kSignInKindFirefox = "firefox";

// Whether the sign-in `s` was in place at `when` (seconds since 1970): it is one and has
// not changed since. A failure stamped before its change was met under another sign-in.
inline bool signedInAt(const SignIn& s, int64_t when) {
    return s.Kind != kSignInKindNone && s.ChangedAt <= when;
}

// How one service's requests reach it, as the Network dialog set it. Only the kind and the
// address are kept in config.json: a proxy's password is kept encrypted beside it
// (ProxyPasswordStore).
struct ProxySetting {
    std::string Kind = "system";  // "system" (Windows' proxy settings), "none" (direct) or "proxy"
    std::string Address;          // for "proxy": SCHEME://[USER@]HOST:PORT, the user percent-encoded
    int64_t ChangedAt = 0;        // when the user last changed it or its password, seconds since 1970 UTC

    bool operator==(const ProxySetting&) const = default;
};

inline constexpr const char* kProxyKindSystem = "system";
inline constexpr const char* kProxyKindNone = "none";
inline constexpr const char* kProxyKindProxy = "proxy";

// The saved settings, in the order of their keys in config.json.
struct Config {
    std::string WatchFolder;           // the TXT inbox
    std::string VideoFolder;           // the video save folder
    int64_t PollMinutes = 0;           // minutes between scheduled passes
    bool DeleteProcessedTXT = false;   // delete a finished TXT file instead of archiving it
    std::string RightsAcknowledged;    // "owned" or "written_permission"
    bool ScheduleEnabled = false;      // scheduled passes and start with Windows
    std::string VideoFormat = "best";  // "best", or "compatible": H.264 that every Windows PC plays
    FileSettings Files;                // "file_names", "file_name_template", "file_time", "save_caption",
                                       // "save_cover", "save_subtitles", "photo_post_sound"
    SignIn TikTokSignIn;               // "tiktok_sign_in", "tiktok_firefox_profile", "tiktok_sign_in_changed"
    SignIn XiaohongshuSignIn;          // the same keys with "xiaohongshu_"
    SignIn KwaiSignIn;                 // and with "kwai_"
    ProxySetting TikTokProxy;          // "tiktok_proxy", "tiktok_proxy_address", "tiktok_proxy_changed"
    ProxySetting XiaohongshuProxy;     // the same keys with "xiaohongshu_"
    ProxySetting KwaiProxy;            // and with "kwai_"

    bool operator==(const Config&) const = default;
};

// The sign-in of one service in `c`.
inline const SignIn& signInOf(const Config& c, SignInService service) {
    switch (service) {
        case SignInService::kXiaohongshu:
            return c.XiaohongshuSignIn;
        case SignInService::kKwai:
            return c.KwaiSignIn;
        case SignInService::kTikTok:
            break;
    }
    return c.TikTokSignIn;
}
inline SignIn& signInOf(Config& c, SignInService service) {
    return const_cast<SignIn&>(signInOf(static_cast<const Config&>(c), service));
}

// One link's last outcome.
struct DownloadRecord {
    std::string Status;         // "COMPLETED" or "FAILED"
    std::string FilePath;       // the saved video, for COMPLETED
    std::string Error;          // what went wrong, for FAILED
    std::string UpdatedAt;      // RFC 3339 UTC, whole seconds, "Z"
    std::string PostedAt = {};  // the post's publish time, RFC 3339 UTC ("2026-03-14T08:30:00Z"), "" when unknown

    bool operator==(const DownloadRecord&) const = default;
};

inline constexpr const char* kStatusCompleted = "COMPLETED";
inline constexpr const char* kStatusFailed = "FAILED";

// canonical link -> record; ordered, so the file lists links in byte order.
using DownloadMap = std::map<std::string, DownloadRecord>;
// semantic key -> content folder name.
using ContentFolderMap = std::map<std::string, std::string>;

// share link (normal form) -> the canonical link it led to.
using ShareLinkMap = std::map<std::string, std::string>;

// The whole history file.
struct PersistentState {
    DownloadMap Downloads;
    ContentFolderMap ContentFolders;
    ShareLinkMap ShareLinks;
};

// The settings as typed in the window, the minutes still as text.
struct SettingsInput {
    std::string WatchFolder;
    std::string VideoFolder;
    std::string PollMinutes;
    bool DeleteProcessedTXT = false;
    std::string RightsAcknowledged;
    bool ScheduleEnabled = false;
    std::string VideoFormat = "best";
};

inline constexpr const char* kRightsOwned = "owned";
inline constexpr const char* kRightsWrittenPermission = "written_permission";

}  // namespace tw
