#pragma once

#include <string>

#include "common/cancel.h"
#include "common/error.h"
#include "engine/config.h"
#include "engine/share_follow.h"
#include "engine/share_sites.h"

namespace tw {

class Engine;

// How a request reaches its host: through Windows' proxy settings (WinHTTP's automatic
// proxy, or where that is refused its default), directly, or through the HTTP proxy at
// `hostPort` ("HOST:PORT"), with `user` and `password` given to that proxy alone when it
// asks for them (HTTP 407), never to the site.
struct HopProxy {
    enum class Way { kSystem, kDirect, kNamed };
    Way way = Way::kSystem;
    std::string hostPort;
    std::string user;
    std::string password;
};

// The HopProxy of a service's network choice `s`, with its kept `password`. A SOCKS or
// https:// proxy, which WinHTTP cannot use, or an address that cannot be read, gives
// Windows' settings.
HopProxy hopProxyFor(const ProxySetting& s, std::string_view password);

// Sends one GET for `url` (absolute http or https; a fragment is not sent) through WinHTTP
// as `request` says: redirects not followed, no cookies, no credentials or automatic logon,
// the proxy `proxy` names and the system's certificate validation. Returns the status and
// Location header once the headers arrive; the body is not read. Errors: "the site did not
// answer within 15 seconds" (the limit of `request`), "could not reach HOST: <system
// message>", through a named proxy "could not reach the proxy HOST:PORT: <message>" and
// "the proxy HOST:PORT asks for a user name and password, or did not accept them", or the
// token's own error, returned at once when the token ends, whatever the request is doing.
// Blocks the calling thread; any thread may call it, also concurrently.
Result<HttpHop> fetchHop(const CancelToken& token, const std::string& url, const HopRequest& request,
                         const HopProxy& proxy = {});

// fetchHop with kShareLinkRequest through Windows' proxy settings.
Result<HttpHop> fetchShareHop(const CancelToken& token, const std::string& url);

// The HopFetcher a pass's ShareFollower gets: fetchHop with kShareLinkRequest, each hop
// through the network choice of the service its host belongs to (serviceOfRequest) as
// `engine`'s settings have it when the hop starts, with that service's kept proxy password;
// a host of no service through Windows' settings. `engine` outlives the fetcher.
HopFetcher shareHopFetcher(const Engine& engine);

// The error of a WinHTTP request to `host` that failed with `code`, in fetchHop's words:
// a time-out as "the site did not answer within N seconds" (N from `limit`), anything else
// as "could not reach HOST: <message>". For other requests made through WinHTTP.
Error httpRequestError(const std::string& host, std::chrono::milliseconds limit, unsigned long code);

}  // namespace tw
