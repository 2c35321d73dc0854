#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The user's own cookies for a service, as the cookies.txt files that browser extensions
// export (the Netscape format curl and yt-dlp read): reading and checking such a file,
// keeping only the cookies of one service's own domains, and writing them back for
// yt-dlp. Pure text functions, any thread. A cookie's value is a secret: nothing here
// puts one into an error text.
namespace tw {

// The services a user can sign in to, in the order the Sign-in dialog lists them.
enum class SignInService : uint8_t { kTikTok, kXiaohongshu, kKwai };
inline constexpr SignInService kSignInServices[] = {SignInService::kTikTok, SignInService::kXiaohongshu,
                                                    SignInService::kKwai};

// "tiktok", "xiaohongshu", "kwai": the service in file names and config.json's keys.
std::string_view serviceKey(SignInService service);
// "TikTok", "Xiaohongshu", "Kwai".
std::string_view serviceTitle(SignInService service);
// The domain messages name: "tiktok.com", "xiaohongshu.com", "kwai.com".
std::string_view serviceDomain(SignInService service);

// Whether a cookie's domain (as a cookies.txt writes it: any letter case, a leading dot
// allowed) is the service's own: one of its domains or a host under one. TikTok's is
// tiktok.com; Xiaohongshu's xiaohongshu.com and rednote.com (its international site,
// which serves the same notes); Kwai's kwai.com. A look-alike ("eviltiktok.com",
// "tiktok.com.example") never is.
bool isServiceCookieDomain(std::string_view domain, SignInService service);

// The service whose sign-in a download of `link` (canonical, or as yt-dlp gets it) uses;
// nothing for a link of any other host (a share link is followed without cookies).
std::optional<SignInService> signInServiceOfLink(std::string_view link);

// One line of a cookies.txt.
struct Cookie {
    std::string domain;              // as written, a leading dot kept
    bool includeSubdomains = false;  // the second field, TRUE or FALSE
    std::string path;
    bool secure = false;
    int64_t expires = 0;  // seconds since 1970 UTC; 0 for a session cookie
    std::string name;
    std::string value;
    bool httpOnly = false;  // the line began with "#HttpOnly_"

    bool operator==(const Cookie&) const = default;
};

// The largest cookies.txt read: a whole browser's export stays far below it.
inline constexpr size_t kMaxCookieFileBytes = 2 * 1024 * 1024;

// Every cookie of a cookies.txt's bytes, in file order. Accepted: a UTF-8 byte-order mark,
// LF or CRLF line ends, blank lines, comments ("#" first), and cookie lines of seven
// tab-separated fields (domain, TRUE/FALSE, path, TRUE/FALSE, expiry as decimal seconds
// or empty for a session cookie, name, value), "#HttpOnly_" before the domain marking an
// HTTP-only cookie. Anything else is an error naming the first bad line (never its
// content): a file over kMaxCookieFileBytes, bytes that are not text, JSON (what some
// extensions export instead), a line that is not a cookie. A file without any cookie
// line gives an empty list.
Result<std::vector<Cookie>> readNetscapeCookies(std::string_view data);

// A cookies.txt of `cookies` as yt-dlp reads it: its header line, then one line per
// cookie, LF line ends. A domain that includes its subdomains is written with its
// leading dot and TRUE, any other without and FALSE, since yt-dlp insists the two agree.
std::string writeNetscapeCookies(std::span<const Cookie> cookies);

// The cookies of `cookies` whose domain is the service's own and that have not expired at
// `now` (seconds since 1970): a session cookie (expiry 0) never has. File order kept.
std::vector<Cookie> serviceCookies(std::span<const Cookie> cookies, SignInService service, int64_t now);

// A date in the user's words, for messages: seconds since 1970 UTC in, text out.
using DateText = std::function<std::string(int64_t unixSeconds)>;

// What a picked cookies.txt gives the service: its cookies that serviceCookies keeps, or
// why it gives none (readNetscapeCookies' error; no cookies at all; none of the service;
// only expired ones of the service, naming the day the last of them expired by `date`).
Result<std::vector<Cookie>> cookiesForSignIn(std::string_view fileData, SignInService service, int64_t now,
                                             const DateText& date);

// The state of a service's kept cookies at `now`, for the Sign-in dialog.
struct CookieSummary {
    size_t alive = 0;         // not expired (session cookies included)
    int64_t firstExpiry = 0;  // the soonest expiry among the alive ones that have one; 0 when none has
    int64_t lastExpired = 0;  // when none is alive: the latest expiry among them; 0 otherwise
};
CookieSummary summarizeCookies(std::span<const Cookie> cookies, int64_t now);

}  // namespace tw
