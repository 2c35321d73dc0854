// The proxy arguments the program builds, given to Debian's current yt-dlp: it reaches a
// stand-in site through an HTTP and a SOCKS5 proxy of the test's own on 127.0.0.1, with and
// without a password, goes direct for "No proxy" and reads the environment without one;
// and its words for a proxy on a dead port, one that refuses and one that wants a password
// are each told as the proxy's failure of the link's service.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/texts.h"
#include "engine/proxy.h"
#include "engine/ytdlp_failure.h"
#include "tests/support/debian_ytdlp.h"
#include "tests/support/loopback_proxy_posix.h"
#include "tests/support/socks_proxy_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

const std::string kClipPath = "/tarrowind-check/clip.mp4";
const std::string kTikTok = "https://www.tiktok.com/@a/video/7000000000000000001";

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

// A site that is also an HTTP proxy: the clip for any host, asked directly or through it;
// with `login` set, a proxy's request only with it as Basic credentials (407 otherwise),
// and `refuseTunnels` answers every CONNECT 403. It records the request lines.
class ClipSite {
  public:
    explicit ClipSite(std::string login = {}, bool refuseTunnels = false)
        : login_(std::move(login)), refuse_(refuseTunnels), server_([this](const std::string& head) { return answer(head); }) {}

    int port() const { return std::stoi(server_.url().substr(server_.url().rfind(':') + 1)); }
    std::vector<std::string> requestLines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

  private:
    std::string answer(const std::string& head) {
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        }
        const bool viaProxy = line.find(" http://") != std::string::npos || line.starts_with("CONNECT ");
        if (viaProxy && !login_.empty() &&
            head.find("\r\nProxy-Authorization: Basic " + base64(login_) + "\r\n") == std::string::npos) {
            return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                   "Content-Length: 0\r\nConnection: close\r\n\r\n";
        }
        if (line.starts_with("CONNECT ") || refuse_) {
            return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        if (line.find(kClipPath + " ") == std::string::npos) {
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        const std::string body(4096, 'v');
        return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + (line.starts_with("HEAD ") ? "" : body);
    }

    std::string login_;
    bool refuse_;
    std::mutex mu_;
    std::vector<std::string> lines_;
    test::LoopbackProxy server_;  // last: it answers through the members above
};

struct YtdlpRun {
    int status = 0;
    std::string err;
    bool saved = false;
};

// Debian's current yt-dlp run once for `link` with `args`, in a folder of its own; `env`
// goes in front of the command.
YtdlpRun runYtdlp(const std::vector<std::string>& args, const std::string& link, const std::string& env = {}) {
    const fs::path folder = fs::temp_directory_path() / ("tw-proxy-ytdlp-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string command = "env -u NO_PROXY -u no_proxy -u HTTP_PROXY -u http_proxy -u HTTPS_PROXY -u https_proxy " +
                          env + " " + test::currentYtdlpCommand() +
                          " --ignore-config --no-update --no-playlist --socket-timeout 10 -o " +
                          test::shellQuoted((folder / "clip.%(ext)s").string());
    for (const auto& arg : args) command += " " + test::shellQuoted(arg);
    command += " " + test::shellQuoted(link) + " >/dev/null 2>" + test::shellQuoted((folder / "err.txt").string());
    YtdlpRun run;
    run.status = std::system(command.c_str());
    std::ifstream in(folder / "err.txt", std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    run.saved = fs::exists(folder / "clip.mp4");
    fs::remove_all(folder);
    return run;
}

ProxySetting proxyAt(const std::string& scheme, int port, const std::string& user = {}) {
    return {kProxyKindProxy, keptProxyAddress({scheme, user, "127.0.0.1", port}), 1};
}

TEST(ProxyForYtdlp, DebiansYtdlpReachesTheSiteThroughEachKindWithTheArgumentsBuilt) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string password = "p@ss w:rd%/";
    struct Case {
        const char* what;
        std::string scheme;  // "http", "socks5", "socks5h"
        std::string user;
        std::string link;
        std::string wantAsked;  // what the SOCKS proxy was asked to connect to
    };
    const std::string byName = "http://www.tiktok.com" + kClipPath;
    const std::vector<Case> cases = {
        {"an HTTP proxy", "http", "", byName, ""},
        {"an HTTP proxy with a password", "http", "kim", byName, ""},
        {"a SOCKS5 proxy that resolves names", "socks5h", "", byName, "www.tiktok.com:80"},
        {"a SOCKS5 proxy that resolves names, with a password", "socks5h", "kim", byName, "www.tiktok.com:80"},
        // Debian's current yt-dlp gives a socks5:// proxy the host's name too.
        {"a socks5:// proxy, with a password", "socks5", "kim", byName, "www.tiktok.com:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string login = c.user.empty() ? "" : c.user + ":" + password;
        ClipSite site(c.scheme == "http" ? login : "");
        test::SocksProxy socks(site.port(), c.scheme == "http" ? "" : login);
        const int port = c.scheme == "http" ? site.port() : socks.port();
        const std::vector<std::string> args = proxyArguments(proxyAt(c.scheme, port, c.user), c.user.empty() ? "" : password);
        ASSERT_EQ(args.size(), 2u);
        const YtdlpRun run = runYtdlp(args, c.link);
        EXPECT_TRUE(run.saved) << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.scheme == "http") {
            ASSERT_FALSE(site.requestLines().empty());
            EXPECT_TRUE(site.requestLines().back().starts_with("GET " + c.link + " ")) << site.requestLines().back();
        } else {
            // yt-dlp may connect more than once (its generic extractor's own check first).
            ASSERT_FALSE(socks.asked().empty());
            for (const auto& asked : socks.asked()) EXPECT_EQ(asked, c.wantAsked);
        }
        EXPECT_EQ(run.err.find(password), std::string::npos) << "yt-dlp showed the password";
    }
}

// No --proxy: yt-dlp reads the environment (and on Windows the manual proxy); "No proxy"
// (--proxy "") goes direct, whatever the environment says.
TEST(ProxyForYtdlp, NoProxyGoesDirectAndWindowsSettingsLeaveYtdlpToItsOwnLookup) {
    TW_NEEDS_DEBIAN_YTDLP();
    ClipSite site, envProxy;
    const std::string direct = "http://127.0.0.1:" + std::to_string(site.port()) + kClipPath;
    const std::string env = "HTTP_PROXY=http://127.0.0.1:" + std::to_string(envProxy.port());
    const std::vector<std::string> none = proxyArguments({kProxyKindNone, "", 1}, "");
    EXPECT_EQ(none, (std::vector<std::string>{"--proxy", ""}));
    YtdlpRun run = runYtdlp(none, direct, env);
    EXPECT_TRUE(run.saved) << run.err;
    EXPECT_TRUE(envProxy.requestLines().empty()) << "no proxy went through the environment's";
    EXPECT_FALSE(site.requestLines().empty());

    const std::vector<std::string> system = proxyArguments({}, "");
    EXPECT_TRUE(system.empty());
    run = runYtdlp(system, direct, env);
    EXPECT_TRUE(run.saved) << run.err;
    ASSERT_FALSE(envProxy.requestLines().empty()) << "yt-dlp did not read the environment";
    EXPECT_TRUE(envProxy.requestLines().back().starts_with("GET " + direct + " "));
}

// yt-dlp's words through a dead port, a refusing proxy and one that wants a password, of
// both kinds, as the program stores and classes them for a TikTok link. (Which of its
// request handlers yt-dlp uses depends on the Python: with requests, as in yt-dlp.exe, or
// urllib alone; both are told.)
TEST(ProxyForYtdlp, ADeadARefusingAndAPasswordWantingProxyAreEachToldAsTheProxysFailure) {
    TW_NEEDS_DEBIAN_YTDLP();
    const int dead = test::closedPort();
    ClipSite refusing("", true), wantsPassword("kim:right");
    test::SocksProxy socksToNowhere(dead), socksWantsPassword(dead, "kim:right");
    struct Case {
        const char* what;
        ProxySetting setting;
        std::string password;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"an HTTP proxy on a dead port", proxyAt("http", dead), "", TextId::kReasonTikTokProxyUnreachable},
        {"a SOCKS5 proxy on a dead port", proxyAt("socks5h", dead), "", TextId::kReasonTikTokProxyUnreachable},
        {"an HTTP proxy that refuses the tunnel", proxyAt("http", refusing.port()), "",
         TextId::kReasonTikTokProxyRefused},
        {"a SOCKS5 proxy that cannot connect onward", proxyAt("socks5h", socksToNowhere.port()), "",
         TextId::kReasonTikTokProxyRefused},
        {"an HTTP proxy that wants a password", proxyAt("http", wantsPassword.port()), "",
         TextId::kReasonTikTokProxyPassword},
        {"an HTTP proxy given a wrong password", proxyAt("http", wantsPassword.port(), "kim"), "wrong",
         TextId::kReasonTikTokProxyPassword},
        {"a SOCKS5 proxy that wants a password", proxyAt("socks5h", socksWantsPassword.port()), "",
         TextId::kReasonTikTokProxyPassword},
        // yt-dlp calls a SOCKS5 proxy's refusal of a password a general failure.
        {"a SOCKS5 proxy given a wrong password", proxyAt("socks5h", socksWantsPassword.port(), "kim"), "wrong",
         TextId::kReasonTikTokProxyRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const YtdlpRun run = runYtdlp(proxyArguments(c.setting, c.password), kTikTok);
        EXPECT_FALSE(run.saved);
        EXPECT_NE(run.status, 0);
        // Stored as a pass stores it, with the line of a run through a proxy.
        const std::string error = storedFailureError(downloaderErrorText(run.err, ""), kTikTok, kTikTok,
                                                     RunSignIn{false, 0, c.setting.ChangedAt, true});
        const FailureClass failure = classifyFailure(error, kTikTok, false);
        EXPECT_EQ(failure.kind, FailureKind::kProxy) << error;
        EXPECT_EQ(failure.reason, c.reason) << error;
        // (The history keeps the last 600 bytes of yt-dlp's words, which can start mid-line.)
        EXPECT_TRUE(explainedFailure(failure, error).starts_with(std::string(uiText(c.reason)) + " (yt-dlp: "))
            << explainedFailure(failure, error);
    }
}

}  // namespace
}  // namespace tw
