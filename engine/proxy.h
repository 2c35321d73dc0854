#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/config.h"
#include "engine/cookies.h"
#include "engine/share_sites.h"

// How each service's requests reach it, as the Network dialog set it: through Windows'
// proxy settings, directly, or through a proxy of its own. The rules for the address a
// user types, yt-dlp's --proxy, what WinHTTP can take, and yt-dlp's words for a proxy
// that let nothing through. Pure text, any thread.
namespace tw {

// The network choice of one service in `c`.
const ProxySetting& proxyOf(const Config& c, SignInService service);
ProxySetting& proxyOf(Config& c, SignInService service);

// A proxy's address read: scheme, the user name (decoded) and where it listens.
struct ProxyAddress {
    std::string scheme;  // "http", "https", "socks5" (the names resolved here) or "socks5h" (by the proxy)
    std::string user;    // "" for none
    std::string host;    // lower case; an IPv6 literal in its brackets
    int port = 0;

    bool operator==(const ProxyAddress&) const = default;
};

// Reads an address as the dialog's Address box takes it: "SCHEME://HOST:PORT" (a "/"
// after the port is allowed), SCHEME one of http, https, socks5, socks5h in any case, HOST
// a name, an IPv4 or a bracketed IPv6 address, PORT 1 to 65535; spaces around it are
// dropped. `user` (the User name box) is taken as it is. An address with user information
// in it, a path, query or fragment, or a password without a user name is refused; the
// error says why in the chosen language.
Result<ProxyAddress> proxyAddressFromBoxes(std::string_view typed, std::string_view user, std::string_view password);

// The address as config.json keeps it: "SCHEME://HOST:PORT", the user in front of the host
// percent-encoded ("socks5://kim@127.0.0.1:1080"), never a password.
std::string keptProxyAddress(const ProxyAddress& address);

// Reads a kept address back; nothing for one that keptProxyAddress would not write.
std::optional<ProxyAddress> readKeptProxyAddress(std::string_view kept);

// What the dialog's Address box shows for a kept address: without its user.
std::string typedProxyAddress(const ProxyAddress& address);

// The proxy's URL for yt-dlp's --proxy: the user and `password` percent-encoded (every
// byte but RFC 3986's unreserved characters), "SCHEME://USER:PASSWORD@HOST:PORT"; the
// password is left out when empty, the user information when there is no user.
std::string ytdlpProxyURL(const ProxyAddress& address, std::string_view password);

// yt-dlp's arguments for a run of a service with the network choice `s`: nothing for
// Windows' proxy settings (yt-dlp then reads the environment and Windows' manual proxy),
// "--proxy" and "" for no proxy, "--proxy" and ytdlpProxyURL for a proxy. A choice whose
// address cannot be read counts as Windows' settings.
std::vector<std::string> proxyArguments(const ProxySetting& s, std::string_view password);

// `text` with the password of every "SCHEME://USER:PASSWORD@" in it replaced by "***", for
// anything that shows, logs or keeps yt-dlp's arguments or its words.
std::string maskProxyPasswords(std::string_view text);

// yt-dlp's arguments joined for a person to read, each password masked.
std::string shownArguments(std::span<const std::string> args);

// Whether WinHTTP can send requests through the proxy: an http:// proxy only (it speaks
// neither SOCKS nor TLS to a proxy).
bool winHttpTakesProxy(const ProxyAddress& address);

// The service whose network choice a request for `url` (absolute http or https) goes by:
// its host is one of the service's domains (share hosts included: xhslink.com is
// Xiaohongshu's, kw.ai Kwai's) or under one. Nothing for any other host.
std::optional<SignInService> serviceOfRequest(std::string_view url);

// The page the dialog's Test asks for each service.
std::string_view serviceHomePage(SignInService service);

// How the dialog's Test presents itself and how long it may take: as a share link's hop.
inline constexpr HopRequest kNetworkCheckRequest = kShareLinkRequest;

// What yt-dlp's words say about a proxy that let a request through to nowhere.
enum class ProxyTrouble {
    kUnreachable,  // nothing answered where the proxy should be
    kRefused,      // the proxy answered but would not connect onward
    kPassword,     // it wants a user name and password, or did not take those given
};

// The trouble an error of yt-dlp (its ERROR lines) tells, or nothing when it is not about
// a proxy, in the words of both of its request handlers (requests, which yt-dlp.exe
// bundles, and urllib): "Unable to connect to proxy", a tunnel the proxy would not open,
// HTTP 407, a SOCKS proxy's own errors, a SOCKS connection that could not be made, and,
// in an error stored with the line of a run through a proxy (ranNetworkLine), a connection
// that could not be made at all, which through a proxy is always the proxy's.
std::optional<ProxyTrouble> proxyTroubleOf(std::string_view errorText);

// The line the history keeps after a proxy failure's error: the ChangedAt of the network
// choice its run had, so that a later reader knows whether the choice changed since, and
// whether the run went through a proxy. English, as the history is.
inline constexpr std::string_view kRanNetworkMark = "(yt-dlp ran with the network choice of ";
inline constexpr std::string_view kRanThroughProxyMark = "(yt-dlp ran through a proxy, with the network choice of ";
std::string ranNetworkLine(int64_t changedAt, bool throughProxy = false);
// The ChangedAt such a line in `errorText` tells, if any.
std::optional<int64_t> ranNetworkOf(std::string_view errorText);

}  // namespace tw
