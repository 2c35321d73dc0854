#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/share_follow.h"

// Getting yt-dlp.exe from its official release when it is missing: where from, how the
// release's SHA2-256SUMS is read, which redirects a fetch follows, and the sentence a fetch
// ends with. Pure rules, any thread; the requests and the file are
// fetchReleasedDownloader's (ytdlp_fetch_win.h).
namespace tw {

// The project's latest release; its files are this followed by their names.
inline constexpr std::string_view kOfficialDownloaderRelease =
    "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";
inline constexpr std::string_view kDownloaderFileName = "yt-dlp.exe";
inline constexpr std::string_view kReleaseSumsFileName = "SHA2-256SUMS";

// Redirects a fetch follows per file, at most.
inline constexpr int kMaxReleaseRedirects = 5;
// The most a fetch takes of each file before it gives up: SHA2-256SUMS is a few KB and
// yt-dlp.exe about 18 MB, so a file far larger is not theirs.
inline constexpr uint64_t kMaxSumsBytes = uint64_t{1} << 20;
inline constexpr uint64_t kMaxDownloaderBytes = uint64_t{256} << 20;

// Where a fetch gets yt-dlp from, and how long it waits: the official release in the
// program; tests give a server of their own.
struct DownloaderRelease {
    std::string base{kOfficialDownloaderRelease};  // the release's files are `base` + their names
    // For each file, from its request to its response headers, and from then on for each
    // piece of its body: a download that goes on slowly is never cut short.
    std::chrono::milliseconds answerWithin = std::chrono::seconds(30);
};

// The User-Agent of the fetch's requests: the program's name and version.
std::string releaseUserAgent();

// The SHA-256 that a SHA2-256SUMS text lists for the file `name`, as 64 lower-case
// hexadecimal digits. Its lines read "<64 hex digits>  <name>" as sha256sum writes them
// ("*" before the name in binary mode; CR LF line ends and upper-case digits are taken
// too). Nothing when no line names the file, or two lines give it different digests.
std::optional<std::string> listedSha256(std::string_view sums, std::string_view name);

// Whether a fetch from `base` may follow a redirect to `target` (absolute): https on
// github.com or on a host under githubusercontent.com, on the standard port and without
// user information, or the same scheme, host and port as `base` itself.
bool releaseRedirectAllowed(std::string_view base, std::string_view target);

// What a fetch from `base` does with the answer of `url` after `followed` redirects.
struct ReleaseStep {
    enum Kind { kRead, kFollow, kFail };
    Kind kind = kFail;
    std::string next;    // kFollow: the absolute link to ask next (no fragment)
    std::string reason;  // kFail: why not, as the user reads it
};
// 200 is read; a redirect (301, 302, 303, 307, 308) is followed when
// releaseRedirectAllowed and fewer than kMaxReleaseRedirects were followed before;
// anything else fails with the host and the status.
ReleaseStep releaseStep(std::string_view base, std::string_view url, const HttpHop& answer, int followed);

// How much of yt-dlp.exe has come. `total` is the size its server announced, 0 when it
// announced none.
struct FetchProgress {
    uint64_t received = 0;
    uint64_t total = 0;
    bool operator==(const FetchProgress&) const = default;
};

// Takes the progress each time a piece has been written; called on the fetch's thread.
using FetchProgressFn = std::function<void(const FetchProgress&)>;

// What a fetch came to.
enum class FetchOutcome {
    kFetched,         // checked and put in place
    kAlreadyThere,    // yt-dlp.exe was there before the fetch began: nothing was asked
    kAppeared,        // yt-dlp.exe appeared during the fetch and was left as it was
    kReadOnlyFolder,  // Windows does not let this account write the folder
    kFailed,          // the network, the server, the check or the disk: `reason` says which
    kCancelled,       // the token ended (the window closed)
};

// What one fetch did, for the log and the status bar.
struct FetchReport {
    FetchOutcome outcome = FetchOutcome::kFailed;
    std::string folder;   // where yt-dlp.exe goes
    std::string source;   // the link yt-dlp.exe is fetched from
    std::string reason;   // kFailed: why, as the user reads it
    std::string version;  // what --version answered afterwards, when it did
};

// The activity-log sentence a fetch ends with.
std::string fetchLogLine(const FetchReport& report);

}  // namespace tw
