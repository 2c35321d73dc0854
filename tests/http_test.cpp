#include "engine/http_win.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/share_follow.h"
#include "tests/support/http_server_win.h"

namespace tw {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using test::HttpReply;
using test::LocalHttpServer;

const std::string kVideo = "https://www.tiktok.com/@a/video/1";
const std::string kNote = "https://www.xiaohongshu.com/explore/64a1b2c3d4e5f6";
const std::string kLeadsNowhere =
    ", not to a single video: deleted, private, or the site asks for a login or a captcha";

HttpReply redirect(int status, std::string location) {
    return {status, {{"Location", std::move(location)}}, "", false};
}

// A share-link site on 127.0.0.1. Every Location it sends is either a video link that
// resolves the share link or a link back to this server, so nothing leaves the machine.
class ShareSite {
  public:
    ShareSite() : server_([this](const std::string& target) { return route(target); }) {}

    LocalHttpServer& server() { return server_; }
    // A port of this machine where nothing listens, where "/elsewhere" redirects.
    int elsewhere() const { return elsewhere_; }

  private:
    HttpReply route(const std::string& target) {
        if (target == "/vm/ZM1") return redirect(302, kVideo + "?_r=1");
        if (target == "/two/1") return redirect(301, server_.url("/two/2"));
        if (target == "/two/2") return redirect(302, kNote + "?app_platform=ios&xsec_source=app_share&xsec_token=CB1");
        if (target == "/rel/a/b") return redirect(307, "../c?x=1");
        if (target == "/rel/c?x=1") return redirect(308, "https://www.kwai.com/@u/video/52");
        if (target == "/busy") return {429, {{"Retry-After", "60"}}, "", false};
        if (target == "/page") return {200, {{"Content-Type", "text/html"}}, "<html>log in</html>", false};
        if (target.starts_with("/loop/")) return redirect(302, std::to_string(std::stoi(target.substr(6)) + 1));
        if (target == "/app") return redirect(302, "snssdk1233://aweme/detail/1");
        if (target == "/cookie")
            return {302, {{"Set-Cookie", "sid=secret; Path=/"}, {"Location", "/after"}}, "", false};
        if (target == "/after") return {200, {}, "", false};
        if (target == "/silent") return {0, {}, "", true};
        if (target == "/elsewhere") return redirect(302, "http://127.0.0.1:" + std::to_string(elsewhere_) + "/admin");
        return {404, {}, "", false};
    }

    LocalHttpServer server_;
    int elsewhere_ = test::closedLocalPort();
};

// The test's server stands in for the services' sites: its own links count as theirs,
// and nothing else does.
ShareFollower::SiteRule servedHere(const LocalHttpServer& server) {
    return [here = server.url("/")](std::string_view url) { return url.starts_with(here) || onShareSite(url); };
}

std::vector<std::string> targetsOf(const LocalHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    return targets;
}

struct SiteCase {
    std::string shareTarget;
    std::string wantCanonical;
    std::string wantDownloaderLink;
    std::string wantReasonAfterUrl;  // the reason, after "it leads to " and a link of the site when set
    std::string wantReason;          // otherwise
    std::vector<std::string> wantTargets;
};

TEST(HttpFollow, FollowsARealServersRedirectsOneRequestPerHop) {
    const std::vector<SiteCase> cases = {
        {"/vm/ZM1", kVideo, kVideo, "", "", {"/vm/ZM1"}},
        {"/two/1", kNote, kNote + "?xsec_source=app_share&xsec_token=CB1", "", "", {"/two/1", "/two/2"}},
        {"/rel/a/b",
         "https://www.kwai.com/@u/video/52",
         "https://www.kwai.com/@u/video/52",
         "",
         "",
         {"/rel/a/b", "/rel/c?x=1"}},
        {"/busy", "", "", "", "HTTP 429: the site asks to slow down", {"/busy"}},
        {"/gone", "", "", "", "HTTP 404", {"/gone"}},
        {"/page", "", "", "/page", "", {"/page"}},
        {"/loop/1", "", "", "", "too many redirects", {"/loop/1", "/loop/2", "/loop/3", "/loop/4", "/loop/5"}},
        {"/app", "", "", "", "it leads to snssdk1233://aweme/detail/1" + kLeadsNowhere, {"/app"}},
        {"/elsewhere", "", "", "", "", {"/elsewhere"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shareTarget);
        ShareSite site;
        ASSERT_TRUE(site.server().started());
        SlowedHosts slowed;
        ShareFollower follower(
            fetchShareHop, slowed, [] { return int64_t{0}; }, servedHere(site.server()));
        ShareResolution got = follower.follow(CancelToken::make(), site.server().url(c.shareTarget));
        EXPECT_EQ(got.canonical, c.wantCanonical);
        EXPECT_EQ(got.downloaderLink, c.wantDownloaderLink);
        std::string wantReason = c.wantReason;
        if (!c.wantReasonAfterUrl.empty()) {
            wantReason = "it leads to " + site.server().url(c.wantReasonAfterUrl) + kLeadsNowhere;
        }
        if (c.shareTarget == "/elsewhere") {
            // Another port of the same machine is somewhere else all the same.
            wantReason = "it leads to 127.0.0.1:" + std::to_string(site.elsewhere()) +
                         ", which is not TikTok, Xiaohongshu or Kwai";
        }
        EXPECT_EQ(got.reason, wantReason);
        EXPECT_EQ(targetsOf(site.server()), c.wantTargets);
    }
}

TEST(HttpFetch, RequestsAsTheBrowserAndNeverSendsACookieItWasGiven) {
    ShareSite site;
    ASSERT_TRUE(site.server().started());
    SlowedHosts slowed;
    ShareFollower follower(
        fetchShareHop, slowed, [] { return int64_t{0}; }, servedHere(site.server()));
    ShareResolution got = follower.follow(CancelToken::make(), site.server().url("/cookie"));
    EXPECT_EQ(got.reason, "it leads to " + site.server().url("/after") + kLeadsNowhere);

    auto requests = site.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.head);
        EXPECT_TRUE(request.head.starts_with("GET " + request.target + " HTTP/1.1\r\n"));
        EXPECT_EQ(request.header("User-Agent"), std::string(kShareLinkRequest.userAgent));
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

TEST(HttpFetch, ReturnsTheRedirectItselfWithItsLocationAsSent) {
    ShareSite site;
    ASSERT_TRUE(site.server().started());
    Result<HttpHop> got = fetchShareHop(CancelToken::make(), site.server().url("/rel/a/b#part"));
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value().status, 307);
    EXPECT_EQ(got.value().location, "../c?x=1");
    // Only the one request: the redirect was not followed, and the fragment not sent.
    EXPECT_EQ(targetsOf(site.server()), std::vector<std::string>{"/rel/a/b"});
}

TEST(HttpFetch, CancellingReturnsAtOnceFromAServerThatNeverAnswers) {
    ShareSite site;
    ASSERT_TRUE(site.server().started());
    auto token = CancelToken::make();
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(200));
        cancelledAt = Clock::now();
        token.cancel();
    });
    Result<HttpHop> got = fetchShareHop(token, site.server().url("/silent"));
    Clock::time_point returnedAt = Clock::now();
    canceller.join();

    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(errCancelled())) << got.error().message();
    EXPECT_LT(returnedAt - cancelledAt, milliseconds(1000));
    // The request really was waiting on the server when the token ended.
    EXPECT_EQ(targetsOf(site.server()), std::vector<std::string>{"/silent"});

    // A token that has ended already sends nothing.
    Result<HttpHop> again = fetchShareHop(token, site.server().url("/vm/ZM1"));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().is(errCancelled()));
    EXPECT_EQ(site.server().requests().size(), 1u);
}

TEST(HttpFetch, ServerThatNeverAnswersTimesOutWithTheLimitInItsText) {
    ShareSite site;
    ASSERT_TRUE(site.server().started());
    HopRequest quick = kShareLinkRequest;
    quick.headersWithin = std::chrono::seconds(2);
    Clock::time_point start = Clock::now();
    Result<HttpHop> got = fetchHop(CancelToken::make(), site.server().url("/silent"), quick);
    auto took = Clock::now() - start;

    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "the site did not answer within 2 seconds");
    EXPECT_GE(took, milliseconds(1900));
    EXPECT_LT(took, milliseconds(4000));
}

TEST(HttpFetch, UnreachableServerNamesTheHostAndTheSystemsReason) {
    int port = test::closedLocalPort();
    ASSERT_NE(port, 0);
    Result<HttpHop> got = fetchShareHop(CancelToken::make(), "http://127.0.0.1:" + std::to_string(port) + "/vm/ZM1");
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().message();
    const std::string prefix = "could not reach 127.0.0.1: ";
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    // A WinHTTP code has a text of its own, not a bare number.
    EXPECT_GT(text.size(), prefix.size()) << text;
    EXPECT_EQ(text.find("error 12"), std::string::npos) << text;
    EXPECT_NE(got.error().code(), 0u);
}

// WinHTTP reads an authority up to the first "/", and what precedes an "@" there as user
// information: "http://www.tiktok.com?@127.0.0.1:PORT/x" would be sent to 127.0.0.1 although
// a reading that ends the authority at "?" sees www.tiktok.com. Such a link is refused
// before any connection, so the test's server, where each of them would land, sees nothing.
TEST(HttpFetch, AUrlThatParsersReadApartIsRefusedWithoutARequest) {
    ShareSite site;
    ASSERT_TRUE(site.server().started());
    const std::string local = "127.0.0.1:" + std::to_string(site.server().port());
    const std::string urls[] = {
        "http://www.tiktok.com?@" + local + "/vm/ZM1",
        "http://www.tiktok.com\\@" + local + "/vm/ZM1",
        "http://www.tiktok.com%40" + local + "/vm/ZM1",
        "http://user@" + local + "/vm/ZM1",
        "http://" + local + "?/vm/ZM1",
        "http://" + local + "\t/vm/ZM1",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        Result<HttpHop> got = fetchShareHop(CancelToken::make(), url);
        EXPECT_FALSE(got.ok());
    }
    EXPECT_EQ(targetsOf(site.server()), std::vector<std::string>{});
    // The same server is reached through a link every reading agrees on.
    EXPECT_TRUE(fetchShareHop(CancelToken::make(), site.server().url("/vm/ZM1")).ok());
    EXPECT_EQ(targetsOf(site.server()), std::vector<std::string>{"/vm/ZM1"});
}

}  // namespace
}  // namespace tw
