#include "engine/cookies.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/texts.h"

namespace tw {
namespace {

// Passed in as the current time, so results don't depend on the day the tests run. The fixtures
// are placed around it: 1700000000 lies before it and counts as expired, 1800000000 lies after it
// and counts as live. Moving it past either value changes what the tables below expect.
const int64_t kNow = 1797366907;  // 2026-12-15T20:35:07Z

// Handed to cookiesForSignIn as its date formatter and also used to build the expected messages,
// so the tests pin which timestamp is reported without depending on a real date format. The
// division drops the time of day: kNow gives "day 20802".
std::string isoDay(int64_t t) {
    return "day " + std::to_string(t / 86400);
}

// A domain matches when it equals the service's domain or ends with it after a dot, whatever the
// letter case. Comparing the ending alone would let eviltiktok.com through.
TEST(IsServiceCookieDomain, TakesTheServicesOwnDomainsAndTheirSubdomainsNeverALookAlike) {
    struct Case {
        std::string_view domain;
        SignInService service;
        bool want;
    };
    // One leading dot is accepted, as cookie files use it for subdomains, but an empty label as in
    // "..tiktok.com" or "a..tiktok.com" is refused. A domain is judged against the one service
    // asked about, so .tiktok.com fails for kKwai, while kXiaohongshu accepts two sites.
    const std::vector<Case> cases = {
        {"tiktok.com", SignInService::kTikTok, true},
        {".tiktok.com", SignInService::kTikTok, true},
        {"www.tiktok.com", SignInService::kTikTok, true},
        {".www.TikTok.COM", SignInService::kTikTok, true},
        {"a.b.tiktok.com", SignInService::kTikTok, true},
        {"eviltiktok.com", SignInService::kTikTok, false},
        {".eviltiktok.com", SignInService::kTikTok, false},
        {"tiktok.com.example", SignInService::kTikTok, false},
        {"tiktok.co", SignInService::kTikTok, false},
        {"tiktokv.com", SignInService::kTikTok, false},
        {"..tiktok.com", SignInService::kTikTok, false},
        {"a..tiktok.com", SignInService::kTikTok, false},
        {".tiktok.com", SignInService::kKwai, false},
        {"xiaohongshu.com", SignInService::kXiaohongshu, true},
        {"edith.xiaohongshu.com", SignInService::kXiaohongshu, true},
        {".rednote.com", SignInService::kXiaohongshu, true},
        {"www.rednote.com", SignInService::kXiaohongshu, true},
        {"notrednote.com", SignInService::kXiaohongshu, false},
        {"xiaohongshu.com.cn", SignInService::kXiaohongshu, false},
        {"rednote.com", SignInService::kTikTok, false},
        {".kwai.com", SignInService::kKwai, true},
        {"m.kwai.com", SignInService::kKwai, true},
        {"kwai.com.br", SignInService::kKwai, false},
        {"mykwai.com", SignInService::kKwai, false},
        {"", SignInService::kKwai, false},
        {".", SignInService::kKwai, false},
        {"com", SignInService::kKwai, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isServiceCookieDomain(c.domain, c.service), c.want) << c.domain << " " << serviceKey(c.service);
    }
}

// The host must be found by parsing the link, not by searching its text: one case carries a full
// TikTok address in its query and must give nullopt. Letter case and an explicit :443 make no
// difference, but plain http gives no service.
TEST(SignInServiceOfLink, FindsTheServiceByTheLinksHostOnly) {
    const std::vector<std::pair<std::string_view, std::optional<SignInService>>> cases = {
        {"https://www.tiktok.com/@a/video/1", SignInService::kTikTok},
        {"https://WWW.TIKTOK.COM:443/@a/video/1", SignInService::kTikTok},
        {"https://www.xiaohongshu.com/explore/5e?xsec_token=x", SignInService::kXiaohongshu},
        {"https://www.kwai.com/@b/video/2", SignInService::kKwai},
        {"https://vm.tiktok.com/ZMabc/", std::nullopt},  // a share link: followed without cookies
        {"https://www.tiktok.com.example/@a/video/1", std::nullopt},
        {"https://evil.example/?https://www.tiktok.com/", std::nullopt},
        {"http://www.tiktok.com/@a/video/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [link, want] : cases) EXPECT_EQ(signInServiceOfLink(link), want) << link;
}

// The shapes browser extensions and curl write, and what is not a cookies.txt.
TEST(ReadNetscapeCookies, AcceptsWhatExportersWriteAndNamesTheFirstBadLine) {
    // An empty error marks a case that must be accepted; otherwise the cookie count is not looked
    // at.
    struct Case {
        const char* what;
        std::string data;
        size_t cookies;     // when accepted
        std::string error;  // when refused: the message's start
    };
    const std::string line = ".tiktok.com\tTRUE\t/\tTRUE\t1800000000\tsessionid\tabc123\n";
    const std::vector<Case> cases = {
        {"one cookie", line, 1, ""},
        {"curl's header, comments and blank lines",
         "# Netscape HTTP Cookie File\n# https://curl.se/docs/http-cookies.html\n\n   \n" + line + "# end\n", 1, ""},
        {"CRLF line ends", "# Netscape HTTP Cookie File\r\n" + std::string(".tiktok.com\tTRUE\t/\tTRUE\t0\ta\tb\r\n"),
         1, ""},
        {"a byte-order mark", "\xEF\xBB\xBF# Netscape HTTP Cookie File\n" + line, 1, ""},
        {"a byte-order mark before a cookie", "\xEF\xBB\xBF" + line, 1, ""},
        {"an HTTP-only cookie", "#HttpOnly_" + line, 1, ""},
        {"no final line break", line.substr(0, line.size() - 1), 1, ""},
        {"an empty value and a session cookie", "www.tiktok.com\tFALSE\t/\tFALSE\t\tempty\t\n", 1, ""},
        {"lower-case flags", "www.tiktok.com\tfalse\t/\ttrue\t0\ta\tb\n", 1, ""},
        {"a value with spaces and UTF-8", "www.tiktok.com\tFALSE\t/\tFALSE\t0\ta\tb c \xC3\xA9\n", 1, ""},
        {"nothing at all", "", 0, ""},
        {"comments only", "# Netscape HTTP Cookie File\n", 0, ""},
        {"six fields", "# Netscape HTTP Cookie File\n\n.tiktok.com\tTRUE\t/\tTRUE\t0\tname\n", 0,
         "line 3 is not a cookie"},
        {"eight fields", line + "a\tTRUE\t/\tTRUE\t0\tn\tv\textra\n", 0, "line 2 is not a cookie"},
        {"spaces instead of tabs", ".tiktok.com TRUE / TRUE 0 a b\n", 0, "line 1 is not a cookie"},
        {"a fractional expiry", ".tiktok.com\tTRUE\t/\tTRUE\t1800000000.5\ta\tb\n", 0, "line 1 is not a cookie"},
        {"a negative expiry", ".tiktok.com\tTRUE\t/\tTRUE\t-1\ta\tb\n", 0, "line 1 is not a cookie"},
        {"a flag that is neither", ".tiktok.com\tyes\t/\tTRUE\t0\ta\tb\n", 0, "line 1 is not a cookie"},
        {"a domain with a space", "tik tok.com\tTRUE\t/\tTRUE\t0\ta\tb\n", 0, "line 1 is not a cookie"},
        {"an empty domain", "\tTRUE\t/\tTRUE\t0\ta\tb\n", 0, "line 1 is not a cookie"},
        {"a JSON export", "[\n  {\"domain\": \".tiktok.com\"}\n]\n", 0, "line 1 is JSON"},
        {"a JSON object", "{\"cookies\": []}", 0, "line 1 is JSON"},
        {"a NUL byte", line + std::string("ab\0cd\n", 6), 0, "line 2 is not text"},
        {"invalid UTF-8", "# \xFF\xFE\n", 0, "line 1 is not text"},
        {"a PNG's first bytes", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 0, "line 1 is not text"},
    };
    for (const auto& c : cases) {
        auto got = readNetscapeCookies(c.data);
        if (c.error.empty()) {
            // Stops the test here on failure, since the next line needs a parsed result to read.
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
            EXPECT_EQ(got.value().size(), c.cookies) << c.what;
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            // Position 0 makes rfind match at the start of the message alone, so the wording after
            // the line number and reason can change freely.
            EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << c.what << ": " << got.error().message();
        }
    }
}

TEST(ReadNetscapeCookies, ReadsEveryFieldAndNeverPutsAValueIntoItsError) {
    // The first line ends in CRLF and the second in LF, so one file mixes both; the carriage
    // return must not end up in the value.
    auto got = readNetscapeCookies(
        "#HttpOnly_.tiktok.com\tTRUE\t/p\tTRUE\t1800000000\tsessionid\ts3cr3t\r\n"
        "www.tiktok.com\tFALSE\t/\tFALSE\t0\tn\t\n");
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got.value().size(), 2u);
    // The #HttpOnly_ prefix is taken off the domain and becomes the last member, true here.
    EXPECT_EQ(got.value()[0], (Cookie{".tiktok.com", true, "/p", true, 1800000000, "sessionid", "s3cr3t", true}));
    // Nothing stands between the last tab and the line break, which still makes a seventh field: a
    // cookie with an empty value, not a bad line.
    EXPECT_EQ(got.value()[1], (Cookie{"www.tiktok.com", false, "/", false, 0, "n", "", false}));

    // Just the expiry is wrong here, so the name and value are well formed and could easily be
    // quoted in the message. They are sign-in secrets, and an error text may be shown or logged.
    auto bad = readNetscapeCookies(".tiktok.com\tTRUE\t/\tTRUE\tsoon\tsessionid\ts3cr3t-value\n");
    ASSERT_FALSE(bad.ok());
    // Looks for the beginning of the value, so a shortened quote of it would be caught too.
    EXPECT_EQ(bad.error().message().find("s3cr3t"), std::string::npos) << bad.error().message();
    EXPECT_EQ(bad.error().message().find("sessionid"), std::string::npos) << bad.error().message();
}

TEST(ReadNetscapeCookies, RefusesAFileOverTheLimitAndReadsOneJustUnderIt) {
    const std::string line = ".tiktok.com\tTRUE\t/\tTRUE\t0\ta\tb\n";
    std::string big;
    while (big.size() + line.size() <= kMaxCookieFileBytes) big += line;
    // The loop stopped when one more 30-byte line would have passed the limit, so this input is at
    // the limit or less than one line below it.
    auto under = readNetscapeCookies(big);
    ASSERT_TRUE(under.ok()) << under.error().message();
    // The lines are identical, so this also shows that the reader keeps duplicates instead of
    // merging them.
    EXPECT_EQ(under.value().size(), big.size() / line.size());

    // This text has no tabs and would also fail as a cookie line. Expecting the size message shows
    // that the size is what gets reported.
    std::string tenMB(10 * 1024 * 1024, 'x');
    auto over = readNetscapeCookies(tenMB);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), uiText(TextId::kCookiesTooLarge, {"2"}));
}

TEST(WriteNetscapeCookies, WritesWhatYtdlpReadsAndReadsBackTheSameCookies) {
    // The two middle cookies have a domain and a subdomain flag that disagree, one in each
    // direction, to show how the writer settles them.
    const std::vector<Cookie> cookies = {
        {".tiktok.com", true, "/", true, 1800000000, "sessionid", "abc", true},
        {"tiktok.com", true, "/", false, 0, "tt_csrf", "x y", false},  // subdomains without the dot
        {".tiktok.com", false, "/", false, 0, "odd", "1", false},      // a dot without subdomains
        {"www.tiktok.com", false, "/video", false, 5, "", "nameless", false},
    };
    const std::string text = writeNetscapeCookies(cookies);
    // yt-dlp refuses a file whose first line is not this header, and a line whose flag and
    // leading dot disagree.
    EXPECT_EQ(text.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
    // The HTTP-only mark is written as a prefix to the domain, the form the reader turns back into
    // the flag.
    EXPECT_NE(text.find("#HttpOnly_.tiktok.com\tTRUE\t/\tTRUE\t1800000000\tsessionid\tabc\n"), std::string::npos);
    // The flag was set without a dot, so the writer adds the dot. The line break at the start of
    // the search text ties the match to the start of a line.
    EXPECT_NE(text.find("\n.tiktok.com\tTRUE\t/\tFALSE\t0\ttt_csrf\tx y\n"), std::string::npos);
    // The opposite case: the dot was there without the flag, so the flag is written as TRUE.
    // Either sign of subdomains is enough.
    EXPECT_NE(text.find("\n.tiktok.com\tTRUE\t/\tFALSE\t0\todd\t1\n"), std::string::npos);
    // An empty name keeps its column, seen as two tabs in a row, so the line still has seven
    // fields.
    EXPECT_NE(text.find("\nwww.tiktok.com\tFALSE\t/video\tFALSE\t5\t\tnameless\n"), std::string::npos);

    auto back = readNetscapeCookies(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    ASSERT_EQ(back.value().size(), cookies.size());
    for (size_t i = 0; i < cookies.size(); ++i) {
        EXPECT_EQ(back.value()[i].name, cookies[i].name);
        EXPECT_EQ(back.value()[i].value, cookies[i].value);
        EXPECT_EQ(back.value()[i].expires, cookies[i].expires);
        EXPECT_EQ(back.value()[i].httpOnly, cookies[i].httpOnly);
        // Compares the flag with the domain read back, not with the input, because the writer
        // changed one or the other for the two middle cookies.
        EXPECT_EQ(back.value()[i].includeSubdomains, back.value()[i].domain.starts_with('.')) << i;
    }
}

TEST(CookiesForSignIn, KeepsTheServicesLiveCookiesOrSaysWhyThereAreNone) {
    const std::string mixed =
        "# Netscape HTTP Cookie File\n"
        ".tiktok.com\tTRUE\t/\tTRUE\t1800000000\tsessionid\tlive\n"
        "www.tiktok.com\tFALSE\t/\tFALSE\t0\tsession\tkept\n"
        ".tiktok.com\tTRUE\t/\tTRUE\t1700000000\told\texpired\n"
        ".eviltiktok.com\tTRUE\t/\tTRUE\t0\tsessionid\tstolen\n"
        ".tiktok.com.example\tTRUE\t/\tTRUE\t0\tsessionid\tstolen\n"
        ".xiaohongshu.com\tTRUE\t/\tTRUE\t0\tweb_session\txhs\n"
        "www.rednote.com\tFALSE\t/\tTRUE\t0\tweb_session\trn\n"
        ".google.com\tTRUE\t/\tTRUE\t0\tNID\tg\n";
    struct Case {
        const char* what;
        std::string data;
        SignInService service;
        std::vector<std::string> values;  // kept, in order
        // The whole message, compared exactly; empty when cookies are expected.
        std::string error;
    };
    // The reason depends on what was found: no cookie of the service, expired ones alone, an empty
    // file or a bad line. With expiries 1700000000 and 1600000000 the later one is reported, "day
    // 19675". A bad line refuses the whole file, even though live TikTok cookies stand before it.
    const std::vector<Case> cases = {
        {"TikTok's live cookies, a session one too", mixed, SignInService::kTikTok, {"live", "kept"}, ""},
        {"Xiaohongshu's from both its sites", mixed, SignInService::kXiaohongshu, {"xhs", "rn"}, ""},
        {"none for Kwai", mixed, SignInService::kKwai, {}, uiText(TextId::kCookiesNoneForService, {"kwai.com"})},
        {"only expired ones",
         ".kwai.com\tTRUE\t/\tTRUE\t1700000000\ta\tb\n.kwai.com\tTRUE\t/\tTRUE\t1600000000\tc\td\n",
         SignInService::kKwai,
         {},
         uiText(TextId::kCookiesExpired, {"kwai.com", isoDay(1700000000)})},
        {"an expiry of exactly now has expired",
         ".kwai.com\tTRUE\t/\tTRUE\t" + std::to_string(kNow) + "\ta\tb\n",
         SignInService::kKwai,
         {},
         uiText(TextId::kCookiesExpired, {"kwai.com", isoDay(kNow)})},
        {"an empty file", "", SignInService::kTikTok, {}, std::string(uiText(TextId::kCookiesEmpty))},
        {"a bad line", mixed + "garbage\n", SignInService::kTikTok, {}, uiText(TextId::kCookiesBadLine, {"10"})},
    };
    for (const auto& c : cases) {
        auto got = cookiesForSignIn(c.data, c.service, kNow, isoDay);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
            std::vector<std::string> values;
            // Collects values in the order returned, so the comparison also checks that file order
            // is kept.
            for (const Cookie& k : got.value()) values.push_back(k.value);
            EXPECT_EQ(values, c.values) << c.what;
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            EXPECT_EQ(got.error().message(), c.error) << c.what;
        }
    }
}

TEST(SummarizeCookies, CountsTheLiveOnesWithTheFirstExpiryOrTellsWhenTheLastExpired) {
    // Varies the expiry alone, as the other fields play no part in these cases.
    auto cookie = [](int64_t expires) { return Cookie{".tiktok.com", true, "/", true, expires, "n", "v", false}; };
    struct Case {
        const char* what;
        std::vector<Cookie> cookies;
        CookieSummary want;
    };
    // The wanted numbers are alive, firstExpiry and lastExpired. Expiries of now+50, now+10 and 0
    // give 3 alive and now+10: the 0 of a session cookie counts as alive but not as the earliest
    // expiry. lastExpired stays 0 while a cookie is alive; with now-500, now and now-5 it is the
    // latest, now, since an expiry equal to the clock has already passed.
    const std::vector<Case> cases = {
        {"none", {}, {0, 0, 0}},
        {"live with expiries", {cookie(kNow + 50), cookie(kNow + 10), cookie(0)}, {3, kNow + 10, 0}},
        {"session cookies only", {cookie(0), cookie(0)}, {2, 0, 0}},
        {"some expired", {cookie(kNow - 5), cookie(kNow + 100)}, {1, kNow + 100, 0}},
        {"all expired", {cookie(kNow - 500), cookie(kNow), cookie(kNow - 5)}, {0, 0, kNow}},
    };
    for (const auto& c : cases) {
        CookieSummary got = summarizeCookies(c.cookies, kNow);
        EXPECT_EQ(got.alive, c.want.alive) << c.what;
        EXPECT_EQ(got.firstExpiry, c.want.firstExpiry) << c.what;
        EXPECT_EQ(got.lastExpired, c.want.lastExpired) << c.what;
    }
}

}  // namespace
}  // namespace tw
