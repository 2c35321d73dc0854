#include "engine/ytdlp_failure.h"

#include <optional>

#include "common/cancel.h"
#include "common/unicode.h"
#include "engine/cookies.h"
#include "engine/links.h"
#include "engine/ytdlp_update.h"

namespace tw {

namespace {

constexpr int64_t kOtherWaitSeconds = 6 * 60 * 60;
constexpr int64_t kGoneWaitSeconds = 7 * 24 * 60 * 60;
constexpr size_t kMaxTailBytes = 1000;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// yt-dlp's words for a video that its site no longer serves (TikTok's web data, private
// videos, takedowns).
constexpr std::string_view kNotAvailable = "Video not available, status code ";
constexpr std::string_view kGoneMarks[] = {
    "This video is private",
    "This account is private",
    "This post is unavailable",
};
constexpr std::string_view kNoFormats = "No video formats found";
constexpr std::string_view kNoInitialState = "Unable to extract initial state";
constexpr std::string_view kUnsupportedURL = "Unsupported URL";
// yt-dlp could read the page but the site would not hand over the video file itself.
constexpr std::string_view kVideoFileRefused = "unable to download video data: HTTP Error 403";
// The line the history keeps after yt-dlp's words when yt-dlp was given a note with its
// token, since what it then writes for a note without video reads the same as for a note
// without its token. English, as the history is.
constexpr std::string_view kGivenWithTokenMark = "(yt-dlp was given this note with its xsec_token)";
// What a share link's stored failure says when it led to a page (englishText of
// kLeadsElsewhere).
constexpr std::string_view kShareLeadsToPage = ", not to a single video";

// TikTok's status for a video: a code of the site's own for a removed one, 0 when the page
// held no video data at all (a changed page or a block page), which says nothing about
// the video. Nothing without the text.
std::optional<long> notAvailableStatus(std::string_view errorText) {
    size_t at = errorText.find(kNotAvailable);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = errorText.substr(at + kNotAvailable.size());
    long status = 0;
    size_t digits = 0;
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') {
        status = status * 10 + (rest[digits++] - '0');
    }
    if (digits == 0) return std::nullopt;
    return status;
}

// yt-dlp's words for a site that shows the video only to a signed-in account: TikTok's
// login redirect, its age-restricted posts, private posts and private accounts, and the
// hint yt-dlp adds to every login wall of any extractor.
constexpr std::string_view kLoginHint = ". Use --cookies";
constexpr std::string_view kLoginWallMarks[] = {
    "TikTok is requiring login for access to this content",
    "This post may not be comfortable for some audiences. Log in for access",
    "You do not have permission to view this post. Log into an account that has access",
    "This user's account is private. Log into an account that has access",
    kLoginHint,
};
// TikTok refusing the user's address, which says nothing about the video.
constexpr std::string_view kAddressBlocked = "Your IP address is blocked from accessing this post";

FailureClass loginWall(std::string_view link, bool signedIn) {
    if (isXiaohongshuLink(link)) {
        return {FailureKind::kLoginWall,
                signedIn ? TextId::kReasonXiaohongshuSignInRefused : TextId::kReasonXiaohongshuLoginWall};
    }
    if (signInServiceOfLink(ytdlpLinkForm(link)) == SignInService::kKwai) {
        return {FailureKind::kLoginWall, signedIn ? TextId::kReasonKwaiSignInRefused : TextId::kReasonKwaiLoginWall};
    }
    return {FailureKind::kLoginWall, signedIn ? TextId::kReasonTikTokSignInRefused : TextId::kReasonTikTokLoginWall};
}

bool isKwaiLink(std::string_view link) {
    std::string form = ytdlpLinkForm(link);
    return form.rfind("https://" + std::string(kwaiHost) + "/", 0) == 0;
}

}  // namespace

FailureClass classifyFailure(std::string_view errorText, std::string_view link, bool hadToken, bool signedIn) {
    if (errorText == errCancelled().message() || errorText == errDeadlineExceeded().message()) {
        return {FailureKind::kStopped};
    }
    // A share link that did not resolve: yt-dlp never saw it. Its site answering with a page
    // that is not a video means the video is gone (or hidden behind a login) for a while.
    if (isShareLink(link)) {
        if (contains(errorText, kShareLeadsToPage)) return {FailureKind::kGone};
        return {FailureKind::kOther};
    }
    for (std::string_view mark : kLoginWallMarks) {
        if (contains(errorText, mark)) return loginWall(link, signedIn);
    }
    if (contains(errorText, kAddressBlocked)) return {FailureKind::kOther, TextId::kReasonAddressBlocked};
    if (std::optional<long> status = notAvailableStatus(errorText); status && *status != 0) {
        return {FailureKind::kGone, TextId::kReasonVideoGone};
    }
    for (std::string_view mark : kGoneMarks) {
        if (contains(errorText, mark)) return {FailureKind::kGone, TextId::kReasonVideoGone};
    }
    if (contains(errorText, kVideoFileRefused)) return {FailureKind::kOther, TextId::kReasonVideoFileRefused};
    // The history says so when yt-dlp was given the note with its token.
    hadToken = hadToken || contains(errorText, kGivenWithTokenMark);
    if (isXiaohongshuLink(link)) {
        // Without its token Xiaohongshu serves a note as a page with no video, or as a login
        // page; with it, no video means the note has none (an image note).
        if (!hadToken && (contains(errorText, kNoFormats) || contains(errorText, kNoInitialState))) {
            return {FailureKind::kToken, TextId::kReasonNoteNeedsToken};
        }
        if (hadToken && contains(errorText, kNoFormats)) return {FailureKind::kGone, TextId::kReasonNoteWithoutVideo};
        // With its token, a note without its page's state is Xiaohongshu's login page.
        if (hadToken && contains(errorText, kNoInitialState)) return loginWall(link, signedIn);
    }
    // yt-dlp has no Kwai extractor: its generic one reads a Kwai page's plain <video> only.
    if (isKwaiLink(link) && contains(errorText, kUnsupportedURL)) {
        return {FailureKind::kGone, TextId::kReasonKwaiNoVideo};
    }
    if (isSiteChangedError(errorText)) return {FailureKind::kSiteChanged};
    return {FailureKind::kOther};
}

int64_t failureWaitSeconds(FailureKind kind) {
    switch (kind) {
        case FailureKind::kStopped:
            return 0;
        case FailureKind::kGone:
        case FailureKind::kLoginWall:
            return kGoneWaitSeconds;
        case FailureKind::kOther:
        case FailureKind::kToken:
        case FailureKind::kSiteChanged:
            break;
    }
    return kOtherWaitSeconds;
}

std::string downloaderErrorText(std::string_view err, std::string_view out) {
    std::string errors;
    for (std::string_view stream : {err, out}) {
        std::string_view rest = stream;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view line = trimUnicodeSpace(rest.substr(0, nl));
            if (line.rfind("ERROR:", 0) == 0) {
                if (!errors.empty()) errors.push_back('\n');
                errors.append(line);
            }
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        if (!errors.empty()) return std::string(lastBytesAtCharacter(errors, kMaxStoredErrorBytes));
    }
    std::string_view text = trimUnicodeSpace(err);
    if (text.empty()) text = trimUnicodeSpace(out);
    return std::string(lastBytesAtCharacter(text, kMaxTailBytes));
}

std::string storedFailureError(std::string_view errorText, std::string_view link, std::string_view downloaderLink) {
    std::string stored(errorText);
    // A download cut short says nothing about the note, and is told by its exact text.
    const bool stopped = errorText == errCancelled().message() || errorText == errDeadlineExceeded().message();
    if (stopped || !isXiaohongshuLink(link) || downloaderLink == link || contains(errorText, kGivenWithTokenMark)) {
        return stored;
    }
    if (!stored.empty()) stored += '\n';
    stored += kGivenWithTokenMark;
    return stored;
}

std::string explainedFailure(const FailureClass& failure, std::string_view errorText) {
    // The history's own note about the token is not yt-dlp's.
    if (size_t mark = errorText.find(kGivenWithTokenMark); mark != std::string_view::npos) {
        errorText = trimUnicodeSpace(errorText.substr(0, mark));
    }
    if (failure.reason == TextId::kCount) return std::string(errorText);
    // yt-dlp asks for a report of any error its extractor did not expect; for these the
    // request only misleads.
    std::string_view said = errorText;
    if (size_t report = said.find("; please report this issue"); report != std::string_view::npos) {
        said = said.substr(0, report);
    }
    // Nor can the user give yt-dlp the options a login wall names: Sign-in does that.
    if (size_t hint = said.find(kLoginHint); hint != std::string_view::npos) said = said.substr(0, hint);
    return uiText(TextId::kExplainedFailure, {uiText(failure.reason), trimUnicodeSpace(said)});
}

}  // namespace tw
