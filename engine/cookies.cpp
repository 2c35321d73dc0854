/*
 * Reads and writes cookies in the tab-separated Netscape format and decides which of them belong
 * to a sign-in service. For a picked file, cookiesForSignIn has readNetscapeCookies parse the
 * whole text or fail, lets serviceCookies drop foreign and expired cookies, and works out the
 * reason when none remain. Domain checks on cookies go back to the table in info. An expiry of 0
 * marks a session cookie, which does not count as expired. The current time is passed in by the
 * caller.
 */
#include "engine/cookies.h"

#include <algorithm>
#include <limits>

#include "common/texts.h"
#include "common/unicode.h"

namespace tw {

namespace {

struct ServiceInfo {
    std::string_view key;
    std::string_view title;
    std::initializer_list<std::string_view> domains;  // the first is the one messages name
};

// A new service needs both an entry and a case here, as an unlisted value ends up as TikTok. The
// entries are static, so references and views handed out stay valid.
const ServiceInfo& info(SignInService service) {
    static const ServiceInfo kTikTok{"tiktok", "TikTok", {"tiktok.com"}};
    static const ServiceInfo kXiaohongshu{"xiaohongshu", "Xiaohongshu", {"xiaohongshu.com", "rednote.com"}};
    static const ServiceInfo kKwai{"kwai", "Kwai", {"kwai.com"}};
    switch (service) {
        case SignInService::kXiaohongshu:
            return kXiaohongshu;
        case SignInService::kKwai:
            return kKwai;
        case SignInService::kTikTok:
            break;
    }
    return kTikTok;
}

// Limited to ASCII, so the result does not depend on the locale as tolower's would.
char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

// A host name as cookies carry them: ASCII letters, digits, "-" and "_" in labels
// separated by single dots, one leading dot allowed.
bool validCookieDomain(std::string_view domain) {
    // ".tiktok.com" passes, while ".", "..tiktok.com" and "tiktok.com." are refused: once one
    // leading dot is dropped, a dot at either end means an empty label.
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
    char previous = 0;
    for (char c : domain) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter && c != '-' && c != '_' && c != '.') return false;
        if (c == '.' && previous == '.') return false;
        previous = c;
    }
    return true;
}

std::optional<bool> flag(std::string_view field) {
    if (equalsIgnoringCase(field, "TRUE")) return true;
    if (equalsIgnoringCase(field, "FALSE")) return false;
    return std::nullopt;
}

// Decimal seconds; a value past what 64 bits hold is the farthest future.
std::optional<int64_t> expiry(std::string_view field) {
    // An empty field is read as a session cookie, the same as 0.
    if (field.empty()) return 0;
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before multiplying. 922337203685477580 followed by 7 is exactly the
        // maximum and still fits; followed by 8 it is capped. Once capped, further digits leave it
        // there, but they are still checked to be digits.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            value = std::numeric_limits<int64_t>::max();
        } else {
            value = value * 10 + digit;
        }
    }
    return value;
}

// Tab is the format's separator; every other control character means the bytes are not
// the text of a cookies.txt.
bool isText(std::string_view line) {
    for (char c : line) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return isValidUTF8(line);
}

std::optional<Cookie> cookieLine(std::string_view line) {
    Cookie cookie;
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    if (line.starts_with(kHttpOnly)) {
        // The prefix looks like a comment but marks a real cookie, so it is taken off before the
        // domain is read.
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnly.size());
    }
    std::string_view fields[7];
    size_t n = 0;
    while (true) {
        const size_t tab = line.find('\t');
        // Checked before storing, so an eighth field is refused instead of being written past the
        // array. Empty fields count: a line ending in a tab has an empty value.
        if (n == 7) return std::nullopt;
        fields[n++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (n != 7 || !validCookieDomain(fields[0])) return std::nullopt;
    const std::optional<bool> subdomains = flag(fields[1]), secure = flag(fields[3]);
    const std::optional<int64_t> expires = expiry(fields[4]);
    if (!subdomains || !secure || !expires) return std::nullopt;
    cookie.domain = fields[0];
    cookie.includeSubdomains = *subdomains;
    cookie.path = fields[2];
    cookie.secure = *secure;
    cookie.expires = *expires;
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

}  // namespace

std::string_view serviceKey(SignInService service) {
    return info(service).key;
}

std::string_view serviceTitle(SignInService service) {
    return info(service).title;
}

std::string_view serviceDomain(SignInService service) {
    return *info(service).domains.begin();
}

bool isServiceCookieDomain(std::string_view domain, SignInService service) {
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    for (std::string_view own : info(service).domains) {
        if (equalsIgnoringCase(domain, own)) return true;
        if (domain.size() > own.size() + 1 && domain[domain.size() - own.size() - 1] == '.' &&
            equalsIgnoringCase(domain.substr(domain.size() - own.size()), own)) {
            // Under the service's domain, one label or more, none of them empty.
            return domain.front() != '.' && domain.find("..") == std::string_view::npos;
        }
    }
    return false;
}

std::optional<SignInService> signInServiceOfLink(std::string_view link) {
    constexpr std::string_view kHttps = "https://";
    if (link.size() < kHttps.size() || !equalsIgnoringCase(link.substr(0, kHttps.size()), kHttps)) {
        return std::nullopt;
    }
    std::string_view rest = link.substr(kHttps.size());
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (size_t colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    // Only these exact hosts count, whereas cookie domains may be any subdomain.
    if (equalsIgnoringCase(host, "www.tiktok.com")) return SignInService::kTikTok;
    if (equalsIgnoringCase(host, "www.xiaohongshu.com")) return SignInService::kXiaohongshu;
    if (equalsIgnoringCase(host, "www.kwai.com")) return SignInService::kKwai;
    return std::nullopt;
}

Result<std::vector<Cookie>> readNetscapeCookies(std::string_view data) {
    if (data.size() > kMaxCookieFileBytes) {
        return makeError(uiText(TextId::kCookiesTooLarge, {std::to_string(kMaxCookieFileBytes >> 20)}));
    }
    // A UTF-8 byte order mark would otherwise become part of the first line and hide its "#".
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    std::vector<Cookie> cookies;
    size_t number = 0;
    while (!data.empty()) {
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++number;
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string at = std::to_string(number);
        if (!isText(line)) return makeError(uiText(TextId::kCookiesNotText, {at}));
        const std::string_view trimmed = trimSet(line, " \t");
        // The cookie is parsed from the untrimmed line, because a trailing tab stands for an empty
        // value. An indented "#HttpOnly_" line is skipped as a comment, since the prefix counts
        // only at the very start.
        if (trimmed.empty() || (trimmed.front() == '#' && !line.starts_with("#HttpOnly_"))) continue;
        std::optional<Cookie> cookie = cookieLine(line);
        if (!cookie) {
            // A JSON export is a likely wrong pick, so a line that opens like one gets its own
            // message.
            if (trimmed.front() == '[' || trimmed.front() == '{' || trimmed.front() == '"') {
                return makeError(uiText(TextId::kCookiesJSON, {at}));
            }
            return makeError(uiText(TextId::kCookiesBadLine, {at}));
        }
        cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

std::string writeNetscapeCookies(std::span<const Cookie> cookies) {
    std::string out = "# Netscape HTTP Cookie File\n\n";
    for (const Cookie& c : cookies) {
        if (c.httpOnly) out += "#HttpOnly_";
        // Makes the flag and the leading dot agree: "tiktok.com" with includeSubdomains becomes
        // ".tiktok.com" with TRUE, and a domain that already has the dot gets TRUE whatever its
        // flag was.
        const bool dotted = c.includeSubdomains || c.domain.starts_with('.');
        if (dotted && !c.domain.starts_with('.')) out.push_back('.');
        out += c.domain;
        out += dotted ? "\tTRUE\t" : "\tFALSE\t";
        out += c.path;
        out += c.secure ? "\tTRUE\t" : "\tFALSE\t";
        out += std::to_string(c.expires);
        out.push_back('\t');
        out += c.name;
        out.push_back('\t');
        out += c.value;
        out.push_back('\n');
    }
    return out;
}

std::vector<Cookie> serviceCookies(std::span<const Cookie> cookies, SignInService service, int64_t now) {
    std::vector<Cookie> kept;
    for (const Cookie& c : cookies) {
        // A cookie that expires exactly at `now` is already out; summarizeCookies draws the line
        // at the same point.
        if (isServiceCookieDomain(c.domain, service) && (c.expires == 0 || c.expires > now)) kept.push_back(c);
    }
    return kept;
}

Result<std::vector<Cookie>> cookiesForSignIn(std::string_view fileData, SignInService service, int64_t now,
                                             const DateText& date) {
    Result<std::vector<Cookie>> all = readNetscapeCookies(fileData);
    if (!all.ok()) return all.error();
    if (all.value().empty()) return makeError(std::string(uiText(TextId::kCookiesEmpty)));
    std::vector<Cookie> kept = serviceCookies(all.value(), service, now);
    if (!kept.empty()) return kept;
    int64_t lastExpired = 0;
    for (const Cookie& c : all.value()) {
        if (isServiceCookieDomain(c.domain, service)) lastExpired = std::max(lastExpired, c.expires);
    }
    const std::string domain(serviceDomain(service));
    // A session cookie of the service would have been kept above, so 0 here means the file had no
    // cookie for its domains. Otherwise the latest expiry is the date to name.
    if (lastExpired == 0) return makeError(uiText(TextId::kCookiesNoneForService, {domain}));
    return makeError(uiText(TextId::kCookiesExpired, {domain, date(lastExpired)}));
}

// With `now` at 1000 and expiries 0, 900, 1500 and 1200, three are alive and firstExpiry is 1200;
// the session cookie counts as alive but sets no expiry.
CookieSummary summarizeCookies(std::span<const Cookie> cookies, int64_t now) {
    CookieSummary s;
    for (const Cookie& c : cookies) {
        if (c.expires != 0 && c.expires <= now) {
            s.lastExpired = std::max(s.lastExpired, c.expires);
            continue;
        }
        ++s.alive;
        if (c.expires != 0 && (s.firstExpiry == 0 || c.expires < s.firstExpiry)) s.firstExpiry = c.expires;
    }
    // lastExpired is reported only when nothing is alive, so the 900 of one stale cookie among
    // live ones is dropped.
    if (s.alive > 0) s.lastExpired = 0;
    return s;
}

}  // namespace tw
