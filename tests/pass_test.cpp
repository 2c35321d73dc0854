// Whole passes over a real inbox with the stand-in downloader: which files are read,
// what is downloaded, recorded, logged, deleted or archived, and the four counts.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/texts.h"
#include "common/win/fs_win.h"
#include "engine/cookie_store_win.h"
#include "engine/retry_wait.h"
#include "engine/store_json.h"
#include "tests/support/engine_fixture.h"

namespace tw {
namespace {

using test::EngineFixture;
using win::narrow;
using win::widen;

struct Pass : EngineFixture {
    void setDeleteProcessed(bool on) {
        Config c = engine->configCopy();
        c.DeleteProcessedTXT = on;
        ASSERT_FALSE(engine->saveConfig(c));
    }
};

void expectCounts(const PassResult& r, int64_t processed, int64_t downloaded, int64_t skipped, int64_t failed) {
    EXPECT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.processedTXT, processed);
    EXPECT_EQ(r.downloaded, downloaded);
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_EQ(r.failed, failed);
}

TEST_F(Pass, ReadsOnlyTXTFilesInByteOrderAndLeavesExactlyTheExpectedState) {
    putTXT("a.txt", "# Topic: Street food\n" + link("ok", 1) + "?x=1\n");
    putTXT("B.TXT", link("ok", 2) + ".\n");
    putTXT("c.Txt", "<a href=\"" + link("ok", 3) + "\">");
    putTXT(".txt", link("ok", 4));
    putTXT("notes.md", link("ok", 5));
    putTXT("report.txt.bak", link("ok", 6));
    ::CreateDirectoryW(widen(inbox + "\\x.txt").c_str(), nullptr);

    auto r = pass();
    expectCounts(r, 4, 4, 0, 0);
    // Each file's folder is told before anything is downloaded, then each link as it comes.
    std::vector<std::string> want = {
        ".txt downloads to " + videos + "\\content-",  // checked by prefix below
        "B.TXT downloads to " + videos + "\\B",
        "a.txt downloads to " + videos + "\\Street-food",
        "c.Txt downloads to " + videos + "\\c",
        "Downloaded: " + link("ok", 4),
        "Downloaded: " + link("ok", 2),
        "Downloaded: " + link("ok", 1),
        "Downloaded: " + link("ok", 3),
    };
    ASSERT_EQ(lines.size(), want.size());
    EXPECT_EQ(lines[0].rfind(want[0], 0), 0u) << lines[0];
    for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);

    // The finished files are gone; everything else stays.
    for (const char* gone : {"a.txt", "B.TXT", "c.Txt", ".txt"}) EXPECT_FALSE(exists(inbox + "\\" + gone)) << gone;
    for (const char* kept : {"notes.md", "report.txt.bak", "x.txt"}) EXPECT_TRUE(exists(inbox + "\\" + kept)) << kept;
    EXPECT_TRUE(exists(videos + "\\Street-food\\ok-1-clip.mp4"));
    EXPECT_TRUE(exists(videos + "\\B\\ok-2-clip.mp4"));

    // downloads.json holds exactly the four records (and the folder map) with UTC stamps.
    ASSERT_FALSE(engine->flushHistory());
    auto data = readFile(dataFolder + "\\downloads.json");
    ASSERT_TRUE(data.ok());
    PersistentState state;
    ASSERT_FALSE(decodeState(data.value(), state));
    ASSERT_EQ(state.Downloads.size(), 4u);
    EXPECT_EQ(state.ContentFolders.size(), 4u);
    std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    for (const auto& [key, rec] : state.Downloads) {
        EXPECT_EQ(rec.Status, "COMPLETED");
        EXPECT_EQ(rec.Error, "");
        EXPECT_TRUE(std::regex_match(rec.UpdatedAt, stamp)) << rec.UpdatedAt;
    }
    EXPECT_EQ(state.Downloads[link("ok", 1)].FilePath, videos + "\\Street-food\\ok-1-clip.mp4");
    EXPECT_EQ(data.value(), encodeState(state)) << "the file is exactly what the writer produces";
}

// `utf8` as UTF-16 with its byte-order mark, as Windows PowerShell 5.1's ">" saves it.
std::string utf16WithMark(const std::string& utf8, bool bigEndian) {
    std::string out;
    for (wchar_t unit : L'\xFEFF' + widen(utf8)) {
        char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST_F(Pass, AUTF16FileIsReadAndFinishedLikeItsUTF8Twin) {
    // Three copies of one list with other video numbers: a link in two files would be skipped.
    auto list = [](int first) {
        return "# Source: TikTok\r\n# Topic: Caf\u00e9 \U0001F3AC clips\r\n\r\n" + link("ok", first) +
               "?is_from_webapp=1&sender_device=pc\r\n(" + link("ok", first + 1) + "?lang=en).\r\n" +
               link("ok", first) + "#again\r\n";
    };
    putTXT("a-utf8.txt", list(10));
    putTXT("b-utf16le.txt", utf16WithMark(list(20), false));
    putTXT("c-utf16be.txt", utf16WithMark(list(30), true));

    expectCounts(pass(), 3, 6, 0, 0);
    const std::string folder = videos + "\\Caf\u00e9-clips";
    std::vector<std::string> want, downloaded;
    for (auto [name, first] : {std::pair{"a-utf8.txt", 10}, {"b-utf16le.txt", 20}, {"c-utf16be.txt", 30}}) {
        want.push_back(std::string(name) + " downloads to " + folder);
        downloaded.push_back("Downloaded: " + link("ok", first));
        downloaded.push_back("Downloaded: " + link("ok", first + 1));
        EXPECT_FALSE(exists(inbox + "\\" + name)) << name;
        EXPECT_TRUE(exists(folder + "\\ok-" + std::to_string(first + 1) + "-clip.mp4")) << name;
    }
    want.insert(want.end(), downloaded.begin(), downloaded.end());
    EXPECT_EQ(lines, want);
}

TEST_F(Pass, BrokenUTF16DoesNotStopThePass) {
    const std::string list = "# Topic: x\r\n" + link("ok", 1) + "\r\n";
    // An odd last byte; a high surrogate with no low one after it, in the header.
    putTXT("odd.txt", utf16WithMark(list, false) + "\n");
    putTXT("surrogate.txt", utf16WithMark("# Topic: y", true) + std::string("\xD8\x3D", 2) +
                                utf16WithMark("\r\n" + link("ok", 2) + "\r\n", true).substr(2));
    expectCounts(pass(), 2, 2, 0, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"odd.txt downloads to " + videos + "\\x",
                                               "surrogate.txt downloads to " + videos + "\\y",
                                               "Downloaded: " + link("ok", 1), "Downloaded: " + link("ok", 2)}));
    EXPECT_FALSE(exists(inbox + "\\odd.txt"));
    EXPECT_FALSE(exists(inbox + "\\surrogate.txt"));
}

TEST_F(Pass, AnEmptyInboxDoesNothingAndAFileWithoutLinksIsReportedEveryPass) {
    expectCounts(pass(), 0, 0, 0, 0);
    EXPECT_TRUE(lines.empty());

    putTXT("list.txt", "https://www.tiktok.com/@someone\nhttp://www.tiktok.com/@a/video/1\n");
    for (int i = 0; i < 2; ++i) {
        expectCounts(pass(), 0, 0, 0, 0);
        EXPECT_EQ(lines, std::vector<std::string>{"No supported individual video links in list.txt"});
        EXPECT_TRUE(exists(inbox + "\\list.txt"));
    }
    EXPECT_EQ(calls(), 0);
}

TEST_F(Pass, CompletedLinksAreSkippedAndALinkInTwoFilesIsDownloadedOnce) {
    putTXT("one.txt", link("ok", 1) + "\n" + link("ok", 2));
    putTXT("two.txt", link("ok", 2) + "\n");
    expectCounts(pass(), 2, 2, 1, 0);
    EXPECT_EQ(calls(), 2);

    putTXT("again.txt", link("ok", 1) + " " + link("ok", 2));
    expectCounts(pass(), 1, 0, 2, 0);
    EXPECT_EQ(calls(), 2) << "no process starts for completed links";
    EXPECT_EQ(lines, std::vector<std::string>{"again.txt downloads to " + videos + "\\again"});
}

TEST_F(Pass, AFailedLinkIsRecordedTheFileStaysAndItIsRetried) {
    putTXT("mixed.txt", link("ok", 1) + "\n" + link("silentfail", 2) + "\n");
    expectCounts(pass(), 0, 1, 0, 1);
    EXPECT_TRUE(exists(inbox + "\\mixed.txt"));
    EXPECT_EQ(lines.back(), "Failed: " + link("silentfail", 2) + " \u2014 exit status 1");
    auto rec = engine->recordOf(link("silentfail", 2));
    ASSERT_TRUE(rec);
    EXPECT_EQ(*rec, (DownloadRecord{"FAILED", "", "exit status 1", rec->UpdatedAt}));

    expectCounts(pass(), 0, 0, 1, 1);
    EXPECT_EQ(calls(), 3) << "the failed link is tried again, the completed one is not";
}

// Without yt-dlp.exe each link's line points to Get yt-dlp, as the window's button then
// reads, in the window's language; the history keeps the English text.
TEST_F(Pass, WithoutYtDlpALinkFailsPointingToGetYtDlpAndIsRecordedInEnglish) {
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    putTXT("a.txt", link("ok", 1) + "\n");
    struct BackToEnglish {
        ~BackToEnglish() { setTextLanguage(Language::kEnglish); }
    } backToEnglish;
    for (Language language : {Language::kEnglish, Language::kSpanish}) {
        setTextLanguage(language);
        expectCounts(pass(), 0, 0, 0, 1);
        const std::string why(uiText(TextId::kDownloaderMissing));
        EXPECT_NE(why.find(uiText(TextId::kGetButton)), std::string::npos) << why;
        EXPECT_EQ(lines.back(), uiText(TextId::kFailedLine, {link("ok", 1), why}));
        auto rec = engine->recordOf(link("ok", 1));
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Error, "yt-dlp.exe is missing; choose Get yt-dlp");
    }
    EXPECT_EQ(calls(), 0);
}

const std::string kXiaohongshuTokenHint =
    "Xiaohongshu opens a note only with the token of a shared link: copy the link again from Xiaohongshu's share "
    "menu into a TXT file.";

TEST_F(Pass, ANoteReachesYtDlpWithItsTokenAndIsRecordedUnderItsCanonicalLink) {
    const std::string note = "https://www.xiaohongshu.com/discovery/item/66c3a1b2";
    putTXT("notes.txt", note + "\n" + note +
                            "?app_platform=ios&xsec_source=app_share&type=video&xsec_token=CBxyz%3D&author_share=1\n");
    expectCounts(pass(), 1, 1, 0, 0);
    EXPECT_EQ(readFile(exeFolder + "\\yt-dlp.calls").value(), note + "?xsec_source=app_share&xsec_token=CBxyz%3D\n");
    EXPECT_EQ(lines.back(), "Downloaded: " + note);
    EXPECT_FALSE(exists(inbox + "\\notes.txt"));
    auto [downloads, folders] = engine->stateCopy();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads.begin()->first, note);
    EXPECT_EQ(downloads.begin()->second.Status, "COMPLETED");
    // A note goes by its id: yt-dlp gives Xiaohongshu's users no name, only a hex id.
    EXPECT_EQ(downloads.begin()->second.FilePath, videos + "\\notes\\66c3a1b2-clip.mp4");

    // The same note shared again with another token is the same, completed, link.
    putTXT("again.txt", note + "?xsec_token=OTHER");
    expectCounts(pass(), 1, 0, 1, 0);
    EXPECT_EQ(calls(), 1);
}

TEST_F(Pass, AFailedNoteWithoutTokenAddsOneHintLinePerPass) {
    const std::string bare = "https://www.xiaohongshu.com/explore/";
    putTXT("a.txt", link("silentfail", 1) + "\n" + bare + "1a\n" + bare + "2b\n");
    putTXT("b.txt", bare + "3c\n");
    for (int i = 0; i < 2; ++i) {
        expectCounts(pass(), 0, 0, 0, 4);
        EXPECT_EQ(calls(), 4 * (i + 1));
        // TikTok's and Xiaohongshu's queues run side by side: their lines interleave.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed: " + link("silentfail", 1) + " \u2014 exit status 1"),
                  1);
        auto firstNote = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("Failed: " + bare + "1a \u2014 ");
        });
        ASSERT_NE(firstNote, lines.end());
        ASSERT_NE(firstNote + 1, lines.end());
        EXPECT_EQ(firstNote[1], kXiaohongshuTokenHint) << "once, right after the first failed note";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kXiaohongshuTokenHint), 1) << "pass " << i;
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Failed: "); }),
            4);
    }
}

// The hint is for a note that failed because it reached yt-dlp without its token (what
// yt-dlp then says of it): not for one that carried its token, one that failed otherwise,
// nor one stopped by a cancellation or a time-out.
TEST_F(Pass, OnlyABareNoteThatFailedForWantOfItsTokenGetsTheTokenHint) {
    const std::string bare = "https://www.xiaohongshu.com/explore/5e", tokened = bare + "?xsec_token=CB1";
    struct Case {
        const char* name;
        std::string note;
        const wchar_t* scenario;  // what every note acts out
        std::chrono::milliseconds deadline;
        bool hint;
    } cases[] = {
        {"a bare note served without video", bare, L"notoken", std::chrono::minutes(5), true},
        {"a bare note served as a login page", bare, L"loginpage", std::chrono::minutes(5), true},
        {"a bare note that failed otherwise", bare, L"silentfail", std::chrono::minutes(5), false},
        {"a note that carried its token", tokened, L"imagenote", std::chrono::minutes(5), false},
        {"a bare note stopped by the pass's deadline", bare, L"sleep", std::chrono::milliseconds(1500), false},
    };
    for (const auto& c : cases) {
        putTXT("a.txt", c.note + "\n");
        test::ScopedEnv scenario(L"TW_FAKE_NOTE_SCENARIO", c.scenario);
        auto r = pass(CancelToken::make().withTimeout(c.deadline));
        EXPECT_EQ(r.failed, 1) << c.name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kXiaohongshuTokenHint), c.hint ? 1 : 0) << c.name;
    }
    // Cancelled while it downloads, as when the window closes.
    putTXT("a.txt", bare + "\n");
    test::ScopedEnv scenario(L"TW_FAKE_NOTE_SCENARIO", L"sleep");
    auto token = CancelToken::make();
    auto running = std::async(std::launch::async, [&] { return pass(token); });
    for (int i = 0; i < 2000 && calls() < 6; ++i) ::Sleep(10);
    token.cancel();
    EXPECT_EQ(calls(), 6) << "the note never reached the downloader";
    EXPECT_EQ(running.get().failed, 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kXiaohongshuTokenHint), 0);
}

// Share links answered from a table instead of the network: each URL's status and
// Location, every request counted.
struct SharePass : Pass {
    std::map<std::string, HttpHop> answers;
    std::vector<std::string> requests;

    void SetUp() override {
        Pass::SetUp();
        engine->setShareFetcher([this](const CancelToken&, const std::string& url) -> Result<HttpHop> {
            requests.push_back(url);
            auto it = answers.find(url);
            if (it == answers.end()) return makeError("could not reach the test's site");
            return it->second;
        });
    }
    void redirect(const std::string& from, const std::string& to) { answers[from] = HttpHop{302, to}; }
};

TEST_F(SharePass, SharedVideosAreFollowedDownloadedOnceAndKnownAfterwardsWithoutARequest) {
    const std::string s1 = "https://vm.tiktok.com/ZMabc123/", s2 = "https://vt.tiktok.com/ZSxyz789/";
    const std::string video = link("ok", 7);
    redirect(s1, video + "?_r=1&u_code=x");
    redirect(s2, "https://www.tiktok.com/t/ZSxyz789");  // two hops
    redirect("https://www.tiktok.com/t/ZSxyz789", "/@ok/video/7?_t=2");
    putTXT("phone.txt", "Check out this video! #TikTok " + s1 + "?k=1\nhttp://VT.tiktok.com/ZSxyz789 and " + video);

    expectCounts(pass(), 1, 1, 2, 0);
    EXPECT_EQ(calls(), 1) << "one video, one download";
    EXPECT_EQ(lines[1], "Downloaded: " + video + " (shared as " + s1 + ")");
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(exists(inbox + "\\phone.txt"));
    EXPECT_EQ(requests, (std::vector<std::string>{s1, s2, "https://www.tiktok.com/t/ZSxyz789"}));

    ASSERT_FALSE(engine->flushHistory());
    auto data = readFile(dataFolder + "\\downloads.json");
    ASSERT_TRUE(data.ok());
    PersistentState state;
    ASSERT_FALSE(decodeState(data.value(), state));
    ASSERT_EQ(state.Downloads.size(), 1u);
    EXPECT_EQ(state.Downloads.begin()->first, video);
    EXPECT_EQ(state.ShareLinks, (ShareLinkMap{{s1, video}, {s2, video}}));

    // Known and completed: skipped without asking the site again.
    requests.clear();
    putTXT("again.txt", s2 + " " + s1);
    expectCounts(pass(), 1, 0, 2, 0);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(calls(), 1);
}

TEST_F(SharePass, ANoteSharedFromThePhoneReachesYtDlpWithTheTokenOfItsRedirect) {
    const std::string share = "https://xhslink.com/a/ErpbmK";
    const std::string note = "https://www.xiaohongshu.com/discovery/item/66c3a1b2";
    redirect(share, note + "?app_platform=android&xsec_token=CB9%3D&type=video&xsec_source=app_share");
    putTXT("xhs.txt", "\xF0\x9F\x98\x86 http://xhslink.com/a/ErpbmK\xEF\xBC\x8C\xE5\xA4\x8D\xE5\x88\xB6");
    expectCounts(pass(), 1, 1, 0, 0);
    EXPECT_EQ(readFile(exeFolder + "\\yt-dlp.calls").value(), note + "?xsec_token=CB9%3D&xsec_source=app_share\n");
    EXPECT_EQ(lines.back(), "Downloaded: " + note + " (shared as " + share + ")");
    auto [downloads, folders] = engine->stateCopy();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads.begin()->first, note);
}

TEST_F(SharePass, AShareLinkThatLeadsNowhereFailsWithItsReasonAndWaitsAWeekUnderItsOwnRecord) {
    const std::string gone = "https://vm.tiktok.com/ZMgone1/";
    redirect(gone, "https://www.tiktok.com/?_r=1");
    answers["https://www.tiktok.com/?_r=1"] = HttpHop{200, ""};
    const std::string failing = link("silentfail", 3);
    redirect("https://s.kw.ai/p/zL3z89CB", failing);
    putTXT("a.txt", gone + "\nhttps://s.kw.ai/p/zL3z89CB\n");

    expectCounts(pass(), 0, 0, 0, 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Failed: " + gone +
                            " \u2014 the share link did not lead to a single video: it leads to "
                            "https://www.tiktok.com/?_r=1, not to a single video: deleted, private, or the site asks "
                            "for a login or a captcha");
    EXPECT_EQ(lines[2], "Failed: " + failing + " (shared as https://s.kw.ai/p/zL3z89CB) \u2014 exit status 1");
    EXPECT_TRUE(exists(inbox + "\\a.txt"));
    ASSERT_FALSE(engine->flushHistory());
    auto data = readFile(dataFolder + "\\downloads.json");
    ASSERT_TRUE(data.ok());
    PersistentState state;
    ASSERT_FALSE(decodeState(data.value(), state));
    EXPECT_EQ(state.Downloads.size(), 2u) << "the video the Kwai link led to, and the share link that led nowhere";
    ASSERT_EQ(state.Downloads.count(gone), 1u);
    EXPECT_EQ(state.Downloads[gone].Status, "FAILED");
    EXPECT_EQ(state.Downloads[gone].Error,
              "it leads to https://www.tiktok.com/?_r=1, not to a single video: deleted, private, or the site asks "
              "for a login or a captcha")
        << "stored in English, whatever the language";
    EXPECT_EQ(state.ShareLinks, (ShareLinkMap{{"https://s.kw.ai/p/zL3z89CB", failing}}));

    // Scheduled passes leave it alone, for a week: its site is not asked every few minutes.
    requests.clear();
    expectCounts(engine->processOnce(
                     CancelToken::make(), [](const std::string&) {}, {}, PassTrigger::kSchedule),
                 0, 0, 0, 0);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(scheduledRetryAt(gone, *engine->recordOf(gone), std::time(nullptr) + 6 * 3600 + 60, true))
        << "a share link that led to a page waits longer than six hours";

    // Download now asks at once; once it leads to a video, its failure is over.
    redirect(gone, link("ok", 9));
    expectCounts(pass(), 0, 1, 0, 1);
    EXPECT_EQ(requests, (std::vector<std::string>{gone, "https://s.kw.ai/p/zL3z89CB"}));
    EXPECT_FALSE(engine->recordOf(gone)) << "the share link's own failure record stayed";
    EXPECT_EQ(engine->shareLinkTarget(gone), link("ok", 9));
}

TEST_F(SharePass, AHostThatAsksToSlowDownIsAskedNothingUntilItsTimeInThisPassOrTheNext) {
    answers["https://vm.tiktok.com/ZMone111/"] = HttpHop{429, ""};
    redirect("https://xhslink.com/a/Other1", "https://www.xiaohongshu.com/explore/64a1?xsec_token=T");
    putTXT("a.txt", "https://vm.tiktok.com/ZMone111/ https://vm.tiktok.com/ZMtwo222/ https://xhslink.com/a/Other1");
    expectCounts(pass(), 0, 1, 0, 2);
    EXPECT_EQ(requests, (std::vector<std::string>{"https://vm.tiktok.com/ZMone111/", "https://xhslink.com/a/Other1"}));
    const std::string slowDown =
        " \u2014 the share link did not lead to a single video: HTTP 429: the site asks to slow down";
    EXPECT_EQ(lines[1], "Failed: https://vm.tiktok.com/ZMone111/" + slowDown);
    EXPECT_EQ(lines[2], "Failed: https://vm.tiktok.com/ZMtwo222/" + slowDown);

    // The next pass, within the hour the site's silence asks for, leaves it alone too.
    requests.clear();
    expectCounts(pass(), 0, 0, 1, 2);
    EXPECT_TRUE(requests.empty());
}

TEST_F(Pass, AScheduledPassLetsRecentFailuresWaitWhileDownloadNowTriesEveryFailedLink) {
    // Stamps as the history writes them, `hours` before now; `at` receives that moment.
    auto hoursAgo = [](int hours, std::time_t* at) {
        *at = std::time(nullptr) - hours * 3600;
        std::tm tm{};
        gmtime_s(&tm, at);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(text);
    };
    std::time_t recentAt = 0, oldAt = 0;
    const std::string recent = link("ok", 1), old = link("ok", 2), fresh = link("ok", 3);
    const std::string recentStamp = hoursAgo(1, &recentAt);
    ASSERT_FALSE(engine->setRecord(recent, "FAILED", "", "exit status 1", recentStamp));
    ASSERT_FALSE(engine->setRecord(old, "FAILED", "", "exit status 1", hoursAgo(7, &oldAt)));
    putTXT("a.txt", recent + "\n" + old + "\n" + fresh + "\n");

    std::vector<PassProgress> progress;
    lines.clear();
    auto r = engine->processOnce(
        CancelToken::make(), [this](const std::string& line) { lines.push_back(line); },
        [&](const PassProgress& p) { progress.push_back(p); }, PassTrigger::kSchedule);
    expectCounts(r, 0, 2, 0, 0);
    EXPECT_EQ(readFile(exeFolder + "\\yt-dlp.calls").value(), old + "\n" + fresh + "\n");
    std::time_t retry = recentAt + 6 * 3600;
    std::tm local{};
    localtime_s(&local, &retry);
    char clock[8];
    std::strftime(clock, sizeof clock, "%H:%M", &local);
    EXPECT_EQ(lines.back(),
              "1 failed link waits for its next try (at " + std::string(clock) + "); Download now tries it at once");
    EXPECT_TRUE(exists(inbox + "\\a.txt")) << "a file with a waiting link stays";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (PassProgress{2, 2, 0})) << "a waiting link is neither pending nor failed";
    EXPECT_EQ(engine->recordOf(recent)->UpdatedAt, recentStamp) << "its record is left as it was";

    // Download now tries it at once.
    expectCounts(pass(), 1, 1, 2, 0);
    EXPECT_EQ(calls(), 3);
    EXPECT_FALSE(exists(inbox + "\\a.txt"));
}

// What the real yt-dlp says of the links users have, through a whole pass: each failure
// in plain words, a gone video left alone for a week by the schedule, only a changed site
// asking for an update, a watermarked copy told, H.265 videos counted once, and the link
// yt-dlp gets spelled as its extractors match it.
TEST_F(Pass, YtdlpsRealOutcomesAreToldAsTheyAreAndGoneVideosWaitAWeek) {
    const std::string note = "https://www.xiaohongshu.com/explore/66c3a1b2";
    const std::string kwai = "https://www.kwai.com/@unsupported/video/52";
    const std::string shouted = "https://WWW.TikTok.com:443/%40ok/video/9";
    putTXT("a.txt", link("gone", 1) + "\n" + link("private", 2) + "\n" + kwai + "\n" + note + "?xsec_token=AB\n" +
                        link("sitechanged", 5) + "\n" + link("watermarked", 6) + "\n" + link("hevc", 7) + "\n" +
                        link("hevc", 8) + "\n" + shouted + "\n");
    test::ScopedEnv scenario(L"TW_FAKE_NOTE_SCENARIO", L"imagenote");
    std::vector<PassProgress> progress;
    auto run = [&](PassTrigger trigger) {
        lines.clear();
        return engine->processOnce(
            CancelToken::make(), [this](const std::string& line) { lines.push_back(line); },
            [&](const PassProgress& p) { progress.push_back(p); }, trigger);
    };
    expectCounts(run(PassTrigger::kUser), 0, 4, 0, 5);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Failed: " + link("gone", 1) +
                    " \u2014 the video is no longer available (deleted, private or removed); a scheduled check tries "
                    "it again in 7 days (yt-dlp: ERROR: [TikTok] 1: Video not available, status code 100004)"));
    // yt-dlp's 2026 words for a private post: a sign-in it asks for.
    EXPECT_TRUE(
        has("Failed: " + link("private", 2) + " \u2014 " + std::string(uiText(TextId::kReasonTikTokLoginWall)) +
            " (yt-dlp: ERROR: [TikTok] 2: You do not have permission to view this post. Log into an account that has "
            "access)"))
        << testing::PrintToString(lines);
    EXPECT_TRUE(has("Failed: " + kwai + " \u2014 " + std::string(uiText(TextId::kReasonKwaiNoVideo)) +
                    " (yt-dlp: ERROR: Unsupported URL: " + kwai + ")"));
    EXPECT_TRUE(has("Failed: " + note + " \u2014 " + std::string(uiText(TextId::kReasonNoteWithoutVideo)) +
                    " (yt-dlp: ERROR: [XiaoHongShu] 66c3a1b2: No video formats found!)"));
    EXPECT_TRUE(
        has("Downloaded: " + link("watermarked", 6) + " (with the site's watermark: no clean copy was offered)"));
    EXPECT_TRUE(has("Downloaded: " + shouted));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kXiaohongshuTokenHint), 0);
    EXPECT_EQ(lines.back(),
              "2 videos were saved as H.265 (HEVC). Windows' own players need the HEVC Video Extensions to open "
              "them; VLC and video editors open them as they are. Choose \"Plays on every Windows PC\" under Video "
              "format to get H.264.");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().siteChanged, 1);
    EXPECT_EQ(progress.back().notYtdlps, 4) << "gone videos and image notes say nothing about yt-dlp";
    std::string called = readFile(exeFolder + "\\yt-dlp.calls").value();
    EXPECT_NE(called.find("https://www.tiktok.com/@ok/video/9\n"), std::string::npos) << called;
    EXPECT_EQ(engine->recordOf(shouted)->Status, "COMPLETED") << "the history keeps the link as found";

    // A scheduled pass an hour later: every failure waits, the gone ones for a week.
    const size_t callsBefore = called.size();
    expectCounts(run(PassTrigger::kSchedule), 0, 0, 4, 0);
    EXPECT_EQ(readFile(exeFolder + "\\yt-dlp.calls").value().size(), callsBefore);
    for (const std::string& gone : {link("gone", 1), note, kwai}) {
        auto record = engine->recordOf(gone);
        ASSERT_TRUE(record) << gone;
        auto at = scheduledRetryAt(gone, *record, std::time(nullptr) + 6 * 3600 + 60, true);
        EXPECT_TRUE(at.has_value()) << gone << " should still wait after six hours";
    }
    EXPECT_FALSE(scheduledRetryAt(link("sitechanged", 5), *engine->recordOf(link("sitechanged", 5)),
                                  std::time(nullptr) + 6 * 3600 + 60, false))
        << "a changed site is tried again after six hours";
}

// Under "Plays on every Windows PC" yt-dlp is asked for H.264, and no H.265 line follows.
TEST_F(Pass, TheCompatibleVideoFormatReachesYtdlp) {
    Config c = engine->configCopy();
    c.VideoFormat = "compatible";
    ASSERT_FALSE(engine->saveConfig(c));
    putTXT("a.txt", link("hevc", 1) + "\n");
    expectCounts(pass(), 1, 1, 0, 0);
    for (const auto& line : lines) EXPECT_EQ(line.find("H.265"), std::string::npos) << line;

    // When the only H.264 copy carries the watermark, the clean copy is H.265 all the same,
    // and its line says so.
    putTXT("b.txt", link("cleanhevc", 2) + "\n");
    expectCounts(pass(), 1, 1, 0, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Downloaded: " + link("cleanhevc", 2) +
                            " (as H.265: the only H.264 copy carried the site's watermark, so the clean H.265 copy was "
                            "taken)"),
              lines.end())
        << testing::PrintToString(lines);
}

// A video save folder so deep that not even the video's id fits under Windows' path limit.
TEST_F(Pass, AFolderTooDeepForAnyNameIsToldOncePerPass) {
    Config c = engine->configCopy();
    c.VideoFolder = videos + "\\" + std::string(236 - videos.size(), 'd');
    ASSERT_FALSE(engine->saveConfig(c));
    putTXT("a.txt", link("ok", 1) + "\n" + link("ok", 2) + "\n");
    (void)pass();
    const auto tooDeep = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Videos cannot be saved in ", 0) == 0;
    });
    EXPECT_EQ(tooDeep, 1);
}

// The notices compare what failed from one pass to the next by this digest.
TEST_F(Pass, TheFailedDigestNamesTheSetOfWhatFailed) {
    putTXT("a.txt", link("silentfail", 1) + "\n" + link("ok", 2) + "\n");
    const PassResult first = pass(), again = pass();
    EXPECT_FALSE(first.failedDigest.empty());
    EXPECT_EQ(first.failedDigest, again.failedDigest) << "the same link failed again";
    putTXT("b.txt", link("silentfail", 3) + "\n");
    EXPECT_NE(pass().failedDigest, first.failedDigest) << "a new failure joined";
    putTXT("a.txt", link("ok", 2) + "\n");
    putTXT("b.txt", link("ok", 4) + "\n");
    EXPECT_EQ(pass().failedDigest, "") << "nothing failed";
}

TEST_F(Pass, ArchivingNeverReplacesAnExistingFile) {
    setDeleteProcessed(false);
    ::CreateDirectoryW(widen(inbox).c_str(), nullptr);
    ::CreateDirectoryW(widen(inbox + "\\processed").c_str(), nullptr);
    test::writeFile(widen(inbox + "\\processed\\a.txt"), "older");
    putTXT("a.txt", link("ok", 1));
    putTXT("b.txt", link("ok", 2));
    expectCounts(pass(), 2, 2, 0, 0);
    EXPECT_TRUE(exists(inbox + "\\processed\\b.txt"));
    EXPECT_EQ(readFile(inbox + "\\processed\\a.txt").value(), "older");
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(widen(inbox + "\\processed\\*-a.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the clash is archived under a time-stamped name";
    ::FindClose(h);
    EXPECT_TRUE(std::regex_match(narrow(fd.cFileName), std::regex(R"([1-9]\d*-a\.txt)"))) << narrow(fd.cFileName);
    EXPECT_FALSE(exists(inbox + "\\a.txt"));
}

// A link written into a TXT file while the pass downloads its other links must survive
// the file's finishing, whether finished files are deleted or archived.
TEST_F(Pass, ATXTFileThatGrowsDuringThePassIsKeptForTheNextPass) {
    for (bool deleteProcessed : {true, false}) {
        setDeleteProcessed(deleteProcessed);
        std::string file = deleteProcessed ? "a.txt" : "b.txt";
        int id = deleteProcessed ? 10 : 20;
        putTXT(file, link("grow", id) + "\n");
        test::ScopedEnv to(L"TW_FAKE_APPEND_TO", widen(inbox + "\\" + file).c_str());
        test::ScopedEnv text(L"TW_FAKE_APPEND", widen(link("ok", id + 1) + "\n").c_str());

        expectCounts(pass(), 0, 1, 0, 0);
        EXPECT_EQ(lines.back(), file + " changed during the pass; kept for the next pass");
        EXPECT_EQ(readFile(inbox + "\\" + file).value(), link("grow", id) + "\n" + link("ok", id + 1) + "\n");

        // The next pass sees the new link, downloads it and finishes the file.
        ::SetEnvironmentVariableW(L"TW_FAKE_APPEND_TO", nullptr);
        expectCounts(pass(), 1, 1, 1, 0);
        EXPECT_EQ(engine->recordOf(link("ok", id + 1))->Status, "COMPLETED");
        EXPECT_FALSE(exists(inbox + "\\" + file));
        EXPECT_EQ(exists(inbox + "\\processed\\" + file), !deleteProcessed);
    }
}

// A TXT file in the inbox may be a symbolic link to the user's own list elsewhere:
// finishing it deletes or archives the link, never the list it points at. Where the
// system cannot open the link itself (Wine 8 opens what a Unix link points at), both stay
// and the log says why.
TEST_F(Pass, FinishingASymbolicLinkNeverDeletesOrMovesTheFileItPointsAt) {
    const std::string elsewhere = narrow(tmp.file(L"lists"));
    ::CreateDirectoryW(widen(elsewhere).c_str(), nullptr);
    ::CreateDirectoryW(widen(inbox).c_str(), nullptr);
    int stayed = 0;  // links the system could not act on, seen again by later passes
    for (bool deleteProcessed : {true, false}) {
        setDeleteProcessed(deleteProcessed);
        const std::string name = deleteProcessed ? "deleted.txt" : "archived.txt";
        const std::string original = elsewhere + "\\" + name, linked = inbox + "\\" + name;
        const std::string content = link("ok", deleteProcessed ? 1 : 2) + "\n";
        test::writeFile(widen(original), content);
        if (!test::makeUnixSymlink(widen(original), widen(linked))) {
            GTEST_SKIP() << "symbolic links cannot be made here";
        }

        expectCounts(pass(), 1 + stayed, 1, stayed, 0);
        auto kept = readFile(original);
        EXPECT_EQ(kept.ok() ? kept.value() : "<gone>", content) << name << ": the list the link points at changed";
        if (exists(linked)) {
            ++stayed;
            std::string why = std::string(deleteProcessed ? "Could not delete" : "Could not archive") +
                              " processed TXT: " + linked +
                              " is a symbolic link that this system cannot remove or move without the file it points "
                              "at; both stay";
            EXPECT_NE(std::find(lines.begin(), lines.end(), why), lines.end()) << why;
            EXPECT_EQ(readFile(linked).value(), content) << "the link still leads to the list";
        } else if (!deleteProcessed) {
            auto through = readFile(inbox + "\\processed\\" + name);
            EXPECT_EQ(through.ok() ? through.value() : "<dangling>", content) << "the link itself is archived";
        }
    }
}

// Finishing treats a reparse point as a link only when its tag names another file. A
// deduplicated file or a cloud-file placeholder is the user's file itself: sent down the
// link path, its second handle would conflict with the first one's DELETE access and the
// file would never be finished. Wine 8 cannot make such files, so the rule is tested on
// the tags themselves.
TEST(FinishTXT, OnlyNameSurrogateReparseTagsAreFinishedAsLinks) {
    struct Case {
        const char* what;
        uint32_t attributes;
        uint32_t tag;
        win::ReparseKind want;
    };
    const Case cases[] = {
        {"a plain file", FILE_ATTRIBUTE_ARCHIVE, 0, win::ReparseKind::kNone},
        {"a tag without the reparse attribute", FILE_ATTRIBUTE_ARCHIVE, 0xA000000C, win::ReparseKind::kNone},
        {"symbolic link", FILE_ATTRIBUTE_REPARSE_POINT, 0xA000000C, win::ReparseKind::kLink},
        {"junction", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0xA0000003, win::ReparseKind::kLink},
        {"WSL symbolic link", FILE_ATTRIBUTE_REPARSE_POINT, 0xA000001D, win::ReparseKind::kLink},
        {"deduplicated file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 0x80000013,
         win::ReparseKind::kFiltered},
        {"cloud-file placeholder", FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A, win::ReparseKind::kFiltered},
        {"cloud-file placeholder of a provider", FILE_ATTRIBUTE_REPARSE_POINT, 0x9000601A, win::ReparseKind::kFiltered},
        {"compressed by the overlay filter", FILE_ATTRIBUTE_REPARSE_POINT, 0x80000017, win::ReparseKind::kFiltered},
        {"moved to remote storage", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE, 0xC0000004,
         win::ReparseKind::kFiltered},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(win::reparseKind(c.attributes, c.tag)), static_cast<int>(c.want)) << c.what;
    }
}

TEST_F(Pass, AFinishedFileThatCannotBeDeletedIsLoggedAndStillCounted) {
    putTXT("held.txt", link("ok", 1));
    HANDLE hold = ::CreateFileW(widen(inbox + "\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    auto r = pass();
    ::CloseHandle(hold);
    expectCounts(r, 1, 1, 0, 0);
    EXPECT_EQ(lines.back().rfind("Could not delete processed TXT: remove " + inbox + "\\held.txt: ", 0), 0u)
        << lines.back();
    EXPECT_TRUE(exists(inbox + "\\held.txt"));
}

TEST_F(Pass, AHistoryThatCannotBeWrittenKeepsTheFileAndCountsBoth) {
    putTXT("cats.txt", link("ok", 1));
    expectCounts(pass(), 1, 1, 0, 0);  // the folder name for "cats" is now saved

    putTXT("cats.txt", link("ok", 2));
    test::HeldHistory hold(dataFolder);
    ASSERT_TRUE(hold);
    auto r = pass();
    hold.reset();
    expectCounts(r, 0, 1, 0, 1);
    EXPECT_EQ(lines.back().rfind("Video downloaded, but history could not be saved; TXT kept for safety: ", 0), 0u)
        << lines.back();
    EXPECT_TRUE(exists(inbox + "\\cats.txt"));
    EXPECT_FALSE(engine->recordOf(link("ok", 2)));

    expectCounts(pass(), 1, 1, 0, 0);  // tried again once the history can be written
}

TEST_F(Pass, SettingsBrokenByHandStopThePassBeforeAnyFolderIsMade) {
    std::string config =
        "{\"watch_folder\": \"" + narrow(tmp.file(L"in2")) + "\", \"rights_acknowledgment\": \"mine\"}";
    for (auto& ch : config) {
        if (ch == '\\') ch = '/';
    }
    test::writeFile(widen(dataFolder + "\\config.json"), config);
    auto reopened = newEngine(dataFolder, exeFolder);
    ASSERT_TRUE(reopened.ok());
    lines.clear();
    auto r = reopened.value()->processOnce(CancelToken::make(), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(r.err.message(), "confirm ownership or written permission");
    EXPECT_EQ(r.failed + r.downloaded + r.skipped + r.processedTXT, 0);
    EXPECT_FALSE(exists(narrow(tmp.file(L"in2"))));
    EXPECT_TRUE(lines.empty());
}

TEST_F(Pass, ACancelledPassFailsEveryDownloadWithoutStartingOne) {
    putTXT("a.txt", link("ok", 1) + "\n" + link("ok", 2));
    auto token = CancelToken::make();
    token.cancel();
    expectCounts(pass(token), 0, 0, 0, 2);
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(engine->recordOf(link("ok", 1))->Error, "cancelled");
    EXPECT_EQ(engine->recordOf(link("ok", 2))->Error, "cancelled");
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{0, 2}));
}

TEST_F(Pass, CancellingMidPassRecordsTheRunningLinkAndAllLinksLeftAsCancelled) {
    putTXT("a.txt", link("ok", 1) + "\n" + link("sleep", 2) + "\n" + link("ok", 3));
    putTXT("b.txt", link("ok", 4) + "\n" + link("ok", 1) + "\n" + link("ok", 5));
    auto token = CancelToken::make();
    auto running = std::async(std::launch::async, [&] { return pass(token); });
    for (int i = 0; i < 1000 && calls() < 2; ++i) ::Sleep(10);
    ASSERT_EQ(calls(), 2) << "the sleeping download never started";
    token.cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the pass did not end";
    // ok/1 finished before, so its second mention is skipped; the rest is cancelled.
    expectCounts(running.get(), 0, 1, 1, 4);
    EXPECT_EQ(calls(), 2);
    auto killed = engine->recordOf(link("sleep", 2));
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->Status, "FAILED");
    EXPECT_EQ(killed->Error, "cancelled") << "why it stopped, not the killed downloader's last words";
    for (int id : {3, 4, 5}) {
        auto rec = engine->recordOf(link("ok", id));
        ASSERT_TRUE(rec) << id;
        EXPECT_EQ(rec->Status, "FAILED") << id;
        EXPECT_EQ(rec->Error, "cancelled") << id;
    }
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{1, 4}));
    EXPECT_TRUE(exists(inbox + "\\a.txt"));
    EXPECT_TRUE(exists(inbox + "\\b.txt"));
}

TEST_F(Pass, TheLinksACancelledPassNeverStartedAreWrittenTogether) {
    putTXT("cats.txt", link("ok", 1));
    putTXT("dogs.txt", link("ok", 5));
    expectCounts(pass(), 2, 2, 0, 0);  // both folder names are saved, so only records are written below
    putTXT("cats.txt", link("ok", 2) + "\n" + link("ok", 3));
    putTXT("dogs.txt", link("ok", 4));
    ASSERT_FALSE(engine->flushHistory());
    std::string history = dataFolder + "\\downloads.json";
    std::string before = readFile(history).value();
    auto token = CancelToken::make();
    token.cancel();
    test::HeldHistory hold(dataFolder);
    ASSERT_TRUE(hold);
    auto r = pass(token);
    hold.reset();
    expectCounts(r, 0, 0, 0, 3);
    // One failed write, so one report of it, not one per link.
    int reports = 0;
    for (const auto& l : lines) reports += l.rfind("Could not save failed-download history: ", 0) == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(readFile(history).value(), before);
    for (int id : {2, 3, 4}) EXPECT_FALSE(engine->recordOf(link("ok", id))) << id;
    EXPECT_EQ(engine->recordCounts(), (RecordCounts{2, 0}));
}

TEST_F(Pass, ProgressCountsEachPendingLinkOnceItIsDoneAndItsFailures) {
    ASSERT_FALSE(engine->setRecord(link("ok", 9), kStatusCompleted, "x", "", "2025-01-01T00:00:00Z"));
    putTXT("a.txt", link("ok", 1) + "\n" + link("silentfail", 2) + "\n" + link("ok", 9) + "\n");
    putTXT("b.txt", link("ok", 1) + "\n" + link("ok", 3) + "\n");
    std::vector<PassProgress> seen;
    auto r = engine->processOnce(
        CancelToken::make(), [this](const std::string& l) { lines.push_back(l); },
        [&](const PassProgress& p) { seen.push_back(p); });
    expectCounts(r, 1, 2, 2, 1);
    // ok 9 was completed before the pass and is not counted; ok 1 in b.txt is done the
    // moment ok 1 is; silentfail 2 fails as its run ends, before b.txt's run begins.
    const std::vector<PassProgress> want = {{0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {3, 4, 1}, {4, 4, 1}};
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i], want[i]) << i << ": " << seen[i].done << " of " << seen[i].total << ", " << seen[i].failed;
    }

    // The next pass counts only what is still pending: the failed link.
    seen.clear();
    putTXT("c.txt", link("ok", 1) + "\n");
    r = engine->processOnce(
        CancelToken::make(), [](const std::string&) {}, [&](const PassProgress& p) { seen.push_back(p); });
    EXPECT_EQ(seen, (std::vector<PassProgress>{{0, 1, 0}, {1, 1, 1}})) << "silentfail 2 is still pending";
}

// The times the stand-in acted out each link, from yt-dlp.times: link -> [start, end) in ms.
std::map<std::string, std::pair<long long, long long>> linkTimes(const std::string& exeFolder) {
    std::map<std::string, std::pair<long long, long long>> times;
    auto text = readFile(exeFolder + "\\yt-dlp.times");
    std::istringstream in(text.ok() ? text.value() : "");
    std::string link;
    long long from = 0, to = 0;
    while (in >> link >> from >> to) times[link] = {from, to};
    return times;
}

int runs(const std::string& exeFolder) {
    auto text = readFile(exeFolder + "\\yt-dlp.runs");
    return text.ok() ? static_cast<int>(std::count(text.value().begin(), text.value().end(), '\n')) : 0;
}

// Many links of a service go to one run of yt-dlp, a run for each content folder; each
// outcome is recorded the moment yt-dlp has it, while the run goes on.
TEST_F(Pass, TheLinksOfAFolderGoToOneRunAndEachOutcomeIsRecordedAsItComes) {
    std::string cats, dogs;
    for (int i = 1; i <= 6; ++i) cats += link(i == 3 ? "gone" : "ok", i) + "\n";
    cats += link("slow3s", 7) + "\n";
    for (int i = 11; i <= 13; ++i) dogs += link("ok", i) + "\n";
    putTXT("cats.txt", cats);
    putTXT("dogs.txt", dogs);
    std::optional<DownloadRecord> seenWhileRunning;
    auto running = std::async(std::launch::async, [&] { return pass(); });
    for (int i = 0; i < 1000 && calls() < 7; ++i) ::Sleep(10);
    ::Sleep(300);
    seenWhileRunning = engine->recordOf(link("ok", 6));
    PassResult r = running.get();
    expectCounts(r, 1, 9, 0, 1);
    EXPECT_EQ(runs(exeFolder), 2) << "one run for each content folder";
    EXPECT_EQ(calls(), 10) << "each link once";
    ASSERT_TRUE(seenWhileRunning) << "a finished link waited for the end of its run to be recorded";
    EXPECT_EQ(seenWhileRunning->Status, kStatusCompleted);
    EXPECT_EQ(engine->recordOf(link("gone", 3))->Status, kStatusFailed);
    EXPECT_TRUE(exists(inbox + "\\cats.txt")) << "a file with a failed link stays";
    EXPECT_FALSE(exists(inbox + "\\dogs.txt"));
}

// TikTok, Xiaohongshu and Kwai are different sites: their queues run side by side, each
// one video at a time.
TEST_F(Pass, TheThreeServicesRunSideBySideEachOneVideoAtATime) {
    const std::string note = "https://www.xiaohongshu.com/explore/";
    test::ScopedEnv slowNotes(L"TW_FAKE_NOTE_SCENARIO", L"slow");
    std::string mixed;
    for (int i = 1; i <= 2; ++i) {
        mixed += link("slow", i) + "\n" + note + "aa0" + std::to_string(i) + "?xsec_token=T\n" +
                 "https://www.kwai.com/@slow/video/5" + std::to_string(i) + "\n";
    }
    putTXT("mixed.txt", mixed);
    const auto started = std::chrono::steady_clock::now();
    expectCounts(pass(), 1, 6, 0, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    auto times = linkTimes(exeFolder);
    ASSERT_EQ(times.size(), 6u);
    auto of = [&](const std::string& prefix) {
        std::vector<std::pair<long long, long long>> spans;
        for (const auto& [link, span] : times) {
            if (link.starts_with(prefix)) spans.push_back(span);
        }
        return spans;
    };
    const auto tiktok = of("https://www.tiktok.com/"), notes = of(note), kwai = of("https://www.kwai.com/");
    ASSERT_EQ(tiktok.size(), 2u);
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(kwai.size(), 2u);
    // One at a time within a service: its two links never overlap.
    for (const auto& spans : {tiktok, notes, kwai}) {
        EXPECT_GE(std::max(spans[0].first, spans[1].first), std::min(spans[0].second, spans[1].second));
    }
    // Side by side across services: the first link of each ran at the same time as the others'.
    EXPECT_LT(tiktok[0].first, notes[0].second);
    EXPECT_LT(notes[0].first, tiktok[0].second);
    EXPECT_LT(kwai[0].first, tiktok[0].second);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 6 * 1500)
        << "the six 1.5 s downloads ran one after another";
}

// A service that turns this computer away is paused for the rest of the pass: its
// links wait for the next pass, without a record, and the other services go on.
TEST_F(Pass, AServiceThatAsksToSlowDownOrFailsThreeTimesAlikeIsPausedAndTheOthersGoOn) {
    putTXT("tiktok.txt", link("ratelimit", 1) + "\n" + link("ok", 2) + "\n" + link("ok", 3) + "\n");
    putTXT("kwai.txt", "https://www.kwai.com/@ok/video/61\nhttps://www.kwai.com/@ok/video/62\n");
    expectCounts(pass(), 1, 2, 0, 1);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(
        has("TikTok is paused for the rest of this pass: it asked to slow down (HTTP 429). Its 2 "
            "remaining links wait for the next pass."))
        << testing::PrintToString(lines);
    EXPECT_FALSE(engine->recordOf(link("ok", 2))) << "a link left for the next pass got a record";
    EXPECT_EQ(engine->recordOf("https://www.kwai.com/@ok/video/62")->Status, kStatusCompleted);
    EXPECT_TRUE(exists(inbox + "\\tiktok.txt"));
    EXPECT_FALSE(exists(inbox + "\\kwai.txt"));

    // Three failures in a row of the same kind, none of them the video's own.
    ::DeleteFileW(widen(inbox + "\\tiktok.txt").c_str());
    putTXT("changed.txt", link("sitechanged", 21) + "\n" + link("gone", 22) + "\n" + link("sitechanged", 23) + "\n" +
                              link("sitechanged", 24) + "\n" + link("sitechanged", 25) + "\n" + link("ok", 26) + "\n");
    expectCounts(pass(), 0, 0, 0, 5);
    // The gone video in between is the video's own: the three in a row are 23, 24 and 25.
    EXPECT_TRUE(
        has("TikTok is paused for the rest of this pass: three links in a row failed the same way. Its 1 "
            "remaining link waits for the next pass."))
        << testing::PrintToString(lines);
    EXPECT_TRUE(engine->recordOf(link("sitechanged", 25)));
    EXPECT_FALSE(engine->recordOf(link("ok", 26)));
}

// A link that runs past its deadline, or a run that prints nothing for too long, is
// stopped: that link is recorded "deadline exceeded" and the links after it go on in a new
// run. So does a run that dies: the link at work is recorded with what yt-dlp said.
TEST_F(Pass, ALinkPastItsDeadlineOrARunThatDiesTakesOnlyTheLinkAtWork) {
    engine->setDownloadLimits(DownloadLimits{std::chrono::seconds(3), std::chrono::seconds(1)});
    putTXT("a.txt", link("ok", 1) + "\n" + link("quiet", 2) + "\n" + link("ok", 3) + "\n" + link("crash", 4) + "\n" +
                        link("ok", 5) + "\n");
    expectCounts(pass(), 0, 3, 0, 2);
    EXPECT_EQ(engine->recordOf(link("quiet", 2))->Error, "deadline exceeded");
    EXPECT_EQ(engine->recordOf(link("crash", 4))->Error.find("MemoryError") != std::string::npos, true)
        << engine->recordOf(link("crash", 4))->Error;
    for (int id : {1, 3, 5}) EXPECT_EQ(engine->recordOf(link("ok", id))->Status, kStatusCompleted) << id;
    EXPECT_EQ(runs(exeFolder), 3) << "a new run after each link that ended one";
    EXPECT_EQ(calls(), 5);
}

// A file's line says how many of its links are no single video and were left out, by
// kind; the file is finished as before once its videos are done.
TEST_F(Pass, AFilesLineCountsTheLinksLeftOutByKind) {
    putTXT("notes.txt", link("ok", 1) + "\nhttps://www.tiktok.com/@ok/photo/7301\nhttps://www.tiktok.com/@ok\n" +
                            link("ok", 2) + "\nhttps://www.tiktok.com/@ok/photo/7302 https://www.youtube.com/x\n");
    // Photo posts are saved as their pictures: only the profile and the other site are left out.
    expectCounts(pass(), 1, 4, 0, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "notes.txt downloads to " + videos +
                            "\\notes; 1 profile and 1 other link left out (Tarrowind downloads single videos and "
                            "photo posts only)");
    EXPECT_FALSE(exists(inbox + "\\notes.txt"));
}

// A signed-in service's runs get a private copy of its cookies and no other service's runs
// get any; what yt-dlp writes back is kept; the copy is gone after the run, and no cookie
// value reaches anything else the program writes.
TEST_F(Pass, ASignedInServicesRunsAloneGetItsCookiesAndNoValueIsWrittenElsewhere) {
    const std::string secret = "sessionid-9f8e7d6c5b4a";
    const CookieStore store(dataFolder);
    const Cookie session{".tiktok.com", true, "/", true, 0, "sessionid", secret, true};
    ASSERT_FALSE(store.keep(SignInService::kTikTok, std::vector<Cookie>{session}));
    ASSERT_FALSE(engine->setSignIn(SignInService::kTikTok, kSignInKindFile));
    test::ScopedEnv refresh(L"TW_FAKE_REFRESH_COOKIE", L"1");
    putTXT("mixed.txt", link("ok", 1) + "\n" + link("private", 2) + "\nhttps://www.kwai.com/@ok/video/61\n");
    expectCounts(pass(), 0, 2, 0, 1);

    const std::string given = readFile(exeFolder + "\\yt-dlp.cookies").value();
    EXPECT_NE(given.find(link("ok", 1) + "\n"), std::string::npos) << given;
    EXPECT_NE(given.find(secret), std::string::npos) << "the TikTok run had no cookies";
    EXPECT_EQ(given.find("kwai.com/@ok/video/61"), std::string::npos) << "the Kwai run was given cookies";
    // Signed in, a login wall means the sign-in was not taken.
    auto has = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_TRUE(
        has("Failed: " + link("private", 2) + " \u2014 " + std::string(uiText(TextId::kReasonTikTokSignInRefused))))
        << testing::PrintToString(lines);
    // The refreshed cookie yt-dlp wrote back is kept.
    auto kept = store.load(SignInService::kTikTok);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(std::any_of(kept.value().begin(), kept.value().end(),
                            [](const Cookie& c) { return c.value == "new-session-value"; }));

    ASSERT_FALSE(engine->flushHistory());
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(widen(dataFolder + "\\*").c_str(), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        EXPECT_EQ(name.find(L"cookies-run"), std::wstring::npos) << "a run's copy stayed: " << narrow(name);
        auto content = readFile(dataFolder + "\\" + narrow(name));
        if (content.ok()) EXPECT_EQ(content.value().find(secret), std::string::npos) << narrow(name);
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// A service whose downloads stall (nothing said for the run's silence, or past a link's
// deadline) is paused like one that fails alike three times, and a stalled link waits six
// hours for a scheduled pass instead of costing its minutes again at every check.
TEST_F(Pass, StalledDownloadsPauseTheirServiceAndWaitForAScheduledPass) {
    engine->setDownloadLimits(DownloadLimits{std::chrono::seconds(30), std::chrono::milliseconds(500)});
    putTXT("a.txt", link("quiet", 1) + "\n" + link("quiet", 2) + "\n" + link("quiet", 3) + "\n" + link("ok", 4) + "\n");
    expectCounts(pass(), 0, 0, 0, 3);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "TikTok is paused for the rest of this pass: three links in a row failed the same way. Its "
                          "1 remaining link waits for the next pass.") != lines.end())
        << testing::PrintToString(lines);
    EXPECT_FALSE(engine->recordOf(link("ok", 4)));
    const DownloadRecord stalled = *engine->recordOf(link("quiet", 1));
    EXPECT_EQ(stalled.Error, "deadline exceeded");
    const int64_t now = *unixSecondsFromStamp(stalled.UpdatedAt);
    EXPECT_EQ(scheduledRetryAt(link("quiet", 1), stalled, now, false), now + 6 * 3600);
}

// TikTok sending every video to its login page is the site's wall, not one video's: three
// in a row pause TikTok for the pass, where before every link waited a week.
TEST_F(Pass, ALoginWallInFrontOfEveryVideoPausesTheService) {
    putTXT("a.txt", link("loginwall", 1) + "\n" + link("loginwall", 2) + "\n" + link("loginwall", 3) + "\n" +
                        link("ok", 4) + "\n" + link("private", 5) + "\n");
    expectCounts(pass(), 0, 0, 0, 3);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "TikTok is paused for the rest of this pass: it asks to sign in for every video. Its 2 "
                          "remaining links wait for the next pass.") != lines.end())
        << testing::PrintToString(lines);
    // A private video's wall is that video's own: it never pauses the service.
    putTXT("a.txt",
           link("private", 5) + "\n" + link("private", 6) + "\n" + link("private", 7) + "\n" + link("ok", 8) + "\n");
    expectCounts(pass(), 0, 1, 0, 3);
}

// Each run takes the service's sign-in as it stands when the run starts: a sign-in made
// during a pass reaches its later runs, and a login wall met by a run that began before
// it is told and judged as met without a sign-in (not as a refused one) and waits for no
// week, since the sign-in changed after that run began.
TEST_F(Pass, ASignInMadeDuringAPassIsJudgedByWhatEachRunHad) {
    const CookieStore store(dataFolder);
    const Cookie session{".tiktok.com", true, "/", true, 0, "sessionid", "s3cr3t-during", true};
    putTXT("a.txt", link("slow", 1) + "\n" + link("loginwall", 2) + "\n");
    putTXT("b.txt", link("private", 3) + "\n");  // another content folder: a run of its own, after
    auto running = std::async(std::launch::async, [&] { return pass(); });
    for (int i = 0; i < 2000 && calls() < 1; ++i) ::Sleep(5);
    ASSERT_EQ(calls(), 1);
    ASSERT_FALSE(store.keep(SignInService::kTikTok, std::vector<Cookie>{session}));
    ASSERT_FALSE(engine->setSignIn(SignInService::kTikTok, kSignInKindFile));
    expectCounts(running.get(), 0, 1, 0, 2);

    auto cookiesGiven = readFile(exeFolder + "\\yt-dlp.cookies");
    const std::string given = cookiesGiven.ok() ? cookiesGiven.value() : "";
    EXPECT_EQ(given.find(link("loginwall", 2)), std::string::npos) << "the run begun before the sign-in had cookies";
    EXPECT_NE(given.find(link("private", 3)), std::string::npos) << "the run begun after the sign-in had none";
    const SignIn now = engine->configCopy().TikTokSignIn;
    const int64_t at = static_cast<int64_t>(std::time(nullptr));
    const FailedRecordVerdict before =
        judgeFailedRecord(link("loginwall", 2), *engine->recordOf(link("loginwall", 2)), at, false, now);
    EXPECT_EQ(before.failure.reason, TextId::kReasonTikTokLoginWall);
    EXPECT_FALSE(before.retryAt) << "a login wall met before the sign-in waits a week";
    const FailedRecordVerdict after =
        judgeFailedRecord(link("private", 3), *engine->recordOf(link("private", 3)), at, false, now);
    EXPECT_EQ(after.failure.reason, TextId::kReasonTikTokSignInRefused);
    EXPECT_TRUE(after.retryAt);
}

// Kept cookies that cannot be read back (a damaged store) are told, and the run goes on
// without them, judged as not signed in.
TEST_F(Pass, CookiesThatCannotBeGivenToARunAreToldAndItsLoginWallIsNoRefusal) {
    ASSERT_FALSE(engine->setSignIn(SignInService::kTikTok, kSignInKindFile));
    const CookieStore store(dataFolder);
    test::writeFile(widen(store.pathOf(SignInService::kTikTok)), "not what the store wrote");
    putTXT("a.txt", link("private", 1) + "\n");
    expectCounts(pass(), 0, 0, 0, 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("TikTok: the saved sign-in could not be given to yt-dlp (");
    })) << testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Failed: " + link("private", 1) + " \u2014 " +
                             std::string(uiText(TextId::kReasonTikTokLoginWall)));
    })) << testing::PrintToString(lines);
}

// Where the pace plugin is beside yt-dlp, a run's videos start kServicePause apart, the
// pause taken from the work in between; without it, yt-dlp's own pause comes on top.
TEST_F(Pass, WithThePacePluginVideosStartHalfASecondApartAndThePauseOverlapsTheWork) {
    test::ScopedEnv pace(L"TW_FAKE_REAL_PACE", L"1");
    test::ScopedEnv page(L"TW_FAKE_PAGE_MS", L"300");
    test::ScopedEnv video(L"TW_FAKE_VIDEO_MS", L"200");
    auto gaps = [&](int first) {
        std::string list;
        for (int id = first; id < first + 4; ++id) list += link("ok", id) + "\n";
        putTXT("a.txt", list);
        expectCounts(pass(), 1, 4, 0, 0);
        std::vector<long long> starts;
        for (const auto& [l, span] : linkTimes(exeFolder)) {
            const int id = std::stoi(l.substr(l.rfind('/') + 1));
            if (id >= first && id < first + 4) starts.push_back(span.first);
        }
        std::sort(starts.begin(), starts.end());
        std::vector<long long> between;
        for (size_t i = 1; i < starts.size(); ++i) between.push_back(starts[i] - starts[i - 1]);
        return between;
    };
    const auto sleeping = gaps(1);  // no plugin folder: yt-dlp's --sleep-interval
    ASSERT_EQ(sleeping.size(), 3u);
    for (long long ms : sleeping) EXPECT_GE(ms, 950) << "0.3 s page, 0.5 s pause, 0.2 s video";
    const std::string plugin = exeFolder + "\\yt-dlp-plugins\\tarrowind\\yt_dlp_plugins\\postprocessor";
    ASSERT_FALSE(win::createDirectories(plugin));
    test::writeFile(widen(plugin + "\\tarrowind_pace.py"), "# the pace plugin\n");
    const auto paced = gaps(11);
    ASSERT_EQ(paced.size(), 3u);
    for (long long ms : paced) {
        EXPECT_GE(ms, 480) << "two videos started closer than the pace";
        EXPECT_LT(ms, 800) << "the pause came on top of the work";
    }
}

// A share link mentioned twice in a pass (bare in one file, with a query in another) is
// asked once: its second mention is done with the video its first one led to.
TEST_F(SharePass, AShareLinkMentionedTwiceInAPassIsAskedOnce) {
    redirect("https://www.tiktok.com/t/ZTwice1/", link("ok", 71));
    redirect("https://vm.tiktok.com/ZMnowhere/", "https://www.example.com/");
    putTXT("a.txt", "https://www.tiktok.com/t/ZTwice1/\nhttps://vm.tiktok.com/ZMnowhere/\n");
    putTXT("b.txt", "https://www.tiktok.com/t/ZTwice1/?k=1\nhttps://vm.tiktok.com/ZMnowhere/?k=2\n");
    const PassResult r = pass();
    EXPECT_EQ(r.downloaded, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "https://www.tiktok.com/t/ZTwice1/"), 1)
        << testing::PrintToString(requests);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "https://vm.tiktok.com/ZMnowhere/"), 1)
        << testing::PrintToString(requests);
    EXPECT_EQ(calls(), 1);
}


// A photo post goes through TikTok's queue like a video and is saved as its pictures, in
// post order, each under the extension its bytes call for; one record for the post,
// COMPLETED only once every picture is saved. A post cut short fails whole, and the next
// pass completes it without fetching the pictures it already has.
TEST_F(Pass, APhotoPostIsSavedAsItsPicturesAndOneCutShortIsFinishedWithoutFetchingThemAgain) {
    const std::string post = "https://www.tiktok.com/@ok/photo/7401", cut = "https://www.tiktok.com/@cut/photo/7402";
    putTXT("posts.txt", link("ok", 1) + "\n" + post + "\n" + cut + "\n");
    expectCounts(pass(), 0, 2, 0, 1);
    const std::string folder = videos + "\\posts\\";
    const DownloadRecord saved = *engine->recordOf(post);
    EXPECT_EQ(saved.Status, kStatusCompleted);
    EXPECT_EQ(saved.FilePath, folder + "ok-7401-clip-01.jpg");
    for (const char* name : {"ok-7401-clip-01.jpg", "ok-7401-clip-02.webp", "ok-7401-clip-03.png"}) {
        EXPECT_TRUE(exists(folder + name)) << name;
    }
    EXPECT_FALSE(exists(folder + "ok-7401-clip-02.jpg")) << "WebP bytes kept a .jpg name";
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Downloaded: " + post + " (3 pictures)") != lines.end())
        << testing::PrintToString(lines);
    EXPECT_EQ(engine->recordOf(link("ok", 1))->Status, kStatusCompleted);
    const DownloadRecord failedPost = *engine->recordOf(cut);
    EXPECT_EQ(failedPost.Status, kStatusFailed);
    EXPECT_NE(failedPost.Error.find("Unable to download image"), std::string::npos) << failedPost.Error;
    EXPECT_TRUE(exists(inbox + "\\posts.txt"));

    test::ScopedEnv whole(L"TW_FAKE_POST_WHOLE", L"1");
    expectCounts(pass(), 1, 1, 2, 0);
    EXPECT_EQ(engine->recordOf(cut)->Status, kStatusCompleted);
    const std::string fetched = readFile(exeFolder + "\\yt-dlp.pictures").value();
    for (const char* name : {"cut-7402-clip-01.jpg", "cut-7402-clip-02.jpg", "cut-7402-clip-03.png"}) {
        const std::string path = folder + name;
        size_t times = 0;
        for (size_t at = fetched.find(path); at != std::string::npos; at = fetched.find(path, at + 1)) ++times;
        EXPECT_EQ(times, 1u) << name << " fetched " << times << " times";
    }
    EXPECT_TRUE(exists(folder + "cut-7402-clip-02.webp"));
}


// One record a video, whatever spelling its link has: a video liked (TikTok's export lists
// it as www.tiktokv.com/share/video/ID/) and also in a TXT file under its account is
// downloaded once, and one downloaded before under another account's link is done.
TEST_F(Pass, AVideoUnderAnotherSpellingOfItsLinkIsDownloadedOnce) {
    ASSERT_FALSE(engine->setRecord("https://www.tiktok.com/@bob/video/7301", kStatusCompleted, videos + "\\b.mp4", "",
                                   "2026-12-01T10:00:00Z"));
    putTXT("a likes.txt", "https://www.tiktokv.com/share/video/7301/\nhttps://www.tiktokv.com/share/video/7302/\n");
    putTXT("b.txt", "https://www.tiktok.com/@carol/video/7302\n");
    expectCounts(pass(), 2, 1, 2, 0);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(engine->recordOf("https://www.tiktok.com/@_/video/7302")->Status, kStatusCompleted);
    EXPECT_FALSE(engine->recordOf("https://www.tiktok.com/@carol/video/7302")) << "one video, two records";
    EXPECT_FALSE(engine->recordOf("https://www.tiktok.com/@_/video/7301"));
}


// "File time: publish time" dates each saved file when its post was published, where the
// site gives that time; a photo post's sound is saved only when asked for, after its
// pictures, and counts as no picture.
TEST_F(Pass, ThePublishTimeDatesTheFilesAndAPhotoPostsSoundIsSavedWhenAskedFor) {
    FileSettings files = engine->configCopy().Files;
    files.Time = std::string(kFileTimePublish);
    files.PhotoPostSound = true;
    ASSERT_FALSE(engine->setFileSettings(files));
    const std::string post = "https://www.tiktok.com/@ok/photo/7501";
    putTXT("dated.txt", link("ok", 1) + "\n" + post + "\n");
    expectCounts(pass(), 1, 2, 0, 0);
    const std::string folder = videos + "\\dated\\";
    auto writtenAt = [](const std::string& path) -> int64_t {
        WIN32_FILE_ATTRIBUTE_DATA facts{};
        if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &facts)) return -1;
        const uint64_t t = (static_cast<uint64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32) |
                           facts.ftLastWriteTime.dwLowDateTime;
        return static_cast<int64_t>(t / 10000000ull) - 11644473600ll;
    };
    // The stand-in gives TikTok's publish time as 2026-03-14 08:30 UTC.
    for (const char* name :
         {"ok-1-clip.mp4", "ok-7501-clip-01.jpg", "ok-7501-clip-02.webp", "ok-7501-clip-03.png", "ok-7501-clip-audio.m4a"}) {
        EXPECT_EQ(writtenAt(folder + name), 1773477000) << name;
    }
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Downloaded: " + post + " (3 pictures)") != lines.end())
        << testing::PrintToString(lines);
}

}  // namespace
}  // namespace tw
