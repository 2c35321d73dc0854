/*
 * Turns what a user types about a proxy into a checked address, keeps it as one line of text, and
 * builds yt-dlp's proxy arguments from that text. Typed and kept addresses both go through
 * readAddress, so they obey the same rules for scheme, host and port. The password travels apart
 * from the address: it is checked with the typed boxes, joined in only when the URL for yt-dlp is
 * built, and masked again when arguments are shown. The last part works the other way, reading
 * yt-dlp's error text to tell a proxy's failure from others and to recover the network mark added
 * to it. The functions share no mutable state.
 */
#include "engine/proxy.h"

#include <algorithm>
#include <iterator>

#include "common/texts.h"
#include "engine/request_url.h"
#include "engine/share_sites.h"

namespace tw {

namespace {

// Lower case, because readAddress folds the typed scheme before it looks here.
constexpr std::string_view kSchemes[] = {"http", "https", "socks5", "socks5h"};

// Takes an unsigned char so that the bytes of a non-ASCII character, 0x80 and up, fall outside
// each range and get escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte. The upper-case hex digits
// are part of the kept form: readKeptProxyAddress encodes again and compares exactly.
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// Returns -1 for a character that is not a hex digit; both letter cases are read.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The inverse of percentEncoded, but stricter than many decoders: a broken escape fails the whole
// text instead of being kept as it stands.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the percent sign: "%4" has size 2, and 0 + 2 >= 2 refuses it,
        // while "%40" passes and gives 4 * 16 + 0 = 64, an "@".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// Changes A to Z only and ignores the locale, so the result is the same on every system.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

Error refused(TextId why, std::initializer_list<std::string_view> args = {}) {
    return makeError(uiText(why, args));
}

// "SCHEME://HOST:PORT[/]" with no user information: the address, or why not.
Result<ProxyAddress> readAddress(std::string_view text) {
    // The checks run from left to right through the address, and the first one that fails decides
    // which message the user sees.
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos) return refused(TextId::kProxyBadScheme);
    ProxyAddress address;
    address.scheme = lowerAscii(text.substr(0, colon));
    if (std::find(std::begin(kSchemes), std::end(kSchemes), address.scheme) == std::end(kSchemes)) {
        return refused(TextId::kProxyBadScheme);
    }
    std::string_view authority = text.substr(colon + 3);
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
        if (slash + 1 != authority.size()) return refused(TextId::kProxyHasPath);
        authority = authority.substr(0, slash);
    }
    if (authority.find_first_of("?#") != std::string_view::npos) return refused(TextId::kProxyHasPath);
    // The user name has a box of its own. readKeptProxyAddress therefore cuts the user part out
    // before it calls this function.
    if (authority.find('@') != std::string_view::npos) return refused(TextId::kProxyUserInAddress);
    if (authority.empty() || authority.front() == ':') return refused(TextId::kProxyNoHost, {address.scheme});
    // The rules of a request's own authority, with a port of its own required: the host a
    // proxy is asked for is read the same way by every parser.
    const size_t portColon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    // A last colon inside the brackets belongs to an IPv6 address, not to a port: "[::1]" has
    // none, while in "[::1]:8080" the colon at 5 comes after the bracket at 4.
    if (portColon == std::string_view::npos || (bracket != std::string_view::npos && portColon < bracket)) {
        return refused(TextId::kProxyNoPort);
    }
    std::optional<RequestOrigin> origin = requestOrigin("http://" + std::string(authority) + "/");
    // The address is already refused here; what follows only finds out whether to blame the port
    // or the host.
    if (!origin) {
        const std::string_view port = authority.substr(portColon + 1);
        const bool digits =
            !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        // The order matters: std::stoi runs only on one to five digits, so it can neither throw
        // nor overflow. "70000" gets that far and is refused for being above 65535.
        if (!digits || port.size() > 5 || port.front() == '0' || std::stoi(std::string(port)) > 65535) {
            return refused(TextId::kProxyBadPort);
        }
        return refused(TextId::kProxyBadHost, {authority.substr(0, portColon)});
    }
    address.host = origin->host;
    address.port = origin->port;
    return address;
}

// The cast keeps bytes from 0x80 up from counting as negative where char is signed, so UTF-8 names
// and passwords pass.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

// TikTok is returned after the switch, so the function has a result even for a value outside the
// enumeration.
const ProxySetting& proxyOf(const Config& c, SignInService service) {
    switch (service) {
        case SignInService::kXiaohongshu:
            return c.XiaohongshuProxy;
        case SignInService::kKwai:
            return c.KwaiProxy;
        case SignInService::kTikTok:
            break;
    }
    return c.TikTokProxy;
}

// Casting const away is sound because `c` came in as a non-const reference; the choice of field
// stays in one place.
ProxySetting& proxyOf(Config& c, SignInService service) {
    return const_cast<ProxySetting&>(proxyOf(static_cast<const Config&>(c), service));
}

// The password is only checked here and is not put into the result, so a caller has to store it
// separately. User and password are taken as typed, spaces included; only the address is trimmed.
Result<ProxyAddress> proxyAddressFromBoxes(std::string_view typed, std::string_view user, std::string_view password) {
    constexpr std::string_view kSpaces = " \t\r\n";
    // For a text of nothing but spaces the search gives npos, which std::min turns into the full
    // size, leaving an empty view. On that the next search gives npos too, and npos + 1 wraps to
    // 0.
    typed.remove_prefix(std::min(typed.find_first_not_of(kSpaces), typed.size()));
    typed = typed.substr(0, typed.find_last_not_of(kSpaces) + 1);
    if (typed.empty()) return refused(TextId::kProxyNoAddress);
    auto address = readAddress(typed);
    if (!address.ok()) return address.error();
    if (hasControl(user) || hasControl(password)) return refused(TextId::kProxyControlCharacter);
    if (user.empty() && !password.empty()) return refused(TextId::kProxyPasswordWithoutUser);
    ProxyAddress read = std::move(address).value();
    read.user = std::string(user);
    return read;
}

std::string keptProxyAddress(const ProxyAddress& address) {
    std::string out = address.scheme + "://";
    if (!address.user.empty()) out += percentEncoded(address.user) + "@";
    return out + address.host + ":" + std::to_string(address.port);
}

std::optional<ProxyAddress> readKeptProxyAddress(std::string_view kept) {
    const size_t colon = kept.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = kept.substr(colon + 3);
    std::string user;
    // The first "@" is the separator, since percentEncoded writes one inside the name as "%40".
    if (const size_t at = rest.find('@'); at != std::string_view::npos) {
        std::string_view encoded = rest.substr(0, at);
        // A bare colon here would mean a password inside the kept text, which keptProxyAddress
        // does not write.
        if (encoded.empty() || encoded.find_first_of(":/") != std::string_view::npos) return std::nullopt;
        std::optional<std::string> decoded = percentDecoded(encoded);
        if (!decoded || decoded->empty()) return std::nullopt;
        user = std::move(*decoded);
        rest.remove_prefix(at + 1);
    }
    auto address = readAddress(std::string(kept.substr(0, colon + 3)) + std::string(rest));
    if (!address.ok()) return std::nullopt;
    ProxyAddress read = std::move(address).value();
    read.user = std::move(user);
    if (keptProxyAddress(read) != kept) return std::nullopt;
    return read;
}

// Leaves the user out, so that the text can go back through proxyAddressFromBoxes, which refuses
// an "@" in the address.
std::string typedProxyAddress(const ProxyAddress& address) {
    return address.scheme + "://" + address.host + ":" + std::to_string(address.port);
}

// The result holds the password in readable form; pass it through maskProxyPasswords before
// showing it. A password without a user is left out.
std::string ytdlpProxyURL(const ProxyAddress& address, std::string_view password) {
    std::string out = address.scheme + "://";
    if (!address.user.empty()) {
        out += percentEncoded(address.user);
        // Encoding both parts keeps the separators unambiguous: user "me" with password "p@s"
        // gives "me:p%40s@". maskProxyPasswords relies on this to find where the password ends.
        if (!password.empty()) out.append(":").append(percentEncoded(password));
        out += "@";
    }
    return out + address.host + ":" + std::to_string(address.port);
}

// Kinds other than the two tested here give an empty list, so yt-dlp gets no --proxy option.
std::vector<std::string> proxyArguments(const ProxySetting& s, std::string_view password) {
    if (s.Kind == kProxyKindNone) return {"--proxy", ""};
    if (s.Kind != kProxyKindProxy) return {};
    std::optional<ProxyAddress> address = readKeptProxyAddress(s.Address);
    if (!address) return {};
    return {"--proxy", ytdlpProxyURL(*address, password)};
}

std::string maskProxyPasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", scheme + 3)) {
        const size_t start = scheme + 3;
        const size_t end = text.find_first_of("/?#@ \t\r\n'\"<>()", start);
        if (end == std::string_view::npos || text[end] != '@') continue;
        const size_t colon = text.find(':', start);
        if (colon == std::string_view::npos || colon > end) continue;
        out.append(text.substr(from, colon + 1 - from)).append("***");
        // Copying goes on from the "@" itself, so only the password is dropped.
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

std::string shownArguments(std::span<const std::string> args) {
    std::string out;
    for (const std::string& arg : args) {
        if (!out.empty()) out.push_back(' ');
        // An empty argument is quoted too, or it would vanish from the line.
        const bool quoted = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
        if (quoted) out.push_back('"');
        out += maskProxyPasswords(arg);
        if (quoted) out.push_back('"');
    }
    return out;
}

// An exact comparison is enough because readAddress has put the scheme in lower case.
bool winHttpTakesProxy(const ProxyAddress& address) {
    return address.scheme == "http";
}

std::optional<SignInService> serviceOfRequest(std::string_view url) {
    struct Domain {
        std::string_view name;
        SignInService service;
    };
    static constexpr Domain kDomains[] = {
        {"tiktok.com", SignInService::kTikTok},        {"xiaohongshu.com", SignInService::kXiaohongshu},
        {"rednote.com", SignInService::kXiaohongshu},  {"xhslink.com", SignInService::kXiaohongshu},
        {"xhslink.cn", SignInService::kXiaohongshu},   {"kwai.com", SignInService::kKwai},
        {"kw.ai", SignInService::kKwai},               {"kwai-video.com", SignInService::kKwai},
    };
    // Compares only the number of entries: a domain added to one list without the other stops the
    // build.
    static_assert(std::size(kDomains) == std::size(kShareSiteDomains), "every share site has its service");
    std::optional<RequestOrigin> origin = requestOrigin(url);
    if (!origin) return std::nullopt;
    const std::string_view host = origin->host;
    for (const Domain& d : kDomains) {
        if (host == d.name ||
            (host.size() > d.name.size() && host.ends_with(d.name) && host[host.size() - d.name.size() - 1] == '.')) {
            return d.service;
        }
    }
    return std::nullopt;
}

std::string_view serviceHomePage(SignInService service) {
    switch (service) {
        case SignInService::kXiaohongshu:
            return "https://www.xiaohongshu.com/explore";
        case SignInService::kKwai:
            return "https://www.kwai.com/";
        case SignInService::kTikTok:
            break;
    }
    return "https://www.tiktok.com/";
}

// The order of the tests decides the answer, since one error text can hold several of the marks:
// specific ones come before general ones. No match means the proxy is not known to be at fault.
std::optional<ProxyTrouble> proxyTroubleOf(std::string_view errorText) {
    // An HTTP or HTTPS proxy: yt-dlp's requests handler says "Unable to connect to proxy"
    // for every failure of the proxy itself; both handlers name a tunnel it would not open.
    constexpr std::string_view kHttpProxy = "Unable to connect to proxy";
    constexpr std::string_view kTunnel = "Tunnel connection failed: ";
    // A page asked through a forward proxy (http:// links) that wants a password.
    constexpr std::string_view kForward407 = "HTTP Error 407";
    // A SOCKS proxy: its own refusals, and a connection to it that could not be made
    // (yt-dlp names the connection after the site, but it is the proxy's).
    constexpr std::string_view kSocksPasswordMarks[] = {"all offered authentication methods were rejected",
                                                        "unknown username or invalid password"};
    // A proxy's refusal of any kind; the urllib handler names no SOCKS error class.
    constexpr std::string_view kSocksErrors[] = {"Socks5Error(", "Socks4Error(", "InvalidVersionError(",
                                                 "caused by ProxyError("};
    constexpr std::string_view kSocksConnections[] = {"SocksHTTPSConnection(", "SocksHTTPConnection("};
    constexpr std::string_view kNoConnection[] = {"Failed to establish a new connection", "timed out",
                                                  "NewConnectionError", "ConnectTimeoutError", "NameResolutionError"};
    auto noConnection = [&] {
        return std::any_of(std::begin(kNoConnection), std::end(kNoConnection),
                           [&](std::string_view mark) { return contains(errorText, mark); });
    };
    // A connection that was never made, in the system's words (Linux's and Windows').
    constexpr std::string_view kNeverConnected[] = {
        "Connection refused", "[WinError 10061]", "[WinError 10060]", "No route to host",
        "Network is unreachable", "Name or service not known", "getaddrinfo failed",
        "Temporary failure in name resolution", "Failed to establish a new connection"};
    // Before the general proxy message, which can wrap this one: a tunnel refused with 407 has to
    // be reported as a password problem, not as a plain refusal.
    if (const size_t tunnel = errorText.find(kTunnel); tunnel != std::string_view::npos) {
        if (errorText.substr(tunnel + kTunnel.size()).starts_with("407")) return ProxyTrouble::kPassword;
        return ProxyTrouble::kRefused;
    }
    if (contains(errorText, kHttpProxy)) return noConnection() ? ProxyTrouble::kUnreachable : ProxyTrouble::kRefused;
    if (contains(errorText, kForward407)) return ProxyTrouble::kPassword;
    // Ahead of the SOCKS error classes, whose text can carry these same words.
    for (std::string_view mark : kSocksPasswordMarks) {
        if (contains(errorText, mark)) return ProxyTrouble::kPassword;
    }
    for (std::string_view mark : kSocksErrors) {
        if (contains(errorText, mark)) return ProxyTrouble::kRefused;
    }
    for (std::string_view mark : kSocksConnections) {
        // The class name alone only says that a SOCKS connection was in use; a sign that no
        // connection was made is needed as well.
        if (contains(errorText, mark) && noConnection()) return ProxyTrouble::kUnreachable;
    }
    // These words fit an unreachable site just as well, so they count against the proxy only when
    // the text also carries the mark that ranNetworkLine writes for a run through one.
    if (contains(errorText, kRanThroughProxyMark) &&
        std::any_of(std::begin(kNeverConnected), std::end(kNeverConnected),
                    [&](std::string_view mark) { return contains(errorText, mark); })) {
        return ProxyTrouble::kUnreachable;
    }
    return std::nullopt;
}

// Mark, decimal number and closing parenthesis are the format ranNetworkOf reads back; change the
// two together.
std::string ranNetworkLine(int64_t changedAt, bool throughProxy) {
    return std::string(throughProxy ? kRanThroughProxyMark : kRanNetworkMark) + std::to_string(changedAt) + ")";
}

std::optional<int64_t> ranNetworkOf(std::string_view errorText) {
    size_t at = std::string_view::npos, markSize = 0;
    for (std::string_view mark : {kRanNetworkMark, kRanThroughProxyMark}) {
        const size_t found = errorText.rfind(mark);
        // The mark that stands last in the text wins, whichever of the two it is, so after several
        // runs the latest line counts.
        if (found != std::string_view::npos && (at == std::string_view::npos || found > at)) {
            at = found;
            markSize = mark.size();
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = errorText.substr(at + markSize);
    size_t digits = 0;
    int64_t changedAt = 0;
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so the sum cannot overflow. A
    // nineteenth digit is left standing where the parenthesis is expected and fails the test
    // below.
    while (digits < rest.size() && digits < 18 && rest[digits] >= '0' && rest[digits] <= '9') {
        changedAt = changedAt * 10 + (rest[digits++] - '0');
    }
    // Without the closing parenthesis the number may have been cut short, so "123" at the end of
    // the text gives nothing, while "123)" gives 123.
    if (digits == 0 || digits >= rest.size() || rest[digits] != ')') return std::nullopt;
    return changedAt;
}

}  // namespace tw
