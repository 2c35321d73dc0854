#include "engine/proxy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/texts.h"

namespace tw {
namespace {

const std::string kReport =
    "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
    "template. Confirm you are on the latest version using  yt-dlp -U";

TEST(ProxyAddress, TheBoxesGiveTheKeptAddressAndYtdlpsURLWithUserAndPasswordEncoded) {
    struct Case {
        std::string typed, user, password;
        std::string wantKept, wantURL, wantTyped;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", "", "", "http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"  HTTP://Proxy.Example:3128/ ", "", "", "http://proxy.example:3128", "http://proxy.example:3128",
         "http://proxy.example:3128"},
        {"https://proxy.example:443", "kim", "", "https://kim@proxy.example:443", "https://kim@proxy.example:443",
         "https://proxy.example:443"},
        {"socks5://[::1]:1080", "kim lee", "p@ss:w/rd%", "socks5://kim%20lee@[::1]:1080",
         "socks5://kim%20lee:p%40ss%3Aw%2Frd%25@[::1]:1080", "socks5://[::1]:1080"},
        {"SOCKS5H://10.0.0.2:9050", "\xE5\xB0\x8F\xE6\x98\x8E", "\xE5\xAF\x86", "socks5h://%E5%B0%8F%E6%98%8E@10.0.0.2:9050",
         "socks5h://%E5%B0%8F%E6%98%8E:%E5%AF%86@10.0.0.2:9050", "socks5h://10.0.0.2:9050"},
    };
    for (const auto& c : cases) {
        auto got = proxyAddressFromBoxes(c.typed, c.user, c.password);
        ASSERT_TRUE(got.ok()) << c.typed << ": " << got.error().message();
        EXPECT_EQ(keptProxyAddress(got.value()), c.wantKept) << c.typed;
        EXPECT_EQ(ytdlpProxyURL(got.value(), c.password), c.wantURL) << c.typed;
        EXPECT_EQ(typedProxyAddress(got.value()), c.wantTyped) << c.typed;
        std::optional<ProxyAddress> back = readKeptProxyAddress(c.wantKept);
        ASSERT_TRUE(back) << c.wantKept;
        EXPECT_EQ(*back, got.value()) << c.wantKept;
    }
}

TEST(ProxyAddress, WhatIsNoSuchURLIsRefusedWithItsReason) {
    struct Case {
        std::string typed, user, password;
        TextId want;
        std::string arg = {};  // the reason's {1}
    };
    const std::vector<Case> cases = {
        {"", "", "", TextId::kProxyNoAddress},
        {"   ", "", "", TextId::kProxyNoAddress},
        {"127.0.0.1:7890", "", "", TextId::kProxyBadScheme},
        {"ftp://127.0.0.1:21", "", "", TextId::kProxyBadScheme},
        {"socks4://127.0.0.1:1080", "", "", TextId::kProxyBadScheme},
        {"http://:8080", "", "", TextId::kProxyNoHost, "http"},
        {"SOCKS5://", "", "", TextId::kProxyNoHost, "socks5"},
        {"http://127.0.0.1", "", "", TextId::kProxyNoPort},
        {"http://[::1]", "", "", TextId::kProxyNoPort},
        {"http://127.0.0.1:", "", "", TextId::kProxyBadPort},
        {"http://127.0.0.1:65536", "", "", TextId::kProxyBadPort},
        {"http://127.0.0.1:08080", "", "", TextId::kProxyBadPort},
        {"http://127.0.0.1:80a", "", "", TextId::kProxyBadPort},
        {"http://pro xy:8080", "", "", TextId::kProxyBadHost, "pro xy"},
        {"http://pr%6Fxy:8080", "", "", TextId::kProxyBadHost, "pr%6Fxy"},
        {"http://127.0.0.1:8080/proxy.pac", "", "", TextId::kProxyHasPath},
        {"http://127.0.0.1:8080?x", "", "", TextId::kProxyHasPath},
        {"http://kim:secret@127.0.0.1:8080", "", "", TextId::kProxyUserInAddress},
        {"http://127.0.0.1:8080", "", "secret", TextId::kProxyPasswordWithoutUser},
        {"http://127.0.0.1:8080", "kim\n", "secret", TextId::kProxyControlCharacter},
    };
    for (const auto& c : cases) {
        auto got = proxyAddressFromBoxes(c.typed, c.user, c.password);
        ASSERT_FALSE(got.ok()) << c.typed;
        EXPECT_EQ(got.error().message(), uiText(c.want, {c.arg})) << c.typed;
    }
    // A kept address this version would not write reads as none.
    for (const char* kept : {"http://127.0.0.1", "http://kim:pw@127.0.0.1:8080", "http://@127.0.0.1:8080",
                             "http://Kim@127.0.0.1:08080", "http://127.0.0.1:8080/", "ftp://127.0.0.1:21"}) {
        EXPECT_FALSE(readKeptProxyAddress(kept)) << kept;
    }
}

TEST(ProxyArguments, WindowsSettingsGiveNoneNoProxyAnEmptyOneAndAProxyItsURL) {
    struct Case {
        ProxySetting setting;
        std::string password;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {{}, "", {}},
        {{"system", "http://127.0.0.1:8080", 5}, "pw", {}},
        {{"none", "", 5}, "", {"--proxy", ""}},
        {{"proxy", "http://127.0.0.1:8080", 5}, "", {"--proxy", "http://127.0.0.1:8080"}},
        {{"proxy", "socks5h://kim@127.0.0.1:1080", 5}, "a b", {"--proxy", "socks5h://kim:a%20b@127.0.0.1:1080"}},
        // A damaged address: Windows' settings rather than a run that cannot start.
        {{"proxy", "http://127.0.0.1", 5}, "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(proxyArguments(c.setting, c.password), c.want) << c.setting.Address;
}

TEST(MaskProxyPasswords, EveryPasswordInALineOrAnArgumentListIsMasked) {
    struct Case {
        std::string text, want;
    };
    const std::vector<Case> cases = {
        {"socks5://kim:p%40ss@127.0.0.1:1080", "socks5://kim:***@127.0.0.1:1080"},
        {"[debug] Proxy map: {'all': 'http://kim:secret@10.0.0.1:8080', 'x': 'https://a:b@h:1'}",
         "[debug] Proxy map: {'all': 'http://kim:***@10.0.0.1:8080', 'x': 'https://a:***@h:1'}"},
        {"http://kim@127.0.0.1:8080 and http://127.0.0.1:8080", "http://kim@127.0.0.1:8080 and http://127.0.0.1:8080"},
        {"https://www.tiktok.com/@a/video/1 http://h:1/x@y", "https://www.tiktok.com/@a/video/1 http://h:1/x@y"},
        {"no link at all", "no link at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskProxyPasswords(c.text), c.want) << c.text;
    const std::vector<std::string> args = {"--no-update", "--proxy", "socks5://kim:s3cr%21t@127.0.0.1:1080",
                                           "--output", "%(id)s name.%(ext)s", "--proxy", ""};
    EXPECT_EQ(shownArguments(args),
              "--no-update --proxy socks5://kim:***@127.0.0.1:1080 --output \"%(id)s name.%(ext)s\" --proxy \"\"");
}

TEST(ServiceOfRequest, EachServicesHostsAndShareHostsGoByItsChoice) {
    struct Case {
        std::string url;
        std::optional<SignInService> want;
    };
    const std::vector<Case> cases = {
        {"https://vm.tiktok.com/ZM1/", SignInService::kTikTok},
        {"https://www.tiktok.com/@a/video/1", SignInService::kTikTok},
        {"http://xhslink.com/a/Erp", SignInService::kXiaohongshu},
        {"https://www.rednote.com/explore/64a1", SignInService::kXiaohongshu},
        {"https://www.xiaohongshu.com/explore", SignInService::kXiaohongshu},
        {"https://kw.ai/p/abc", SignInService::kKwai},
        {"https://www.kwai.com/@u/video/5", SignInService::kKwai},
        {"https://nottiktok.com/", std::nullopt},
        {"https://example.com/tiktok.com", std::nullopt},
        {"ftp://www.tiktok.com/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(serviceOfRequest(c.url), c.want) << c.url;
    for (SignInService s : kSignInServices) EXPECT_EQ(serviceOfRequest(serviceHomePage(s)), s);
}

// Debian's current yt-dlp (2026.10.26), run through a dead port, a refusing proxy and one
// that wants a password, of each kind, with its requests handler (which yt-dlp.exe bundles)
// and with urllib alone (a Python without requests); see tests/proxy_ytdlp_test.cpp.
TEST(ProxyTroubleOf, YtdlpsWordsForAProxyThatLetNothingThroughAreTold) {
    struct Case {
        const char* what;
        std::string error;
        std::optional<ProxyTrouble> want;
    };
    const std::vector<Case> cases = {
        {"an HTTP proxy on a dead port",
         "ERROR: [TikTok] 7000000000000000001: Unable to download webpage: ('Unable to connect to proxy', "
         "NewConnectionError(\"HTTPSConnection(host='127.0.0.1', port=38119): Failed to establish a new connection: "
         "[Errno 111] Connection refused\")) (caused by ProxyError('(\\'Unable to connect to proxy\\', "
         "NewConnectionError(...))'))" + kReport,
         ProxyTrouble::kUnreachable},
        {"an HTTP proxy on Windows' dead port",
         "ERROR: [TikTok] 1: Unable to download webpage: ('Unable to connect to proxy', NewConnectionError(\"... "
         "[WinError 10061] No connection could be made because the target machine actively refused it\"))",
         ProxyTrouble::kUnreachable},
        {"an HTTP proxy that refuses the tunnel",
         "ERROR: [TikTok] 1: Unable to download webpage: ('Unable to connect to proxy', OSError('Tunnel connection "
         "failed: 403 Forbidden')) (caused by ProxyError(\"('Unable to connect to proxy', OSError('Tunnel connection "
         "failed: 403 Forbidden'))\"))" + kReport,
         ProxyTrouble::kRefused},
        {"an HTTP proxy that wants a password",
         "ERROR: [TikTok] 1: Unable to download webpage: ('Unable to connect to proxy', OSError('Tunnel connection "
         "failed: 407 Proxy Authentication Required'))" + kReport,
         ProxyTrouble::kPassword},
        {"a forward proxy that wants a password",
         "ERROR: [generic] Unable to download webpage: HTTP Error 407: Proxy Authentication Required",
         ProxyTrouble::kPassword},
        {"a SOCKS proxy on a dead port",
         "ERROR: [TikTok] 1: Unable to download webpage: SocksHTTPSConnection(host='www.tiktok.com', port=443): "
         "Failed to establish a new connection: [Errno 111] Connection refused (caused by TransportError(...))",
         ProxyTrouble::kUnreachable},
        {"a SOCKS proxy that refuses",
         "ERROR: [TikTok] 1: Unable to download webpage: ('[Errno 2] connection not allowed by ruleset', "
         "Socks5Error(2, 'connection not allowed by ruleset'))" + kReport,
         ProxyTrouble::kRefused},
        {"a SOCKS proxy that wants a password not given",
         "ERROR: [TikTok] 1: Unable to download webpage: ('[Errno 255] all offered authentication methods were "
         "rejected', Socks5Error(255, 'all offered authentication methods were rejected'))" + kReport,
         ProxyTrouble::kPassword},
        {"a SOCKS proxy that did not take the password (yt-dlp calls it a general failure)",
         "ERROR: [TikTok] 1: Unable to download webpage: ('[Errno 1] general SOCKS server failure', Socks5Error(1, "
         "'general SOCKS server failure'))" + kReport,
         ProxyTrouble::kRefused},
        {"urllib: an HTTP proxy that refuses the tunnel",
         "ERROR: [TikTok] 1: Unable to download webpage: <urlopen error Tunnel connection failed: 403 Forbidden> "
         "(caused by ProxyError('<urlopen error Tunnel connection failed: 403 Forbidden>'))" + kReport,
         ProxyTrouble::kRefused},
        {"urllib: an HTTP proxy that wants a password",
         "ERROR: [TikTok] 1: Unable to download webpage: <urlopen error Tunnel connection failed: 407 Proxy "
         "Authentication Required> (caused by ProxyError('...'))" + kReport,
         ProxyTrouble::kPassword},
        {"urllib: a SOCKS proxy that refuses",
         "ERROR: [TikTok] 1: Unable to download webpage: <urlopen error [Errno 2] connection not allowed by ruleset> "
         "(caused by ProxyError('<urlopen error [Errno 2] connection not allowed by ruleset>'))" + kReport,
         ProxyTrouble::kRefused},
        {"urllib: a SOCKS proxy that wants a password not given",
         "ERROR: [TikTok] 1: Unable to download webpage: <urlopen error [Errno 255] all offered authentication "
         "methods were rejected> (caused by ProxyError('...'))" + kReport,
         ProxyTrouble::kPassword},
        // urllib's words for a dead proxy are a dead site's: only the run's line tells them apart.
        {"urllib: a dead proxy, stored with its run's line",
         "ERROR: [TikTok] 1: Unable to download webpage: [Errno 111] Connection refused (caused by "
         "TransportError('[Errno 111] Connection refused'))\n" + ranNetworkLine(5, true),
         ProxyTrouble::kUnreachable},
        {"urllib: a dead site, without a proxy",
         "ERROR: [TikTok] 1: Unable to download webpage: [Errno 111] Connection refused (caused by "
         "TransportError('[Errno 111] Connection refused'))\n" + ranNetworkLine(5),
         std::nullopt},
        {"a proxy's run whose page was refused",
         "ERROR: [TikTok] 1: Unable to download webpage: HTTP Error 403: Forbidden\n" + ranNetworkLine(5, true),
         std::nullopt},
        {"the site itself refused", "ERROR: [TikTok] 1: Unable to download webpage: HTTP Error 403: Forbidden",
         std::nullopt},
        {"the site itself did not answer",
         "ERROR: [TikTok] 1: Unable to download webpage: HTTPSConnection(host='www.tiktok.com', port=443): Failed to "
         "establish a new connection: [Errno 111] Connection refused",
         std::nullopt},
        {"a blocked address", "ERROR: [TikTok] 1: Your IP address is blocked from accessing this post", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(proxyTroubleOf(c.error), c.want) << c.what;
}

TEST(RanNetwork, TheLineReadsBackAndNothingElseDoes) {
    const std::string error = "ERROR: x\n" + ranNetworkLine(1797366907);
    EXPECT_EQ(error, "ERROR: x\n(yt-dlp ran with the network choice of 1797366907)");
    EXPECT_EQ(ranNetworkOf(error), 1797366907);
    EXPECT_EQ(ranNetworkOf(ranNetworkLine(0)), 0);
    EXPECT_EQ(ranNetworkLine(7, true), "(yt-dlp ran through a proxy, with the network choice of 7)");
    EXPECT_EQ(ranNetworkOf("ERROR: x\n" + ranNetworkLine(7, true)), 7);
    for (const char* other : {"ERROR: x", "(yt-dlp ran with the network choice of )",
                              "(yt-dlp ran with the network choice of 12", "(yt-dlp ran with the network choice of 1x)"}) {
        EXPECT_FALSE(ranNetworkOf(other)) << other;
    }
}

}  // namespace
}  // namespace tw
