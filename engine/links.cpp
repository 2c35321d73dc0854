#include "engine/links.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <re2/re2.h>

#include "common/unicode.h"
#include "engine/patterns.h"

namespace tw {

namespace {

// The URL parts whose escaping rules differ. Links are parsed as RFC 3986 references
// with the leniencies of common URL parsers (spaces and brackets in paths, "@" in user
// information), so that a link a browser or downloader takes is not refused here.
enum class Part { host, userInfo, path };

constexpr bool isAsciiAlnum(unsigned char c) {
    return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') || ('0' <= c && c <= '9');
}

constexpr bool isOneOf(unsigned char c, std::string_view set) {
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether byte `c` is written as a %-escape in `part` of a canonical link.
constexpr bool shouldEscape(unsigned char c, Part part) {
    if (isAsciiAlnum(c)) return false;
    // The host keeps its sub-delimiters, and the brackets and colon of an IP literal and
    // port. < > and " pass too: a host may not escape ASCII, so escaped they could not be
    // read back.
    if (part == Part::host && isOneOf(c, "!$&'()*+,;=:[]<>\"")) return false;
    if (isOneOf(c, "-_.~")) return false;
    if (isOneOf(c, "$&+,/:;=?@")) {
        switch (part) {
            case Part::path:
                // The path is handled as a whole, so its segment delimiters stay as they are;
                // only "?" would change the link's meaning.
                return c == '?';
            case Part::userInfo:
                // ":" separates the user name from the password, "@" ends the user information.
                return isOneOf(c, "@/?:");
            case Part::host:
                return true;
        }
    }
    return true;
}

// Whether byte `c` may stand as it is in a path that is kept exactly as written: it needs
// no escape, or it is a sub-delimiter, ":", "@", a bracket (which browsers leave alone) or
// the start of an escape.
constexpr bool allowedInWrittenPath(unsigned char c) {
    return isOneOf(c, "!$&'()*+,;=:@[]%") || !shouldEscape(c, Part::path);
}

enum : uint8_t { kHostKeep = 1, kUserInfoKeep = 2, kPathKeep = 4, kHexDigit = 8, kWrittenPath = 16 };

// One lookup per byte instead of the rules above; validation runs on every candidate
// of a file, so it has to be cheap.
struct ByteClasses {
    uint8_t bits[256];
};

constexpr ByteClasses makeByteClasses() {
    ByteClasses classes{};
    for (int i = 0; i < 256; ++i) {
        auto c = static_cast<unsigned char>(i);
        uint8_t bits = 0;
        if (!shouldEscape(c, Part::host)) bits |= kHostKeep;
        if (!shouldEscape(c, Part::userInfo)) bits |= kUserInfoKeep;
        if (!shouldEscape(c, Part::path)) bits |= kPathKeep;
        if (('0' <= c && c <= '9') || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F')) bits |= kHexDigit;
        if (allowedInWrittenPath(c)) bits |= kWrittenPath;
        classes.bits[i] = bits;
    }
    return classes;
}

constexpr ByteClasses kByteClasses = makeByteClasses();

constexpr uint8_t keepBit(Part part) {
    switch (part) {
        case Part::host:
            return kHostKeep;
        case Part::userInfo:
            return kUserInfoKeep;
        case Part::path:
            return kPathKeep;
    }
    return 0;
}

bool isHex(char c) {
    return kByteClasses.bits[static_cast<unsigned char>(c)] & kHexDigit;
}

unsigned char unhex(char c) {
    auto b = static_cast<unsigned char>(c);
    return b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10;
}

bool needsEscape(char c, Part part) {
    return !(kByteClasses.bits[static_cast<unsigned char>(c)] & keepBit(part));
}

// Decodes the %-escapes of `s` into `result`, which views `s` itself when there is
// nothing to decode and `storage` otherwise. False when an escape is malformed. Hosts are
// stricter: only bytes of 0x80 and above (and "%25") may be escaped there, and an ASCII
// byte that a host cannot hold is refused outright.
bool unescape(std::string_view s, bool isHost, std::string& storage, std::string_view& result) {
    if (!isHost && s.find('%') == std::string_view::npos) {
        result = s;
        return true;
    }
    const char* const end = s.data() + s.size();
    size_t escapes = 0;
    for (const char* p = s.data(); p < end;) {
        if (*p == '%') {
            if (end - p < 3 || !isHex(p[1]) || !isHex(p[2])) return false;
            if (isHost && unhex(p[1]) < 8 && !(p[1] == '2' && p[2] == '5')) return false;
            ++escapes;
            p += 3;
        } else {
            if (isHost && static_cast<unsigned char>(*p) < 0x80 && needsEscape(*p, Part::host)) return false;
            ++p;
        }
    }
    if (escapes == 0) {
        result = s;
        return true;
    }
    storage.resize(s.size() - 2 * escapes);
    char* out = storage.data();
    for (const char* p = s.data(); p < end; ++p) {
        if (*p == '%') {
            *out++ = static_cast<char>(unhex(p[1]) << 4 | unhex(p[2]));
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    result = storage;
    return true;
}

bool validEscapes(std::string_view s) {
    std::string storage;
    std::string_view ignored;
    return unescape(s, false, storage, ignored);
}

void appendEscaped(std::string& out, std::string_view s, Part part) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    size_t escapes = 0;
    for (char c : s) escapes += needsEscape(c, part);
    if (escapes == 0) {
        out += s;
        return;
    }
    size_t at = out.size();
    out.resize(at + s.size() + 2 * escapes);
    char* dst = out.data() + at;
    for (char c : s) {
        if (needsEscape(c, part)) {
            auto b = static_cast<unsigned char>(c);
            *dst++ = '%';
            *dst++ = kUpperHex[b >> 4];
            *dst++ = kUpperHex[b & 15];
        } else {
            *dst++ = c;
        }
    }
}

// Whether `s` is a valid way of writing a path, which is then kept as it is.
bool validEncodedPath(std::string_view s) {
    for (char c : s) {
        if (!(kByteClasses.bits[static_cast<unsigned char>(c)] & kWrittenPath)) return false;
    }
    return true;
}

// User information as RFC 3986 allows it, plus "@", which some links carry in a password.
// Escapes are checked when they are decoded.
bool validUserInfo(std::string_view s) {
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (!isAsciiAlnum(b) && !isOneOf(b, "-._:~!$&'()*+,;=%@")) return false;
    }
    return true;
}

bool hasControlByte(std::string_view s) {
    // Eight bytes at a time, as the whole link is checked: a byte below 0x20, or a byte
    // equal to 0x7f (zero after the xor), leaves its top bit set in the borrow expressions.
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kTops = 0x8080808080808080;
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t del = x ^ (kOnes * 0x7f);
        if ((((x - kOnes * 0x20) & ~x) | ((del - kOnes) & ~del)) & kTops) return true;
    }
    for (; n > 0; ++p, --n) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7f) return true;
    }
    return false;
}

// Empty, or ":" followed by ASCII digits only.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Splits "scheme:rest". False when there is no scheme: the text does not begin with a
// letter followed by letters, digits, "+", "-" or "." up to a ":".
bool splitScheme(std::string_view s, std::string_view& scheme, std::string_view& rest) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z')) continue;
        if (('0' <= c && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) return false;
            continue;
        }
        if (c != ':' || i == 0) return false;
        scheme = s.substr(0, i);
        rest = s.substr(i + 1);
        return true;
    }
    return false;
}

bool equalsAsciiLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if ('A' <= c && c <= 'Z') c = static_cast<char>(c | 0x20);
        if (c != lower[i]) return false;
    }
    return true;
}

// The web hosts whose links are accepted. RedNote serves Xiaohongshu's notes under their
// ids, and TikTok's share host serves TikTok's videos under theirs.
enum class Site { none, tiktok, tiktokShare, xiaohongshu, rednote, kwai };

// The site whose host `hostname` names. Letter case is compared by Unicode lower-case
// mapping, under which the Kelvin sign is a "k" and a dotted capital I an "i", so such a
// host name counts as the service's own.
Site siteOfHost(std::string_view hostname) {
    // Lower-casing divides the length by three at most (the Kelvin sign's three bytes
    // become "k"), so nothing longer can turn into one of the hosts.
    if (hostname.size() > 3 * xiaohongshuHost.size()) return Site::none;
    std::string lowered;
    for (char c : hostname) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            lowered = toLowerSimple(hostname);
            hostname = lowered;
            break;
        }
    }
    if (equalsAsciiLower(hostname, tiktokHost)) return Site::tiktok;
    if (equalsAsciiLower(hostname, xiaohongshuHost)) return Site::xiaohongshu;
    if (equalsAsciiLower(hostname, kwaiHost)) return Site::kwai;
    if (equalsAsciiLower(hostname, rednoteHost)) return Site::rednote;
    if (equalsAsciiLower(hostname, tiktokShareHost)) return Site::tiktokShare;
    return Site::none;
}

bool allAsciiDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return '0' <= c && c <= '9'; });
}

bool allAsciiAlnum(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isAsciiAlnum(c); });
}

// The id of a decoded path "/share/video/ID" or "/share/video/ID/", ID in ASCII digits,
// or "".
std::string_view shareVideoId(std::string_view path) {
    constexpr std::string_view kPrefix = "/share/video/";
    if (!path.starts_with(kPrefix)) return {};
    path.remove_prefix(kPrefix.size());
    if (path.ends_with('/')) path.remove_suffix(1);
    return allAsciiDigits(path) ? path : std::string_view();
}

// The note id of a decoded path "/user/profile/USER/NOTE", with or without a final "/",
// both ids ASCII letters and digits, or "".
std::string_view profileNoteId(std::string_view path) {
    constexpr std::string_view kPrefix = "/user/profile/";
    if (!path.starts_with(kPrefix)) return {};
    path.remove_prefix(kPrefix.size());
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos || !allAsciiAlnum(path.substr(0, slash))) return {};
    path.remove_prefix(slash + 1);
    if (path.ends_with('/')) path.remove_suffix(1);
    return allAsciiAlnum(path) ? path : std::string_view();
}

// The last segment of a decoded path that one of the path patterns matched: the video's
// or note's id.
std::string_view lastSegment(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    return path.substr(path.rfind('/') + 1);
}

bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == ')' || c == ';' || c == ']';
}

// Position of the next "https://" at or after `pos`, or npos. The search runs on the
// colon: text has far fewer colons than "h"s, and memchr skips between them at memory
// speed, which makes finding the candidates cheaper than the regex scan over every byte.
size_t findScheme(std::string_view data, size_t pos) {
    static constexpr std::string_view kScheme = "https://";
    for (size_t from = pos + 5; from < data.size();) {
        const void* hit = std::memchr(data.data() + from, ':', data.size() - from);
        if (hit == nullptr) break;
        size_t colon = static_cast<size_t>(static_cast<const char*>(hit) - data.data());
        if (data.size() - (colon - 5) >= kScheme.size() &&
            std::memcmp(data.data() + colon - 5, kScheme.data(), kScheme.size()) == 0) {
            return colon - 5;
        }
        from = colon + 1;
    }
    return std::string_view::npos;
}

// The links already taken from one input: open addressing over positions in a vector of
// links, kept at most half full. Each slot keeps its link's hash, so a probe compares
// strings only on a real match; most candidates in a file repeat a link already seen.
class SeenLinks {
  public:
    explicit SeenLinks(const std::vector<std::string>& links) : links_(links) {}

    // Adds links[index] and returns `index`, or returns the index of the equal link
    // already in.
    size_t insert(size_t index) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const size_t hash = std::hash<std::string_view>{}(links_[index]);
        for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.index == kEmpty) {
                slot = {hash, index};
                ++used_;
                return index;
            }
            if (slot.hash == hash && links_[slot.index] == links_[index]) return slot.index;
        }
    }

  private:
    struct Slot {
        size_t hash;
        size_t index;
    };
    static constexpr size_t kEmpty = SIZE_MAX;

    void grow() {
        std::vector<Slot> old(slots_.size() < 64 ? 64 : 2 * slots_.size(), Slot{0, kEmpty});
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.index == kEmpty) continue;
            size_t i = slot.hash & (slots_.size() - 1);
            while (slots_[i].index != kEmpty) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    const std::vector<std::string>& links_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// The xsec_token parameter (the first with a value) and the first xsec_source parameter
// of `query`, as written, joined by "&" in the order they stand; "" when no xsec_token
// has a value. Percent-escapes are not decoded: the token goes back to the site as it came.
std::string tokenParameters(std::string_view query) {
    static constexpr std::string_view kToken = "xsec_token", kSource = "xsec_source";
    std::string_view token, source;
    for (size_t pos = 0; pos <= query.size();) {
        size_t amp = std::min(query.find('&', pos), query.size());
        std::string_view param = query.substr(pos, amp - pos);
        std::string_view name = param.substr(0, param.find('='));
        if (token.empty() && name == kToken && param.size() > kToken.size() + 1) token = param;
        if (source.empty() && name == kSource) source = param;
        pos = amp + 1;
    }
    if (token.empty()) return {};
    if (source.empty()) return std::string(token);
    std::string_view first = source.data() < token.data() ? source : token;
    std::string_view second = source.data() < token.data() ? token : source;
    std::string params;
    params.reserve(first.size() + 1 + second.size());
    params += first;
    params += '&';
    params += second;
    return params;
}

// What validVideoURL does, also telling the path pattern of the link's service, the
// query as written (the text after the first "?" up to a "#", after the same trimming)
// and, with `videoKey`, the key videoKeyOf gives.
std::string canonicalise(std::string_view text, const re2::RE2** service, std::string_view* query,
                         std::string* videoKey = nullptr) {
    std::string_view s = trimUnicodeSpace(text);
    while (!s.empty() && isTrailingPunctuation(s.back())) s.remove_suffix(1);

    // The fragment is split off first: a "#" ends everything, even inside a query.
    std::string_view fragment;
    if (size_t hash = s.find('#'); hash != std::string_view::npos) {
        fragment = s.substr(hash + 1);
        s = s.substr(0, hash);
    }
    std::string_view scheme, rest;
    if (!splitScheme(s, scheme, rest) || !equalsAsciiLower(scheme, "https")) return {};
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        *query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    // Without "//" there is no authority, so no host to accept.
    if (rest.substr(0, 2) != "//") return {};
    std::string_view authority = rest.substr(2);
    std::string_view rawPath;
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
        rawPath = authority.substr(slash);
        authority = authority.substr(0, slash);
    }

    // The last "@" ends the user information, so a password may itself hold an "@".
    std::string_view rawHost = authority;
    std::string_view userInfo;
    bool hasUserInfo = false;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        hasUserInfo = true;
        userInfo = authority.substr(0, at);
        rawHost = authority.substr(at + 1);
    }

    // An IP literal is never one of the service hosts.
    if (rawHost.find('[') != std::string_view::npos) return {};
    std::string hostStorage;
    std::string_view host;
    if (!unescape(rawHost, true, hostStorage, host)) return {};

    // A port is digits after the last colon, or nothing. Anything else stays part of the
    // host name, which then names no service.
    std::string_view hostname = host;
    if (size_t colon = hostname.rfind(':');
        colon != std::string_view::npos && validOptionalPort(hostname.substr(colon))) {
        hostname = hostname.substr(0, colon);
    }
    const Site site = siteOfHost(hostname);
    if (site == Site::none) return {};
    // Control characters anywhere before the fragment spoil the link. Looked for only now,
    // as most candidates in a file are links to other sites and end at the host.
    if (hasControlByte(s)) return {};

    std::string userStorage, passwordStorage;
    std::string_view user, password;
    bool hasPassword = false;
    if (hasUserInfo) {
        if (!validUserInfo(userInfo)) return {};
        std::string_view rawUser = userInfo;
        std::string_view rawPassword;
        if (size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
            hasPassword = true;
            rawUser = userInfo.substr(0, colon);
            rawPassword = userInfo.substr(colon + 1);
        }
        if (!unescape(rawUser, false, userStorage, user)) return {};
        if (!unescape(rawPassword, false, passwordStorage, password)) return {};
    }

    std::string pathStorage;
    std::string_view path;
    if (!unescape(rawPath, false, pathStorage, path)) return {};
    // The fragment is dropped, but a link whose fragment is malformed is not a link.
    if (!fragment.empty() && !validEscapes(fragment)) return {};

    // A link that names its video or note by id alone gets its service's own path, built
    // from that id; any other is matched whole by its service's path pattern.
    const re2::RE2* pathPattern = nullptr;
    std::string_view id;
    bool rewritten = false;
    switch (site) {
        case Site::tiktok:
        case Site::tiktokShare:
            pathPattern = &tiktokPathPattern();
            id = shareVideoId(path);
            rewritten = !id.empty();
            if (!rewritten && site == Site::tiktokShare) return {};
            break;
        case Site::xiaohongshu:
        case Site::rednote:
            pathPattern = &xiaohongshuPathPattern();
            id = profileNoteId(path);
            rewritten = !id.empty();
            break;
        case Site::kwai:
            pathPattern = &kwaiPathPattern();
            break;
        case Site::none:
            return {};
    }
    if (!rewritten) {
        const re2::StringPiece pathText(path.data(), path.size());
        if (!pathPattern->Match(pathText, 0, pathText.size(), re2::RE2::UNANCHORED, nullptr, 0)) return {};
        id = lastSegment(path);
    }

    std::string link;
    link.reserve(8 + authority.size() + rawPath.size() + 16);
    link += "https://";
    if (hasUserInfo) {
        appendEscaped(link, user, Part::userInfo);
        if (hasPassword) {
            link += ':';
            appendEscaped(link, password, Part::userInfo);
        }
        link += '@';
    }
    if (site == Site::rednote || site == Site::tiktokShare) {
        // The video's or note's own record, and the host yt-dlp's extractor knows it by.
        link += site == Site::rednote ? xiaohongshuHost : tiktokHost;
        link += host.substr(hostname.size());
    } else {
        appendEscaped(link, host, Part::host);
    }
    if (rewritten && pathPattern == &tiktokPathPattern()) {
        link += "/@";
        link += tiktokNoAccount;
        link += "/video/";
        link += id;
    } else if (rewritten) {
        link += "/explore/";
        link += id;
    } else if (validEncodedPath(rawPath)) {
        link += rawPath;
    } else {
        appendEscaped(link, path, Part::path);
    }
    if (videoKey != nullptr) {
        *videoKey = pathPattern == &tiktokPathPattern()        ? "tiktok:"
                    : pathPattern == &xiaohongshuPathPattern() ? "xiaohongshu:"
                                                               : "kwai:";
        *videoKey += id;
    }
    *service = pathPattern;
    return link;
}

// Where a link that is no single video was found, and what kind of page it is.
struct LeftOutAt {
    size_t position;
    enum Kind { kPhotoPost, kProfile, kOther } kind;
};

// A link that is no single video's, as far as telling two apart and telling its kind go.
struct LeftOutPage {
    std::string key;  // host in lower case, path without a final "/", query
    LeftOutAt::Kind kind = LeftOutAt::kOther;
};

LeftOutPage leftOutPage(std::string_view candidate) {
    // Punctuation that ends a sentence is no part of the link.
    while (!candidate.empty() && std::string_view(".,;:!?)]}\"'").find(candidate.back()) != std::string_view::npos) {
        candidate.remove_suffix(1);
    }
    std::string_view rest = candidate.substr(std::min(candidate.size(), std::string_view("https://").size()));
    const size_t hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string host = toLowerSimple(rest.substr(0, hostEnd));
    if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    std::string_view path = rest.substr(hostEnd);
    std::string_view query;
    if (size_t q = path.find('?'); q != std::string_view::npos) query = path.substr(q, path.find('#', q) - q);
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.ends_with("/")) path.remove_suffix(1);
    LeftOutPage page;
    page.key = host + std::string(path) + std::string(query);
    auto under = [&](std::string_view domain) {
        return host == domain ||
               (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
    };
    // "/@name" alone: the account's page.
    const bool accountPage = path.starts_with("/@") && path.find('/', 1) == std::string_view::npos;
    if (under("tiktok.com")) {
        if (path.find("/photo/") != std::string_view::npos) page.kind = LeftOutAt::kPhotoPost;
        if (accountPage) page.kind = LeftOutAt::kProfile;
    } else if (under("xiaohongshu.com") || under("rednote.com")) {
        if (path.starts_with("/user/profile/")) page.kind = LeftOutAt::kProfile;
    } else if (under("kwai.com")) {
        if (accountPage) page.kind = LeftOutAt::kProfile;
    }
    return page;
}

// The canonical links of `data`, each once, in order of first occurrence; with
// `downloaderLinks`, also the link to give yt-dlp for each (see fileLinksFromData), with
// `positions` where each was first found, and with `leftOut` where each link that is no
// single video was first found, with its kind.
std::vector<std::string> scanLinks(std::string_view data, std::vector<std::string>* downloaderLinks,
                                   std::vector<size_t>* positions = nullptr,
                                   std::vector<LeftOutAt>* leftOut = nullptr) {
    std::unordered_set<std::string> seenLeftOut;
    const re2::RE2& candidate = linkCandidatePattern();
    const re2::RE2* const xiaohongshu = &xiaohongshuPathPattern();
    const re2::StringPiece text(data.data(), data.size());

    std::vector<std::string> links;
    SeenLinks seen(links);
    std::vector<bool> hasToken;

    size_t pos = 0;
    for (size_t start; (start = findScheme(data, pos)) != std::string_view::npos;) {
        // The pattern decides, anchored at the scheme, whether and where a candidate is.
        re2::StringPiece match;
        if (!candidate.Match(text, start, text.size(), re2::RE2::ANCHOR_START, &match, 1)) {
            pos = start + 1;
            continue;
        }
        pos = start + match.size();
        const re2::RE2* service = nullptr;
        std::string_view query;
        std::string link = canonicalise(std::string_view(match.data(), match.size()), &service, &query);
        if (link.empty()) {
            if (leftOut != nullptr) {
                LeftOutPage page = leftOutPage(std::string_view(match.data(), match.size()));
                if (seenLeftOut.insert(std::move(page.key)).second) leftOut->push_back({start, page.kind});
            }
            continue;
        }
        links.push_back(std::move(link));
        const size_t index = seen.insert(links.size() - 1);
        if (index != links.size() - 1) links.pop_back();
        if (downloaderLinks == nullptr) continue;

        if (index == downloaderLinks->size()) {
            downloaderLinks->push_back(links[index]);
            hasToken.push_back(false);
            if (positions != nullptr) positions->push_back(start);
        }
        if (service != xiaohongshu || hasToken[index]) continue;
        if (std::string params = tokenParameters(query); !params.empty()) {
            (*downloaderLinks)[index] = links[index] + "?" + params;
            hasToken[index] = true;
        }
    }
    return links;
}

// The share links of `data` as shareLinksFromData gives them, with where each was first
// found and (`everyPosition`) where each occurrence starts.
std::vector<std::string> scanShareLinks(std::string_view data, std::vector<size_t>* positions,
                                        std::vector<size_t>* everyPosition = nullptr) {
    const re2::RE2& pattern = shareLinkPattern();
    const re2::StringPiece text(data.data(), data.size());
    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    re2::StringPiece groups[7];
    for (size_t pos = 0; pos < data.size() && pattern.Match(text, pos, text.size(), re2::RE2::UNANCHORED, groups, 7);) {
        const size_t start = static_cast<size_t>(groups[0].data() - data.data());
        const size_t end = start + groups[0].size();
        pos = end;
        const bool tiktok = groups[1].data() != nullptr;
        const re2::StringPiece host = tiktok ? groups[1] : groups[3].data() != nullptr ? groups[3] : groups[5];
        const re2::StringPiece code = tiktok ? groups[2] : groups[3].data() != nullptr ? groups[4] : groups[6];
        // A code that runs on past the match is longer than any share code: no share link.
        if (end < data.size()) {
            const auto next = static_cast<unsigned char>(data[end]);
            if (isAsciiAlnum(next) || (tiktok && (next == '_' || next == '-'))) continue;
        }
        std::string link = "https://" + toLowerSimple(std::string_view(host.data(), host.size())) + "/";
        link.append(code.data(), code.size());
        if (tiktok) link += '/';
        if (everyPosition != nullptr) everyPosition->push_back(start);
        if (!seen.insert(link).second) continue;
        links.push_back(std::move(link));
        if (positions != nullptr) positions->push_back(start);
    }
    return links;
}

}  // namespace

std::string validVideoURL(std::string_view text) {
    const re2::RE2* service = nullptr;
    std::string_view query;
    return canonicalise(text, &service, &query);
}

std::string videoKeyOf(std::string_view link) {
    const re2::RE2* service = nullptr;
    std::string_view query;
    std::string key;
    if (canonicalise(link, &service, &query, &key).empty()) return {};
    return key;
}

std::vector<std::string> linksFromData(std::string_view data) {
    return scanLinks(data, nullptr);
}

std::vector<std::string> shareLinksFromData(std::string_view data) {
    return scanShareLinks(data, nullptr);
}

bool isShareLink(std::string_view link) {
    const std::vector<std::string> found = scanShareLinks(link, nullptr);
    return found.size() == 1 && found[0] == link;
}

FileLinks fileLinksFromData(std::string_view data) {
    std::vector<std::string> forDownloader;
    std::vector<size_t> canonicalAt, shareAt;
    std::vector<LeftOutAt> leftOutAt;
    std::vector<std::string> canonical = scanLinks(data, &forDownloader, &canonicalAt, &leftOutAt);
    std::vector<size_t> allShareAt;
    std::vector<std::string> shared = scanShareLinks(data, &shareAt, &allShareAt);
    // What is left out, but for the share links: both lists are in order of position.
    LeftOutLinks leftOut;
    size_t nextShare = 0;
    for (const LeftOutAt& at : leftOutAt) {
        while (nextShare < allShareAt.size() && allShareAt[nextShare] < at.position) ++nextShare;
        if (nextShare < allShareAt.size() && allShareAt[nextShare] == at.position) continue;
        (at.kind == LeftOutAt::kPhotoPost ? leftOut.photoPosts
         : at.kind == LeftOutAt::kProfile ? leftOut.profiles
                                          : leftOut.other) += 1;
    }
    if (shared.empty()) return FileLinks{std::move(canonical), std::move(forDownloader), leftOut};

    // Both lists are in order of position, and no two links start at the same place (a
    // share link's host is no canonical host), so one merge puts them in the file's order.
    FileLinks found;
    found.leftOut = leftOut;
    found.links.reserve(canonical.size() + shared.size());
    found.forDownloader.reserve(canonical.size() + shared.size());
    size_t c = 0, s = 0;
    while (c < canonical.size() || s < shared.size()) {
        if (s == shared.size() || (c < canonical.size() && canonicalAt[c] < shareAt[s])) {
            found.links.push_back(std::move(canonical[c]));
            found.forDownloader.push_back(std::move(forDownloader[c]));
            ++c;
        } else {
            found.forDownloader.push_back(shared[s]);
            found.links.push_back(std::move(shared[s]));
            ++s;
        }
    }
    return found;
}

std::string downloaderLinkFor(std::string_view url) {
    const re2::RE2* service = nullptr;
    std::string_view query;
    std::string link = canonicalise(url, &service, &query);
    if (link.empty() || service != &xiaohongshuPathPattern()) return link;
    if (std::string params = tokenParameters(query); !params.empty()) link += "?" + params;
    return link;
}

bool isXiaohongshuLink(std::string_view link) {
    const re2::RE2* service = nullptr;
    std::string_view query;
    return !canonicalise(link, &service, &query).empty() && service == &xiaohongshuPathPattern();
}

std::string ytdlpLinkForm(std::string_view link) {
    const size_t schemeEnd = link.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::string(link);
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = link.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = link.size();
    std::string_view authority = link.substr(authorityStart, authorityEnd - authorityStart);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A port follows the last ":" unless that colon is inside an IP literal's brackets.
    if (size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    auto lower = [](char c) { return ('A' <= c && c <= 'Z') ? static_cast<char>(c | 0x20) : c; };

    std::string out;
    out.reserve(link.size());
    for (char c : link.substr(0, schemeEnd)) out.push_back(lower(c));
    out += "://";
    for (char c : authority) out.push_back(lower(c));

    size_t pathEnd = link.find_first_of("?#", authorityEnd);
    if (pathEnd == std::string_view::npos) pathEnd = link.size();
    std::string_view path = link.substr(authorityEnd, pathEnd - authorityEnd);
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%' || i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2])) {
            out.push_back(path[i]);
            continue;
        }
        auto decoded = static_cast<unsigned char>(unhex(path[i + 1]) << 4 | unhex(path[i + 2]));
        if (isAsciiAlnum(decoded) || isOneOf(decoded, "-._~@")) {
            out.push_back(static_cast<char>(decoded));
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += {'%', kHex[decoded >> 4], kHex[decoded & 15]};
        }
        i += 2;
    }
    out += link.substr(pathEnd);
    return out;
}

}  // namespace tw
