#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where a request for a link really goes. URL parsers disagree on an authority that holds
// a "?", "#", "\", "@" or "%" before the path's first "/" (WinHTTP takes everything up to
// that "/" as the authority and what precedes an "@" there as user information, RFC 3986
// ends the authority at "?" or "#"), so a rule that reads the host one way while the
// request reads it another can be walked past. Here only links that every reading agrees
// on are read at all. Pure text, any thread.
namespace tw {

struct RequestOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 literal keeps its brackets
    int port = 0;        // the scheme's standard port when the link names none

    bool operator==(const RequestOrigin&) const = default;
};

// The origin a request for `url` connects to, or nothing unless `url` is an absolute http
// or https link ("scheme://authority" then "/..." or nothing) whose authority, everything
// up to the first "/", is a host of ASCII letters, digits, ".", "-" and "_" (or an IPv6
// literal in brackets) with at most a ":port" of 1 to 65535 without leading zeros: no user
// information, escape, "?", "#", backslash, white space, control or non-ASCII character.
std::optional<RequestOrigin> requestOrigin(std::string_view url);

// The authority as a request reads it, for messages: the text after "://" up to the first
// "/" (to the end without one); empty when `url` has no "://".
std::string_view requestAuthority(std::string_view url);

}  // namespace tw
