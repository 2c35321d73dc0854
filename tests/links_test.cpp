#include "engine/links.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "engine/patterns.h"
#include "tests/support/debian_ytdlp.h"

namespace tw {
namespace {

// Non-ASCII characters as UTF-8 bytes, so the tables read the same under every compiler's
// source and execution character sets.
const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kFullWidthComma = "\xEF\xBC\x8C";
const std::string kKelvinSign = "\xE2\x84\xAA";
const std::string kLongS = "\xC5\xBF";
const std::string kArabicIndicOneTwo = "\xD9\xA1\xD9\xA2";
const std::string kFullWidthOne = "\xEF\xBC\x91";
const std::string kShop = "\xE5\xBA\x97";  // a CJK ideograph, percent-encoded as %E5%BA%97
const std::string kEAcute = "\xC3\xA9";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

const std::string kTikTok = "https://www.tiktok.com/@owner/video/123";

struct UrlCase {
    std::string input;
    std::string want;  // "" when the text must be rejected
};

TEST(ValidVideoURL, CanonicalisesAcceptedLinksAndRejectsTheRest) {
    const std::vector<UrlCase> cases = {
        // Query and fragment never reach the canonical link.
        {"https://www.tiktok.com/@owner/video/123?tracking=yes", kTikTok},
        {kTikTok + "#comments", kTikTok},
        {kTikTok + "?a=1&b=2#top", kTikTok},
        {kTikTok + "?", kTikTok},
        {kTikTok + "?#", kTikTok},
        {kTikTok + "?a=1?b=2", kTikTok},
        {kTikTok + "/", kTikTok + "/"},
        {kTikTok + "/?x=1", kTikTok + "/"},

        // White space around the text, then trailing punctuation, go; nothing else does.
        {"  \t" + kTikTok + " \r\n", kTikTok},
        {kTikTok + kNoBreakSpace, kTikTok},
        {kIdeographicSpace + kTikTok + kIdeographicSpace, kTikTok},
        {kTikTok + "\v", kTikTok},
        {kTikTok + ").", kTikTok},
        {kTikTok + "];,;.", kTikTok},
        {kTikTok + "/).", kTikTok + "/"},
        {kTikTok + "?q=1).", kTikTok},
        {kTikTok + "!", ""},
        {kTikTok + ":", ""},
        {kTikTok + kFullWidthComma, ""},
        {kTikTok + kNoBreakSpace + "nice", ""},
        {kTikTok + kNoBreakSpace + ".", ""},
        {"(" + kTikTok + ")", ""},

        // Scheme: any letter case, but https only and written as a hierarchical link.
        {"HTTPS://www.tiktok.com/@owner/video/123", kTikTok},
        {"hTtPs://www.tiktok.com/@owner/video/123", kTikTok},
        {"http://www.tiktok.com/@owner/video/123", ""},
        {"ftp://www.tiktok.com/@owner/video/123", ""},
        {"www.tiktok.com/@owner/video/123", ""},
        {"//www.tiktok.com/@owner/video/123", ""},
        {"https:/www.tiktok.com/@owner/video/123", ""},
        {"https:www.tiktok.com/@owner/video/123", ""},
        {"https:///www.tiktok.com/@owner/video/123", ""},
        {"https+x://www.tiktok.com/@owner/video/123", ""},
        {"://www.tiktok.com/@owner/video/123", ""},
        {"", ""},
        {"https://", ""},

        // Hosts: exactly the three web hosts, in any letter case, with or without a port.
        {"https://www.xiaohongshu.com/explore/64a1b2c3d4e5f6", "https://www.xiaohongshu.com/explore/64a1b2c3d4e5f6"},
        {"https://www.kwai.com/photo/5212345", "https://www.kwai.com/photo/5212345"},
        {"https://WWW.TikTok.COM/@owner/video/123", "https://WWW.TikTok.COM/@owner/video/123"},
        {"https://www.tiktok.com:443/@owner/video/123", "https://www.tiktok.com:443/@owner/video/123"},
        {"https://www.tiktok.com:/@owner/video/123", "https://www.tiktok.com:/@owner/video/123"},
        {"https://www.tiktok.com:44a/@owner/video/123", ""},
        {"https://www.tiktok.com:1:2/@owner/video/123", ""},
        {"https://www.tiktok.com:-1/@owner/video/123", ""},
        {"https://tiktok.com/@owner/video/123", ""},
        {"https://m.tiktok.com/@owner/video/123", ""},
        {"https://vm.tiktok.com/ZMabcdef/", ""},
        {"https://us.tiktok.com/@owner/video/123", ""},
        {"https://www.tiktok.com./@owner/video/123", ""},
        {"https://www.tiktok.com.example.org/@owner/video/123", ""},
        {"https://xiaohongshu.com/explore/64a1b2", ""},
        {"https://xhslink.com/a/64a1b2", ""},
        {"https://m.kwai.com/photo/5212345", ""},
        {"https://kwai.com/photo/5212345", ""},
        {"https://[::1]/@owner/video/123", ""},
        {"https://www.tik tok.com/@owner/video/123", ""},
        {"https://www.tiktok.com%2F/@owner/video/123", ""},
        {"https://%77ww.tiktok.com/@owner/video/123", ""},
        {"https://www.tiktok.com%/@owner/video/123", ""},
        // The Kelvin sign lower-cases to "k", so this names the TikTok host; a canonical
        // link is ASCII, so the sign comes out percent-encoded.
        {"https://www.ti" + kKelvinSign + "tok.com/@owner/video/123",
         "https://www.ti%E2%84%AAtok.com/@owner/video/123"},
        {"https://www.ti%E2%84%AAtok.com/@owner/video/123", "https://www.ti%E2%84%AAtok.com/@owner/video/123"},
        {"https://www.ti" + kEAcute + "ktok.com/@owner/video/123", ""},

        // Each host has its own path shapes, never another host's.
        {"https://www.tiktok.com/@owner/video/", ""},
        {"https://www.tiktok.com/@/video/123", ""},
        {"https://www.tiktok.com/@owner", ""},
        {"https://www.tiktok.com/@owner/photo/123", "https://www.tiktok.com/@owner/photo/123"},
        {"https://www.tiktok.com/@owner/video/123/comments", ""},
        {"https://www.tiktok.com/@owner/video/123//", ""},
        {"https://www.tiktok.com/owner/video/123", ""},
        {"https://www.tiktok.com/explore/64a1b2", ""},
        {"https://www.tiktok.com/photo/123", ""},
        {"https://www.tiktok.com", ""},
        {"https://www.tiktok.com/", ""},
        {"https://www.tiktok.com/@owner/video/12" + kArabicIndicOneTwo, ""},
        {"https://www.tiktok.com/@owner/video/" + kFullWidthOne, ""},
        {"https://www.xiaohongshu.com/discovery/item/64a1b2/", "https://www.xiaohongshu.com/discovery/item/64a1b2/"},
        {"https://www.xiaohongshu.com/explore/64a1_b2", ""},
        {"https://www.xiaohongshu.com/explore/64a1-b2", ""},
        {"https://www.xiaohongshu.com/explore/64a1" + kEAcute, ""},
        {"https://www.xiaohongshu.com/explore/", ""},
        {"https://www.xiaohongshu.com/user/profile/64a1b2", ""},
        {"https://www.xiaohongshu.com/@owner/video/123", ""},
        // RedNote's links to notes are their Xiaohongshu links.
        {"https://www.rednote.com/explore/64a1b2c3d4e5f6", "https://www.xiaohongshu.com/explore/64a1b2c3d4e5f6"},
        {"https://www.rednote.com/discovery/item/64a1b2/", "https://www.xiaohongshu.com/discovery/item/64a1b2/"},
        {"https://WWW.RedNote.COM/explore/64a1b2?xsec_token=CB1#c", "https://www.xiaohongshu.com/explore/64a1b2"},
        {"https://www.rednote.com:443/explore/64a1b2", "https://www.xiaohongshu.com:443/explore/64a1b2"},
        {"https://www.rednote.com/explore/%36%34a1", "https://www.xiaohongshu.com/explore/%36%34a1"},
        {"https://rednote.com/explore/64a1b2", ""},
        {"https://www.rednote.com.evil.example/explore/64a1b2", ""},
        {"https://www.rednote.com/user/profile/64a1b2", ""},
        {"https://www.rednote.com/explore/", ""},
        {"https://www.rednote.com/@owner/video/123", ""},
        {"http://www.rednote.com/explore/64a1b2", ""},
        {"https://www.kwai.com/@owner/video/52", "https://www.kwai.com/@owner/video/52"},
        {"https://www.kwai.com/search/street food/video/52", "https://www.kwai.com/search/street%20food/video/52"},
        {"https://www.kwai.com/photo/52/", "https://www.kwai.com/photo/52/"},
        {"https://www.kwai.com/photo/5x", ""},
        {"https://www.kwai.com/search/video/52", ""},
        {"https://www.kwai.com/explore/64a1b2", ""},
        // TikTok's share links (as its data export lists likes) name a video by id alone:
        // its link is the form yt-dlp fetches for a link without an account.
        {"https://www.tiktokv.com/share/video/7301234567890123456/",
         "https://www.tiktok.com/@_/video/7301234567890123456"},
        {"https://www.tiktokv.com/share/video/7301/?u_code=x&share_item_id=7301#c",
         "https://www.tiktok.com/@_/video/7301"},
        {"https://www.tiktok.com/share/video/7301", "https://www.tiktok.com/@_/video/7301"},
        {"https://www.tiktok.com/share/video/7301/?lang=en", "https://www.tiktok.com/@_/video/7301"},
        {"https://WWW.TikTok.COM/share/video/7301", "https://WWW.TikTok.COM/@_/video/7301"},
        {"https://WWW.TikTokV.COM:443/share/video/7301", "https://www.tiktok.com:443/@_/video/7301"},
        {"https://me@www.tiktokv.com/share/video/7301", "https://me@www.tiktok.com/@_/video/7301"},
        {"https://www.tiktokv.com/share/video/%37%33", "https://www.tiktok.com/@_/video/73"},
        {"https://www.tiktok.com/@_/video/7301", "https://www.tiktok.com/@_/video/7301"},
        {"https://www.tiktokv.com/share/video/", ""},
        {"https://www.tiktokv.com/share/video/73a1", ""},
        {"https://www.tiktokv.com/share/video/7301//", ""},
        {"https://www.tiktokv.com/share/video/7301/comments", ""},
        {"https://www.tiktokv.com/share/video/" + kArabicIndicOneTwo, ""},
        {"https://www.tiktokv.com/share/user/7301", ""},
        {"https://www.tiktokv.com/@owner/video/7301", ""},
        {"https://www.tiktokv.com/", ""},
        {"https://tiktokv.com/share/video/7301", ""},
        {"https://www.tiktokv.com.example.org/share/video/7301", ""},
        {"http://www.tiktokv.com/share/video/7301", ""},
        {"https://www.tiktok.com/share/photo/7301", ""},
        {"https://www.kwai.com/share/video/7301", ""},
        // A note opened from its author's profile is that note, under its /explore/ link.
        {"https://www.xiaohongshu.com/user/profile/5c31698d0000000007018a31/66c3a1b2000000001f00a13d"
         "?xsec_token=AB&xsec_source=pc_user",
         "https://www.xiaohongshu.com/explore/66c3a1b2000000001f00a13d"},
        {"https://www.rednote.com/user/profile/5c31/66c3a1b2/", "https://www.xiaohongshu.com/explore/66c3a1b2"},
        {"https://WWW.XiaoHongShu.com:443/user/profile/5c31/66c3", "https://WWW.XiaoHongShu.com:443/explore/66c3"},
        {"https://www.rednote.com:443/user/profile/5c31/66c3", "https://www.xiaohongshu.com:443/explore/66c3"},
        {"https://www.xiaohongshu.com/user/profile/5c31/%36%36c3", "https://www.xiaohongshu.com/explore/66c3"},
        {"https://www.xiaohongshu.com/user/profile/5c31/", ""},
        {"https://www.rednote.com/user/profile/5c31?xsec_token=AB", ""},
        {"https://www.xiaohongshu.com/user/profile/5c31/66c3/more", ""},
        {"https://www.xiaohongshu.com/user/profile//66c3", ""},
        {"https://www.xiaohongshu.com/user/profile/5c_31/66c3", ""},
        {"https://www.xiaohongshu.com/user/profile/5c31/66-c3", ""},
        {"https://www.xiaohongshu.com/user/profile/5c31/66c3//", ""},
        {"https://www.tiktok.com/user/profile/5c31/66c3", ""},
        {"https://www.kwai.com/user/profile/5c31/66c3", ""},

        // Paths are matched decoded; a valid encoding is kept as written, anything else is
        // written out in the standard encoding with upper-case hexadecimal digits.
        {"https://www.tiktok.com/%40owner/video/123", "https://www.tiktok.com/%40owner/video/123"},
        {"https://www.tiktok.com/@%e5%ba%97/video/123", "https://www.tiktok.com/@%e5%ba%97/video/123"},
        {"https://www.tiktok.com/@" + kShop + "/video/123", "https://www.tiktok.com/@%E5%BA%97/video/123"},
        {"https://www.tiktok.com/@" + kShop + "%20x/video/123", "https://www.tiktok.com/@%E5%BA%97%20x/video/123"},
        {"https://www.tiktok.com/@a[1]!/video/123", "https://www.tiktok.com/@a[1]!/video/123"},
        {"https://www.tiktok.com/@a\"b/video/123", "https://www.tiktok.com/@a%22b/video/123"},
        {"https://www.tiktok.com/@a%2Fb/video/123", ""},
        {"https://www.tiktok.com/@owner/video/%31%32", "https://www.tiktok.com/@owner/video/%31%32"},
        {"https://www.xiaohongshu.com/explore/%41bc", "https://www.xiaohongshu.com/explore/%41bc"},
        {"https://www.tiktok.com/@a%zz/video/123", ""},
        {"https://www.tiktok.com/@a%/video/123", ""},
        {"https://www.tiktok.com/@a%4/video/123", ""},
        {kTikTok + "%", ""},
        {kTikTok + "?q=%zz&r=%", kTikTok},
        {kTikTok + "#%zz", ""},
        {kTikTok + "#%", ""},
        {kTikTok + "#a%41b", kTikTok},

        // Control characters are refused anywhere before the fragment.
        {"https://www.tiktok.com/@ow\x01ner/video/123", ""},
        {"https://www.tiktok.com/@ow\x7fner/video/123", ""},
        {"https://www.tiktok.com/@ow\tner/video/123", ""},
        {kTikTok + "?q=\x1b", ""},
        {kTikTok + "?q=\x7f", ""},
        {"https://www.tiktok.com/@~owner/video/123?q=~", "https://www.tiktok.com/@~owner/video/123"},
        {kTikTok + "#\x01", kTikTok},

        // User information is kept, re-encoded; the last "@" ends it.
        {"https://user@www.tiktok.com/@owner/video/123", "https://user@www.tiktok.com/@owner/video/123"},
        {"https://user:secret@www.tiktok.com/@owner/video/123", "https://user:secret@www.tiktok.com/@owner/video/123"},
        {"https://user:pa@ss@www.tiktok.com/@owner/video/123", "https://user:pa%40ss@www.tiktok.com/@owner/video/123"},
        {"https://us%65r:a%3Ab@www.tiktok.com/@owner/video/123", "https://user:a%3Ab@www.tiktok.com/@owner/video/123"},
        {"https://us%20er@www.tiktok.com/@owner/video/123", "https://us%20er@www.tiktok.com/@owner/video/123"},
        {"https://@www.tiktok.com/@owner/video/123", "https://@www.tiktok.com/@owner/video/123"},
        {"https://us er@www.tiktok.com/@owner/video/123", ""},
        {"https://us%zzer@www.tiktok.com/@owner/video/123", ""},
        {"https://www.tiktok.com@example.org/@owner/video/123", ""},

        // Two links without white space between them are one text, and not a link.
        {kTikTok + "https://www.kwai.com/photo/52", ""},
        {kTikTok + "," + kTikTok, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validVideoURL(c.input), c.want) << "input: " << c.input;
    }
}

// One video is one key, whatever account, host, spelling or query its link has, so a
// history record of one spelling is found from another.
TEST(VideoKeyOf, GivesEverySpellingOfOneVideoOneKeyAndAnythingElseNone) {
    const std::vector<UrlCase> cases = {
        {kTikTok, "tiktok:123"},
        {"https://www.tiktok.com/@someone.else/video/123/?lang=en", "tiktok:123"},
        {"https://www.tiktok.com/@_/video/123", "tiktok:123"},
        {"https://www.tiktokv.com/share/video/123/", "tiktok:123"},
        {"https://www.tiktok.com/share/video/123", "tiktok:123"},
        {"https://me@WWW.TIKTOK.COM:443/%40owner/video/%31%32%33#c", "tiktok:123"},
        {"https://www.tiktok.com/@owner/video/1234", "tiktok:1234"},
        {"https://www.xiaohongshu.com/explore/64a1b2?xsec_token=T", "xiaohongshu:64a1b2"},
        {"https://www.xiaohongshu.com/discovery/item/64a1b2/", "xiaohongshu:64a1b2"},
        {"https://www.rednote.com/explore/64a1b2", "xiaohongshu:64a1b2"},
        {"https://www.rednote.com/user/profile/5c31/64a1b2/?xsec_token=T", "xiaohongshu:64a1b2"},
        {"https://www.xiaohongshu.com/explore/%36%34a1b2", "xiaohongshu:64a1b2"},
        {"https://www.xiaohongshu.com/explore/64A1B2", "xiaohongshu:64A1B2"},
        {"https://www.kwai.com/photo/52", "kwai:52"},
        {"https://www.kwai.com/@cook/video/52/", "kwai:52"},
        {"https://www.kwai.com/search/street food/video/52", "kwai:52"},
        // No key without an accepted link: a share link names its video only once followed.
        {"https://vm.tiktok.com/ZMabc123/", ""},
        {"https://xhslink.com/a/ErpbmK", ""},
        {"https://www.tiktok.com/@/video/123", ""},
        {"https://www.tiktok.com/@owner/photo/123", "tiktok:123"},
        {"https://www.xiaohongshu.com/user/profile/5c31", ""},
        {"https://www.youtube.com/watch?v=123", ""},
        {"not a link", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(videoKeyOf(c.input), c.want) << c.input;
        // A canonical link keeps the key of the text it came from.
        EXPECT_EQ(videoKeyOf(validVideoURL(c.input)), c.want) << c.input;
    }
}

std::string utf16le(std::string_view ascii) {
    std::string out;
    out += "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct DataCase {
    std::string data;
    std::vector<std::string> want;
};

TEST(LinksFromData, FindsEachCanonicalLinkOnceInOrder) {
    const std::string kwai = "https://www.kwai.com/photo/52";
    const std::string note = "https://www.xiaohongshu.com/explore/64a1b2";
    const std::vector<DataCase> cases = {
        {"", {}},
        {"no links here, only https:// and http://www.tiktok.com/@owner/video/123", {}},
        {kTikTok, {kTikTok}},
        // Duplicates count once, at their first place, whatever query or fragment they carry.
        {kTikTok + "?a=1\n" + kwai + "\n" + kTikTok + "#x " + note + " " + kTikTok + "?b=2\n" + kwai + "/",
         {kTikTok, kwai, note, kwai + "/"}},
        {"Watch this: " + kTikTok + ". And (" + kwai + "), or [" + note + "];", {kTikTok, kwai, note}},
        {"<a href=\"" + kTikTok + "?lang=en\">x</a><a href='" + kwai + "'>y</a><" + note + ">", {kTikTok, kwai, note}},
        // A candidate may start inside a word and runs to white space, < > ' or ".
        {"seen:" + kwai + "\tnext", {kwai}},
        {"a\r\n" + kwai + "\r\n", {kwai}},
        {"x\f" + kwai + "\f", {kwai}},
        // Vertical tab is not a separator for the scan, only for trimming a whole candidate.
        {kwai + "\v\n", {kwai}},
        {kwai + "\vmore", {}},
        {"HTTPS://www.tiktok.com/@owner/video/123", {}},
        {"Https://www.tiktok.com/@owner/video/123", {}},
        {"https://WWW.TIKTOK.COM/@owner/video/123 " + kTikTok, {"https://WWW.TIKTOK.COM/@owner/video/123", kTikTok}},
        {"https://www.tiktok.com:443/@owner/video/123 " + kTikTok,
         {"https://www.tiktok.com:443/@owner/video/123", kTikTok}},
        {"https://m.tiktok.com/@owner/video/123 https://vm.tiktok.com/ZMab/ https://www.youtube.com/watch?v=1", {}},
        // Non-ASCII text right after a link belongs to the candidate.
        {kTikTok + kFullWidthComma + " nice", {}},
        {kTikTok + kNoBreakSpace + "nice\n" + kwai + kNoBreakSpace + "\n" + note + kIdeographicSpace, {kwai, note}},
        {kTikTok + kwai, {}},
        {kByteOrderMark + kTikTok + "\n", {kTikTok}},
        {utf16le(kTikTok + "\r\n"), {}},
        // Bytes that are not UTF-8 are taken as they are: one counts as an account character
        // (and is written encoded), one after the number spoils the link.
        {"https://www.tiktok.com/@\xFF/video/1 https://www.tiktok.com/@a/video/2\xFF",
         {"https://www.tiktok.com/@%FF/video/1"}},
        {"https://https://" + kwai + " https://\"" + kwai + "\"", {kwai}},
        // A TikTok share link and its other spellings are one link; the same video under an
        // account's link is another link (videoKeyOf tells that they are one video).
        {"https://www.tiktokv.com/share/video/7/ https://www.tiktok.com/share/video/7?x=1 "
         "https://www.tiktok.com/@_/video/7\n" +
             kTikTok + " https://www.tiktokv.com/share/video/123/",
         {"https://www.tiktok.com/@_/video/7", kTikTok, "https://www.tiktok.com/@_/video/123"}},
        {"https://www.xiaohongshu.com/user/profile/5c31/64a1b2?xsec_token=T " + note +
             " https://www.rednote.com/user/profile/5c31/64a1b2/",
         {note}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linksFromData(c.data), c.want) << "data: " << c.data;
    }
}

TEST(LinksFromData, StaysLinearOnHugeAndHostileInput) {
    const auto started = std::chrono::steady_clock::now();

    // One 20 MB candidate; a million scheme starts that never become candidates; a 10 MB
    // host name in a script that lower-cases.
    std::string hostile;
    hostile.reserve(40'000'000);
    for (int i = 0; i < 2'500'000; ++i) hostile += "https://";
    hostile += '\n';
    for (int i = 0; i < 1'000'000; ++i) hostile += "https://'";
    hostile += "\nhttps://";
    for (int i = 0; i < 5'000'000; ++i) hostile += kEAcute;
    EXPECT_TRUE(linksFromData(hostile).empty());

    // Distinct links, each written a second time with a query and a fragment.
    const int count = 200'000;
    std::string many;
    many.reserve(size_t{100} * count);
    for (int i = 0; i < count; ++i) {
        const std::string link = "https://www.tiktok.com/@u/video/" + std::to_string(i);
        many += link;
        many += ' ';
        many += link;
        many += "?s=1#c\n";
    }
    const auto links = linksFromData(many);
    ASSERT_EQ(links.size(), static_cast<size_t>(count));
    EXPECT_EQ(links.front(), "https://www.tiktok.com/@u/video/0");
    EXPECT_EQ(links.back(), "https://www.tiktok.com/@u/video/" + std::to_string(count - 1));

    // One note written again and again with long queries that carry no token, the token
    // coming only at the very end: each query is read once.
    const std::string note = "https://www.xiaohongshu.com/explore/64a1b2";
    std::string notes;
    notes.reserve(size_t{17'000'000});
    for (int i = 0; i < 20'000; ++i) {
        notes += note + "?";
        for (int j = 0; j < 30; ++j) notes += "xsec_source=a&xsec_token=&";
        notes += '\n';
    }
    notes += note + "?xsec_source=z&xsec_token=T";
    const FileLinks found = fileLinksFromData(notes);
    EXPECT_EQ(found.forDownloader, std::vector<std::string>{note + "?xsec_source=z&xsec_token=T"});

    // Far above the seconds this takes even under sanitizers, far below quadratic time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

struct DownloaderCase {
    std::string data;
    std::vector<std::string> wantLinks;       // canonical
    std::vector<std::string> wantDownloader;  // the link yt-dlp gets, at the same index
};

TEST(FileLinksFromData, GivesANoteTheTokenOfItsFirstOccurrenceThatCarriesOneAndEveryOtherLinkAsItIs) {
    const std::string note = "https://www.xiaohongshu.com/discovery/item/66c3a1b2c3d4e5f6a7b8c9d0";
    const std::string other = "https://www.xiaohongshu.com/explore/64a1b2";
    const std::string kwai = "https://www.kwai.com/photo/52";
    const std::vector<DownloaderCase> cases = {
        // Only xsec_token and xsec_source stay, in the order written, wherever they stand.
        {note + "?app_platform=ios&xsec_source=app_share&type=video&xsec_token=CBxyz%3D&author_share=1",
         {note},
         {note + "?xsec_source=app_share&xsec_token=CBxyz%3D"}},
        {note + "?xsec_token=CB1&app_platform=ios&author_share=1", {note}, {note + "?xsec_token=CB1"}},
        {note + "?app_platform=ios&author_share=1&xsec_token=CB1", {note}, {note + "?xsec_token=CB1"}},
        {note + "?xsec_token=CB1&type=video&xsec_source=pc_feed",
         {note},
         {note + "?xsec_token=CB1&xsec_source=pc_feed"}},
        {note + "?xsec_source=pc_feed&xsec_token=CB1", {note}, {note + "?xsec_source=pc_feed&xsec_token=CB1"}},
        // A parameter's name is the text before its first "="; names match exactly.
        {note + "?xsec_token=a=b&c", {note}, {note + "?xsec_token=a=b"}},
        {note + "?my_xsec_token=T&XSEC_TOKEN=T&xsec_token_x=T&xsec_source=s", {note}, {note}},
        // An empty token is no token, and xsec_source alone gives nothing.
        {note + "?xsec_token=&xsec_source=pc_feed", {note}, {note}},
        {note + "?xsec_token&xsec_source=pc_feed", {note}, {note}},
        {note + "?xsec_source=pc_feed", {note}, {note}},
        {note + "?xsec_token=&xsec_token=CB2", {note}, {note + "?xsec_token=CB2"}},
        // The first occurrence with a token gives both parameters; later ones add nothing.
        {note + "\n" + note + "?xsec_token=LATER", {note}, {note + "?xsec_token=LATER"}},
        {note + "?xsec_token=&xsec_source=a\n" + note + "?xsec_source=b&xsec_token=LATER",
         {note},
         {note + "?xsec_source=b&xsec_token=LATER"}},
        {note + "?xsec_token=FIRST\n" + note + "?xsec_source=b&xsec_token=SECOND",
         {note},
         {note + "?xsec_token=FIRST"}},
        {note + "?xsec_token=FIRST#x " + note + "/?xsec_token=SLASH",
         {note, note + "/"},
         {note + "?xsec_token=FIRST", note + "/?xsec_token=SLASH"}},
        // The query ends at a "#"; a "?" inside the fragment starts no query.
        {note + "?xsec_token=CB1#comments&xsec_source=pc_feed", {note}, {note + "?xsec_token=CB1"}},
        {note + "?xsec_source=pc_feed#&xsec_token=CB1", {note}, {note}},
        {note + "#top?xsec_token=CB1", {note}, {note}},
        // Trailing punctuation goes before the query is read.
        {"(" + note + "?xsec_token=CB1).", {note}, {note + "?xsec_token=CB1"}},
        {"[" + note + "?xsec_source=pc_feed&xsec_token=CB1];,", {note}, {note + "?xsec_source=pc_feed&xsec_token=CB1"}},
        {"<a href=\"" + note + "?xsec_token=CB1&amp;xsec_source=pc_feed\">", {note}, {note + "?xsec_token=CB1"}},
        // Percent-escapes stay exactly as written, a malformed one too.
        {note + "?xsec_token=AB%2bcd%3D%3D&xsec_source=app%5Fshare",
         {note},
         {note + "?xsec_token=AB%2bcd%3D%3D&xsec_source=app%5Fshare"}},
        {note + "?xsec_token=a%zz", {note}, {note + "?xsec_token=a%zz"}},
        // The canonical link keeps its own form; the parameters follow it.
        {"https://WWW.XiaoHongShu.com:443/explore/Ab1?xsec_token=CB1",
         {"https://WWW.XiaoHongShu.com:443/explore/Ab1"},
         {"https://WWW.XiaoHongShu.com:443/explore/Ab1?xsec_token=CB1"}},
        // A RedNote link is its note's Xiaohongshu record, given to yt-dlp on the host its
        // extractor knows, with the token; the same note on both sites is one link.
        {"https://www.rednote.com/discovery/item/66c3a1b2c3d4e5f6a7b8c9d0?xsec_token=RN1&xsec_source=pc_share",
         {note},
         {note + "?xsec_token=RN1&xsec_source=pc_share"}},
        {"https://www.rednote.com/explore/64a1b2?xsec_token=RN1\n" + other + "?xsec_token=X2",
         {other},
         {other + "?xsec_token=RN1"}},
        {other + "\nhttps://www.rednote.com/explore/64a1b2?xsec_source=pc_feed&xsec_token=RN1",
         {other},
         {other + "?xsec_source=pc_feed&xsec_token=RN1"}},
        // A note linked from its author's profile reaches yt-dlp by its /explore/ link with
        // its token, on either site, and is the same link as its /explore/ spelling.
        {"https://www.xiaohongshu.com/user/profile/5c31/64a1b2?xsec_token=P1&xsec_source=pc_user",
         {other},
         {other + "?xsec_token=P1&xsec_source=pc_user"}},
        {"https://www.rednote.com/user/profile/5c31/64a1b2/?channel_type=web&xsec_token=P1\n" + other +
             "?xsec_token=X2",
         {other},
         {other + "?xsec_token=P1"}},
        {other + "\nhttps://www.xiaohongshu.com/user/profile/5c31/64a1b2?xsec_source=pc_user&xsec_token=P1",
         {other},
         {other + "?xsec_source=pc_user&xsec_token=P1"}},
        // TikTok and Kwai links reach yt-dlp canonical, whatever their query holds.
        {"https://www.tiktokv.com/share/video/7301/?xsec_token=CB1",
         {"https://www.tiktok.com/@_/video/7301"},
         {"https://www.tiktok.com/@_/video/7301"}},
        {kTikTok + "?xsec_token=CB1&xsec_source=pc_feed\n" + kwai + "?xsec_token=CB1",
         {kTikTok, kwai},
         {kTikTok, kwai}},
        {kTikTok + " " + other + "?xsec_token=O1 " + note + " " + kwai + "?xsec_token=K",
         {kTikTok, other, note, kwai},
         {kTikTok, other + "?xsec_token=O1", note, kwai}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        FileLinks got = fileLinksFromData(c.data);
        EXPECT_EQ(got.links, c.wantLinks) << "data: " << c.data;
        EXPECT_EQ(got.forDownloader, c.wantDownloader) << "data: " << c.data;
        EXPECT_EQ(linksFromData(c.data), got.links) << "data: " << c.data;
    }
}

TEST(DownloaderLinkFor, KeepsANotesTokenParametersAndDropsEveryOtherQuery) {
    const std::string note = "https://www.xiaohongshu.com/discovery/item/66c3a1b2";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {note + "?app_platform=ios&xsec_source=app_share&type=video&xsec_token=CB%3D",
         note + "?xsec_source=app_share&xsec_token=CB%3D"},
        {note + "?xsec_token=&xsec_source=app_share", note},
        {note, note},
        {kTikTok + "?xsec_token=CB1&_r=1", kTikTok},
        {"https://www.kwai.com/photo/52#x", "https://www.kwai.com/photo/52"},
        {"https://www.rednote.com/discovery/item/66c3a1b2?xsec_source=app_share&xsec_token=CB%3D&type=video",
         note + "?xsec_source=app_share&xsec_token=CB%3D"},
        {"https://www.rednote.com/explore/66c3a1b2", "https://www.xiaohongshu.com/explore/66c3a1b2"},
        {"https://www.rednote.com/user/profile/5c31/66c3a1b2?xsec_token=CB%3D&type=normal",
         "https://www.xiaohongshu.com/explore/66c3a1b2?xsec_token=CB%3D"},
        {"https://www.tiktokv.com/share/video/7301/?u_code=x", "https://www.tiktok.com/@_/video/7301"},
        {"https://www.xiaohongshu.com/user/profile/5c31", ""},
        {"https://www.xiaohongshu.com/404?source=note", ""},
        {"https://www.tiktok.com/?_r=1", ""},
        {"http://www.tiktok.com/@a/video/1", ""},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(downloaderLinkFor(url), want) << url;
}

// What yt-dlp is given for a link found in a file, and that the history still keys the
// link as found: yt-dlp's extractors match only the plain spelling of a link.
TEST(YtdlpLinkForm, GivesYtdlpThePlainSpellingWhileTheHistoryKeepsTheLinkAsFound) {
    struct Case {
        std::string data;       // what a TXT file holds
        std::string canonical;  // the history's key, unchanged
        std::string forYtdlp;   // what yt-dlp receives
    };
    const std::string note = "https://www.xiaohongshu.com/explore/66c3a1b2";
    const std::vector<Case> cases = {
        {"https://WWW.TikTok.com/@a/video/1", "https://WWW.TikTok.com/@a/video/1", "https://www.tiktok.com/@a/video/1"},
        {"https://www.tiktok.com:443/@a/video/1", "https://www.tiktok.com:443/@a/video/1",
         "https://www.tiktok.com/@a/video/1"},
        {"https://me:secret@www.tiktok.com/@a/video/1", "https://me:secret@www.tiktok.com/@a/video/1",
         "https://www.tiktok.com/@a/video/1"},
        {"https://www.tiktok.com/%40a/video/1", "https://www.tiktok.com/%40a/video/1",
         "https://www.tiktok.com/@a/video/1"},
        {"https://www.tiktok.com/@a/video/%31%32", "https://www.tiktok.com/@a/video/%31%32",
         "https://www.tiktok.com/@a/video/12"},
        // A note keeps its token, as written, after the plain path.
        {"https://WWW.XiaoHongShu.com:443/explore/%36%36c3a1b2?xsec_token=AB%3D&x=1",
         "https://WWW.XiaoHongShu.com:443/explore/%36%36c3a1b2",
         "https://www.xiaohongshu.com/explore/66c3a1b2?xsec_token=AB%3D"},
        {note + "?xsec_token=AB%3D", note, note + "?xsec_token=AB%3D"},
        // A RedNote note reaches yt-dlp on the Xiaohongshu host its extractor matches.
        {"https://www.RedNote.com/explore/66c3a1b2?xsec_token=AB%3D&xsec_source=pc_share", note,
         note + "?xsec_token=AB%3D&xsec_source=pc_share"},
        // So do a note linked from a profile and a TikTok share link, each in its own form.
        {"https://www.xiaohongshu.com/user/profile/5c31/%36%36c3a1b2?xsec_token=AB%3D&xsec_source=pc_user", note,
         note + "?xsec_token=AB%3D&xsec_source=pc_user"},
        {"https://WWW.TikTokV.com:443/share/video/7301/", "https://www.tiktok.com:443/@_/video/7301",
         "https://www.tiktok.com/@_/video/7301"},
    };
    for (const auto& c : cases) {
        FileLinks found = fileLinksFromData(c.data);
        ASSERT_EQ(found.links.size(), 1u) << c.data;
        EXPECT_EQ(found.links[0], c.canonical) << c.data;
        EXPECT_EQ(ytdlpLinkForm(found.forDownloader[0]), c.forYtdlp) << c.data;
    }
    // An escape of a reserved or non-ASCII byte stays an escape, in upper case.
    EXPECT_EQ(ytdlpLinkForm("https://www.kwai.com/@a%2fb/video/%e5%ba%97"),
              "https://www.kwai.com/@a%2Fb/video/%E5%BA%97");
    // Text without an authority is left alone rather than guessed at.
    EXPECT_EQ(ytdlpLinkForm("not a link"), "not a link");
}

// What each yt-dlp makes of the link it is given for each form that the program rewrites:
// the extractor of its service, with the video's id, and never the generic extractor.
// Asks the extractors' own URL matching only: nothing goes to the network.
TEST(YtdlpLinkForm, RewrittenLinksGoToTheExtractorOfTheirService) {
    TW_NEEDS_DEBIAN_YTDLP();
    struct Case {
        std::string data;
        std::string extractor;  // yt-dlp's IE_NAME and the id it reads from the link
        bool oldYtdlpToo;       // bookworm's yt-dlp has a TikTok extractor, no Xiaohongshu one
    };
    const std::vector<Case> cases = {
        {"https://www.tiktokv.com/share/video/7301234567890123456/", "TikTok 7301234567890123456", true},
        {"https://WWW.TikTok.com:443/share/video/7301234567890123456?lang=en", "TikTok 7301234567890123456", true},
        {"https://www.xiaohongshu.com/user/profile/5c31698d0000000007018a31/66c3a1b2000000001f00a13d"
         "?xsec_token=AB%3D&xsec_source=pc_user",
         "XiaoHongShu 66c3a1b2000000001f00a13d", false},
        {"https://www.rednote.com/user/profile/5c31698d0000000007018a31/66c3a1b2000000001f00a13d/?xsec_token=AB",
         "XiaoHongShu 66c3a1b2000000001f00a13d", false},
    };
    const std::string script =
        "import sys\n"
        "from yt_dlp.extractor import gen_extractor_classes\n"
        "classes = list(gen_extractor_classes())\n"
        "for url in sys.argv[1:]:\n"
        "    ie = next(c for c in classes if c.suitable(url))\n"
        "    print(ie.IE_NAME, ie.get_temp_id(url) or '-')\n";
    // The current yt-dlp on the test's Python, and bookworm's installed one on its own.
    const std::string current = "PYTHONPATH=" + test::shellQuoted(TW_YTDLP_CURRENT_DIR) + " " +
                                test::shellQuoted(TW_TEST_PYTHON) + " -c " + test::shellQuoted(script);
    const std::string old = "/usr/bin/python3 -c " + test::shellQuoted(script);
    for (const bool isOld : {false, true}) {
        std::string command = isOld ? old : current;
        std::vector<std::string> want;
        for (const auto& c : cases) {
            if (isOld && !c.oldYtdlpToo) continue;
            command += " " + test::shellQuoted(ytdlpLinkForm(downloaderLinkFor(c.data)));
            want.push_back(c.extractor);
        }
        std::vector<std::string> got;
        if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) got.emplace_back(line, std::strcspn(line, "\r\n"));
            ::pclose(p);
        }
        EXPECT_EQ(got, want) << (isOld ? "bookworm's yt-dlp" : "the current yt-dlp");
    }
}

struct ShareCase {
    std::string data;
    std::vector<std::string> want;  // normal forms, in order of first occurrence
};

TEST(ShareLinksFromData, FindsWhatThePhoneAppsCopyInNormalForm) {
    const std::string c64(64, 'a');
    const std::vector<ShareCase> cases = {
        // Every host and path prefix, over http and https.
        {"https://vm.tiktok.com/ZMabc123/", {"https://vm.tiktok.com/ZMabc123/"}},
        {"http://vt.tiktok.com/ZSabc123/", {"https://vt.tiktok.com/ZSabc123/"}},
        {"https://www.tiktok.com/t/ZTabc123/", {"https://www.tiktok.com/t/ZTabc123/"}},
        {"https://m.tiktok.com/t/ZTabc123", {"https://m.tiktok.com/t/ZTabc123/"}},
        {"https://tiktok.com/t/ZTabc123/", {"https://tiktok.com/t/ZTabc123/"}},
        {"http://xhslink.com/ErpbmK", {"https://xhslink.com/ErpbmK"}},
        {"http://xhslink.com/a/ErpbmK http://xhslink.com/m/Erpbm2 http://xhslink.com/o/Erpbm3",
         {"https://xhslink.com/a/ErpbmK", "https://xhslink.com/m/Erpbm2", "https://xhslink.com/o/Erpbm3"}},
        {"https://xhslink.cn/a/ErpbmK", {"https://xhslink.cn/a/ErpbmK"}},
        {"https://s.kw.ai/p/zL3z89CB", {"https://s.kw.ai/p/zL3z89CB"}},
        {"https://k.kwai.com/p/zL3z89CB", {"https://k.kwai.com/p/zL3z89CB"}},
        {"https://kwai-video.com/p/B62rkC0o", {"https://kwai-video.com/p/B62rkC0o"}},
        // Host and scheme in any case; the code exactly as written.
        {"HTTPS://VM.TikTok.COM/ZMabc123/", {"https://vm.tiktok.com/ZMabc123/"}},
        {"Http://XHSLINK.COM/A/ErpbmK", {"https://xhslink.com/a/ErpbmK"}},
        {"https://vm.tiktok.com/ZMABC123/ https://vm.tiktok.com/zmabc123/",
         {"https://vm.tiktok.com/ZMABC123/", "https://vm.tiktok.com/zmabc123/"}},
        // What the apps put on the clipboard.
        {"Check out Someone's video! #TikTok https://vm.tiktok.com/ZMabc123/ ", {"https://vm.tiktok.com/ZMabc123/"}},
        {"https://www.tiktok.com/t/ZTabc123/?k=1", {"https://www.tiktok.com/t/ZTabc123/"}},
        {"Lite: https://vt.tiktok.com/ZS-ab_c1/ Get TikTok Lite https://www.tiktok.com/tiktoklite",
         {"https://vt.tiktok.com/ZS-ab_c1/"}},
        {"42 \xE6\x9F\x90\xE6\x9F\x90\xE5\x8F\x91\xE5\xB8\x83\xE4\xBA\x86 \xF0\x9F\x98\x86 64RX6TcOnlL5Rb3 "
         "\xF0\x9F\x98\x86 http://xhslink.com/a/ErpbmK" +
             kFullWidthComma + "\xE5\xA4\x8D\xE5\x88\xB6\xE6\x9C\xAC\xE6\x9D\xA1\xE4\xBF\xA1\xE6\x81\xAF",
         {"https://xhslink.com/a/ErpbmK"}},
        {"\xE2\x80\xA6\xF0\x9F\xA4\xA3https://kwai-video.com/p/B62rkC0o\xF0\x9F\xA4\xA3",
         {"https://kwai-video.com/p/B62rkC0o"}},
        // Codes of 4 to 64 characters; a longer run is no share link at all.
        {"https://vm.tiktok.com/ZMa/", {}},
        {"https://vm.tiktok.com/ZMab/", {"https://vm.tiktok.com/ZMab/"}},
        {"https://xhslink.com/a/" + c64 + kFullWidthComma, {"https://xhslink.com/a/" + c64}},
        {"https://xhslink.com/a/" + c64 + "b", {}},
        {"https://vm.tiktok.com/" + c64 + "-/", {}},
        {"https://s.kw.ai/p/" + c64 + "1", {}},
        // The character after a code: TikTok's codes go on through "_" and "-", the others' stop.
        {"https://s.kw.ai/p/zL3z89CB_x", {"https://s.kw.ai/p/zL3z89CB"}},
        {"https://xhslink.com/a/Erp_bmK", {}},
        {"https://vm.tiktok.com/ZMabc123-x/", {"https://vm.tiktok.com/ZMabc123-x/"}},
        // Not videos: a live stream, a promotion, other paths and hosts.
        {"https://k.kwai.com/l/zL3z89CB", {}},
        {"https://s.kw.ai/zL3z89CB", {}},
        {"https://www.tiktok.com/@a/video/1 https://www.tiktok.com/tag/ZTabc123", {}},
        {"https://vm.tiktok.co/ZMabc123/ ftp://vm.tiktok.com/ZMabc123/ https:/vm.tiktok.com/ZMabc123/", {}},
        // Inside another link's query, and again with other spellings: found once.
        {"https://example.com/?u=https://vm.tiktok.com/ZMabc123/&x=1 https://VM.tiktok.com/ZMabc123?x",
         {"https://vm.tiktok.com/ZMabc123/"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shareLinksFromData(c.data), c.want) << "data: " << c.data;
        for (const auto& link : c.want) {
            EXPECT_TRUE(isShareLink(link)) << link;
            EXPECT_EQ(shareLinksFromData(link), std::vector<std::string>{link}) << link;
        }
    }
}

TEST(IsShareLink, AcceptsOnlyTheNormalForm) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://vm.tiktok.com/ZMabc123/", true},   {"https://vm.tiktok.com/ZMabc123", false},
        {"http://xhslink.com/a/ErpbmK", false},      {"https://XHSLINK.com/a/ErpbmK", false},
        {"https://xhslink.com/a/ErpbmK?x=1", false}, {"https://xhslink.com/a/ErpbmK", true},
        {" https://s.kw.ai/p/zL3z89CB", false},      {kTikTok, false},
    };
    for (const auto& [link, want] : cases) EXPECT_EQ(isShareLink(link), want) << link;
}

TEST(FileLinksFromData, ListsShareLinksAndCanonicalLinksInTheOrderTheyStand) {
    const std::string share1 = "https://vm.tiktok.com/ZMabc123/";
    const std::string share2 = "https://xhslink.com/a/ErpbmK";
    const std::string note = "https://www.xiaohongshu.com/explore/64a1b2";
    const std::string data = "see http://VM.tiktok.com/ZMabc123 then " + kTikTok + "?x=1, " + share2 + "，\n" + note +
                             "?xsec_token=T1 " + kTikTok + " " + share1 + "?k=1 " + share2;
    const FileLinks got = fileLinksFromData(data);
    EXPECT_EQ(got.links, (std::vector<std::string>{share1, kTikTok, share2, note}));
    EXPECT_EQ(got.forDownloader, (std::vector<std::string>{share1, kTikTok, share2, note + "?xsec_token=T1"}));
    EXPECT_EQ(linksFromData(data), (std::vector<std::string>{kTikTok, note}));
}

TEST(IsXiaohongshuLink, NamesOnlyCanonicalXiaohongshuNotes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://www.xiaohongshu.com/explore/64a1b2", true},
        {"https://WWW.XIAOHONGSHU.COM:443/discovery/item/64a1b2/", true},
        {kTikTok, false},
        {"https://www.kwai.com/photo/52", false},
        {"https://xhslink.com/a/64a1b2", false},
        {"https://www.rednote.com/explore/64a1b2?xsec_token=CB1", true},
        {"https://www.rednote.com/user/profile/64a1b2", false},
        {"https://www.rednote.com/user/profile/5c31/64a1b2", true},
        {"https://www.tiktokv.com/share/video/7301/", false},
        {"", false},
    };
    for (const auto& [link, want] : cases) EXPECT_EQ(isXiaohongshuLink(link), want) << link;
}

struct PatternCase {
    const re2::RE2& pattern;
    std::string text;
    bool matches;
};

TEST(Patterns, CompileAndMatchByTheirOwnRules) {
    ASSERT_TRUE(compilePatterns());
    const std::vector<PatternCase> cases = {
        {linkCandidatePattern(), "https://x", true},
        {linkCandidatePattern(), "https://", false},
        {linkCandidatePattern(), "Https://x", false},
        {tiktokPathPattern(), "/@\xFF\xFE/video/1", true},
        {tiktokPathPattern(), "/@a\n/video/1", true},
        {tiktokPathPattern(), "/@a/video/1\n", false},
        {xiaohongshuPathPattern(), "/discovery/item/AZaz09", true},
        {kwaiPathPattern(), "/search/a/video/1/", true},
        {topicHeaderPattern(), "Search \t Topic : street food", true},
        {topicHeaderPattern(), kLongS + "earch: street food", true},
        {topicHeaderPattern(), "topic:", false},
        {topicHeaderPattern(), "topics: x", false},
        {serviceSearchHeaderPattern(), "RedNote / Xiaohongshu search: x", true},
        {serviceSearchHeaderPattern(), "TIKTO" + kKelvinSign + " SEARCH: x", true},
        {serviceSearchHeaderPattern(), "tiktoksearch: x", false},
        {timestampSuffixPattern(), "street food_2024-05-01T10-20-30.123Z", true},
        {timestampSuffixPattern(), "street food 2024-05-01t10:20:30z", true},
        {timestampSuffixPattern(), "2024-05-01T10-20-30Z.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.pattern.ok()) << c.pattern.pattern();
        EXPECT_EQ(re2::RE2::PartialMatch(c.text, c.pattern), c.matches) << c.pattern.pattern() << " on " << c.text;
    }
}

// The links of a file that are no single video are counted by kind, each once, so that a
// file's line can say why fewer videos came than links it holds; share links lead to
// videos and are not among them.
TEST(FileLinksFromData, LinksThatAreNoSingleVideoAreCountedByKind) {
    const struct {
        const char* name;
        std::string data;
        LeftOutLinks want;
    } cases[] = {
        {"nothing left out",
         "https://www.tiktok.com/@a/video/1 https://vm.tiktok.com/ZMabc123/ "
         "https://xhslink.com/a/ErpbmK",
         {}},
        {"a photo post is a post, never left out",
         "https://www.tiktok.com/@a/photo/7301 and https://www.tiktok.com/@a/photo/7301.",
         {}},
        {"profiles of the three services",
         "https://www.tiktok.com/@chef.li https://www.tiktok.com/@chef.li/ "
         "https://www.xiaohongshu.com/user/profile/5c31698d0000000007018a31?xsec_token=x "
         "https://www.kwai.com/@cook",
         {0, 3, 0}},
        {"searches, other pages and other sites",
         "https://www.tiktok.com/search?q=food https://www.xiaohongshu.com/explore "
         "https://www.youtube.com/watch?v=x (https://example.com/a)",
         {0, 0, 4}},
        {"a share link twice is never left out", "https://vm.tiktok.com/ZMabc123/ https://vm.tiktok.com/ZMabc123/", {}},
        {"TikTok's share links and notes on a profile are videos",
         "https://www.tiktokv.com/share/video/7301/ https://www.xiaohongshu.com/user/profile/5c31/64a1b2?xsec_token=x",
         {}},
        {"profiles without a note, and the share host's other pages",
         "https://www.rednote.com/user/profile/5c31/ https://www.xiaohongshu.com/user/profile/5c31?xsec_token=x "
         "https://www.tiktokv.com/share/user/7301",
         {0, 2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileLinksFromData(c.data).leftOut, c.want) << c.name;
    }
}

}  // namespace
}  // namespace tw
