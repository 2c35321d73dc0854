#pragma once

#include <string>

#include "common/cancel.h"
#include "common/error.h"
#include "engine/share_follow.h"
#include "engine/share_sites.h"

namespace tw {

// Sends one GET for `url` (absolute http or https; a fragment is not sent) through WinHTTP
// as `request` says: redirects not followed, no cookies, no credentials or automatic logon,
// the system's proxy settings and certificate validation. Returns the status and Location
// header once the headers arrive; the body is not read. Errors: "the site did not answer
// within 15 seconds" (the limit of `request`), "could not reach HOST: <system message>",
// or the token's own error, returned at once when the token ends, whatever the request is
// doing. Blocks the calling thread; any thread may call it, also concurrently.
Result<HttpHop> fetchHop(const CancelToken& token, const std::string& url, const HopRequest& request);

// fetchHop with kShareLinkRequest: the HopFetcher a ShareFollower gets in the program.
Result<HttpHop> fetchShareHop(const CancelToken& token, const std::string& url);

// The error of a WinHTTP request to `host` that failed with `code`, in fetchHop's words:
// a time-out as "the site did not answer within N seconds" (N from `limit`), anything else
// as "could not reach HOST: <message>". For other requests made through WinHTTP.
Error httpRequestError(const std::string& host, std::chrono::milliseconds limit, unsigned long code);

}  // namespace tw
