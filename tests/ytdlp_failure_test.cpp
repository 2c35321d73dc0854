#include "engine/ytdlp_failure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ytdlp_update.h"

namespace tw {
namespace {

// Begins with its own "; " because it is glued straight onto an error. It is more than noise:
// "status code 0" is expected as kSiteChanged with this tail and as kOther without it, so the tail
// has to survive until the error is classified.
const std::string kReport =
    "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
    "template. Confirm you are on the latest version using  yt-dlp -U";
const std::string kTikTok = "https://www.tiktok.com/@a/video/7301234567890123456";
// Holds no xsec_token itself. Whether one was given reaches classifyFailure through hadToken or
// through the mark line inside the stored error.
const std::string kNote = "https://www.xiaohongshu.com/explore/66c3a1b2000000001d0361f7";
// The link takes part in the verdict: "Unsupported URL" is kGone for this one but kOther for
// kTikTok.
const std::string kKwai = "https://www.kwai.com/@b/video/5248173526418716928";

// yt-dlp's own words for the failures users meet, as its current release writes them.
TEST(ClassifyFailure, TellsGoneVideosTokenlessNotesAndChangedSitesApartFromYtdlpsRealTexts) {
    struct Case {
        const char* what;
        std::string error;
        std::string link;
        bool hadToken;
        FailureKind want;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"TikTok: a deleted video",
         "ERROR: [TikTok] 7301234567890123456: Video not available, status code 100004" + kReport, kTikTok, false,
         FailureKind::kGone, TextId::kReasonVideoGone},
        // yt-dlp 2023's text for a private video; its current release writes others, which
        // come with signed-in downloads.
        {"TikTok: a private video", "ERROR: [TikTok] 7301234567890123456: This video is private", kTikTok, false,
         FailureKind::kGone, TextId::kReasonVideoGone},
        // Status 0: the page held no video data at all (a changed page or a block page).
        {"TikTok: a page without video data",
         "ERROR: [TikTok] 7301234567890123456: Video not available, status code 0" + kReport, kTikTok, false,
         FailureKind::kSiteChanged, TextId::kCount},
        {"TikTok: a page without video data, no request for a report",
         "ERROR: [TikTok] 7301234567890123456: Video not available, status code 0", kTikTok, false, FailureKind::kOther,
         TextId::kCount},
        {"a refused video file", "ERROR: unable to download video data: HTTP Error 403: Forbidden", kTikTok, false,
         FailureKind::kOther, TextId::kReasonVideoFileRefused},
        {"a refused note video file", "ERROR: unable to download video data: HTTP Error 403: Forbidden", kNote, true,
         FailureKind::kOther, TextId::kReasonVideoFileRefused},
        {"Xiaohongshu: an image note, stored as given with its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: No video formats found!" + kReport +
             "\n(yt-dlp was given this note with its xsec_token)",
         kNote, false, FailureKind::kGone, TextId::kReasonNoteWithoutVideo},
        {"Xiaohongshu: an image note with its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: No video formats found!" + kReport, kNote, true,
         FailureKind::kGone, TextId::kReasonNoteWithoutVideo},
        {"Xiaohongshu: a note without its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: No video formats found!" + kReport, kNote, false,
         FailureKind::kToken, TextId::kReasonNoteNeedsToken},
        {"Xiaohongshu: a login page for a note without its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to extract initial state" + kReport, kNote, false,
         FailureKind::kToken, TextId::kReasonNoteNeedsToken},
        {"Xiaohongshu: no initial state although the token was there (its login page)",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to extract initial state" + kReport, kNote, true,
         FailureKind::kLoginWall, TextId::kReasonXiaohongshuLoginWall},
        {"Kwai: a page without a plain video", "ERROR: [generic] Unsupported URL: " + kKwai, kKwai, false,
         FailureKind::kGone, TextId::kReasonKwaiNoVideo},
        {"TikTok: a site that changed",
         "ERROR: [TikTok] 7301234567890123456: Unable to extract universal data for rehydration" + kReport, kTikTok,
         false, FailureKind::kSiteChanged, TextId::kCount},
        {"TikTok: unsupported is not gone for a service yt-dlp knows", "ERROR: Unsupported URL: " + kTikTok, kTikTok,
         false, FailureKind::kOther, TextId::kCount},
        {"a refusal", "ERROR: [TikTok] 7301234567890123456: Unable to download webpage: HTTP Error 403: Forbidden",
         kTikTok, false, FailureKind::kOther, TextId::kCount},
        {"slow down",
         "ERROR: [TikTok] 7301234567890123456: Unable to download webpage: HTTP Error 429: Too Many Requests", kTikTok,
         false, FailureKind::kOther, TextId::kCount},
        {"a note with a network error",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to download webpage: <urlopen error timed out>", kNote,
         false, FailureKind::kOther, TextId::kCount},
        {"a share link that led to a page",
         "it leads to https://www.tiktok.com/, not to a single video: deleted, private, or the site asks for a login "
         "or a captcha",
         "https://vm.tiktok.com/ZMabc/", false, FailureKind::kGone, TextId::kCount},
        {"a share link whose site did not answer", "could not reach vm.tiktok.com: timed out",
         "https://vm.tiktok.com/ZMabc/", false, FailureKind::kOther, TextId::kCount},
        {"closing", "cancelled", kTikTok, false, FailureKind::kStopped, TextId::kCount},
        {"the download's deadline: it stalled", "deadline exceeded", kTikTok, false, FailureKind::kStalled,
         TextId::kCount},
        {"Kwai: Tarrowind's extractor finds no video for the link",
         "ERROR: [kwai] 5234567890123: this Kwai page has no video", kKwai, false, FailureKind::kGone,
         TextId::kReasonKwaiNoVideo},
        {"TikTok: a photo post whose page shows no pictures (Tarrowind's extractor)",
         "ERROR: [TikTok] 7401234567890123456: this photo post shows no pictures", kTikTok, false, FailureKind::kGone,
         TextId::kReasonPostNoPictures},
        {"Xiaohongshu: a page whose state lacks the note, without its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Xiaohongshu changed its page", kNote, false,
         FailureKind::kToken, TextId::kReasonNoteNeedsToken},
        {"Xiaohongshu: a page whose state lacks the note, with its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Xiaohongshu changed its page", kNote, true,
         FailureKind::kOther, TextId::kCount},
        {"a link too long for the command line", "the link is too long for yt-dlp's command line (40000 characters)",
         kTikTok, false, FailureKind::kGone, TextId::kReasonLinkTooLong},
    };
    for (const auto& c : cases) {
        FailureClass got = classifyFailure(c.error, c.link, c.hadToken);
        EXPECT_EQ(got.kind, c.want) << c.what;
        EXPECT_EQ(got.reason, c.reason) << c.what;
    }
    EXPECT_EQ(failureWaitSeconds(FailureKind::kGone), 7 * 24 * 3600);
    EXPECT_EQ(failureWaitSeconds(FailureKind::kOther), 6 * 3600);
    EXPECT_EQ(failureWaitSeconds(FailureKind::kToken), 6 * 3600);
    EXPECT_EQ(failureWaitSeconds(FailureKind::kStopped), 0);
}

TEST(ExplainedFailure, SaysWhatAGoneVideoMeansWithoutYtdlpsRequestForAReport) {
    // The id in the error is 1 while kTikTok ends in another number; the verdict does not need the
    // two to match.
    const std::string error = "ERROR: [TikTok] 1: Video not available, status code 100004" + kReport;
    std::string line = explainedFailure(classifyFailure(error, kTikTok, false), error);
    // The reason comes first and yt-dlp's words follow in brackets, cut where kReport begins, so
    // the "; " goes as well.
    EXPECT_EQ(line, std::string(uiText(TextId::kReasonVideoGone)) +
                        " (yt-dlp: ERROR: [TikTok] 1: Video not available, status code 100004)");
    // With no reason to put in front, the error comes back unchanged, without the "(yt-dlp: ...)"
    // wrapping.
    const std::string other = "ERROR: [TikTok] 1: HTTP Error 403: Forbidden";
    EXPECT_EQ(explainedFailure(classifyFailure(other, kTikTok, false), other), other);
    const std::string refused = "ERROR: unable to download video data: HTTP Error 403: Forbidden";
    // The sentence is spelled out instead of fetched with uiText, so rewording that text breaks
    // this check while the others follow along.
    EXPECT_EQ(
        explainedFailure(classifyFailure(refused, kTikTok, false), refused),
        "the site refused the video file (HTTP 403); it often works again later, or once you are signed in (yt-dlp: " +
            refused + ")");
}

// The history keeps whether a note was given with its token, so that a later reader (the
// Downloads view) classes the record as the pass did, and says it once.
TEST(StoredFailureError, MarksOnlyANoteGivenWithItsTokenAndTheMarkNeverReachesTheLine) {
    const std::string noFormats = "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: No video formats found!" + kReport;
    const std::string withToken = kNote + "?xsec_token=CB1&xsec_source=pc_share";
    // Starts with a newline, so the mark is a line of its own after the error. The image note row
    // in the first table repeats these words; the two must change together.
    const std::string mark = "\n(yt-dlp was given this note with its xsec_token)";
    struct Case {
        const char* what;
        // link is the plain address and given the one that may carry the token; the mark depends
        // on the token in given.
        std::string error, link, given, want;
    };
    // The mark is added once at most: an error that already ends with it stays as it is.
    // "cancelled" and "deadline exceeded" stay bare even for a note with its token, since they are
    // no verdict on the note.
    const std::vector<Case> cases = {
        {"a note with its token", noFormats, kNote, withToken, noFormats + mark},
        {"a note without", noFormats, kNote, kNote, noFormats},
        {"a note marked already", noFormats + mark, kNote, withToken, noFormats + mark},
        {"a note's download closed", "cancelled", kNote, withToken, "cancelled"},
        {"a note's download past its deadline", "deadline exceeded", kNote, withToken, "deadline exceeded"},
        {"a TikTok video", "ERROR: x", kTikTok, kTikTok, "ERROR: x"},
        {"a share link that did not resolve", "could not reach xhslink.com: timed out", "https://xhslink.com/a/AbCd",
         "https://xhslink.com/a/AbCd", "could not reach xhslink.com: timed out"},
    };
    for (const auto& c : cases) EXPECT_EQ(storedFailureError(c.error, c.link, c.given), c.want) << c.what;

    const std::string stored = storedFailureError(noFormats, kNote, withToken);
    // hadToken is false on purpose, as for a reader that has only the plain link, so the mark
    // alone must carry the fact. Without it the same text would class as kToken, with a wait of 6
    // hours instead of 7 days.
    const FailureClass failure = classifyFailure(stored, kNote, false);
    EXPECT_EQ(failure.kind, FailureKind::kGone);
    // Both additions have to go from the line: kReport and the mark behind it.
    EXPECT_EQ(explainedFailure(failure, stored),
              std::string(uiText(TextId::kReasonNoteWithoutVideo)) +
                  " (yt-dlp: ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: No video formats found!)");
}

TEST(DownloaderErrorText, KeepsYtdlpsErrorLinesAndNeverItsWarnings) {
    // Only the first line starts with "WARNING:"; the three below it are indented continuations.
    // Dropping lines by that prefix alone would let them through.
    const std::string nag =
        "WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!\n"
        "         It is strongly recommended to always use the latest version.\n"
        "         Run \"yt-dlp --update\" or \"yt-dlp -U\" to update.\n"
        "         To suppress this warning, add --no-update to your command/config.\n";
    const std::string feed = "WARNING: [TikTok] 1: Unable to download video feed; trying with webpage\n";
    const std::string error = "ERROR: [TikTok] 1: Video not available, status code 100004" + kReport;
    // The first argument is standard error, the second standard output. kReport stays on the error
    // here, because classifying comes later and may need it; only the final newline goes.
    EXPECT_EQ(downloaderErrorText(nag + feed + error + "\n", ""), error);
    // Several errors are kept in order and joined by one newline. The carriage return after
    // "first" is dropped, and so is the warning between them.
    EXPECT_EQ(downloaderErrorText(nag + "ERROR: first\r\n" + feed + "ERROR: second\n", ""),
              "ERROR: first\nERROR: second");
    // On standard output only.
    EXPECT_EQ(downloaderErrorText(feed, "[download] 5%\nERROR: on stdout\n"), "ERROR: on stdout");
    // Without an ERROR line, the tail of what it said.
    EXPECT_EQ(downloaderErrorText("  something odd  \n", ""), "something odd");
    // The fallback also covers standard output when standard error is empty, and trims the blanks.
    // Output of nothing but white space gives an empty string.
    EXPECT_EQ(downloaderErrorText("", " only stdout "), "only stdout");
    EXPECT_EQ(downloaderErrorText(" \n", ""), "");
    // A long error keeps its end, cut at a character.
    std::string longError = "ERROR: ";
    while (longError.size() < 2000) longError += "\xE6\x88\x90";
    std::string kept = downloaderErrorText(longError, "");
    EXPECT_LE(kept.size(), kMaxStoredErrorBytes);
    // Moving the cut to the next whole character loses at most two bytes of a three-byte one, so
    // this bound leaves one to spare.
    EXPECT_GE(kept.size(), kMaxStoredErrorBytes - 3);
    // Once the prefix is cut off, whole characters leave no remainder. The uncut 2002 bytes would
    // leave 1, so this also fails if nothing was shortened.
    EXPECT_EQ(kept.size() % 3, 0u) << "cut inside a character";
}

// yt-dlp 2026.10.26's words for TikTok's login walls, each followed by its hint about
// cookies, and a blocked address, which says nothing about the video.
TEST(ClassifyFailure, TellsLoginWallsAsSuchSignedInOrNotAndABlockedAddressAsTheSitesBlock) {
    const std::string hint =
        ". Use --cookies-from-browser or --cookies for the authentication. See  "
        "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies";
    const std::string id = "ERROR: [TikTok] 7301234567890123456: ";
    struct Case {
        const char* what;
        std::string error;
        std::string link;
        bool hadToken;
        bool signedIn;
        FailureKind want;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"the login redirect", id + "TikTok is requiring login for access to this content" + hint, kTikTok, false,
         false, FailureKind::kLoginWall, TextId::kReasonTikTokLoginWall},
        {"an age-restricted post", id + "This post may not be comfortable for some audiences. Log in for access" + hint,
         kTikTok, false, false, FailureKind::kLoginWall, TextId::kReasonTikTokLoginWall},
        {"a private post",
         id + "You do not have permission to view this post. Log into an account that has access" + hint, kTikTok,
         false, false, FailureKind::kLoginWall, TextId::kReasonTikTokLoginWall},
        {"a private account", id + "This user's account is private. Log into an account that has access" + hint,
         kTikTok, false, false, FailureKind::kLoginWall, TextId::kReasonTikTokLoginWall},
        {"a private post, signed in",
         id + "You do not have permission to view this post. Log into an account that has access" + hint, kTikTok,
         false, true, FailureKind::kLoginWall, TextId::kReasonTikTokSignInRefused},
        {"the login redirect, signed in", id + "TikTok is requiring login for access to this content" + hint, kTikTok,
         false, true, FailureKind::kLoginWall, TextId::kReasonTikTokSignInRefused},
        {"any other extractor's login wall",
         "ERROR: [generic] x: This video is only available for registered users" + hint, kKwai, false, false,
         FailureKind::kLoginWall, TextId::kReasonKwaiLoginWall},
        {"Xiaohongshu's login page for a note with its token",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to extract initial state" + kReport, kNote, true, false,
         FailureKind::kLoginWall, TextId::kReasonXiaohongshuLoginWall},
        {"Xiaohongshu's login page, signed in",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to extract initial state" + kReport, kNote, true, true,
         FailureKind::kLoginWall, TextId::kReasonXiaohongshuSignInRefused},
        {"Xiaohongshu without its token stays the token's failure, signed in or not",
         "ERROR: [XiaoHongShu] 66c3a1b2000000001d0361f7: Unable to extract initial state" + kReport, kNote, false, true,
         FailureKind::kToken, TextId::kReasonNoteNeedsToken},
        {"a blocked address", id + "Your IP address is blocked from accessing this post", kTikTok, false, false,
         FailureKind::kOther, TextId::kReasonTikTokAddressBlocked},
        {"a blocked address, signed in", id + "Your IP address is blocked from accessing this post", kTikTok, false,
         true, FailureKind::kOther, TextId::kReasonTikTokAddressBlocked},
        {"a deleted video is gone, signed in or not", id + "Video not available, status code 100004" + kReport, kTikTok,
         false, true, FailureKind::kGone, TextId::kReasonVideoGone},
        {"a refusal is no login wall", id + "Unable to download webpage: HTTP Error 403: Forbidden", kTikTok, false,
         true, FailureKind::kOther, TextId::kCount},
    };
    for (const auto& c : cases) {
        FailureClass got = classifyFailure(c.error, c.link, c.hadToken, c.signedIn);
        EXPECT_EQ(got.kind, c.want) << c.what;
        EXPECT_EQ(got.reason, c.reason) << c.what;
    }
    EXPECT_EQ(failureWaitSeconds(FailureKind::kLoginWall), 7 * 24 * 3600);
}

TEST(ExplainedFailure, ALoginWallSaysWhereToSignInWithoutYtdlpsOptionsOrItsUpdateHint) {
    const std::string error =
        "ERROR: [TikTok] 1: This user's account is private. Log into an account that has access. Use "
        "--cookies-from-browser or --cookies for the authentication. See  "
        "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies";
    // The cut falls before ". Use", so the sentence about the account stays and its full stop goes
    // with the hint.
    EXPECT_EQ(explainedFailure(classifyFailure(error, kTikTok, false, false), error),
              std::string(uiText(TextId::kReasonTikTokLoginWall)) +
                  " (yt-dlp: ERROR: [TikTok] 1: This user's account is private. Log into an account that has access)");
    // The same error again with signedIn true: only the reason in front changes, the quoted part
    // stays the same.
    EXPECT_EQ(explainedFailure(classifyFailure(error, kTikTok, false, true), error),
              std::string(uiText(TextId::kReasonTikTokSignInRefused)) +
                  " (yt-dlp: ERROR: [TikTok] 1: This user's account is private. Log into an account that has access)");
    // A login wall must not count as a changed site, although both can come from a page that lacks
    // the video.
    EXPECT_FALSE(isSiteChangedError(error));
}

// A proxy that let nothing through fails every link of its service alike: its own class,
// told for the service whose network choice names it, and no word of the video.
TEST(ClassifyFailure, AProxyThatLetsNothingThroughIsItsOwnClassToldForItsService) {
    const std::string dead =
        ": Unable to download webpage: ('Unable to connect to proxy', NewConnectionError(\"HTTPSConnection("
        "host='127.0.0.1', port=9): Failed to establish a new connection: [Errno 111] Connection refused\")) (caused by "
        "ProxyError('...'))" + kReport;
    const std::string refused =
        ": Unable to download webpage: ('[Errno 2] connection not allowed by ruleset', Socks5Error(2, 'connection not "
        "allowed by ruleset'))" + kReport;
    const std::string password =
        ": Unable to download webpage: ('Unable to connect to proxy', OSError('Tunnel connection failed: 407 Proxy "
        "Authentication Required'))" + kReport;
    struct Case {
        std::string error, link;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"ERROR: [TikTok] 1" + dead, kTikTok, TextId::kReasonTikTokProxyUnreachable},
        {"ERROR: [TikTok] 1" + refused, kTikTok, TextId::kReasonTikTokProxyRefused},
        {"ERROR: [TikTok] 1" + password, kTikTok, TextId::kReasonTikTokProxyPassword},
        {"ERROR: [XiaoHongShu] 66c3" + dead, kNote, TextId::kReasonXiaohongshuProxyUnreachable},
        {"ERROR: [XiaoHongShu] 66c3" + refused, kNote, TextId::kReasonXiaohongshuProxyRefused},
        {"ERROR: [XiaoHongShu] 66c3" + password, kNote, TextId::kReasonXiaohongshuProxyPassword},
        {"ERROR: [kwai] 5" + dead, kKwai, TextId::kReasonKwaiProxyUnreachable},
        {"ERROR: [kwai] 5" + refused, kKwai, TextId::kReasonKwaiProxyRefused},
        {"ERROR: [kwai] 5" + password, kKwai, TextId::kReasonKwaiProxyPassword},
    };
    for (const auto& c : cases) {
        const FailureClass got = classifyFailure(c.error, c.link, true);
        EXPECT_EQ(got.kind, FailureKind::kProxy) << c.error;
        EXPECT_EQ(got.reason, c.reason) << c.error;
    }
    EXPECT_EQ(failureWaitSeconds(FailureKind::kProxy), 6 * 3600);
    // The line: the reason, and yt-dlp's words once, without their cause repeated or the
    // request for a report.
    const std::string error = "ERROR: [TikTok] 1" + dead;
    EXPECT_EQ(explainedFailure(classifyFailure(error, kTikTok, false), error),
              "the proxy for TikTok did not answer: check Network\u2026 (yt-dlp: ERROR: [TikTok] 1: Unable to download "
              "webpage: ('Unable to connect to proxy', NewConnectionError(\"HTTPSConnection(host='127.0.0.1', port=9): "
              "Failed to establish a new connection: [Errno 111] Connection refused\")))");
}

// A proxy failure's record keeps the network choice its run had, as a login wall's keeps
// its sign-in; no other failure does, and the note never reaches the line.
TEST(StoredFailureError, AProxyFailureKeepsTheRunsNetworkChoice) {
    const std::string error =
        "ERROR: [TikTok] 1: Unable to download webpage: ('Unable to connect to proxy', OSError('Tunnel connection "
        "failed: 403 Forbidden'))";
    const std::string stored = storedFailureError(error, kTikTok, kTikTok, RunSignIn{false, 0, 1797366907});
    EXPECT_EQ(stored, error + "\n(yt-dlp ran with the network choice of 1797366907)");
    EXPECT_EQ(classifyFailure(stored, kTikTok, false).kind, FailureKind::kProxy);
    EXPECT_EQ(explainedFailure(classifyFailure(stored, kTikTok, false), stored).find("network choice"),
              std::string::npos);
    EXPECT_EQ(storedFailureError(stored, kTikTok, kTikTok, RunSignIn{false, 0, 5}), stored) << "noted once";
    EXPECT_EQ(storedFailureError("ERROR: HTTP Error 404", kTikTok, kTikTok, RunSignIn{false, 0, 5}),
              "ERROR: HTTP Error 404");
    EXPECT_EQ(storedFailureError(error, kTikTok, kTikTok, RunSignIn{}), error) << "a run that did not tell";
    // A connection never made: the proxy's through a proxy, the site's without one.
    const std::string refused =
        "ERROR: [TikTok] 1: Unable to download webpage: [Errno 111] Connection refused (caused by "
        "TransportError('[Errno 111] Connection refused'))";
    const std::string proxied = storedFailureError(refused, kTikTok, kTikTok, RunSignIn{false, 0, 9, true});
    EXPECT_EQ(proxied, refused + "\n(yt-dlp ran through a proxy, with the network choice of 9)");
    EXPECT_EQ(classifyFailure(proxied, kTikTok, false).reason, TextId::kReasonTikTokProxyUnreachable);
    EXPECT_EQ(storedFailureError(refused, kTikTok, kTikTok, RunSignIn{false, 0, 9, false}), refused);
}

// Where a proxy or a connection from mainland China may help, the line says so.
TEST(ClassifyFailure, ABlockedTikTokAddressAndXiaohongshusCaptchaSayWhatMayHelp) {
    struct Case {
        std::string error, link;
        bool hadToken;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"ERROR: [TikTok] 1: Your IP address is blocked from accessing this post", kTikTok, false,
         TextId::kReasonTikTokAddressBlocked},
        {"ERROR: [XiaoHongShu] 66c3: Unable to download webpage: HTTP Error 461: Captcha required", kNote, true,
         TextId::kReasonXiaohongshuCaptcha},
        {"ERROR: [XiaoHongShu] 66c3: redirected to a Verification page", kNote, false,
         TextId::kReasonXiaohongshuCaptcha},
        {"ERROR: [kwai] 5: captcha", kKwai, false, TextId::kCount},
    };
    for (const auto& c : cases) {
        const FailureClass got = classifyFailure(c.error, c.link, c.hadToken);
        EXPECT_EQ(got.kind, FailureKind::kOther) << c.error;
        EXPECT_EQ(got.reason, c.reason) << c.error;
    }
}

TEST(DownloaderErrorText, NoProxyPasswordReachesTheHistory) {
    EXPECT_EQ(downloaderErrorText("ERROR: bad proxy socks5://kim:s3cr%21t@127.0.0.1:1080\n", ""),
              "ERROR: bad proxy socks5://kim:***@127.0.0.1:1080");
    EXPECT_EQ(downloaderErrorText("Traceback: 'http://kim:s3cr%21t@h:1'", ""), "Traceback: 'http://kim:***@h:1'");
}

}  // namespace
}  // namespace tw
