#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/texts.h"

// What a failed download means, read from yt-dlp's own words: which failures are the
// video's (gone for good, most likely), which the link's (a note without its token),
// which yt-dlp's (a site it can no longer read), and how long a scheduled pass leaves
// each alone. Pure text functions, any thread.
namespace tw {

enum class FailureKind {
    kOther,        // network, HTTP 403/429, a blocked address, anything else: tried again in 6 hours
    kStopped,      // cut short by closing: says nothing about the link
    kStalled,      // stopped at its deadline (30 minutes, or 5 without a word): tried again in 6 hours
    kGone,         // the site says there is no such video (any more): tried again in 7 days
    kToken,        // a Xiaohongshu note given without the token of a shared link
    kSiteChanged,  // yt-dlp asks for a report: it cannot read the site as it now is
    kLoginWall,    // the site wants a sign-in: left alone until the sign-in changes, or for 7 days
    kProxy,        // the service's proxy let nothing through: left alone until its network choice changes, or 6 hours
};

struct FailureClass {
    FailureKind kind = FailureKind::kOther;
    // The failure in plain words, for kGone, kToken and the kOther failures that have them
    // (a refused video file); TextId::kCount otherwise.
    TextId reason = TextId::kCount;
    // A login wall the site puts in front of every video (TikTok's login page, Xiaohongshu's
    // login or verification page) rather than this video's own (a private post): it says
    // as much about the service as about the video.
    bool wholeSite = false;
};

// The sign-in a run of yt-dlp had, as the history keeps it with a login wall's error:
// whether yt-dlp was given one, and the ChangedAt of the service's sign-in it was taken
// from (so a sign-in changed since the run began counts as changed).
struct RunSignIn {
    bool signedIn = false;
    int64_t changedAt = 0;
    // The ChangedAt of the service's network choice the run went by, which a proxy
    // failure's record keeps the same way (see ranNetworkLine); nothing when not known.
    // `throughProxy`: the run was given a proxy of its own.
    std::optional<int64_t> network = std::nullopt;
    bool throughProxy = false;
    bool operator==(const RunSignIn&) const = default;
};

// The RunSignIn an error stored by storedFailureError carries, if any.
std::optional<RunSignIn> runSignInOf(std::string_view errorText);

// The class of a failed download of `link` (canonical) with the stored error text
// `errorText`; `hadToken` tells whether yt-dlp got a Xiaohongshu note with its token, as
// does an error stored by storedFailureError. TikTok's "Video not available, status code
// 0" (a page without video data) is not a gone video: with yt-dlp's request for a report
// it is kSiteChanged. A pass and the Downloads view decide through judgeFailedRecord
// (retry_wait.h), which calls this.
// `signedIn` tells whether yt-dlp was given the sign-in of the link's service, which
// turns a login wall's "sign in" into "the sign-in was not accepted".
FailureClass classifyFailure(std::string_view errorText, std::string_view link, bool hadToken, bool signedIn = false);

// The error of a link too long to be given to yt-dlp at all (Windows' command line holds
// 32,767 characters), followed by its length: it fails the same way on every try.
inline constexpr std::string_view kLinkTooLongError = "the link is too long for yt-dlp's command line";

// How long a scheduled pass leaves a link of this kind alone after it failed; 0 for none.
int64_t failureWaitSeconds(FailureKind kind);

// The error a failed run of yt-dlp leaves in the history: its ERROR lines (the last
// kMaxStoredErrorBytes of them, cut at a character), never its WARNING lines; when it
// wrote no ERROR line, the last 1000 bytes of standard error, else of standard output,
// trimmed. Empty when both are blank.
std::string downloaderErrorText(std::string_view err, std::string_view out);
inline constexpr size_t kMaxStoredErrorBytes = 600;

// The error to store in the history for a failed download of `link` (canonical) that
// yt-dlp was given as `downloaderLink`: `errorText`, for a Xiaohongshu note given with its
// token a last line that says so, and for a login wall met by a run with the sign-in
// `ran` a last line that tells that sign-in, so that whoever reads the record later (a
// scheduled pass, the Downloads view) classes it as the pass that wrote it did. A download
// stopped by closing or by its deadline keeps its error as it is.
std::string storedFailureError(std::string_view errorText, std::string_view link, std::string_view downloaderLink,
                               const std::optional<RunSignIn>& ran = std::nullopt);

// What the failed line says after the link: the error as it is, or for a failure with a
// plain reason that reason and yt-dlp's words without its request for a report.
std::string explainedFailure(const FailureClass& failure, std::string_view errorText);

}  // namespace tw
