#include "engine/sign_in.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/texts.h"

namespace tw {
namespace {

// The sign-in's kind decides which arguments come out, and the cookie path counts only for the
// file kind: Firefox with a path still gives --cookies-from-browser. A file sign-in with an empty
// path and an unknown kind both give no arguments, so neither passes yt-dlp a half-filled option.
TEST(SignInArguments, GivesCookiesOnlyForAFileSignInAndFirefoxWithItsProfile) {
    struct Case {
        const char* what;
        SignIn signIn;
        std::string file;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"not signed in", {}, "C:\\d\\run.txt", {}},
        {"not signed in, no file", {}, "", {}},
        {"a file", {"file", "", 1}, "C:\\d\\cookies-run-tiktok.txt", {"--cookies", "C:\\d\\cookies-run-tiktok.txt"}},
        {"a file sign-in without its copy", {"file", "", 1}, "", {}},
        {"Firefox's last used profile", {"firefox", "", 1}, "", {"--cookies-from-browser", "firefox"}},
        {"a Firefox profile",
         {"firefox", "abcd1234.default-release", 1},
         "C:\\d\\x.txt",
         {"--cookies-from-browser", "firefox:abcd1234.default-release"}},
        {"a kind this version does not know", {"chrome", "", 1}, "C:\\d\\x.txt", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(signInArguments(c.signIn, c.file), c.want) << c.what;
}

TEST(FirefoxProfiles, ListsEachProfileWithWhatYtdlpTakesForIt) {
    // Mixes a leading byte order mark, CRLF and bare LF line ends, and sections that are not
    // profiles. Profile1 stands before Profile0 to show that results keep the file's order, not
    // the numbers' order.
    const std::string ini =
        "\xEF\xBB\xBF[Install308046B0AF4A39CB]\r\n"
        "Default=Profiles/abcd1234.default-release\r\n"
        "Locked=1\r\n\r\n"
        "[Profile1]\r\n"
        "Name=default\r\n"
        "IsRelative=1\r\n"
        "Path=Profiles/wxyz9876.default\r\n"
        "Default=1\r\n\r\n"
        "[Profile0]\r\n"
        "Name=default-release\r\n"
        "IsRelative=1\r\n"
        "Path=Profiles/abcd1234.default-release\r\n\r\n"
        "[Profile2]\n"
        "Name=Work\n"
        "IsRelative=0\n"
        "Path=D:\\Firefox\\Work\n\n"
        "[Profile3]\n"
        "Name=Elsewhere\n"
        "IsRelative=1\n"
        "Path=Other/nested\n\n"
        "[Profile4]\n"
        "Name=No path\n\n"
        "[General]\n"
        "StartWithLastProfile=1\n"
        "Version=2\n";
    const auto got = firefoxProfiles(ini, "C:\\Users\\kim\\AppData\\Roaming\\Mozilla\\Firefox");
    // Five profile sections give four results, because Profile4 has no Path and is dropped.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "default");
    EXPECT_EQ(got[0].argument, "wxyz9876.default");
    // Default=1 in the profile's own section marks the default; the Install section's Default,
    // which names the other profile, does not.
    EXPECT_TRUE(got[0].isDefault);
    EXPECT_EQ(got[1].name, "default-release");
    EXPECT_EQ(got[1].argument, "abcd1234.default-release");
    EXPECT_FALSE(got[1].isDefault);
    EXPECT_EQ(got[2].argument, "D:\\Firefox\\Work");
    // A relative path outside Profiles is joined to the Firefox folder with backslashes, while one
    // directly under Profiles is cut to its folder name.
    EXPECT_EQ(got[3].argument, "C:\\Users\\kim\\AppData\\Roaming\\Mozilla\\Firefox\\Other\\nested");
    EXPECT_TRUE(firefoxProfiles("", "C:\\x").empty());
    // Path and Name outside a profile section do not make a profile.
    EXPECT_TRUE(firefoxProfiles("[General]\nPath=Profiles/a\nName=a\n", "C:\\x").empty());
}

TEST(SignInStateText, SaysEachStateInPlainWords) {
    const int64_t now = 1797366907;
    const DateText date = [](int64_t t) { return "D" + std::to_string(t); };
    auto cookie = [](int64_t expires) { return Cookie{".tiktok.com", true, "/", true, expires, "n", "v", false}; };
    const std::vector<Cookie> seven = {cookie(now + 90), cookie(now + 10), cookie(0),       cookie(now + 50),
                                       cookie(now + 70), cookie(now + 20), cookie(now - 5), cookie(now + 30)};
    const SignIn file{"file", "", 1};
    struct Case {
        const char* what;
        SignIn signIn;
        std::vector<Cookie> kept;
        Error readError;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"not signed in", {}, {}, {}, "Not signed in"},
        {"seven live cookies",
         file,
         seven,
         {},
         "Signed in with 7 cookies for tiktok.com (the earliest expires on D" + std::to_string(now + 10) + ")"},
        {"one",
         file,
         {cookie(now + 10)},
         {},
         "Signed in with 1 cookie for tiktok.com (it expires on D" + std::to_string(now + 10) + ")"},
        {"session cookies only",
         file,
         {cookie(0), cookie(0)},
         {},
         "Signed in with 2 cookies for tiktok.com (session cookies)"},
        {"all expired",
         file,
         {cookie(now - 50), cookie(now - 5)},
         {},
         "The cookies for tiktok.com expired on D" + std::to_string(now - 5) + ": export them again"},
        {"unreadable",
         file,
         {},
         makeError("the data is invalid"),
         "The saved cookies for tiktok.com cannot be read (the data is invalid): choose the file again"},
        {"Firefox",
         {"firefox", "", 1},
         {},
         {},
         "Signed in with Firefox's cookies (yt-dlp reads them at each download)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signInStateText(SignInService::kTikTok, c.signIn, c.kept, c.readError, "", now, date), c.want)
            << c.what;
    }
    EXPECT_EQ(signInStateText(SignInService::kKwai, {"firefox", "abcd.work", 1}, {}, {}, "Work", now, date),
              "Signed in with the cookies of Firefox's profile Work (yt-dlp reads them at each download)");
}

}  // namespace
}  // namespace tw
