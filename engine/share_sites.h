#pragma once

#include <chrono>
#include <string_view>

// Where the program's own requests may go and how they present themselves, kept in one
// place so that both can change when a site does.
namespace tw {

// How a kind of request presents itself and how long it may take.
struct HopRequest {
    std::string_view userAgent;
    std::chrono::milliseconds headersWithin;  // from the start of the request to its response headers
};

// The requests that follow share links. The sites redirect a desktop browser to the
// video's web page; a client that names itself otherwise can get a captcha page instead.
inline constexpr HopRequest kShareLinkRequest{
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36",
    std::chrono::seconds(15)};

// The three services' own domains, lower case: TikTok, Xiaohongshu, RedNote (Xiaohongshu's
// site outside mainland China) and their share hosts, Kwai and its share hosts. A share link's hop is requested only
// from one of these or a host under one of them, on its scheme's standard port (shareSiteLink); a redirect anywhere
// else ends the link, so that a link someone sent cannot make the program ask the user's router, intranet or a tracker
// for anything.
inline constexpr std::string_view kShareSiteDomains[] = {
    "tiktok.com", "xiaohongshu.com", "rednote.com", "xhslink.com", "xhslink.cn", "kwai.com", "kw.ai", "kwai-video.com",
};

// How the downloads themselves go easy on each service: one video of a service at a time,
// and this pause before each (yt-dlp's --sleep-interval) and between two runs of yt-dlp on
// the same service. Tools that ask Xiaohongshu too fast see their users logged out and
// their accounts blocked.
inline constexpr std::chrono::milliseconds kServicePause{500};

}  // namespace tw
