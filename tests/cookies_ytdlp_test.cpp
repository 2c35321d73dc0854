// The cookies file the program writes for a run, read by Debian's real yt-dlps (the
// current one and bookworm's old one): a page served on 127.0.0.1 answers only a request
// that carries the right cookie and sets a refreshed one, which yt-dlp writes back into the
// file at its end, where the program's reader takes it. yt-dlp reaches the server as its
// proxy, so the cookie's domain stays TikTok's.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cookies.h"
#include "tests/support/debian_ytdlp.h"
#include "tests/support/loopback_proxy_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLiveValue = "SeCrEt-live-9f2c";
constexpr std::string_view kRefreshedValue = "SeCrEt-refreshed-41d7";
const std::string kVideo = "http://www.tiktok.com/tarrowind-check/clip.mp4";

// An HTTP proxy that answers every request itself: the clip, with a refreshed session
// cookie, when the request carries the session cookie (live or refreshed); 403 otherwise. It records the
// Cookie headers it was sent.
class CookieSite {
  public:
    CookieSite() : proxy_([this](const std::string& head) { return answer(head); }) {}

    std::string proxy() const { return proxy_.url(); }
    std::vector<std::string> cookieHeaders() {
        std::lock_guard lock(mutex_);
        return cookies_;
    }

  private:
    std::string answer(const std::string& request) {
        std::string cookie;
        for (size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos;) {
            at += 2;
            if (request.compare(at, 8, "Cookie: ") == 0 || request.compare(at, 8, "cookie: ") == 0) {
                cookie = request.substr(at + 8, request.find("\r\n", at) - at - 8);
            }
        }
        {
            std::lock_guard lock(mutex_);
            cookies_.push_back(cookie);
        }
        const bool head = request.rfind("HEAD ", 0) == 0;
        // The refreshed value is as good: yt-dlp sends it on the requests after the first.
        if (cookie.find("sessionid=" + std::string(kLiveValue)) != std::string::npos ||
            cookie.find("sessionid=" + std::string(kRefreshedValue)) != std::string::npos) {
            const std::string body(4096, 'v');
            return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nSet-Cookie: sessionid=" + std::string(kRefreshedValue) +
                   "; Domain=.tiktok.com; Path=/; Max-Age=86400\r\nConnection: close\r\n\r\n" + (head ? "" : body);
        }
        return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    std::mutex mutex_;
    std::vector<std::string> cookies_;
    test::LoopbackProxy proxy_;  // last: it answers through the members above
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

TEST(CookiesForYtdlp, DebiansYtdlpsSendTheWrittenCookiesAndWriteBackWhatTheSiteRefreshed) {
    TW_NEEDS_DEBIAN_YTDLP();
    // What a run's copy holds: the service's cookies as the store keeps them, HTTP-only and
    // session ones among them, since yt-dlp insists on its header and on flags that agree
    // with the dots.
    const std::vector<Cookie> kept = {
        {"tiktok.com", true, "/", false, 4102444800, "sessionid", std::string(kLiveValue), true},
        {"www.tiktok.com", false, "/", false, 0, "tt_csrf_token", "SeCrEt-csrf", false},
    };
    struct Case {
        const char* what;
        std::string ytdlp;
        bool withCookies;
        bool wantSaved;
    };
    const std::vector<Case> cases = {
        {"the current yt-dlp", test::currentYtdlpCommand(), true, true},
        {"bookworm's yt-dlp", test::oldYtdlpCommand(), true, true},
        {"without the cookies the site refuses", test::currentYtdlpCommand(), false, false},
    };
    for (const auto& c : cases) {
        const fs::path folder = fs::temp_directory_path() / ("tw-cookies-ytdlp-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "cookies-run.txt";
        writeAll(file, writeNetscapeCookies(kept));
        CookieSite site;
        std::string command = c.ytdlp + " --ignore-config --no-update --no-playlist --proxy " + site.proxy() + " -o " +
                              test::shellQuoted((folder / "clip.%(ext)s").string());
        if (c.withCookies) command += " --cookies " + test::shellQuoted(file.string());
        command += " " + test::shellQuoted(kVideo) + " >" + test::shellQuoted((folder / "out.txt").string()) + " 2>" +
                   test::shellQuoted((folder / "err.txt").string());
        const int status = std::system(command.c_str());
        const std::string err = readAll(folder / "err.txt");
        EXPECT_EQ(fs::exists(folder / "clip.mp4"), c.wantSaved) << c.what << ": " << err;
        EXPECT_EQ(status == 0, c.wantSaved) << c.what << ": " << err;
        if (c.withCookies) {
            ASSERT_FALSE(site.cookieHeaders().empty()) << c.what;
            EXPECT_NE(site.cookieHeaders().front().find("tt_csrf_token=SeCrEt-csrf"), std::string::npos)
                << c.what << ": the session cookie was not sent";
            // What yt-dlp wrote back at its end, read as the program reads it.
            auto back = readNetscapeCookies(readAll(file));
            ASSERT_TRUE(back.ok()) << c.what << ": " << back.error().message() << "\n" << readAll(file);
            std::vector<std::string> values;
            for (const Cookie& k : serviceCookies(back.value(), SignInService::kTikTok, 1797366907)) {
                values.push_back(k.name + "=" + k.value);
            }
            EXPECT_NE(std::find(values.begin(), values.end(), "sessionid=" + std::string(kRefreshedValue)),
                      values.end())
                << c.what << ": " << ::testing::PrintToString(values);
            EXPECT_NE(std::find(values.begin(), values.end(), "tt_csrf_token=SeCrEt-csrf"), values.end())
                << c.what << ": the session cookie was lost";
        }
        EXPECT_EQ(err.find("skipping cookie file entry"), std::string::npos) << c.what << ": " << err;
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace tw
