#pragma once

#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/error.h"
#include "engine/cookies.h"
#include "engine/proxy.h"

// The Network dialog's Test: one request of a service's home page through a network
// choice as the dialog holds it, said in plain words.
namespace tw {

// A network choice as the dialog holds it, saved or not.
struct NetworkChoice {
    std::string kind = kProxyKindSystem;  // kProxyKindSystem, kProxyKindNone or kProxyKindProxy
    ProxyAddress address;                 // for a proxy, its user included
    std::string password;                 // for a proxy with a user; "" for none
};

// Asks `page` (serviceHomePage of `service` when empty; an absolute http or https link)
// through `choice` and returns the sentence the dialog shows, in the chosen language:
// Windows' settings, no proxy and an http:// proxy through WinHTTP as a share link's hop
// goes (fetchHop: the site's answer, or why there was none); a SOCKS5 proxy asked to open a
// connection to the page's host and port (the name resolved here for socks5://, by the
// proxy for socks5h://), its user and password given when it asks for them; an https://
// proxy, which speaks TLS that only yt-dlp does here, only connected to. Blocks for at
// most kNetworkCheckRequest's limit; when `token` ends, its error at once, whatever the
// request is doing. Any thread.
Result<std::string> checkNetworkChoice(const CancelToken& token, SignInService service, const NetworkChoice& choice,
                                       std::string_view page = {});

}  // namespace tw
