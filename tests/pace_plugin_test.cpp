// Tarrowind's pace plugin, run by Debian's current yt-dlp over direct video links served
// on 127.0.0.1: each download starts kServicePause after the one before it, the pause
// taken from the time yt-dlp spends reading the next link, where yt-dlp's own
// --sleep-interval waits that long on top of it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/debian_ytdlp.h"
#include "tests/support/loopback_proxy_posix.h"
#include "tests/support/mp4_sample.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Serves an MP4 at every URL; the first request of each URL (yt-dlp reading it to find
// what it is) takes `readMs`. Records when each URL's last request (the download) came.
class ClipServer {
  public:
    explicit ClipServer(int readMs)
        : readMs_(readMs), proxy_([this](const std::string& head) { return answer(head); }) {}
    std::string proxy() const { return proxy_.url(); }
    // The times the downloads began, in order, in milliseconds since the first.
    std::vector<long long> downloadStarts() {
        std::lock_guard lock(mu_);
        std::vector<long long> starts;
        for (const auto& [url, at] : last_) starts.push_back(at);
        std::sort(starts.begin(), starts.end());
        for (size_t i = starts.size(); i-- > 0;) starts[i] -= starts.front();
        return starts;
    }

  private:
    std::string answer(const std::string& head) {
        std::istringstream line(head.substr(0, head.find("\r\n")));
        std::string method, url;
        line >> method >> url;
        bool first = false;
        {
            std::lock_guard lock(mu_);
            first = seen_[url]++ == 0;
            if (!first) {
                last_[url] =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
            }
        }
        if (first) std::this_thread::sleep_for(std::chrono::milliseconds(readMs_));
        const std::string body = test::mp4File("avc1");
        return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + (method == "HEAD" ? "" : body);
    }

    int readMs_;
    std::mutex mu_;
    std::map<std::string, int> seen_;
    std::map<std::string, long long> last_;
    test::LoopbackProxy proxy_;  // last: it answers through the members above
};

// The gaps between the downloads of four links, paced by `pace` ("plugin" or "sleep").
std::vector<long long> gapsWith(const std::string& pace) {
    ClipServer server(300);
    const fs::path folder = fs::temp_directory_path() / ("tw-pace-" + std::to_string(::getpid()) + "-" + pace);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string command =
        "cd " + test::shellQuoted(folder.string()) + " && " + test::currentYtdlpWithPluginsCommand() +
        " --ignore-config --no-update --proxy " + test::shellQuoted(server.proxy()) + " -o '%(id)s.%(ext)s' " +
        (pace == "plugin" ? "--use-postprocessor 'TarrowindPace:when=before_dl;seconds=0.5'" : "--sleep-interval 0.5");
    for (int i = 1; i <= 4; ++i) command += " http://videos.example/clip/" + std::to_string(i) + ".mp4";
    command += " >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(folder);
    std::vector<long long> starts = server.downloadStarts(), gaps;
    for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
    return gaps;
}

TEST(PacePlugin, DownloadsStartHalfASecondApartWithThePauseTakenFromTheWork) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::vector<long long> paced = gapsWith("plugin"), slept = gapsWith("sleep");
    ASSERT_EQ(paced.size(), 3u);
    ASSERT_EQ(slept.size(), 3u);
    for (long long ms : paced) {
        EXPECT_GE(ms, 480) << "two downloads started closer than the pace";
        EXPECT_LT(ms, 750) << "the pause came on top of reading the link (0.3 s)";
    }
    for (long long ms : slept) EXPECT_GE(ms, 780) << "yt-dlp's own pause is taken on top of the reading";
}

}  // namespace
}  // namespace tw
