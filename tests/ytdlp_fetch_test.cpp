// The rules of getting yt-dlp from its release: reading SHA2-256SUMS, which redirects are
// followed, and the sentence each fetch ends with.
#include "engine/ytdlp_fetch.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kExeDigest = "9d3c4a8e4b0fbd1c2f27d0c5a8a0c2a4e1f9b77b3e2d6d2f1a0c9e8b7a6f5e4d";
const std::string kX86Digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOtherDigest = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

TEST(ReleaseSums, FindsTheExesOwnLineAndNothingThatOnlyLooksLikeIt) {
    struct Case {
        const char* what;
        std::string sums;
        std::optional<std::string> want;
    };
    const std::string release = kOtherDigest + "  yt-dlp\n" + kExeDigest + "  yt-dlp.exe\n" + kX86Digest +
                                "  yt-dlp_x86.exe\n" + kOtherDigest + "  yt-dlp_win.zip\n";
    const std::vector<Case> cases = {
        {"as the release lists it", release, kExeDigest},
        {"CR LF line ends", kX86Digest + "  yt-dlp_x86.exe\r\n" + kExeDigest + "  yt-dlp.exe\r\n", kExeDigest},
        {"binary mode", kExeDigest + " *yt-dlp.exe\n", kExeDigest},
        {"upper-case digits", upper(kExeDigest) + "  yt-dlp.exe", kExeDigest},
        {"one space, blanks around", "  " + kExeDigest + " yt-dlp.exe  \n", kExeDigest},
        {"the same line twice", kExeDigest + "  yt-dlp.exe\n" + kExeDigest + "  yt-dlp.exe\n", kExeDigest},
        {"no line for it", kOtherDigest + "  yt-dlp\n" + kX86Digest + "  yt-dlp_x86.exe\n", std::nullopt},
        {"two different digests", kExeDigest + "  yt-dlp.exe\n" + kOtherDigest + "  yt-dlp.exe\n", std::nullopt},
        {"another letter case", kExeDigest + "  YT-DLP.EXE\n", std::nullopt},
        {"a path before the name", kExeDigest + "  ./yt-dlp.exe\n", std::nullopt},
        {"a longer name", kExeDigest + "  yt-dlp.exe.sig\n", std::nullopt},
        {"63 digits", kExeDigest.substr(1) + "  yt-dlp.exe\n", std::nullopt},
        {"65 digits", kExeDigest + "0  yt-dlp.exe\n", std::nullopt},
        {"not hexadecimal", "g" + kExeDigest.substr(1) + "  yt-dlp.exe\n", std::nullopt},
        {"no blank after the digits", kExeDigest + "yt-dlp.exe\n", std::nullopt},
        {"an HTML error page", "<html><body>Not Found</body></html>", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(listedSha256(c.sums, "yt-dlp.exe"), c.want) << c.what;
}

TEST(ReleaseRedirects, OnlyHttpsOnGitHubOrTheReleasesOwnOrigin) {
    const std::string official(kOfficialDownloaderRelease);
    const std::string local = "http://127.0.0.1:8123/release/";
    struct Case {
        std::string base;
        std::string target;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {official, "https://github.com/yt-dlp/yt-dlp/releases/download/2025.01.15/yt-dlp.exe", true},
        {official, "https://objects.githubusercontent.com/github-production-release-asset/1?sig=x", true},
        {official, "https://release-assets.githubusercontent.com/github-production-release-asset/1", true},
        {official, "HTTPS://GitHub.COM/yt-dlp/yt-dlp/releases/download/x/yt-dlp.exe", true},
        {official, "https://github.com:443/x", true},
        {official, "http://github.com/x", false},
        {official, "http://objects.githubusercontent.com/x", false},
        {official, "https://github.com:8443/x", false},
        {official, "https://githubusercontent.com/x", false},
        {official, "https://evilgithubusercontent.com/x", false},
        {official, "https://github.com.evil.example/x", false},
        {official, "https://objects.githubusercontent.com.evil.example/x", false},
        {official, "https://evil-github.com/x", false},
        {official, "https://user@github.com/x", false},
        {official, "https://github.com@evil.example/x", false},
        {official, "https://192.168.1.1/x", false},
        // Authorities that parsers end in different places: WinHTTP reads up to the first
        // "/", and what precedes an "@" there as user information.
        {official, "https://objects.githubusercontent.com?@evil.example/yt-dlp.exe", false},
        {official, "https://objects.githubusercontent.com#@evil.example/yt-dlp.exe", false},
        {official, "https://github.com\\@evil.example/x", false},
        {official, "https://github.com%40evil.example/x", false},
        {official, "https://github.com?x=1", false},
        {official, "https://git\thub.com/x", false},
        {official, "https://github.com\t/x", false},
        {official, "https://github.com/yt-dlp/@x/y?z=@w", true},
        {official, "https://github.com/a\\@b/x", true},
        {local, "http://127.0.0.1:8123?@127.0.0.1:8124/x", false},
        {local, "http://127.0.0.1:8123\\@127.0.0.1:8124/x", false},
        {official, "ftp://github.com/x", false},
        {official, "//github.com/x", false},
        {local, "http://127.0.0.1:8123/elsewhere/yt-dlp.exe", true},
        {local, "https://objects.githubusercontent.com/x", true},
        {local, "http://127.0.0.1:8124/x", false},
        {local, "http://localhost:8123/x", false},
        {local, "https://127.0.0.1:8123/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(releaseRedirectAllowed(c.base, c.target), c.allowed) << c.target << " from " << c.base;
    }
}

TEST(ReleaseRedirects, EachAnswerIsReadFollowedOrRefusedWithItsReason) {
    const std::string base(kOfficialDownloaderRelease);
    const std::string exe = base + "yt-dlp.exe";
    struct Case {
        const char* what;
        HttpHop answer;
        int followed;
        ReleaseStep::Kind kind;
        std::string detail;  // the next link, or the reason
    };
    const std::vector<Case> cases = {
        {"the file itself", {200, ""}, 0, ReleaseStep::kRead, ""},
        {"to the tagged release",
         {302, "/yt-dlp/yt-dlp/releases/download/2025.01.15/yt-dlp.exe"},
         0,
         ReleaseStep::kFollow,
         "https://github.com/yt-dlp/yt-dlp/releases/download/2025.01.15/yt-dlp.exe"},
        {"to the storage host, fragment dropped",
         {307, " https://objects.githubusercontent.com/a/b?x=1#frag "},
         4,
         ReleaseStep::kFollow,
         "https://objects.githubusercontent.com/a/b?x=1"},
        {"a sixth redirect", {302, "https://github.com/again"}, 5, ReleaseStep::kFail, "too many redirects"},
        {"to plain http",
         {301, "http://github.com/x"},
         0,
         ReleaseStep::kFail,
         "the release was sent on to http://github.com, which is not GitHub"},
        {"to another host",
         {302, "https://mirror.example:8443/yt-dlp.exe"},
         1,
         ReleaseStep::kFail,
         "the release was sent on to https://mirror.example:8443, which is not GitHub"},
        {"without a Location", {302, ""}, 0, ReleaseStep::kFail, "HTTP 302 without a Location"},
        {"not found", {404, ""}, 0, ReleaseStep::kFail, "github.com answered HTTP 404"},
        {"a page instead of the file", {203, ""}, 0, ReleaseStep::kFail, "github.com answered HTTP 203"},
    };
    for (const auto& c : cases) {
        ReleaseStep step = releaseStep(base, exe, c.answer, c.followed);
        EXPECT_EQ(step.kind, c.kind) << c.what;
        EXPECT_EQ(step.kind == ReleaseStep::kFollow ? step.next : step.reason, c.detail) << c.what;
    }
}

TEST(FetchReport, EachOutcomeEndsInASentenceThatSaysWhatToDo) {
    const std::string folder = "C:\\Program Files\\Tarrowind";
    const std::string source = std::string(kOfficialDownloaderRelease) + "yt-dlp.exe";
    struct Case {
        FetchOutcome outcome;
        std::string reason;
        std::string version;
        std::string want;
    };
    const std::vector<Case> cases = {
        {FetchOutcome::kFetched, "", "2025.01.15",
         "yt-dlp 2025.01.15 fetched from its official release and checked (SHA-256)"},
        {FetchOutcome::kFetched, "", "",
         "yt-dlp fetched from its official release and checked (SHA-256), but it did not tell its version"},
        {FetchOutcome::kAlreadyThere, "", "2025.01.15",
         "yt-dlp.exe is already in C:\\Program Files\\Tarrowind; nothing was fetched"},
        {FetchOutcome::kAppeared, "", "2024.12.13",
         "A yt-dlp.exe appeared in C:\\Program Files\\Tarrowind while yt-dlp was being fetched; it was left as it "
         "is, and the fetched copy was deleted"},
        {FetchOutcome::kReadOnlyFolder, "", "",
         "yt-dlp.exe cannot be put in C:\\Program Files\\Tarrowind: Windows does not let this account write there. "
         "Move the Tarrowind folder somewhere you can write, such as Documents, or put yt-dlp.exe there by hand."},
        {FetchOutcome::kCancelled, "", "", "Getting yt-dlp stopped; nothing was kept"},
        {FetchOutcome::kFailed, "github.com answered HTTP 404", "",
         "yt-dlp was not fetched: github.com answered HTTP 404. Nothing was kept; try again later, or download " +
             source + " yourself and put it in C:\\Program Files\\Tarrowind"},
        // The system's own texts end with a full stop; the sentence has one.
        {FetchOutcome::kFailed, "could not reach github.com: The server name or address could not be resolved.", "",
         "yt-dlp was not fetched: could not reach github.com: The server name or address could not be resolved. "
         "Nothing was kept; try again later, or download " +
             source + " yourself and put it in C:\\Program Files\\Tarrowind"},
    };
    for (const auto& c : cases) {
        FetchReport report;
        report.outcome = c.outcome;
        report.folder = folder;
        report.source = source;
        report.reason = c.reason;
        report.version = c.version;
        EXPECT_EQ(fetchLogLine(report), c.want);
    }
}

}  // namespace
}  // namespace tw
