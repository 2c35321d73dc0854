// One download through the stand-in yt-dlp: what is accepted as a saved video, and the
// exact text of every way it can fail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/win/fs_win.h"
#include "tests/support/engine_fixture.h"

namespace tw {
namespace {

using test::EngineFixture;
using win::narrow;
using win::widen;

struct DownloadOne : EngineFixture {
    std::string folder;
    void SetUp() override {
        EngineFixture::SetUp();
        folder = videos + "\\cats";
        ::CreateDirectoryW(widen(videos).c_str(), nullptr);
        ::CreateDirectoryW(widen(folder).c_str(), nullptr);
    }
};

TEST_F(DownloadOne, TheLastReportedPathIsTakenAndVerified) {
    auto got = engine->downloadOne(CancelToken::make(), link("ok", 7), folder);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value().path, folder + "\\ok-7-clip.mp4");
    EXPECT_EQ(calls(), 1);
}

// What yt-dlp chose is read from what it printed and from the file: a watermarked copy,
// and the codec in the MP4's own sample description.
TEST_F(DownloadOne, TheChosenCopyIsReportedWatermarkedOrNotAndItsCodecReadFromTheFile) {
    struct Case {
        const char* scenario;
        std::string_view videoFormat;
        bool watermarked;
        VideoCodec codec;
    } cases[] = {
        {"ok", kVideoFormatBest, false, VideoCodec::kH264},
        {"hevc", kVideoFormatBest, false, VideoCodec::kH265},
        {"hevc", kVideoFormatCompatible, false, VideoCodec::kH264},
        {"watermarked", kVideoFormatBest, true, VideoCodec::kH264},
    };
    int id = 20;
    for (const auto& c : cases) {
        auto got = engine->downloadOne(CancelToken::make(), link(c.scenario, ++id), folder, c.videoFormat);
        ASSERT_TRUE(got.ok()) << c.scenario << ": " << got.error().message();
        EXPECT_EQ(got.value().watermarked, c.watermarked) << c.scenario;
        EXPECT_EQ(got.value().codec, c.codec) << c.scenario << " " << c.videoFormat;
    }
}

// yt-dlp names the file from the title as it stands; the name stays within Windows' path
// limit however long the title and however deep the folder.
TEST_F(DownloadOne, TitlesInAnyScriptNameTheFileWithinThePathLimit) {
    const std::string chinese = "\u6210\u90fd\u8857\u5934\u7f8e\u98df \u7b2c3\u96c6";
    std::string hashtags;
    while (hashtags.size() < 400) hashtags += "#\u7f8e\u98df #food \U0001F35C ";
    struct Case {
        std::string title;
        size_t folderUnits;
        std::string want;  // "" when only the length is checked
    } cases[] = {
        {chinese, 0, "ok-31-" + chinese + ".mp4"},
        {"a/b:c?", 0, "ok-32-a\u29f8b\uff1ac\uff1f.mp4"},
        {hashtags, 0, ""},
        {hashtags, 180, ""},
        {hashtags, 225, "35.mp4"},
    };
    int id = 30;
    for (const auto& c : cases) {
        std::string target = folder;
        if (c.folderUnits > target.size()) {
            target += "\\" + std::string(c.folderUnits - target.size() - 1, 'd');
            ASSERT_TRUE(::CreateDirectoryW(widen(target).c_str(), nullptr)) << c.folderUnits;
        }
        test::ScopedEnv title(L"TW_FAKE_TITLE", widen(c.title).c_str());
        auto got = engine->downloadOne(CancelToken::make(), link("ok", ++id), target);
        ASSERT_TRUE(got.ok()) << got.error().message();
        if (!c.want.empty()) EXPECT_EQ(got.value().path, target + "\\" + c.want);
        EXPECT_LE(widen(got.value().path).size() + 5, 259u) << got.value().path;
        EXPECT_TRUE(exists(got.value().path));
    }
}

TEST_F(DownloadOne, APathPrintedInTheANSICodePageIsStillFound) {
    if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    std::string accented = videos + "\\caf\u00e9";
    ::CreateDirectoryW(widen(accented).c_str(), nullptr);
    auto got = engine->downloadOne(CancelToken::make(), link("ansi", 3), accented);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value().path, accented + "\\ansi-3-clip.mp4");
}

// yt-dlp prints in the ANSI code page unless told otherwise and drops what that code
// page lacks, and reads its whole --output value as a template with variables. Folders
// that hold such characters must still receive the video and be recognised as its home.
TEST_F(DownloadOne, FoldersWithCharactersOutsideTheCodePageOrTemplateSyntaxKeepTheirVideos) {
    test::ScopedEnv var(L"TW_FOLDER_VAR", L"expanded");
    const std::string names[] = {
        "\u8857\u5934\u7f8e\u98df \U0001F35C",  // street food, with an emoji
        "a%(id)s 100%% x$TW_FOLDER_VAR ${TW_FOLDER_VAR} %TW_FOLDER_VAR% $$",
        "\u0416\u0443\u043a %(title)s",
    };
    int id = 40;
    for (const auto& name : names) {
        std::string target = videos + "\\" + name;
        ASSERT_TRUE(::CreateDirectoryW(widen(target).c_str(), nullptr)) << name;
        auto got = engine->downloadOne(CancelToken::make(), link("ok", ++id), target);
        ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
        EXPECT_EQ(got.value().path, target + "\\ok-" + std::to_string(id) + "-clip.mp4");
        EXPECT_TRUE(exists(got.value().path)) << name;
    }
    // Nothing was written beside the content folders (no expanded or truncated twin).
    std::vector<std::string> entries;
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(widen(videos + "\\*").c_str(), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") entries.push_back(narrow(n));
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    EXPECT_EQ(entries.size(), std::size(names) + 1) << "cats and the three folders";
}

TEST_F(DownloadOne, EveryRejectedResultHasItsOwnMessage) {
    struct Case {
        const char* scenario;
        const char* want;
        bool prefixOnly;
    } cases[] = {
        {"silentfail", "exit status 1", false},
        {"stdoutfail", "ERROR: [tiktok] stdoutfail: reported on standard output", false},
        {"nothing", "downloader completed without reporting a saved video", false},
        {"relative", "downloader reported an invalid relative video path", false},
        {"outside", "downloader reported a video outside the assigned content folder", false},
        {"folderitself", "downloader reported a video outside the assigned content folder", false},
        {"dir", "downloader output is not a regular video file", false},
        {"empty", "downloader saved an empty video file", false},
        {"missing", "verify downloaded video: ", true},
    };
    int id = 100;
    for (const auto& c : cases) {
        auto got = engine->downloadOne(CancelToken::make(), link(c.scenario, ++id), folder);
        ASSERT_FALSE(got.ok()) << c.scenario;
        const std::string& msg = got.error().message();
        if (c.prefixOnly) {
            EXPECT_EQ(msg.rfind(c.want, 0), 0u) << c.scenario << ": " << msg;
        } else {
            EXPECT_EQ(msg, c.want) << c.scenario;
        }
        EXPECT_EQ(got.value().path, "");
    }
}

// yt-dlp's warnings (its feed retries, its own update nag) never stand for the error.
TEST_F(DownloadOne, TheErrorIsYtdlpsErrorLineWithoutItsWarnings) {
    auto got = engine->downloadOne(CancelToken::make(), link("gone", 5), folder);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "ERROR: [TikTok] 5: Video not available, status code 100004; please report this issue on  "
              "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you "
              "are on the latest version using  yt-dlp -U");
}

// The error is the ERROR line, however many warnings came before it; a yt-dlp that died
// without one leaves the end of what it printed last.
TEST_F(DownloadOne, TheErrorIsTheErrorLineOrTheEndOfWhatADyingYtdlpPrinted) {
    auto refused = engine->downloadOne(CancelToken::make(), link("fail", 1), folder);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "ERROR: unable to download video data: HTTP Error 403: Forbidden");
    auto crashed = engine->downloadOne(CancelToken::make(), link("crash", 2), folder);
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error().message(),
              "Traceback (most recent call last):\n  File \"yt_dlp\\__main__.py\"\nMemoryError");
    // A line of 70 KiB is only noise beside the path it printed after it.
    auto noisy = engine->downloadOne(CancelToken::make(), link("longline", 3), folder);
    ASSERT_TRUE(noisy.ok()) << noisy.error().message();
    EXPECT_EQ(noisy.value().path, folder + "\\longline-3-clip.mp4");
}

TEST_F(DownloadOne, AFileReachedThroughALinkLeadingOutsideIsRejected) {
    std::string outside = narrow(tmp.file(L"elsewhere.mp4"));
    test::writeFile(widen(outside), "video bytes");
    ASSERT_TRUE(test::makeUnixSymlink(widen(outside), widen(folder + "\\linked.mp4")));
    test::ScopedEnv print(L"TW_FAKE_PRINT", widen(folder + "\\linked.mp4").c_str());
    auto got = engine->downloadOne(CancelToken::make(), link("printenv", 1), folder);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "verify downloaded video location: content folder must stay inside the selected video folder");
}

TEST_F(DownloadOne, NothingStartsWithoutTheDownloaderOrWithAnEndedToken) {
    auto token = CancelToken::make();
    token.cancel();
    auto cancelled = engine->downloadOne(token, link("ok", 1), folder);
    EXPECT_TRUE(cancelled.error().is(errCancelled()));

    ::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str());
    auto missing = engine->downloadOne(CancelToken::make(), link("ok", 2), folder);
    EXPECT_EQ(missing.error().message(), "yt-dlp.exe is missing; choose Get yt-dlp");
    EXPECT_EQ(calls(), 0);
}

TEST_F(DownloadOne, ARunningDownloadIsKilledWhenItsTokenEnds) {
    auto token = CancelToken::make();
    auto deadline = token.withTimeout(std::chrono::milliseconds(500));
    auto start = std::chrono::steady_clock::now();
    auto got = engine->downloadOne(deadline, link("sleep", 1), folder);
    // What the downloader printed before it was killed ("[download] ...") is no reason:
    // the token's own error is, so the record says why the link stopped.
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(errDeadlineExceeded())) << got.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
// A file that was in the content folder before the run, dated long ago.
void putOldFile(const std::string& path) {
    test::writeFile(widen(path), "an older video");
    HANDLE h = ::CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SYSTEMTIME when{2020, 1, 3, 1, 12, 0, 0, 0};
    FILETIME old{};
    ::SystemTimeToFileTime(&when, &old);
    EXPECT_TRUE(::SetFileTime(h, &old, &old, &old));
    ::CloseHandle(h);
}

// What a page controls (a format's note can hold a carriage return or a line feed) cannot
// pass for the program's own saved line, and even yt-dlp's own saved line gives a link
// only a file this run wrote or one named with the link's id (a video found already
// downloaded), never one another link of the run has.
TEST_F(DownloadOne, OnlyAFileThisRunWroteOrNamedForTheLinkIsTheLinks) {
    const std::string other = folder + "\\bia-9-Recommended other video.mp4";
    putOldFile(other);
    {
        test::ScopedEnv print(L"TW_FAKE_PRINT", widen(other).c_str());
        auto forged = engine->downloadOne(CancelToken::make(), link("forge", 5), folder);
        ASSERT_FALSE(forged.ok()) << "a page's format note gave the link " << forged.value().path;
        EXPECT_EQ(forged.error().message(), "ERROR: unable to download video data: HTTP Error 403: Forbidden");
        auto printed = engine->downloadOne(CancelToken::make(), link("printenv", 6), folder);
        ASSERT_FALSE(printed.ok()) << printed.value().path;
        EXPECT_EQ(printed.error().message(), "downloader reported a file that this download did not write");
    }
    // Already downloaded under its own name: yt-dlp prints that file's path, and it is the link's.
    const std::string own = folder + "\\printenv-7-clip.mp4";
    putOldFile(own);
    {
        test::ScopedEnv print(L"TW_FAKE_PRINT", widen(own).c_str());
        auto found = engine->downloadOne(CancelToken::make(), link("printenv", 7), folder);
        ASSERT_TRUE(found.ok()) << found.error().message();
        EXPECT_EQ(found.value().path, own);
    }
    // Named by a custom template, the id between other marks: found all the same.
    const std::string custom = folder + "\\2026-03-14 [9017] clip.mp4";
    putOldFile(custom);
    {
        test::ScopedEnv print(L"TW_FAKE_PRINT", widen(custom).c_str());
        auto found = engine->downloadOne(CancelToken::make(), link("printenv", 9017), folder);
        ASSERT_TRUE(found.ok()) << found.error().message();
    }
    // One file, claimed by two links of one run: the second gets nothing.
    const std::string fresh = folder + "\\printenv-8-clip.mp4";
    test::writeFile(widen(fresh), "written just now");
    test::ScopedEnv print(L"TW_FAKE_PRINT", widen(fresh).c_str());
    std::vector<Result<SavedVideo>> got;
    (void)engine->downloadBatch(CancelToken::make(), {link("printenv", 8), link("printenv", 88)}, folder,
                                kVideoFormatBest, [&](size_t, Result<SavedVideo> outcome) {
                                    got.push_back(std::move(outcome));
                                    return true;
                                });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].ok()) << got[0].error().message();
    ASSERT_FALSE(got[1].ok());
    EXPECT_EQ(got[1].error().message(), "downloader reported a video already saved for another link");
}

// The Files dialog's choices reach the stand-in yt-dlp as the program's arguments, which it
// checks exactly, for each preset: the video's name, the files saved beside it and, with
// Tarrowind's files plugin beside yt-dlp, the cover named by its type and the files beside
// the video dated by the post (2026-03-14 08:30 UTC, the stand-in's publish time).
TEST_F(DownloadOne, EachFileNamesPresetAndWhatIsSavedBesideTheVideoReachYtdlp) {
    const std::string pluginFolder = exeFolder + "\\yt-dlp-plugins\\tarrowind\\yt_dlp_plugins\\postprocessor";
    const std::string plugin = pluginFolder + "\\tarrowind_files.py";
    auto writtenAt = [](const std::string& path) -> int64_t {
        win::FileHandle h(::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        FILETIME written{};
        if (!h || !::GetFileTime(h.get(), nullptr, nullptr, &written)) return -1;
        const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
    };
    struct Case {
        FileSettings files;
        bool plugin;
        std::string stem;  // the video's name without ".mp4"
    } cases[] = {
        {{"uploader_title"}, false, "ok-41-clip"},
        {{"date_uploader_title", "", "download", true}, false, "2026-03-14-ok-42-clip"},
        {{"date_title", "", "publish", false, true, true}, false, "2026-03-14-43-clip"},
        {{"uploader_date_title", "", "publish", true, true, true}, true, "ok-2026-03-14-44-clip"},
        {{"date_title", "", "download", false, true}, true, "2026-03-14-45-clip"},
    };
    int id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.Names + (c.plugin ? " with the files plugin" : ""));
        const std::string link = this->link("ok", ++id);
        if (c.plugin) {
            ASSERT_FALSE(win::createDirectories(pluginFolder));
            test::writeFile(widen(plugin), "# the files plugin\n");
        } else {
            ::DeleteFileW(widen(plugin).c_str());
        }
        ASSERT_FALSE(engine->setFileSettings(c.files));
        const int64_t before = static_cast<int64_t>(std::time(nullptr)) - 60;
        auto got = engine->downloadOne(CancelToken::make(), link, folder);
        ASSERT_TRUE(got.ok()) << got.error().message();
        const std::string stem = folder + "\\" + c.stem;
        EXPECT_EQ(got.value().path, stem + ".mp4");
        const std::string cover = stem + (c.plugin ? ".jpg" : ".image");
        EXPECT_EQ(exists(stem + ".txt"), c.files.SaveCaption);
        EXPECT_EQ(exists(cover), c.files.SaveCover);
        EXPECT_EQ(exists(stem + ".eng-US.vtt"), c.files.SaveSubtitles);
        if (c.files.SaveCaption) {
            EXPECT_EQ(readFile(stem + ".txt").value(), "clip\r\n\r\n" + link + "\r\n2026-03-14 08:30 UTC\r\n");
        }
        // The video itself is dated by the pass once it has checked it.
        EXPECT_GE(writtenAt(stem + ".mp4"), before);
        const bool dated = c.plugin && c.files.Time == kFileTimePublish;
        for (const std::string& file : {stem + ".txt", cover, stem + ".eng-US.vtt"}) {
            if (!exists(file)) continue;
            if (dated) {
                EXPECT_EQ(writtenAt(file), 1773477000) << file;
            } else {
                EXPECT_GE(writtenAt(file), before) << file;
            }
        }
    }
}

// Windows takes at most 32,767 characters of command line: a run takes only the links that
// fit, the others go to the next run, and a link that cannot fit even alone fails by
// itself with its own words, never taking another link with it.
TEST_F(DownloadOne, ARunTakesOnlyTheLinksItsCommandLineHoldsAndATooLongLinkFailsAlone) {
    auto padded = [](int id, size_t length) {
        std::string l = link("ok", id) + "?pad=";
        l.resize(length, 'p');
        return l;
    };
    std::vector<std::string> links;
    for (int id = 1; id <= 25; ++id) links.push_back(padded(id, 1400));
    links.insert(links.begin() + 1, padded(100, 32 * 1024));
    std::map<size_t, Result<SavedVideo>> got;
    std::vector<std::string> left = links;
    int runs = 0;
    while (!left.empty() && runs < 10) {
        ++runs;
        std::vector<std::string> next;
        BatchRun run = engine->downloadBatch(
            CancelToken::make(), left, folder, kVideoFormatBest, [&](size_t index, Result<SavedVideo> outcome) {
                const size_t at = std::find(links.begin(), links.end(), left[index]) - links.begin();
                got.emplace(at, std::move(outcome));
                return true;
            });
        for (size_t i : run.notReached) next.push_back(left[i]);
        ASSERT_LT(next.size(), left.size()) << "a run made no progress";
        left = std::move(next);
    }
    ASSERT_EQ(got.size(), links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        if (i == 1) {
            ASSERT_FALSE(got.at(i).ok());
            EXPECT_EQ(got.at(i).error().message(), "the link is too long for yt-dlp's command line (32768 characters)");
            continue;
        }
        EXPECT_TRUE(got.at(i).ok()) << i << ": " << got.at(i).error().message();
    }
    EXPECT_GE(runs, 2) << "25 links of 1,400 characters do not fit one command line";
    EXPECT_EQ(calls(), 25) << "the too-long link reached yt-dlp";
}

}  // namespace tw

namespace tw {
namespace {

using test::EngineFixture;
using test::ScopedEnv;

using ProbeDownloader = EngineFixture;

TEST_F(ProbeDownloader, TheVersionIsReadAndEveryOtherOutcomeNamed) {
    {
        ScopedEnv version(L"TW_FAKE_VERSION", L"2023.03.04");
        auto info = engine->probeDownloader(CancelToken::make());
        EXPECT_EQ(info.state, DownloaderInfo::kFound);
        EXPECT_EQ(info.version, "2023.03.04");
    }
    {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        char today[16];
        std::snprintf(today, sizeof today, "%04u.%02u.%02u", now.wYear, now.wMonth, now.wDay);
        auto info = engine->probeDownloader(CancelToken::make());
        EXPECT_EQ(info.state, DownloaderInfo::kFound);
        EXPECT_EQ(info.version, today) << "the stand-in's default version is today's date";
    }
    EXPECT_EQ(calls(), 0) << "asking for the version is no download";
    {
        ScopedEnv hang(L"TW_FAKE_VERSION_HANG", L"1");
        auto started = std::chrono::steady_clock::now();
        auto info = engine->probeDownloader(CancelToken::make(), std::chrono::seconds(1));
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(info.state, DownloaderInfo::kNoAnswer);
        EXPECT_LT(took, std::chrono::seconds(8)) << "the deadline did not end the wait";

        // A token that ends first (the window closing) leaves the check unfinished.
        auto token = CancelToken::make();
        std::thread closer([token] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            token.cancel();
        });
        info = engine->probeDownloader(token, std::chrono::seconds(30));
        closer.join();
        EXPECT_EQ(info.state, DownloaderInfo::kChecking);
    }
    ASSERT_TRUE(::DeleteFileW(widen(exeFolder + "\\yt-dlp.exe").c_str()));
    EXPECT_EQ(engine->probeDownloader(CancelToken::make()).state, DownloaderInfo::kNotFound);
    // Something that is not a program at all.
    test::writeFile(widen(exeFolder + "\\yt-dlp.exe"), "not a program");
    EXPECT_EQ(engine->probeDownloader(CancelToken::make()).state, DownloaderInfo::kNotFound);
}

}  // namespace
}  // namespace tw
