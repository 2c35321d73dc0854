#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/error.h"

// Following an app's share link (https://vm.tiktok.com/ZM.../, https://xhslink.com/a/...)
// through its redirects to the single video it leads to. The rules are portable; the
// requests come from a HopFetcher (WinHTTP in the program, a fake in the tests).
namespace tw {

// One HTTP answer: its status and its Location header as sent ("" when none).
struct HttpHop {
    int status = 0;
    std::string location;
    std::string retryAfter;  // the Retry-After header as sent ("" when none)
};

// Sends one GET for `url` (absolute http or https, no fragment) without following a
// redirect, and blocks until the response headers, an error, or the end of `token`.
// Errors are user-readable texts; when the token has ended, the token's error.
using HopFetcher = std::function<Result<HttpHop>(const CancelToken& token, const std::string& url)>;

// What following one share link gave. Resolved when `canonical` is not empty.
struct ShareResolution {
    std::string canonical;       // the canonical link it leads to: validVideoURL of the redirect's target
    std::string downloaderLink;  // what yt-dlp gets: downloaderLinkFor of that target (a note keeps its xsec_token)
    std::string reason;          // when not resolved: why, as a user reads it
    std::string error;           // the same in English, for the history, which reads the same in every language
};

// The hosts that asked (HTTP 429) to be left alone, and until when (seconds since 1970),
// remembered for as long as the process runs so that the next pass does not ask them
// again before their time. Any thread.
class SlowedHosts {
  public:
    void slowDown(const std::string& host, int64_t until);
    // When `host` may be asked again, if it must still be left alone at `now`.
    std::optional<int64_t> leftAloneUntil(const std::string& host, int64_t now) const;

  private:
    mutable std::mutex mu_;
    std::map<std::string, int64_t, std::less<>> until_;
};

// How long a host that answered 429 with `retryAfter` (delay seconds or an HTTP date, as
// RFC 9110 writes them) is left alone, from `now`: what it asked, at most a day; an hour
// when it asked nothing readable.
int64_t slowDownSeconds(std::string_view retryAfter, int64_t now);

// Whether a request for `url` (an absolute http or https link) goes to one of the
// services' own hosts (kShareSiteDomains) on the scheme's standard port: no user
// information, a host name of ASCII letters, digits, hyphens and dots that is one of the
// domains or ends in "." and one of them (letter case aside), and no port but 443 for
// https or 80 for http written after it. Pure text, any thread.
bool onShareSite(std::string_view url);

// Follows share links for one pass, one request per hop, at most kMaxHops requests per
// link, each only for a link its site rule accepts. A host that answers 429 is asked
// nothing until its Retry-After, in this pass or a later one (`slowed`); a host that could
// not be reached (a time-out, a refused connection) is asked nothing more in this pass.
// Their later links get the same reason without a request. Not thread-safe; one per pass.
class ShareFollower {
  public:
    static constexpr int kMaxHops = 5;

    // Which links a request may be sent for: onShareSite, unless a test that serves the
    // sites from 127.0.0.1 itself widens it.
    using SiteRule = std::function<bool(std::string_view url)>;

    // `slowed` outlives the follower; `now` gives the current time in seconds since 1970.
    ShareFollower(HopFetcher fetch, SlowedHosts& slowed, std::function<int64_t()> now, SiteRule onSite = onShareSite);

    // Follows `shareLink` (an absolute http or https link) until a redirect leads to a
    // link validVideoURL accepts, or gives the reason it cannot. A link or a redirect that
    // the site rule refuses ends it without a request. Blocks for as long as the fetcher
    // does; when `token` ends, the reason is the token's error text ("cancelled").
    ShareResolution follow(const CancelToken& token, const std::string& shareLink);

  private:
    HopFetcher fetch_;
    SlowedHosts& slowed_;
    std::function<int64_t()> now_;
    SiteRule onSite_;
    std::map<std::string, ShareResolution, std::less<>> unreachable_;  // host -> why, in this pass
};

// `reference` (a Location header, say) resolved against the absolute link `base` by
// RFC 3986 section 5.2 (dot segments removed, the fragment of `reference` kept). The
// scheme of the result is lower case. Pure text, any thread.
std::string resolveReference(std::string_view base, std::string_view reference);

}  // namespace tw
