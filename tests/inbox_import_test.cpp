// Links into the inbox without a TXT file of the user's: pasted text written through the
// controller and taken by the next pass, and TikTok's data export read into one TXT file
// per list, with a real Engine and the stand-in downloader.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "common/fileio.h"
#include "common/win/fs_win.h"
#include "common/winpath.h"
#include "controller/app_controller.h"
#include "controller/import_win.h"
#include "engine/manifest.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/http_server_win.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using win::narrow;
using win::widen;

const std::regex kStamp(R"( ?\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.txt)");

struct Inbox : test::EngineFixture {
    std::unique_ptr<AppController> ctl;
    void SetUp() override {
        EngineFixture::SetUp();
        ctl = newAppController(*engine);
    }
    void TearDown() override {
        if (ctl) ctl->closeAndWait([] {});
    }
    template <typename F>
    static bool waitFor(F done, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    bool settle() {
        return waitFor([&] { return !ctl->snapshot().running; }, 20s);
    }
    std::vector<std::string> inboxFiles() {
        std::vector<std::string> names;
        WIN32_FIND_DATAW fd;
        win::FindHandle find(::FindFirstFileW(widen(inbox + "\\*").c_str(), &fd));
        if (!find) return names;
        do {
            std::string name = narrow(fd.cFileName);
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(name);
        } while (::FindNextFileW(find.get(), &fd));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string logLine(size_t fromEnd = 0) {
        auto logs = ctl->snapshot().logs;
        return fromEnd < logs.size() ? logs[logs.size() - 1 - fromEnd].substr(11) : "<no line>";
    }
    std::string source(const std::string& relative, const std::string& content) {
        std::string path = narrow(tmp.file(L"export")) + "\\" + relative;
        (void)win::createDirectories(parentDir(path));
        test::writeFile(widen(path), content);
        return path;
    }
};

// While a pass runs the pasted text is written and left for the next pass; with none
// running, a pass starts at once. Each file is the text whole, under its topic's name, and
// the next pass downloads its links into the topic's folder.
TEST_F(Inbox, PastedLinksAreWrittenWholeUnderTheirTopicAndTheNextPassDownloadsThem) {
    putTXT("busy.txt", link("sleep", 1));
    auto running = CancelToken::make();
    ASSERT_TRUE(ctl->startRun(running));
    ASSERT_TRUE(waitFor([&] { return calls() == 1; }, 20s));

    const std::string cats = "Look at these!\n" + link("ok", 11) + "\r\n" + link("ok", 12) + " \xF0\x9F\x90\xB1\n";
    PasteResult first = ctl->addPastedLinks(cats, "Cats", CancelToken::make());
    ASSERT_FALSE(first.err) << first.err.message();
    EXPECT_FALSE(first.passStarted) << "a second pass beside the running one";
    const std::string name(baseName(first.path));
    EXPECT_TRUE(name.starts_with("Cats ") && std::regex_match(name.substr(4), kStamp)) << name;
    EXPECT_EQ(readFile(first.path).value(), "# topic: Cats\r\n" + cats);
    EXPECT_EQ(inboxFiles(), (std::vector<std::string>{name, "busy.txt"})) << "a temporary file was left";
    EXPECT_EQ(logLine(), "Pasted links added to the inbox as " + name + "; the next download run takes them");
    running.cancel();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(::DeleteFileW(widen(inbox + "\\busy.txt").c_str()));
    EXPECT_FALSE(engine->recordOf(link("ok", 11))) << "the running pass took the pasted file";

    // The text's own topic, offered as it is: no second header.
    const std::string dogs = "# Topic: Dogs\n" + link("ok", 13) + "\n";
    PasteResult second = ctl->addPastedLinks(dogs, "Dogs", CancelToken::make());
    ASSERT_FALSE(second.err) << second.err.message();
    EXPECT_TRUE(second.passStarted);
    ASSERT_TRUE(settle());
    for (int id : {11, 12, 13}) EXPECT_TRUE(engine->isCompleted(link("ok", id))) << id;
    EXPECT_TRUE(exists(videos + "\\Cats")) << "not in the topic's folder";
    EXPECT_TRUE(exists(videos + "\\Dogs"));
    EXPECT_TRUE(inboxFiles().empty()) << "finished pasted files stay";
    const auto logs = ctl->snapshot().logs;
    const std::string added = "Pasted links added to the inbox as " + std::string(baseName(second.path));
    auto at = std::find_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.substr(11) == added; });
    ASSERT_NE(at, logs.end());
    EXPECT_NE(
        std::find_if(at, logs.end(), [](const std::string& l) { return l.find("] Completed: ") != std::string::npos; }),
        logs.end())
        << "the pass's lines come after the paste's";
}

// As imports are: nothing is written while yt-dlp is updated or fetched or the settings are
// saved, once closing, or for a text above the TXT files' limit.
TEST_F(Inbox, PastedLinksAreRefusedWhileAnUpdateAFetchOrASaveRuns) {
    auto expectRefused = [&](const std::string& want, const std::string& what, const std::string& text) {
        PasteResult r = ctl->addPastedLinks(text, "", CancelToken::make());
        EXPECT_EQ(r.err.message(), want) << what;
        EXPECT_FALSE(r.passStarted) << what;
        EXPECT_TRUE(inboxFiles().empty()) << what;
    };
    const std::string text = link("ok", 21);
    expectRefused("the text must be 10 MB or smaller", "a large text",
                  text + std::string(kMaxTXTBytes + 1 - text.size(), '\n'));

    {
        test::ScopedEnv hang(L"TW_FAKE_UPDATE", L"hang");
        auto update = CancelToken::make();
        ASSERT_TRUE(ctl->startUpdate(update));
        expectRefused("wait for the yt-dlp update to finish", "an update", text);
        update.cancel();
        ASSERT_TRUE(waitFor([&] { return !ctl->snapshot().updating; }, 10s));
    }
    {
        test::LocalHttpServer silent([](const std::string&) {
            test::HttpReply reply;
            reply.neverAnswer = true;
            return reply;
        });
        ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
        engine->setDownloaderRelease(DownloaderRelease{silent.url("/dl/"), 10s});
        auto fetch = CancelToken::make();
        ASSERT_TRUE(ctl->startFetch(fetch));
        expectRefused("wait until yt-dlp has been fetched", "a fetch", text);
        fetch.cancel();
        ASSERT_TRUE(waitFor([&] { return !ctl->snapshot().fetching; }, 10s));
    }
    {
        // The save holds on the Engine's lock once it has made the new inbox.
        std::unique_lock held(test::EngineAccess::lock(*engine));
        const std::string moved = narrow(tmp.file(L"inbox-saved"));
        std::thread save([&] { (void)ctl->saveSettings(SettingsInput{moved, videos, "5", true, "owned", false}); });
        ASSERT_TRUE(waitFor([&] { return exists(moved); }, 10s));
        expectRefused("wait until the settings are saved", "a save", text);
        held.unlock();
        save.join();
    }
    ctl->beginClosing();
    expectRefused("TXT import is not available right now", "closing", text);
}

std::string txtEntry(const std::string& link) {
    return "Date: 2024-02-11 18:04:31\r\nLink: " + link + "\r\n\r\n";
}

std::string share(int64_t id) {
    return "https://www.tiktokv.com/share/video/" + std::to_string(id) + "/";
}

std::string video(int64_t id) {
    return "https://www.tiktok.com/@_/video/" + std::to_string(id);
}

// Both forms of the export, the folder of the TXT form and the JSON file, with thousands of
// entries and malformed ones: each list with videos is one TXT file under its topic, which
// the pass reads back as its links; everything not read is said once, and nothing else is
// written.
TEST_F(Inbox, TikToksExportInBothFormsBecomesOneTXTFilePerListUnderItsTopic) {
    constexpr int64_t kFirst = 7300000000000000000;
    std::string likes;
    for (int64_t i = 0; i < 3000; ++i) likes += txtEntry(share(kFirst + i));
    // Malformed: an entry without a link, a link to another site, an empty link, a video twice.
    likes += "Date: 2024-01-01 00:00:00\r\n\r\n" + txtEntry("https://www.youtube.com/watch?v=x") + txtEntry("") +
             txtEntry(share(kFirst));
    source("TikTok_Data\\Activity\\Like List.txt", likes);
    source("TikTok_Data\\Activity\\Favorite Videos.txt", "You have no data in this section\r\n");
    source("TikTok_Data\\Activity\\Browsing History.txt", txtEntry(share(1)));
    std::string favourites;
    for (int64_t i = 0; i < 2000; ++i) {
        favourites += std::string(i ? "," : "") + R"({"Date": "2024-01-05 10:00:00", "Link": ")" +
                      share(kFirst + 5000 + i) + R"("})";
    }
    const std::string json =
        source("user_data_tiktok.json",
               R"({"Likes and Favorites": {"Like List": {"ItemFavoriteList": [{"date": "d", "link": ")" + share(11) +
                   R"("}, {"date": "d", "link": ")" + share(12) + R"("}, {"date": "d"}]},
            "Favorite Videos": {"FavoriteVideoList": [)" +
                   favourites + "]}}}");
    const std::string notes = source("notes.json", R"({"a": 1})");
    const std::string zip = source("TikTok_Data.zip", "PK\x03\x04");

    ImportResult r = ctl->importTXTFiles({narrow(tmp.file(L"export")) + "\\TikTok_Data", json, notes, zip});
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.count, 3);
    const std::vector<std::string> want = {
        // A folder's files in the order of their names.
        "Favorite Videos.txt: the list for \"TikTok favourites\" is empty; nothing added",
        "Like List.txt: 3000 videos added to the inbox under the topic \"TikTok likes\"",
        "Like List.txt: 3 entries for \"TikTok likes\" have no TikTok video link and were not read",
        "user_data_tiktok.json: 2 videos added to the inbox under the topic \"TikTok likes\"",
        "user_data_tiktok.json: 1 entry for \"TikTok likes\" has no TikTok video link and was not read",
        "user_data_tiktok.json: 2000 videos added to the inbox under the topic \"TikTok favourites\"",
        "notes.json was not read: it is not a file of TikTok's data export (its JSON has no \"Likes and "
        "Favorites\", \"Activity\" or \"Your Activity\" object)",
        "TikTok_Data.zip was not read: unzip it first (in Explorer, right-click it and choose Extract All), then "
        "add the unzipped folder or its files",
        "Added 3 TXT files to the local inbox.",
    };
    const auto logs = ctl->snapshot().logs;
    ASSERT_EQ(logs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(logs[i].substr(11), want[i]);

    // What a pass reads from each: the list's links, in the export's order, under its topic.
    const auto files = inboxFiles();
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::vector<std::string>> read;
    for (const std::string& file : files) {
        auto m = loadTXTManifest(inbox + "\\" + file);
        ASSERT_TRUE(m.ok()) << m.error().message();
        const bool liked = m.value().RawLabel == "TikTok likes";
        EXPECT_TRUE(liked || m.value().RawLabel == "TikTok favourites") << m.value().RawLabel;
        EXPECT_TRUE(file.starts_with(liked ? "TikTok-likes " : "TikTok-favourites ")) << file;
        read.push_back(m.value().Links);
    }
    std::vector<std::string> fromTXT, fromJSONLikes, fromJSONFavourites;
    for (int64_t i = 0; i < 3000; ++i) fromTXT.push_back(video(kFirst + i));
    fromJSONLikes = {video(11), video(12)};
    for (int64_t i = 0; i < 2000; ++i) fromJSONFavourites.push_back(video(kFirst + 5000 + i));
    EXPECT_EQ(std::count(read.begin(), read.end(), fromTXT), 1);
    EXPECT_EQ(std::count(read.begin(), read.end(), fromJSONLikes), 1);
    EXPECT_EQ(std::count(read.begin(), read.end(), fromJSONFavourites), 1);
}

// Files that are no export, alone: nothing written, and the status says why. A TXT file of
// its own under a list's name is a TXT file as ever.
TEST_F(Inbox, AnExportThatGivesNothingIsToldAndAListNamedTXTOfOneselfIsCopied) {
    ImportResult zip = ctl->importTXTFiles({source("TikTok_Data.zip", "PK\x03\x04")});
    EXPECT_FALSE(zip.err) << zip.err.message();
    EXPECT_EQ(zip.count, 0);
    EXPECT_TRUE(inboxFiles().empty());
    EXPECT_EQ(ctl->snapshot().status,
              "TikTok_Data.zip was not read: unzip it first (in Explorer, right-click it and choose Extract All), then "
              "add the unzipped folder or its files");

    const std::string mine = link("ok", 1) + "\r\nmy own notes: the best ones\r\n";
    ImportResult own = ctl->importTXTFiles({source("Like List.txt", mine)});
    ASSERT_FALSE(own.err) << own.err.message();
    EXPECT_EQ(inboxFiles(), std::vector<std::string>{"Like List.txt"});
    EXPECT_EQ(readFile(inbox + "\\Like List.txt").value(), mine);
}

// The export's links go through the pass as any file's: a video the history has finished
// is not downloaded again, and a video in both lists is given to yt-dlp once.
TEST_F(Inbox, TheExportsLinksAreDownloadedOnceAndNotAgainOnceTheHistoryHasThem) {
    ASSERT_FALSE(engine->setRecord(video(31), "COMPLETED", videos + "\\a.mp4", "", "2024-01-01T00:00:00Z"));
    const std::string folder = narrow(tmp.file(L"export")) + "\\TikTok_Data";
    source("TikTok_Data\\Activity\\Like List.txt", txtEntry(share(31)) + txtEntry(share(32)));
    source("TikTok_Data\\Activity\\Favorite Videos.txt", txtEntry(share(32)) + txtEntry(share(33)));
    ImportResult r = ctl->importTXTFiles({folder});
    ASSERT_FALSE(r.err) << r.err.message();
    ASSERT_EQ(r.count, 2);

    ASSERT_TRUE(ctl->startRun(CancelToken::make()));
    ASSERT_TRUE(settle());
    const std::string given = readFile(exeFolder + "\\yt-dlp.calls").value();
    EXPECT_EQ(calls(), 2) << given;
    EXPECT_EQ(given.find("/video/31"), std::string::npos) << "a finished video was downloaded again";
    EXPECT_NE(given.find(video(32)), std::string::npos);
    EXPECT_NE(given.find(video(33)), std::string::npos);
}

}  // namespace
}  // namespace tw
