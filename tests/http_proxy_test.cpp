// A share link's hop through each service's network choice, against HTTP proxies of the
// test's own on 127.0.0.1 that answer every request themselves, so nothing leaves the
// machine: a named proxy with and without a password, a wrong one, a dead one, and the
// pass's fetcher that picks the choice of the hop's service.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/http_win.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "tests/support/http_server_win.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::HttpReply;
using test::LocalHttpServer;

const std::string kVideo = "https://www.tiktok.com/@a/video/1";

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// A proxy's request target without the scheme's own port, which Wine's WinHTTP writes
// ("http://vm.tiktok.com:80/ZM1/") and Windows' does not.
std::string plainTarget(std::string target) {
    if (const size_t port = target.find(":80/"); port != std::string::npos) target.erase(port, 3);
    return target;
}

// An HTTP proxy that is also every share site: an absolute request for a share link is
// redirected to a video; with `login` set, only a request that carries it as Basic
// credentials, and 407 otherwise.
class ShareProxy {
  public:
    explicit ShareProxy(std::string login = {})
        : login_(std::move(login)), server_([this](const std::string& target) { return route(target); }) {}

    LocalHttpServer& server() { return server_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  private:
    HttpReply route(const std::string& asked) {
        const std::string target = plainTarget(asked);
        if (!login_.empty() && server_.requests().back().header("Proxy-Authorization") != "Basic " + base64(login_)) {
            return {407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}, "", false};
        }
        if (target.starts_with("http://vm.tiktok.com/") || target.starts_with("http://xhslink.com/")) {
            return {302, {{"Location", kVideo + "?from=" + target}}, "", false};
        }
        return {404, {}, "", false};
    }

    std::string login_;
    LocalHttpServer server_;  // last: it answers through the members above
};

TEST(HopThroughAProxy, ANamedProxyGetsTheHopAndItsPasswordAloneWhenItAsks) {
    struct Case {
        const char* what;
        std::string login;  // what the proxy wants, "" for nothing
        std::string user, password;
        bool wantResolved;
    };
    const std::vector<Case> cases = {
        {"a proxy without a password", "", "", "", true},
        {"the proxy's user and password", "kim:p@ss w\xC3\xB6rd", "kim", "p@ss w\xC3\xB6rd", true},
        {"a wrong password", "kim:right", "kim", "wrong", false},
        {"no user for a proxy that asks", "kim:right", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShareProxy proxy(c.login);
        ASSERT_TRUE(proxy.server().started());
        HopProxy named{HopProxy::Way::kNamed, proxy.hostPort(), c.user, c.password};
        Result<HttpHop> got = fetchHop(CancelToken::make(), "http://vm.tiktok.com/ZM1/", kShareLinkRequest, named);
        const std::vector<test::HttpRequestSeen> seen = proxy.server().requests();
        ASSERT_FALSE(seen.empty()) << "the proxy was not asked";
        for (const auto& request : seen) {
            EXPECT_EQ(plainTarget(request.target), "http://vm.tiktok.com/ZM1/");
            EXPECT_EQ(request.header("Authorization"), std::nullopt) << "credentials for the site";
            EXPECT_EQ(request.header("Cookie"), std::nullopt);
        }
        if (c.wantResolved) {
            ASSERT_TRUE(got.ok()) << got.error().message();
            EXPECT_EQ(got.value().status, 302);
            EXPECT_EQ(got.value().location, kVideo + "?from=http://vm.tiktok.com/ZM1/");
            // Asked without credentials first; a proxy that asks gets them, once. (Wine's
            // WinHTTP sends the request once more without them before it answers the
            // challenge itself.)
            EXPECT_EQ(seen.front().header("Proxy-Authorization"), std::nullopt);
            EXPECT_EQ(seen.back().header("Proxy-Authorization").has_value(), !c.login.empty());
            EXPECT_LE(seen.size(), c.login.empty() ? 1u : 3u);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message(), uiText(TextId::kProxyWantsPassword, {proxy.hostPort()}));
            EXPECT_LE(seen.size(), 3u) << "a refused password is not sent again and again";
        }
    }
}

TEST(HopThroughAProxy, ADeadProxyIsNamedInTheError) {
    const int port = test::closedLocalPort();
    ASSERT_NE(port, 0);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    Result<HttpHop> got = fetchHop(CancelToken::make(), "http://vm.tiktok.com/ZM1/", kShareLinkRequest,
                                   HopProxy{HopProxy::Way::kNamed, where, "", ""});
    ASSERT_FALSE(got.ok());
    const std::string prefix = "could not reach the proxy " + where + ": ";
    EXPECT_TRUE(got.error().message().starts_with(prefix)) << got.error().message();
    EXPECT_GT(got.error().message().size(), prefix.size());
}

// What WinHTTP can take of each choice: an http:// proxy by name; a SOCKS or https://
// proxy, Windows' settings and a damaged address go through Windows' settings.
TEST(HopProxyFor, OnlyAnHttpProxyIsNamedAndItsPasswordGoesWithItsUser) {
    struct Case {
        ProxySetting setting;
        HopProxy::Way way;
        std::string hostPort, user, password;
    };
    const std::vector<Case> cases = {
        {{}, HopProxy::Way::kSystem, "", "", ""},
        {{"none", "", 1}, HopProxy::Way::kDirect, "", "", ""},
        {{"proxy", "http://127.0.0.1:8080", 1}, HopProxy::Way::kNamed, "127.0.0.1:8080", "", ""},
        {{"proxy", "http://kim%20lee@[::1]:3128", 1}, HopProxy::Way::kNamed, "[::1]:3128", "kim lee", "pw"},
        {{"proxy", "socks5h://kim@127.0.0.1:1080", 1}, HopProxy::Way::kSystem, "", "", ""},
        {{"proxy", "https://127.0.0.1:443", 1}, HopProxy::Way::kSystem, "", "", ""},
        {{"proxy", "http://127.0.0.1", 1}, HopProxy::Way::kSystem, "", "", ""},
    };
    for (const auto& c : cases) {
        const HopProxy got = hopProxyFor(c.setting, "pw");
        EXPECT_EQ(got.way, c.way) << c.setting.Address;
        EXPECT_EQ(got.hostPort, c.hostPort) << c.setting.Address;
        EXPECT_EQ(got.user, c.user) << c.setting.Address;
        EXPECT_EQ(got.password, c.password) << c.setting.Address;
    }
}

// The pass's fetcher: each hop through the choice of its own service, with that service's
// kept password.
TEST(ShareHopFetcher, EachServicesHopsGoThroughItsOwnChoice) {
    test::TempDir tmp;
    test::ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    const std::string data = win::narrow(tmp.file(L"data"));
    auto made = newEngine(data, win::narrow(tmp.path()));
    ASSERT_TRUE(made.ok()) << made.error().message();
    std::unique_ptr<Engine> engine = std::move(made).value();
    ShareProxy tiktok("kim:t1kt0k-pw"), xiaohongshu;
    ASSERT_TRUE(tiktok.server().started() && xiaohongshu.server().started());
    ASSERT_FALSE(engine->setProxy(SignInService::kTikTok, kProxyKindProxy, "http://kim@" + tiktok.hostPort()));
    ASSERT_FALSE(ProxyPasswordStore(data).keep(SignInService::kTikTok, "t1kt0k-pw"));
    ASSERT_FALSE(engine->setProxy(SignInService::kXiaohongshu, kProxyKindProxy, "http://" + xiaohongshu.hostPort()));

    HopFetcher fetch = shareHopFetcher(*engine);
    Result<HttpHop> viaTikTok = fetch(CancelToken::make(), "http://vm.tiktok.com/ZM2/");
    ASSERT_TRUE(viaTikTok.ok()) << viaTikTok.error().message();
    Result<HttpHop> viaXiaohongshu = fetch(CancelToken::make(), "http://xhslink.com/a/Erp");
    ASSERT_TRUE(viaXiaohongshu.ok()) << viaXiaohongshu.error().message();
    EXPECT_EQ(viaXiaohongshu.value().status, 302);

    std::vector<std::string> tiktokTargets, xiaohongshuTargets;
    for (const auto& r : tiktok.server().requests()) tiktokTargets.push_back(plainTarget(r.target));
    for (const auto& r : xiaohongshu.server().requests()) xiaohongshuTargets.push_back(plainTarget(r.target));
    // Asked again with the password when it asked (see above for Wine's extra request).
    ASSERT_GE(tiktokTargets.size(), 2u);
    EXPECT_LE(tiktokTargets.size(), 3u);
    for (const auto& target : tiktokTargets) EXPECT_EQ(target, "http://vm.tiktok.com/ZM2/");
    EXPECT_TRUE(tiktok.server().requests().back().header("Proxy-Authorization").has_value());
    EXPECT_EQ(xiaohongshuTargets, std::vector<std::string>{"http://xhslink.com/a/Erp"});
    EXPECT_EQ(xiaohongshu.server().requests().front().header("Proxy-Authorization"), std::nullopt)
        << "TikTok's password went to Xiaohongshu's proxy";
}

}  // namespace
}  // namespace tw
