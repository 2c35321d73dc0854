#include "engine/share_follow.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kVideo = "https://www.tiktok.com/@a/video/1";
const std::string kNote = "https://www.xiaohongshu.com/explore/64a1b2c3d4e5f6";
const std::string kLeadsNowhere =
    ", not to a single video: deleted, private, or the site asks for a login or a captcha";

// A web of canned answers, one per URL, that records every request in order. A URL it
// does not know fails the request with a text naming it.
class FakeSites {
  public:
    explicit FakeSites(std::vector<std::pair<std::string, Result<HttpHop>>> answers) {
        for (auto& [url, answer] : answers) answers_.emplace(url, std::move(answer));
    }

    HopFetcher fetcher() {
        return [this](const CancelToken&, const std::string& url) -> Result<HttpHop> {
            requested_.push_back(url);
            auto it = answers_.find(url);
            if (it == answers_.end()) return makeError("unexpected request for " + url);
            return it->second;
        };
    }

    const std::vector<std::string>& requested() const { return requested_; }

  private:
    std::map<std::string, Result<HttpHop>> answers_;
    std::vector<std::string> requested_;
};

Result<HttpHop> redirect(std::string location, int status = 302) {
    return HttpHop{status, std::move(location)};
}

Result<HttpHop> answer(int status) {
    return HttpHop{status, ""};
}

// What one process remembers from pass to pass (the hosts that asked to be left alone),
// and its clock, which the tests move.
struct Passes {
    SlowedHosts slowed;
    int64_t now = 1797366907;  // 2026-12-15T20:35:07Z
    ShareFollower follower(HopFetcher fetch) {
        return ShareFollower(std::move(fetch), slowed, [this] { return now; });
    }
};

TEST(ResolveReference, ResolvesEveryReferenceFormWithDotSegmentsRemoved) {
    // The normal and abnormal examples of RFC 3986 section 5.4, against its base.
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, want] : cases) EXPECT_EQ(resolveReference(base, reference), want) << reference;

    // What share links' servers send: absolute links with dot segments, scheme-relative
    // links, and a host without a path.
    const std::vector<std::tuple<std::string, std::string, std::string>> more = {
        {"https://vm.tiktok.com/ZM1/", "HTTPS://www.tiktok.com/x/../@a/video/1", "https://www.tiktok.com/@a/video/1"},
        {"https://xhslink.com/a/E", "//www.xiaohongshu.com/explore/1?x=1", "https://www.xiaohongshu.com/explore/1?x=1"},
        {"https://s.kw.ai", "p/2", "https://s.kw.ai/p/2"},
        {"https://s.kw.ai", "?a=1", "https://s.kw.ai?a=1"},
        {"https://s.kw.ai/p/1?old=1", "?", "https://s.kw.ai/p/1?"},
    };
    for (const auto& [b, reference, want] : more) EXPECT_EQ(resolveReference(b, reference), want) << reference;
}

struct FollowCase {
    std::string name;
    std::string shareLink;
    std::vector<std::pair<std::string, Result<HttpHop>>> answers;
    std::string wantCanonical;
    std::string wantDownloaderLink;
    std::string wantReason;
    std::vector<std::string> wantRequests;
};

TEST(ShareFollow, FollowsRedirectsToTheVideoAndNamesWhyItCannot) {
    const std::string note = kNote + "?app_platform=ios&xsec_source=app_share&type=video&xsec_token=CBxyz%3D&a=1";
    const std::vector<FollowCase> cases = {
        {"one hop",
         "https://vm.tiktok.com/ZMabc123/",
         {{"https://vm.tiktok.com/ZMabc123/", redirect(kVideo + "?_r=1&u_code=x", 301)}},
         kVideo,
         kVideo,
         "",
         {"https://vm.tiktok.com/ZMabc123/"}},
        {"two hops, the first one's fragment not requested",
         "https://s.kw.ai/p/zL3z89CB",
         {{"https://s.kw.ai/p/zL3z89CB", redirect("https://m.kwai.com/share/7#top", 307)},
          {"https://m.kwai.com/share/7", redirect("https://www.kwai.com/@u/video/52?s=1", 308)}},
         "https://www.kwai.com/@u/video/52",
         "https://www.kwai.com/@u/video/52",
         "",
         {"https://s.kw.ai/p/zL3z89CB", "https://m.kwai.com/share/7"}},
        {"absolute path",
         "https://www.tiktok.com/t/ZT1/",
         {{"https://www.tiktok.com/t/ZT1/", redirect("/@a/video/1", 303)}},
         kVideo,
         kVideo,
         "",
         {"https://www.tiktok.com/t/ZT1/"}},
        {"relative path with dot segments",
         "https://www.tiktok.com/t/x/ZT1",
         {{"https://www.tiktok.com/t/x/ZT1", redirect("../../@a/./video/1")}},
         kVideo,
         kVideo,
         "",
         {"https://www.tiktok.com/t/x/ZT1"}},
        {"scheme-relative, Xiaohongshu's token kept among other parameters",
         "https://xhslink.com/a/ErpbmK",
         {{"https://xhslink.com/a/ErpbmK", redirect(note.substr(std::string("https:").size()))}},
         kNote,
         kNote + "?xsec_source=app_share&xsec_token=CBxyz%3D",
         "",
         {"https://xhslink.com/a/ErpbmK"}},
        {"a share link that leads to RedNote, through RedNote's own pages",
         "https://xhslink.com/a/Rn1",
         {{"https://xhslink.com/a/Rn1", redirect("https://www.rednote.com/404/sec?redirect=1")},
          {"https://www.rednote.com/404/sec?redirect=1",
           redirect("https://www.rednote.com/explore/64a1b2c3d4e5f6?xsec_token=RN1&xsec_source=app_share")}},
         kNote,
         kNote + "?xsec_token=RN1&xsec_source=app_share",
         "",
         {"https://xhslink.com/a/Rn1", "https://www.rednote.com/404/sec?redirect=1"}},
        {"query-only, then on",
         "https://vm.tiktok.com/ZM1/",
         {{"https://vm.tiktok.com/ZM1/", redirect("?step=2")}, {"https://vm.tiktok.com/ZM1/?step=2", redirect(kVideo)}},
         kVideo,
         kVideo,
         "",
         {"https://vm.tiktok.com/ZM1/", "https://vm.tiktok.com/ZM1/?step=2"}},
        {"a video host over plain http is a hop, not the video",
         "https://vm.tiktok.com/ZM2/",
         {{"https://vm.tiktok.com/ZM2/", redirect("http://www.tiktok.com/@a/video/1")},
          {"http://www.tiktok.com/@a/video/1", redirect(kVideo, 301)}},
         kVideo,
         kVideo,
         "",
         {"https://vm.tiktok.com/ZM2/", "http://www.tiktok.com/@a/video/1"}},
        {"five hops are enough",
         "https://vm.tiktok.com/r1",
         {{"https://vm.tiktok.com/r1", redirect("r2")},
          {"https://vm.tiktok.com/r2", redirect("r3")},
          {"https://vm.tiktok.com/r3", redirect("r4")},
          {"https://vm.tiktok.com/r4", redirect("r5")},
          {"https://vm.tiktok.com/r5", redirect(kVideo)}},
         kVideo,
         kVideo,
         "",
         {"https://vm.tiktok.com/r1", "https://vm.tiktok.com/r2", "https://vm.tiktok.com/r3",
          "https://vm.tiktok.com/r4", "https://vm.tiktok.com/r5"}},
        {"a sixth hop is never requested",
         "https://vm.tiktok.com/r1",
         {{"https://vm.tiktok.com/r1", redirect("r2")},
          {"https://vm.tiktok.com/r2", redirect("r3")},
          {"https://vm.tiktok.com/r3", redirect("r4")},
          {"https://vm.tiktok.com/r4", redirect("r5")},
          {"https://vm.tiktok.com/r5", redirect("r6")},
          {"https://vm.tiktok.com/r6", redirect(kVideo)}},
         "",
         "",
         "too many redirects",
         {"https://vm.tiktok.com/r1", "https://vm.tiktok.com/r2", "https://vm.tiktok.com/r3",
          "https://vm.tiktok.com/r4", "https://vm.tiktok.com/r5"}},
        {"a loop ends too",
         "https://vm.tiktok.com/loop",
         {{"https://vm.tiktok.com/loop", redirect("/loop")}},
         "",
         "",
         "too many redirects",
         std::vector<std::string>(5, "https://vm.tiktok.com/loop")},
        {"deleted video: the home page",
         "https://vm.tiktok.com/ZMgone/",
         {{"https://vm.tiktok.com/ZMgone/", redirect("https://www.tiktok.com/?_r=1")},
          {"https://www.tiktok.com/?_r=1", answer(200)}},
         "",
         "",
         "it leads to https://www.tiktok.com/?_r=1" + kLeadsNowhere,
         {"https://vm.tiktok.com/ZMgone/", "https://www.tiktok.com/?_r=1"}},
        {"a page at the share link itself",
         "https://xhslink.com/a/old",
         {{"https://xhslink.com/a/old", answer(200)}},
         "",
         "",
         "it leads to https://xhslink.com/a/old" + kLeadsNowhere,
         {"https://xhslink.com/a/old"}},
        {"304 is no redirect to follow",
         "https://xhslink.com/a/same",
         {{"https://xhslink.com/a/same", redirect(kNote, 304)}},
         "",
         "",
         "it leads to https://xhslink.com/a/same" + kLeadsNowhere,
         {"https://xhslink.com/a/same"}},
        {"an app's own scheme",
         "https://vm.tiktok.com/ZMapp/",
         {{"https://vm.tiktok.com/ZMapp/", redirect("snssdk1233://aweme/detail/1")}},
         "",
         "",
         "it leads to snssdk1233://aweme/detail/1" + kLeadsNowhere,
         {"https://vm.tiktok.com/ZMapp/"}},
        {"a redirect without Location",
         "https://s.kw.ai/p/bare",
         {{"https://s.kw.ai/p/bare", answer(302)}},
         "",
         "",
         "HTTP 302 without a Location",
         {"https://s.kw.ai/p/bare"}},
        {"404",
         "https://s.kw.ai/p/none",
         {{"https://s.kw.ai/p/none", answer(404)}},
         "",
         "",
         "HTTP 404",
         {"https://s.kw.ai/p/none"}},
        {"a server error after a hop",
         "https://s.kw.ai/p/err",
         {{"https://s.kw.ai/p/err", redirect("https://m.kwai.com/e")}, {"https://m.kwai.com/e", answer(503)}},
         "",
         "",
         "HTTP 503",
         {"https://s.kw.ai/p/err", "https://m.kwai.com/e"}},
        {"the fetcher's own text",
         "https://vm.tiktok.com/ZMdns/",
         {{"https://vm.tiktok.com/ZMdns/", makeError("could not reach vm.tiktok.com: host not found")}},
         "",
         "",
         "could not reach vm.tiktok.com: host not found",
         {"https://vm.tiktok.com/ZMdns/"}},
        {"no web link at all", "vm.tiktok.com/ZM1/", {}, "", "", "it is not an http or https link", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSites sites(c.answers);
        Passes passes;
        ShareFollower follower = passes.follower(sites.fetcher());
        ShareResolution got = follower.follow(CancelToken::make(), c.shareLink);
        EXPECT_EQ(got.canonical, c.wantCanonical);
        EXPECT_EQ(got.downloaderLink, c.wantDownloaderLink);
        EXPECT_EQ(got.reason, c.wantReason);
        EXPECT_EQ(sites.requested(), c.wantRequests);
    }
}

// A redirect is followed only on the services' own hosts on the standard port: a link in a
// file someone sent must not make the program ask any other address for anything.
TEST(ShareFollow, AsksOnlyTheServicesOwnHostsOnTheirStandardPort) {
    const std::string share = "https://vm.tiktok.com/ZMhop/";
    struct HostCase {
        std::string location;
        std::string offSite;  // the host named in the reason; empty: the hop is requested
    };
    const std::vector<HostCase> cases = {
        {"https://www.tiktok.com/t/next", ""},
        {"https://TikTok.COM/t/next", ""},
        {"https://m.kwai.com:443/share/1", ""},
        {"http://www.xiaohongshu.com:80/discovery/1", ""},
        {"https://xhslink.cn/a/1", ""},
        {"https://s.kw.ai/p/1", ""},
        {"https://v.kwai-video.com/p/1", ""},
        {"https://xn--80ak6aa92e.tiktok.com/x", ""},
        {"https://www.rednote.com/404/sec", ""},
        {"https://rednote.com.evil.example/x", "rednote.com.evil.example"},
        // Look-alikes.
        {"https://tiktok.com.evil.example/x", "tiktok.com.evil.example"},
        {"https://evil-tiktok.com/x", "evil-tiktok.com"},
        {"https://eviltiktok.com/x", "eviltiktok.com"},
        {"https://tiktok.co/x", "tiktok.co"},
        {"https://www.tiktok.com./x", "www.tiktok.com."},
        {"https://evil.example\\.tiktok.com/x", "evil.example\\.tiktok.com"},
        {"https://%77ww.tiktok.com/x", "%77ww.tiktok.com"},
        // User information, on either side of the service's name.
        {"https://www.tiktok.com@evil.example/x", "www.tiktok.com@evil.example"},
        {"https://user:secret@www.tiktok.com/x", "user:secret@www.tiktok.com"},
        // Ports.
        {"https://www.tiktok.com:8443/x", "www.tiktok.com:8443"},
        {"https://www.tiktok.com:80/x", "www.tiktok.com:80"},
        {"http://www.tiktok.com:443/x", "www.tiktok.com:443"},
        {"https://www.tiktok.com:/x", "www.tiktok.com:"},
        {"https://www.tiktok.com:0443/x", "www.tiktok.com:0443"},
        // IP literals and names of the local network.
        {"http://192.168.1.1/admin", "192.168.1.1"},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080"},
        {"http://2130706433/", "2130706433"},
        {"http://[::1]/x", "[::1]"},
        {"http://[fe80::1%25eth0]:80/x", "[fe80::1%25eth0]:80"},
        {"http://localhost/x", "localhost"},
        {"http://router/x", "router"},
        // Internationalised names that read like a service's.
        {"https://t\u0456ktok.com/x", "t\u0456ktok.com"},
        {"https://xn--tktok-n2e.com/x", "xn--tktok-n2e.com"},
        {"https://\uff54\uff49\uff4b\uff54\uff4f\uff4b.com/x", "\uff54\uff49\uff4b\uff54\uff4f\uff4b.com"},
        // An authority that parsers end in different places: WinHTTP reads up to the first
        // "/", and what precedes an "@" there as user information.
        {"https://www.tiktok.com?@127.0.0.1:8080/admin", "www.tiktok.com?@127.0.0.1:8080"},
        {"http://www.xiaohongshu.com?@192.168.1.1/", "www.xiaohongshu.com?@192.168.1.1"},
        {"https://www.tiktok.com\\@127.0.0.1/x", "www.tiktok.com\\@127.0.0.1"},
        {"https://www.tiktok.com%40127.0.0.1/x", "www.tiktok.com%40127.0.0.1"},
        {"https://www.tiktok.com?x=1", "www.tiktok.com?x=1"},
        {"https://www.tik\ttok.com/x", "www.tik\ttok.com"},
        {"https://www.tiktok.com\t/x", "www.tiktok.com\t"},
        // A video link yt-dlp would be sent to: the same rule.
        {"https://user@www.tiktok.com/@a/video/1", "user@www.tiktok.com"},
        {"https://www.tiktok.com:8443/@a/video/1", "www.tiktok.com:8443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        FakeSites sites({{share, redirect(c.location)}, {c.location, redirect(kVideo)}});
        Passes passes;
        ShareFollower follower = passes.follower(sites.fetcher());
        ShareResolution got = follower.follow(CancelToken::make(), share);
        if (c.offSite.empty()) {
            EXPECT_EQ(got.canonical, kVideo) << got.reason;
            EXPECT_EQ(sites.requested(), (std::vector<std::string>{share, c.location}));
        } else {
            EXPECT_EQ(got.canonical, "");
            EXPECT_EQ(got.reason, "it leads to " + c.offSite + ", which is not TikTok, Xiaohongshu or Kwai");
            EXPECT_EQ(sites.requested(), std::vector<std::string>{share}) << "a request left the services' hosts";
        }
    }

    // A link that is itself elsewhere is not asked at all.
    FakeSites sites({{"http://192.168.1.1/p/ZM1", redirect(kVideo)}});
    Passes passes;
    ShareFollower follower = passes.follower(sites.fetcher());
    EXPECT_EQ(follower.follow(CancelToken::make(), "http://192.168.1.1/p/ZM1").reason,
              "it leads to 192.168.1.1, which is not TikTok, Xiaohongshu or Kwai");
    EXPECT_TRUE(sites.requested().empty());
}

TEST(OnShareSite, ReadsTheHostTheRequestConnectsToAndRefusesWhereParsersDisagree) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.tiktok.com/@user/video/1", true},
        {"https://www.tiktok.com/@user/video/1?is_from_webapp=1&x=@y", true},
        {"https://www.tiktok.com/a\\@b/x", true},  // a backslash past the first "/" is the path's
        {"https://www.tiktok.com", true},
        {"HTTPS://WWW.TIKTOK.COM/x", true},
        {"https://www.tiktok.com:443/@a", true},
        {"https://www.tiktok.com?@127.0.0.1:8080/admin", false},
        {"https://www.tiktok.com#@127.0.0.1:8080/admin", false},
        {"https://www.tiktok.com\\@127.0.0.1/x", false},
        {"https://www.tiktok.com%40127.0.0.1/x", false},
        {"https://127.0.0.1%40www.tiktok.com/x", false},
        {"https://127.0.0.1@www.tiktok.com/x", false},
        {"https://www.tiktok.com@127.0.0.1/x", false},
        {"https://www.tiktok.com?/x", false},
        {"https://www.tiktok.com#/x", false},
        {"https://www.tik\ttok.com/x", false},
        {"https://www.tiktok.com\t/x", false},
        {"https://www.tiktok.com /x", false},
        {"https://www.tiktok.com\n/x", false},
        {"https://www.tiktok.com\\/x", false},
        {"https:\\\\www.tiktok.com/x", false},
        {"https:/www.tiktok.com/x", false},
        {"https:///www.tiktok.com/x", false},
        {"https://:443/x", false},
        {"https://www.tiktok.com:/x", false},
        {"https://www.tiktok.com:0443/x", false},
        {"https://www.tiktok.com:443:443/x", false},
        {" https://www.tiktok.com/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(onShareSite(c.url), c.allowed) << c.url;
}

TEST(ShareFollow, AsksNothingMoreOfAHostThatAnswered429) {
    const std::string slowed = "HTTP 429: the site asks to slow down";
    FakeSites sites({
        {"https://vm.tiktok.com/ZM1/", answer(429)},
        {"https://vm.tiktok.com/ZM2/", redirect(kVideo)},
        {"https://xhslink.com/a/1", redirect(kNote)},
        {"https://s.kw.ai/p/1", redirect("https://www.kwai.com/busy")},
        {"https://www.kwai.com/busy", answer(429)},
        {"https://s.kw.ai/p/2", redirect("https://WWW.Kwai.com:443/other")},
    });
    Passes passes;
    ShareFollower follower = passes.follower(sites.fetcher());
    auto token = CancelToken::make();

    EXPECT_EQ(follower.follow(token, "https://vm.tiktok.com/ZM1/").reason, slowed);
    // The same host, also written in another case and with a port, is not asked again.
    EXPECT_EQ(follower.follow(token, "https://vm.tiktok.com/ZM2/").reason, slowed);
    EXPECT_EQ(follower.follow(token, "https://VM.TikTok.com:443/ZM2/").reason, slowed);
    // Other hosts still are.
    EXPECT_EQ(follower.follow(token, "https://xhslink.com/a/1").canonical, kNote);
    // A host met on a later hop is remembered, and checked on later hops too.
    EXPECT_EQ(follower.follow(token, "https://s.kw.ai/p/1").reason, slowed);
    EXPECT_EQ(follower.follow(token, "https://s.kw.ai/p/2").reason, slowed);

    const std::vector<std::string> want = {"https://vm.tiktok.com/ZM1/", "https://xhslink.com/a/1",
                                           "https://s.kw.ai/p/1", "https://www.kwai.com/busy", "https://s.kw.ai/p/2"};
    EXPECT_EQ(sites.requested(), want);

    // The next pass, a minute later, leaves the host alone too; once its hour is over
    // (it gave no Retry-After), a pass asks again.
    passes.now += 60;
    ShareFollower nextPass = passes.follower(sites.fetcher());
    EXPECT_EQ(nextPass.follow(token, "https://vm.tiktok.com/ZM2/").reason, slowed);
    EXPECT_EQ(sites.requested(), want);
    passes.now += 3600;
    ShareFollower later = passes.follower(sites.fetcher());
    EXPECT_EQ(later.follow(token, "https://vm.tiktok.com/ZM2/").canonical, kVideo);
}

// What a host's Retry-After asks, read as RFC 9110 writes it: seconds or a date.
TEST(SlowDownSeconds, TakesTheSitesDelayOrDateAtMostADayAndAnHourWhenItSaysNothing) {
    const int64_t now = 1797366907;  // Tue, 15 Dec 2026 20:35:07 GMT
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"120", 120},
        {" 7200 ", 7200},
        {"0", 0},
        {"", 3600},
        {"soon", 3600},
        {"-5", 3600},
        {"999999999999", 86400},
        {"Tue, 15 Dec 2026 21:35:07 GMT", 3600},
        {"Wed, 16 Dec 2026 20:35:07 GMT", 86400},
        {"Sun, 20 Dec 2026 00:00:00 GMT", 86400},
        {"Tue, 15 Dec 2026 20:00:00 GMT", 0},
        {"Tue, 15 Dec 2026 21:35:07 UTC", 3600},
    };
    for (const auto& [header, want] : cases) EXPECT_EQ(slowDownSeconds(header, now), want) << header;
}

// A host that did not answer in time or refused is asked nothing more in the pass: each of
// its links would wait as long again. The next pass tries it again.
TEST(ShareFollow, AHostThatCouldNotBeReachedIsAskedNothingMoreInThePass) {
    int requests = 0;
    Passes passes;
    auto fetch = [&](const CancelToken&, const std::string& url) -> Result<HttpHop> {
        ++requests;
        if (url.find("vm.tiktok.com") != std::string::npos)
            return makeError("could not reach vm.tiktok.com: timed out");
        return HttpHop{302, std::string(kNote)};
    };
    auto token = CancelToken::make();
    ShareFollower follower = passes.follower(fetch);
    ShareResolution first = follower.follow(token, "https://vm.tiktok.com/ZM1/");
    EXPECT_EQ(first.reason, "could not reach vm.tiktok.com: timed out");
    EXPECT_EQ(follower.follow(token, "https://vm.tiktok.com/ZM2/").reason, first.reason);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(follower.follow(token, "https://xhslink.com/a/1").canonical, kNote) << "other hosts are still asked";
    EXPECT_EQ(requests, 2);
    ShareFollower nextPass = passes.follower(fetch);
    (void)nextPass.follow(token, "https://vm.tiktok.com/ZM2/");
    EXPECT_EQ(requests, 3);
}

TEST(ShareFollow, EndedTokenGivesItsOwnReasonAndStopsRequesting) {
    // Ended before the link: nothing is requested.
    {
        FakeSites sites({{"https://vm.tiktok.com/ZM1/", redirect(kVideo)}});
        Passes passes;
        ShareFollower follower = passes.follower(sites.fetcher());
        auto token = CancelToken::make();
        token.cancel();
        ShareResolution got = follower.follow(token, "https://vm.tiktok.com/ZM1/");
        EXPECT_EQ(got.canonical, "");
        EXPECT_EQ(got.reason, "cancelled");
        EXPECT_TRUE(sites.requested().empty());
    }
    // Ended during a request whose fetcher reports a failure of its own: the token's
    // reason wins. Ended after a hop that redirects: the next hop is not requested.
    for (bool fetchFails : {true, false}) {
        SCOPED_TRACE(fetchFails ? "the request fails" : "the request redirects");
        auto token = CancelToken::make();
        int requests = 0;
        Passes passes;
        ShareFollower follower = passes.follower([&](const CancelToken& t, const std::string&) -> Result<HttpHop> {
            ++requests;
            token.cancel();
            EXPECT_TRUE(t.done());
            if (fetchFails) return makeError("could not reach vm.tiktok.com: connection reset");
            return HttpHop{302, "https://m.tiktok.com/next"};
        });
        ShareResolution got = follower.follow(token, "https://vm.tiktok.com/ZM1/");
        EXPECT_EQ(got.canonical, "");
        EXPECT_EQ(got.reason, "cancelled");
        EXPECT_EQ(requests, 1);
    }
}

}  // namespace
}  // namespace tw
