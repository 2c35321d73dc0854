#include "engine/ytdlp_failure.h"

#include <optional>

#include "common/cancel.h"
#include "common/unicode.h"
#include "engine/cookies.h"
#include "engine/links.h"
#include "engine/proxy.h"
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
// The line that tells the sign-in of the run that met a login wall, followed by "signed in"
// or "without a sign-in" and the sign-in's ChangedAt. English, as the history is.
constexpr std::string_view kRanMark = "(yt-dlp ran ";
constexpr std::string_view kRanSignedIn = "signed in";
constexpr std::string_view kRanWithout = "without a sign-in";
constexpr std::string_view kRanOf = ", sign-in of ";
// Tarrowind's Kwai extractor, for a page that shows no video for the link.
constexpr std::string_view kKwaiNoVideo = "this Kwai page has no video";
// Tarrowind's TikTok extractor, for a photo post whose page shows no pictures of it, and
// its Xiaohongshu one for a page whose state holds no such note.
constexpr std::string_view kPostNoPictures = "this photo post shows no pictures";
constexpr std::string_view kNoteNotInPage = "Xiaohongshu changed its page";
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
// TikTok sends every video to its login page: the whole site asks for a sign-in.
constexpr std::string_view kSiteLoginWall = "TikTok is requiring login for access to this content";
constexpr std::string_view kLoginWallMarks[] = {
    "TikTok is requiring login for access to this content",
    "This post may not be comfortable for some audiences. Log in for access",
    "You do not have permission to view this post. Log into an account that has access",
    "This user's account is private. Log into an account that has access",
    kLoginHint,
};
// TikTok refusing the user's address, which says nothing about the video.
constexpr std::string_view kAddressBlocked = "Your IP address is blocked from accessing this post";

FailureClass loginWall(std::string_view link, bool signedIn, bool wholeSite) {
    if (isXiaohongshuLink(link)) {
        return {FailureKind::kLoginWall,
                signedIn ? TextId::kReasonXiaohongshuSignInRefused : TextId::kReasonXiaohongshuLoginWall, wholeSite};
    }
    if (signInServiceOfLink(ytdlpLinkForm(link)) == SignInService::kKwai) {
        return {FailureKind::kLoginWall, signedIn ? TextId::kReasonKwaiSignInRefused : TextId::kReasonKwaiLoginWall,
                wholeSite};
    }
    return {FailureKind::kLoginWall, signedIn ? TextId::kReasonTikTokSignInRefused : TextId::kReasonTikTokLoginWall,
            wholeSite};
}

// A proxy's failure, told for the link's service: the proxy is the one its network choice names.
FailureClass proxyFailure(std::string_view link, ProxyTrouble trouble) {
    static constexpr TextId kReasons[][3] = {
        {TextId::kReasonTikTokProxyUnreachable, TextId::kReasonTikTokProxyRefused, TextId::kReasonTikTokProxyPassword},
        {TextId::kReasonXiaohongshuProxyUnreachable, TextId::kReasonXiaohongshuProxyRefused,
         TextId::kReasonXiaohongshuProxyPassword},
        {TextId::kReasonKwaiProxyUnreachable, TextId::kReasonKwaiProxyRefused, TextId::kReasonKwaiProxyPassword},
    };
    const SignInService service = signInServiceOfLink(ytdlpLinkForm(link)).value_or(SignInService::kTikTok);
    return {FailureKind::kProxy, kReasons[static_cast<size_t>(service)][static_cast<size_t>(trouble)]};
}

bool mentionsCaptcha(std::string_view errorText) {
    std::string lower(errorText);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return contains(lower, "captcha") || contains(lower, "verification") || contains(lower, "verify you are human");
}

bool isKwaiLink(std::string_view link) {
    std::string form = ytdlpLinkForm(link);
    return form.rfind("https://" + std::string(kwaiHost) + "/", 0) == 0;
}

}  // namespace

std::optional<RunSignIn> runSignInOf(std::string_view errorText) {
    size_t at = errorText.rfind(kRanMark);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = errorText.substr(at + kRanMark.size());
    RunSignIn ran;
    if (rest.starts_with(kRanSignedIn)) {
        ran.signedIn = true;
        rest.remove_prefix(kRanSignedIn.size());
    } else if (rest.starts_with(kRanWithout)) {
        rest.remove_prefix(kRanWithout.size());
    } else {
        return std::nullopt;
    }
    if (!rest.starts_with(kRanOf)) return std::nullopt;
    rest.remove_prefix(kRanOf.size());
    size_t digits = 0;
    int64_t changedAt = 0;
    while (digits < rest.size() && digits < 18 && rest[digits] >= '0' && rest[digits] <= '9') {
        changedAt = changedAt * 10 + (rest[digits++] - '0');
    }
    if (digits == 0 || digits >= rest.size() || rest[digits] != ')') return std::nullopt;
    ran.changedAt = changedAt;
    return ran;
}

FailureClass classifyFailure(std::string_view errorText, std::string_view link, bool hadToken, bool signedIn) {
    if (errorText == errCancelled().message()) return {FailureKind::kStopped};
    if (errorText == errDeadlineExceeded().message()) return {FailureKind::kStalled};
    // What the run that met a login wall had decides, not the sign-in in place now.
    if (std::optional<RunSignIn> ran = runSignInOf(errorText)) signedIn = ran->signedIn;
    if (contains(errorText, kLinkTooLongError)) return {FailureKind::kGone, TextId::kReasonLinkTooLong};
    // A share link that did not resolve: yt-dlp never saw it. Its site answering with a page
    // that is not a video means the video is gone (or hidden behind a login) for a while.
    if (isShareLink(link)) {
        if (contains(errorText, kShareLeadsToPage)) return {FailureKind::kGone};
        return {FailureKind::kOther};
    }
    if (std::optional<ProxyTrouble> trouble = proxyTroubleOf(errorText)) return proxyFailure(link, *trouble);
    for (std::string_view mark : kLoginWallMarks) {
        if (contains(errorText, mark)) return loginWall(link, signedIn, mark == kSiteLoginWall);
    }
    if (contains(errorText, kAddressBlocked)) {
        const bool tiktok = signInServiceOfLink(ytdlpLinkForm(link)) == SignInService::kTikTok;
        return {FailureKind::kOther, tiktok ? TextId::kReasonTikTokAddressBlocked : TextId::kReasonAddressBlocked};
    }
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
        // What Xiaohongshu asks of connections from outside mainland China.
        if (mentionsCaptcha(errorText)) return {FailureKind::kOther, TextId::kReasonXiaohongshuCaptcha};
        // Without its token Xiaohongshu serves a note as a page with no video, or as a login
        // page; with it, no video means the note has none (an image note).
        if (!hadToken && (contains(errorText, kNoFormats) || contains(errorText, kNoInitialState) ||
                          contains(errorText, kNoteNotInPage))) {
            return {FailureKind::kToken, TextId::kReasonNoteNeedsToken};
        }
        if (hadToken && contains(errorText, kNoFormats)) return {FailureKind::kGone, TextId::kReasonNoteWithoutVideo};
        // With its token, a note without its page's state is Xiaohongshu's login page.
        if (hadToken && contains(errorText, kNoInitialState)) return loginWall(link, signedIn, true);
    }
    if (contains(errorText, kPostNoPictures)) return {FailureKind::kGone, TextId::kReasonPostNoPictures};
    // A Kwai page without this video (Tarrowind's extractor), or, where yt-dlp went without
    // that extractor, a page its generic one found nothing on.
    if (isKwaiLink(link) && (contains(errorText, kKwaiNoVideo) || contains(errorText, kUnsupportedURL))) {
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
        case FailureKind::kStalled:
        case FailureKind::kToken:
        case FailureKind::kSiteChanged:
        case FailureKind::kProxy:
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
        // No proxy's password reaches the history, whatever yt-dlp echoes.
        if (!errors.empty()) return maskProxyPasswords(lastBytesAtCharacter(errors, kMaxStoredErrorBytes));
    }
    std::string_view text = trimUnicodeSpace(err);
    if (text.empty()) text = trimUnicodeSpace(out);
    return maskProxyPasswords(lastBytesAtCharacter(text, kMaxTailBytes));
}

std::string storedFailureError(std::string_view errorText, std::string_view link, std::string_view downloaderLink,
                               const std::optional<RunSignIn>& ran) {
    std::string stored(errorText);
    // A download cut short says nothing about the note, and is told by its exact text.
    const bool stopped = errorText == errCancelled().message() || errorText == errDeadlineExceeded().message();
    if (stopped) return stored;
    auto addLine = [&stored](std::string_view line) {
        if (!stored.empty()) stored += '\n';
        stored += line;
    };
    const bool givenWithToken = isXiaohongshuLink(link) && downloaderLink != link;
    if (givenWithToken && !contains(errorText, kGivenWithTokenMark)) addLine(kGivenWithTokenMark);
    if (ran && !runSignInOf(errorText) &&
        classifyFailure(stored, link, givenWithToken, ran->signedIn).kind == FailureKind::kLoginWall) {
        addLine(std::string(kRanMark) + std::string(ran->signedIn ? kRanSignedIn : kRanWithout) + std::string(kRanOf) +
                std::to_string(ran->changedAt) + ")");
    }
    // A run through a proxy whose connection was never made met the proxy's failure too.
    if (ran && ran->network && !ranNetworkOf(errorText)) {
        const std::string line = ranNetworkLine(*ran->network, ran->throughProxy);
        if (classifyFailure(stored + "\n" + line, link, givenWithToken).kind == FailureKind::kProxy) addLine(line);
    }
    return stored;
}

std::string explainedFailure(const FailureClass& failure, std::string_view errorText) {
    // The history's own notes about the token and the sign-in are not yt-dlp's.
    for (std::string_view note : {kGivenWithTokenMark, kRanMark, kRanNetworkMark}) {
        if (size_t mark = errorText.find(note); mark != std::string_view::npos) {
            errorText = trimUnicodeSpace(errorText.substr(0, mark));
        }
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
    // A proxy's error comes twice, the second time as what caused the first.
    if (size_t cause = said.find(" (caused by "); failure.kind == FailureKind::kProxy && cause != std::string_view::npos) {
        said = said.substr(0, cause);
    }
    return uiText(TextId::kExplainedFailure, {uiText(failure.reason), trimUnicodeSpace(said)});
}

}  // namespace tw
