// Whole passes with each service's network choice, through the stand-in downloader, which
// records the --proxy each link's run was given and speaks yt-dlp's words for a proxy that
// lets nothing through: each service's runs get only their own choice, the password goes
// to yt-dlp alone, and a failed proxy is told, pauses its service alone and waits for
// another choice.
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/texts.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "engine/retry_wait.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/secret_scan_win.h"

namespace tw {
namespace {

using test::EngineFixture;

const std::string kNote = "https://www.xiaohongshu.com/explore/66c3a1b2000000001d0361f7";
const std::string kKwai = "https://www.kwai.com/@ok/video/5248173526418716928";

struct ProxyPass : EngineFixture {
    // What yt-dlp.proxies says each link's run was given.
    std::map<std::string, std::string> proxiesGiven() {
        std::map<std::string, std::string> given;
        auto text = readFile(exeFolder + "\\yt-dlp.proxies");
        if (!text.ok()) return given;
        std::string_view rest = text.value();
        while (!rest.empty()) {
            const std::string_view line = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(rest.size(), line.size() + 1));
            const size_t space = line.find(' ');
            given[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
        }
        return given;
    }
    bool said(const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(ProxyPass, EachServicesRunsGetOnlyTheirOwnChoiceAndThePasswordGoesNowhereElse) {
    const std::string password = "p@ss w0rd-SeCrEt";
    ASSERT_FALSE(engine->setProxy(SignInService::kTikTok, kProxyKindProxy, "http://kim@127.0.0.1:3128"));
    ASSERT_FALSE(ProxyPasswordStore(dataFolder).keep(SignInService::kTikTok, password));
    ASSERT_FALSE(engine->setProxy(SignInService::kXiaohongshu, kProxyKindNone));
    putTXT("mixed.txt", link("ok", 1) + "\n" + kNote + "?xsec_token=CB1&xsec_source=pc_share\n" + kKwai + "\n" +
                            link("gone", 2) + "\n");
    auto r = pass();
    EXPECT_EQ(r.downloaded, 3) << ::testing::PrintToString(lines);
    EXPECT_EQ(r.failed, 1);

    const std::string encoded = "p%40ss%20w0rd-SeCrEt";
    const std::map<std::string, std::string> want = {
        {link("ok", 1), "--proxy \"http://kim:" + encoded + "@127.0.0.1:3128\""},
        {link("gone", 2), "--proxy \"http://kim:" + encoded + "@127.0.0.1:3128\""},
        {kNote + "?xsec_token=CB1&xsec_source=pc_share", "--proxy \"\""},
        {kKwai, "no --proxy"},
    };
    EXPECT_EQ(proxiesGiven(), want);

    // yt-dlp alone got it: no file of the data folder, no record, no line holds it.
    ASSERT_FALSE(engine->flushHistory());
    EXPECT_EQ(test::filesHolding(dataFolder, {password, encoded}), std::vector<std::string>{});
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(encoded), std::string::npos) << line;
    }
    EXPECT_EQ(engine->recordOf(link("gone", 2))->Error.find(encoded), std::string::npos);
}

TEST_F(ProxyPass, AProxyThatLetsNothingThroughIsToldPausesItsServiceAloneAndWaitsForAnotherChoice) {
    struct Case {
        const char* what;
        std::string address;
        std::string password;
        TextId reason;
    };
    const std::vector<Case> cases = {
        {"a proxy on a dead port", "http://dead.proxy.test:8080", "", TextId::kReasonTikTokProxyUnreachable},
        {"a proxy that refuses", "http://refusing.proxy.test:8080", "", TextId::kReasonTikTokProxyRefused},
        {"a wrong password", "http://kim@password.proxy.test:8080", "wrong", TextId::kReasonTikTokProxyPassword},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        ASSERT_FALSE(engine->setProxy(SignInService::kTikTok, kProxyKindProxy, c.address));
        ASSERT_FALSE(ProxyPasswordStore(dataFolder).keep(SignInService::kTikTok, c.password));
        const std::string first = link("ok", 100 * n + 1), second = link("ok", 100 * n + 2);
        const std::string kwai = "https://www.kwai.com/@ok/video/6" + std::to_string(n);
        putTXT("case.txt", first + "\n" + second + "\n" + kwai + "\n");
        auto r = pass();
        EXPECT_EQ(r.downloaded, 1) << "Kwai went on";
        EXPECT_EQ(r.failed, 1) << "only the first TikTok link was tried";

        // The line says what the proxy did and where to change it; then the pause.
        auto failedLine = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.starts_with("Failed: " + first); });
        ASSERT_NE(failedLine, lines.end());
        EXPECT_TRUE(failedLine->starts_with("Failed: " + first + " \u2014 " + std::string(uiText(c.reason)) +
                                            " (yt-dlp: ERROR: [TikTok] "))
            << *failedLine;
        EXPECT_TRUE(said(uiCountText(1, TextId::kServicePausedOne, TextId::kServicePausedMany,
                                     {"TikTok", uiText(TextId::kPauseProxy)})));
        EXPECT_TRUE(said("Downloaded: " + kwai));
        EXPECT_FALSE(engine->recordOf(second)) << "a paused link keeps no record";

        // Its record keeps the choice its run had; a scheduled pass waits 6 hours unless
        // the choice changes.
        const DownloadRecord record = *engine->recordOf(first);
        const ProxySetting choice = engine->configCopy().TikTokProxy;
        EXPECT_EQ(ranNetworkOf(record.Error), choice.ChangedAt);
        const int64_t at = *unixSecondsFromStamp(record.UpdatedAt);
        const FailedRecordVerdict same = judgeFailedRecord(first, record, at, false, {}, choice.ChangedAt);
        EXPECT_EQ(same.failure.kind, FailureKind::kProxy);
        EXPECT_EQ(same.failure.reason, c.reason);
        EXPECT_EQ(same.retryAt, at + 6 * 3600);
        EXPECT_EQ(judgeFailedRecord(first, record, at, false, {}, choice.ChangedAt + 1).retryAt, std::nullopt);
    }

    // A scheduled pass leaves the link alone under the same choice and tries it under another.
    auto scheduled = [&] {
        lines.clear();
        return engine->processOnce(
            CancelToken::make(), [this](const std::string& line) { lines.push_back(line); }, {},
            PassTrigger::kSchedule);
    };
    const std::string first = link("ok", 301);
    putTXT("case.txt", first + "\n");
    const size_t triedBefore = proxiesGiven().count(first) ? 1 : 0;
    ASSERT_EQ(triedBefore, 1u);
    scheduled();
    EXPECT_EQ(engine->recordOf(first)->Status, kStatusFailed);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("waits") != std::string::npos; }))
        << ::testing::PrintToString(lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a choice made in a later second
    ASSERT_FALSE(ProxyPasswordStore(dataFolder).keep(SignInService::kTikTok, "right"));
    ASSERT_FALSE(engine->setProxy(SignInService::kTikTok, kProxyKindProxy, "http://kim@password.proxy.test:8080"));
    scheduled();
    EXPECT_EQ(engine->recordOf(first)->Status, kStatusCompleted);
}

}  // namespace
}  // namespace tw
