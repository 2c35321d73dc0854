#pragma once

#include <string>
#include <string_view>
#include <vector>

// Finding the supported single-video links in a TXT link file and bringing each into its
// canonical form. Pure text functions: no errors, no side effects, any thread.
namespace tw {

// The one web host of each service, lower case, without port.
inline constexpr std::string_view tiktokHost = "www.tiktok.com";
inline constexpr std::string_view xiaohongshuHost = "www.xiaohongshu.com";
inline constexpr std::string_view kwaiHost = "www.kwai.com";

// The canonical form of `text` when it is a link to one single video or note on one of
// the three hosts: "https://", any user information, the host as written (case and port
// kept) and the path, without query or fragment. Anything else gives "".
std::string validVideoURL(std::string_view text);

// The canonical links found anywhere in `data` (a file's raw bytes, taken as UTF-8
// without checking), each once, in the order of first occurrence. Time is linear in the
// size of `data`.
std::vector<std::string> linksFromData(std::string_view data);

}  // namespace tw
