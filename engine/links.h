#pragma once

#include <cstdint>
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
// RedNote serves Xiaohongshu's notes, under the same ids and tokens, to those who signed
// up outside mainland China; its links are taken as the Xiaohongshu links of their notes.
inline constexpr std::string_view rednoteHost = "www.rednote.com";
// TikTok's share host: TikTok's data export lists liked and favourite videos as
// www.tiktokv.com/share/video/ID/ links, which are taken as TikTok links.
inline constexpr std::string_view tiktokShareHost = "www.tiktokv.com";

// The account part that a TikTok link written without an account gets: yt-dlp's TikTok
// extractor itself asks for www.tiktok.com/@_/video/ID when a link names no account.
inline constexpr std::string_view tiktokNoAccount = "_";

// The canonical form of `text` when it is a link to one single video or note on one of
// the three hosts: "https://", any user information, the host as written (case and port
// kept) and the path, without query or fragment. A RedNote note's link
// (www.rednote.com/explore/ID or /discovery/item/ID) is its Xiaohongshu link: the host
// becomes www.xiaohongshu.com, so a note found on both sites is one record. Links that
// name a video or note by its id alone are rewritten into their service's own form:
// - a TikTok share link, www.tiktokv.com/share/video/ID or www.tiktok.com/share/video/ID
//   (a final "/" or not), is https://www.tiktok.com/@_/video/ID, the form yt-dlp's TikTok
//   extractor fetches for it ("_" standing for no account; on www.tiktok.com the host is
//   kept as written, www.tiktokv.com becomes www.tiktok.com, its port kept);
// - a note on a profile, www.xiaohongshu.com/user/profile/USER/NOTE or the same on
//   www.rednote.com, is https://www.xiaohongshu.com/explore/NOTE (the host rule as for
//   /explore/ links), as yt-dlp's Xiaohongshu extractor knows no profile link.
// A profile without a note id (/user/profile/USER) is no note. Anything else gives "".
std::string validVideoURL(std::string_view text);

// The video or note that `link` names, the same whatever its spelling: "tiktok:ID",
// "xiaohongshu:ID" or "kwai:ID", ID being the video's or note's id as the decoded path
// gives it (letter case kept). Every accepted TikTok link of one video has one key, for
// any account it names or none (@owner/video/ID, @_/video/ID, share/video/ID); so has a
// note under /explore/, /discovery/item/ and /user/profile/USER/, on either site, and a
// Kwai video under /photo/, /@owner/video/ and /search/TEXT/video/. Two links with the
// same key are one video, whose history record either of them may find. "" for any text
// validVideoURL does not accept, share links included (their video is known only once
// followed). Time is linear in the size of `link`.
std::string videoKeyOf(std::string_view link);

// The canonical links found anywhere in `data` (a file's raw bytes, taken as UTF-8
// without checking), each once, in the order of first occurrence. Time is linear in the
// size of `data`.
std::vector<std::string> linksFromData(std::string_view data);

// The share links that the services' phone apps copy ("Copy link", "Share"), found
// anywhere in `data`, each once, in the order of first occurrence, in their normal form:
// "https://", the host and its path prefix in lower case, "/", the code as written, and for
// TikTok a final "/". Matches are taken left to right without overlapping; one is a share
// link only when the character after it cannot continue its code. Such a link answers a
// request with a redirect to the video's web link. Time is linear in the size of `data`.
std::vector<std::string> shareLinksFromData(std::string_view data);

// Whether `link` is a share link in its normal form (as shareLinksFromData gives them).
bool isShareLink(std::string_view link);

// The links of one file: its canonical links and its share links, each kind once, in the
// order of the place where each was first found; at the same index, the link to give
// yt-dlp (a share link is given as itself: it has to be followed first).
// How many links of a file, each counted once, are no single video and are left out:
// TikTok's photo posts, the services' profiles, and every other https link (a search, a
// page of another site). Share links are not among them: they lead to videos.
struct LeftOutLinks {
    int64_t photoPosts = 0;
    int64_t profiles = 0;
    int64_t other = 0;
    int64_t total() const { return photoPosts + profiles + other; }
    bool operator==(const LeftOutLinks&) const = default;
};

struct FileLinks {
    std::vector<std::string> links;
    std::vector<std::string> forDownloader;
    LeftOutLinks leftOut = {};
};

// The links of `data`: the canonical links exactly as linksFromData finds them, each with
// the link to give yt-dlp, and the share links of shareLinksFromData. Xiaohongshu serves a
// note only with the xsec_token its shared link carries, so a note gets its canonical link
// followed by "?" and the first xsec_token parameter with a value (and the first
// xsec_source parameter, if any), as written and in their order, from its first occurrence
// in `data` whose query has such a token; a parameter's name is the text before its first
// "=". Every other link, and a note that no occurrence gives a token, gets its canonical
// link. The links left out are counted by kind. Time is linear in the size of `data`.
FileLinks fileLinksFromData(std::string_view data);

// What yt-dlp gets for the single link `url` (a share link's redirect target, say): its
// canonical link, with the xsec_token and xsec_source parameters of its query for a
// Xiaohongshu note, by the rule of fileLinksFromData; "" when `url` is no accepted link.
std::string downloaderLinkFor(std::string_view url);

// `link` (a canonical or downloader link) in the form yt-dlp's extractors match, as RFC
// 3986's normalisation gives it: scheme and host in lower case, no user information, no
// port, and in the path every percent-escape of an unreserved character or of "@" decoded
// (the other escapes in upper case). The query is kept as written. yt-dlp matches its URL
// patterns case-sensitively on the raw text, so any other spelling of the same link goes
// to its generic extractor. Text that is not "scheme://authority..." comes back unchanged.
std::string ytdlpLinkForm(std::string_view link);

// Whether `link` is an accepted link to a Xiaohongshu note.
bool isXiaohongshuLink(std::string_view link);

}  // namespace tw
