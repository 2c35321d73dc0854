#include "engine/share_follow.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/cancel.h"
#include "common/texts.h"
#include "engine/links.h"
#include "engine/request_url.h"
#include "engine/retry_wait.h"
#include "engine/share_sites.h"

namespace tw {

namespace {

// A URI reference split into its five components (RFC 3986 appendix B), each with
// whether it is present at all: an empty query differs from none.
struct UriParts {
    std::string_view scheme;
    std::string_view authority;
    std::string_view path;
    std::string_view query;
    std::string_view fragment;
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    bool hasFragment = false;
};

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) {
    return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

UriParts splitUri(std::string_view text) {
    UriParts parts;
    // A colon before any "/", "?" or "#" ends a scheme only when what precedes it is one;
    // otherwise the text is a relative reference.
    size_t colon = text.find_first_of(":/?#");
    if (colon != std::string_view::npos && colon > 0 && text[colon] == ':' && isAsciiAlpha(text[0])) {
        std::string_view scheme = text.substr(0, colon);
        bool valid = true;
        for (char c : scheme) valid = valid && isSchemeChar(c);
        if (valid) {
            parts.scheme = scheme;
            parts.hasScheme = true;
            text.remove_prefix(colon + 1);
        }
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        size_t end = std::min(text.find_first_of("/?#"), text.size());
        parts.authority = text.substr(0, end);
        parts.hasAuthority = true;
        text.remove_prefix(end);
    }
    size_t pathEnd = std::min(text.find_first_of("?#"), text.size());
    parts.path = text.substr(0, pathEnd);
    text.remove_prefix(pathEnd);
    if (text.starts_with("?")) {
        size_t end = std::min(text.find('#'), text.size());
        parts.query = text.substr(1, end - 1);
        parts.hasQuery = true;
        text.remove_prefix(end);
    }
    if (text.starts_with("#")) {
        parts.fragment = text.substr(1);
        parts.hasFragment = true;
    }
    return parts;
}

// Drops the last segment of `out` and the "/" before it.
void dropLastSegment(std::string& out) {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment(out);
        } else if (in == "/..") {
            in = "/";
            dropLastSegment(out);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            size_t next = std::min(in.find('/', 1), in.size());
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const UriParts& base, std::string_view referencePath) {
    std::string merged;
    if (base.hasAuthority && base.path.empty()) {
        merged = "/";
    } else if (size_t slash = base.path.rfind('/'); slash != std::string_view::npos) {
        merged = base.path.substr(0, slash + 1);
    }
    merged.append(referencePath);
    return merged;
}

// The lower-case host of an absolute link, without user information or port.
std::string hostOf(std::string_view url) {
    std::string_view authority = splitUri(url).authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    size_t end = authority.find(authority.starts_with("[") ? ']' : ':');
    if (end != std::string_view::npos && authority[end] == ']') ++end;
    return lowerAscii(authority.substr(0, std::min(end, authority.size())));
}

// An absolute http or https link with a host: something a request can be sent to.
bool isWebLink(std::string_view url) {
    UriParts parts = splitUri(url);
    std::string scheme = lowerAscii(parts.scheme);
    return parts.hasScheme && (scheme == "http" || scheme == "https") && !hostOf(url).empty();
}

std::string_view withoutFragment(std::string_view url) {
    return url.substr(0, std::min(url.find('#'), url.size()));
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

ShareResolution unresolved(std::string reason, std::string error) {
    ShareResolution out;
    out.reason = std::move(reason);
    out.error = std::move(error);
    return out;
}

// Why, from the program's own texts: as the user reads it and in English for the history.
ShareResolution unresolved(TextId why, std::initializer_list<std::string_view> args = {}) {
    return unresolved(uiText(why, args), englishText(why, args));
}

ShareResolution leadsElsewhere(std::string_view where) {
    return unresolved(TextId::kLeadsElsewhere, {where});
}

// Where a link that left the services' hosts leads, as a request would read its authority.
ShareResolution leadsOffSite(std::string_view url) {
    return unresolved(TextId::kLeadsOffSite, {requestAuthority(url)});
}

// RFC 9110's IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") in seconds since 1970.
std::optional<int64_t> httpDateSeconds(std::string_view date) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (date.size() != 29 || date.substr(25) != " GMT" || date[3] != ',') return std::nullopt;
    unsigned month = 0;
    while (month < 12 && kMonths[month] != date.substr(8, 3)) ++month;
    if (month == 12) return std::nullopt;
    // Build the history's own stamp and read it with its reader.
    std::string stamp = std::string(date.substr(12, 4)) + "-" + (month < 9 ? "0" : "") + std::to_string(month + 1) +
                        "-" + std::string(date.substr(5, 2)) + "T" + std::string(date.substr(17, 8)) + "Z";
    return unixSecondsFromStamp(stamp);
}

}  // namespace

bool onShareSite(std::string_view url) {
    // Read as the request will be: user information, an IP literal, an escape or a
    // character some parser reads as a delimiter (a backslash, "?" or "#" before the path)
    // never gets this far.
    std::optional<RequestOrigin> origin = requestOrigin(url);
    if (!origin || origin->port != (origin->scheme == "https" ? 443 : 80)) return false;
    const std::string& name = origin->host;
    if (!std::all_of(name.begin(), name.end(), isHostNameChar)) return false;
    return std::any_of(std::begin(kShareSiteDomains), std::end(kShareSiteDomains), [&](std::string_view domain) {
        std::string_view n = name;
        return n == domain ||
               (n.size() > domain.size() && n.ends_with(domain) && n[n.size() - domain.size() - 1] == '.');
    });
}

std::string resolveReference(std::string_view base, std::string_view reference) {
    UriParts b = splitUri(base);
    UriParts r = splitUri(reference);
    UriParts t;
    std::string path;
    if (r.hasScheme) {
        t = r;
        path = removeDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.authority = r.authority;
            t.hasAuthority = true;
            path = removeDotSegments(r.path);
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        } else {
            if (r.path.empty()) {
                path = b.path;
                t.query = r.hasQuery ? r.query : b.query;
                t.hasQuery = r.hasQuery || b.hasQuery;
            } else {
                path = removeDotSegments(r.path.starts_with("/") ? std::string(r.path) : mergePaths(b, r.path));
                t.query = r.query;
                t.hasQuery = r.hasQuery;
            }
            t.authority = b.authority;
            t.hasAuthority = b.hasAuthority;
        }
        t.scheme = b.scheme;
        t.hasScheme = b.hasScheme;
    }
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;

    // RFC 3986 section 5.3.
    std::string out;
    if (t.hasScheme) out.append(lowerAscii(t.scheme)).append(":");
    if (t.hasAuthority) out.append("//").append(t.authority);
    out.append(path);
    if (t.hasQuery) out.append("?").append(t.query);
    if (t.hasFragment) out.append("#").append(t.fragment);
    return out;
}

void SlowedHosts::slowDown(const std::string& host, int64_t until) {
    std::lock_guard lock(mu_);
    until_[host] = until;
}

std::optional<int64_t> SlowedHosts::leftAloneUntil(const std::string& host, int64_t now) const {
    std::lock_guard lock(mu_);
    auto it = until_.find(host);
    if (it == until_.end() || it->second <= now) return std::nullopt;
    return it->second;
}

int64_t slowDownSeconds(std::string_view retryAfter, int64_t now) {
    constexpr int64_t kDefault = 60 * 60, kLongest = 24 * 60 * 60;
    retryAfter = trimSpaces(retryAfter);
    if (retryAfter.empty()) return kDefault;
    if (std::all_of(retryAfter.begin(), retryAfter.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (retryAfter.size() > 6) return kLongest;
        return std::min<int64_t>(std::stoll(std::string(retryAfter)), kLongest);
    }
    if (std::optional<int64_t> at = httpDateSeconds(retryAfter)) return std::clamp<int64_t>(*at - now, 0, kLongest);
    return kDefault;
}

ShareFollower::ShareFollower(HopFetcher fetch, SlowedHosts& slowed, std::function<int64_t()> now, SiteRule onSite)
    : fetch_(std::move(fetch)), slowed_(slowed), now_(std::move(now)), onSite_(std::move(onSite)) {}

ShareResolution ShareFollower::follow(const CancelToken& token, const std::string& shareLink) {
    if (!isWebLink(shareLink)) return unresolved(TextId::kNotWebLink);
    std::string url(withoutFragment(shareLink));
    for (int hops = 0;; ++hops) {
        if (hops == kMaxHops) return unresolved(TextId::kTooManyRedirects);
        if (Error err = token.err()) return unresolved(shownErrorText(err), err.message());
        if (!onSite_(url)) return leadsOffSite(url);
        std::string host = hostOf(url);
        if (slowed_.leftAloneUntil(host, now_())) return unresolved(TextId::kSlowDown);
        if (auto down = unreachable_.find(host); down != unreachable_.end()) return down->second;

        Result<HttpHop> answer = fetch_(token, url);
        if (!answer.ok()) {
            if (Error err = token.err()) return unresolved(shownErrorText(err), err.message());
            // A host that timed out or refused would only make each of its links wait as long.
            ShareResolution down = unresolved(answer.error().message(), answer.error().message());
            unreachable_.emplace(std::move(host), down);
            return down;
        }
        const HttpHop& hop = answer.value();
        if (hop.status == 429) {
            // Asking again before the site's time only prolongs its block, for this link and
            // the next, in this pass and the next.
            const int64_t now = now_();
            slowed_.slowDown(host, now + slowDownSeconds(hop.retryAfter, now));
            return unresolved(TextId::kSlowDown);
        }
        if (hop.status >= 400) return unresolved(TextId::kHttpStatus, {std::to_string(hop.status)});
        if (!isRedirect(hop.status)) return leadsElsewhere(url);
        std::string_view location = trimSpaces(hop.location);
        if (location.empty()) return unresolved(TextId::kHttpNoLocation, {std::to_string(hop.status)});

        std::string target = resolveReference(url, location);
        if (std::string canonical = validVideoURL(target); !canonical.empty()) {
            // yt-dlp would ask there: the same hosts only, as for a hop.
            if (!onSite_(target)) return leadsOffSite(target);
            ShareResolution resolved;
            resolved.canonical = std::move(canonical);
            resolved.downloaderLink = downloaderLinkFor(target);
            return resolved;
        }
        // An app's own scheme (snssdk1233://..., xhsdiscover://...) opens the app, not a page.
        if (!isWebLink(target)) return leadsElsewhere(location);
        url = withoutFragment(target);
    }
}

}  // namespace tw
