// Reading one yt-dlp run over several links into each link's outcome: runs of Debian's
// yt-dlps recorded against stand-in sites (tests/data/ytdlp_runs/), a live run of today's
// one through the program's own argument list, and the ways a run can go wrong.
#include "engine/ytdlp_batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ytdlp_args.h"
#include "tests/support/debian_ytdlp.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace tw {
namespace {

struct Want {
    size_t index;
    bool saved;
    std::string text;  // the end of the saved path, or the start of the error
};

// Feeds `output` line by line; the outcomes in the order they came.
std::vector<BatchOutcome> readRun(BatchReader& reader, const std::string& output) {
    std::vector<BatchOutcome> got;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (auto outcome = reader.take(line)) got.push_back(*outcome);
    }
    return got;
}

void expectOutcomes(const std::vector<BatchOutcome>& got, const std::vector<Want>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].index, want[i].index) << what << " #" << i;
        EXPECT_EQ(got[i].saved, want[i].saved) << what << " #" << i;
        const std::string& text = want[i].saved ? got[i].path : got[i].error;
        if (want[i].saved) {
            EXPECT_TRUE(text.ends_with(want[i].text)) << what << " #" << i << ": " << text;
        } else {
            EXPECT_TRUE(text.starts_with(want[i].text)) << what << " #" << i << ": " << text;
        }
    }
}

std::string recorded(const std::string& name) {
    std::ifstream in(std::string(TW_YTDLP_RUNS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string kNote = "http://www.xiaohongshu.com/explore/";

// What Debian's yt-dlps printed for mixed runs, attributed to each link without guessing:
// a saved note, an image note, a gone note (each named by its id), a video file refused
// mid-download (named by nothing: the link at work), and the generic extractor's pages.
TEST(BatchReader, RecordedRunsOfDebiansYtdlpsGiveEachLinkItsOwnOutcome) {
    {
        BatchReader reader(
            {kNote + "aaaa000000000000000000a1", kNote + "bbbb000000000000000000b2", kNote + "cccc000000000000000000c3",
             kNote + "dddd000000000000000000d4", kNote + "aaaa000000000000000000a5", "http://videos.example/page/ok6",
             "http://videos.example/page/gone7"},
            "");
        expectOutcomes(readRun(reader, recorded("mixed-2026.10.26.txt")),
                       {{0, true, "aaaa000000000000000000a1-note aaaa000000000000000000a1.mp4"},
                        {1, false, "ERROR: [XiaoHongShu] bbbb000000000000000000b2: No video formats found!"},
                        {2, false,
                         "ERROR: [XiaoHongShu] cccc000000000000000000c3: Unable to download webpage: HTTP "
                         "Error 404"},
                        {3, false, "ERROR: unable to download video data: HTTP Error 403: Forbidden"},
                        {4, true, "aaaa000000000000000000a5-note aaaa000000000000000000a5.mp4"},
                        {5, true, "ok6-1-ok6 (1).mp4"},
                        {6, false, "ERROR: [generic] gone7: Unable to download webpage: HTTP Error 404"}},
                       "2026.10.26");
        EXPECT_FALSE(reader.atWork());
        EXPECT_TRUE(reader.unfinished().empty());
    }
    {
        // Bookworm's yt-dlp has no Xiaohongshu extractor, and names no id for a gone page.
        BatchReader reader(
            {kNote + "aaaa000000000000000000a1", "http://videos.example/page/ok6", "http://videos.example/page/gone7"},
            "");
        expectOutcomes(readRun(reader, recorded("mixed-2023.03.04.txt")),
                       {{0, false, "ERROR: Unsupported URL: " + kNote + "aaaa000000000000000000a1"},
                        {1, true, "ok6-1-ok6 (1).mp4"},
                        {2, false, "ERROR: [generic] None: Unable to download webpage: HTTP Error 404"}},
                       "2023.03.04");
    }
}

// A run killed in the middle of a link: the links before it have their outcomes, the
// link at work is the one whose page was read, and the one after it was never reached.
TEST(BatchReader, ARunKilledMidLinkLeavesTheLinkAtWorkAndTheRestUnreached) {
    BatchReader reader(
        {kNote + "aaaa000000000000000000a1", kNote + "eeee000000000000000000e2", kNote + "aaaa000000000000000000a3"},
        "");
    expectOutcomes(readRun(reader, recorded("killed-2026.10.26.txt")),
                   {{0, true, "aaaa000000000000000000a1-note aaaa000000000000000000a1.mp4"}}, "killed");
    ASSERT_TRUE(reader.atWork());
    EXPECT_EQ(*reader.atWork(), 1u);
    EXPECT_TRUE(reader.started());
    EXPECT_EQ(reader.unfinished(), (std::vector<size_t>{1, 2}));
}

// The ways the lines can come that a careless reader would pin on the wrong link.
TEST(BatchReader, ErrorsGoToTheLinkTheyNameOrTheLinkAtWorkAndNeverToAnother) {
    const std::vector<std::string> links = {"https://www.tiktok.com/@a/video/1", "https://www.tiktok.com/@a/video/2",
                                            "https://www.tiktok.com/@a/video/3"};
    struct Case {
        const char* name;
        std::string output;
        std::vector<Want> want;
        std::vector<size_t> unfinished;
    } cases[] = {
        {"an extraction error names a later link: the one before was passed over",
         "ERROR: [TikTok] 2: Video not available\n[tarrowind] start " + links[2] + "\n[tarrowind] saved C:\\v\\3.mp4\n",
         {{1, false, "ERROR: [TikTok] 2:"}, {2, true, "3.mp4"}},
         {0}},
        {"a second word on a link that failed changes nothing",
         "ERROR: [TikTok] 1: Video not available\nERROR: [TikTok] 1: Video not available\n[tarrowind] start " +
             links[1] + "\n[tarrowind] saved C:\\v\\2.mp4\n",
         {{0, false, "ERROR: [TikTok] 1:"}, {1, true, "2.mp4"}},
         {2}},
        {"a start line for a link skipped ahead leaves the one at work unfinished",
         "[tarrowind] start " + links[0] + "\n[tarrowind] start " + links[1] + "\n[tarrowind] saved C:\\v\\2.mp4\n",
         {{1, true, "2.mp4"}},
         {0, 2}},
        {"warnings, progress and stray lines are no outcome",
         "WARNING: [TikTok] 1: Unable to download video feed\n[tarrowind] start " + links[0] +
             "\n[tarrowind] progress  50.0%\nDeprecated Feature: x\n[tarrowind] format 0 watermarked\n"
             "[tarrowind] saved C:\\v\\1.mp4\r\n",
         {{0, true, "1.mp4"}},
         {1, 2}},
        {"a saved line with no link at work is not pinned on the next one",
         "[tarrowind] saved C:\\v\\x.mp4\nERROR: [TikTok] 1: gone\n",
         {{0, false, "ERROR: [TikTok] 1:"}},
         {1, 2}},
        {"an error naming a longer link of the same start is not this link's",
         "ERROR: Unsupported URL: " + links[0] + "2\nERROR: Unsupported URL: " + links[1] + ".\n",
         {{0, false, "ERROR: Unsupported URL"}, {1, false, "ERROR: Unsupported URL: " + links[1] + "."}},
         {2}},
    };
    for (const auto& c : cases) {
        BatchReader reader(links, "");
        expectOutcomes(readRun(reader, c.output), c.want, c.name);
        EXPECT_EQ(reader.unfinished(), c.unfinished) << c.name;
    }
    BatchReader watermark(links, "");
    auto got = readRun(watermark, "[tarrowind] start " + links[0] +
                                      "\n[tarrowind] format dl-0 watermarked\n"
                                      "[tarrowind] saved C:\\v\\1.mp4\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].formatNote, "watermarked");
}

// Only the lines that carry the run's tag are the program's own: what a page puts into a
// field yt-dlp prints (a line break, a bare carriage return, a saved line of its own) never
// passes for one, and a bare carriage return does not end a line.
TEST(BatchReader, OnlyLinesWithTheRunsTagAreTheProgramsOwn) {
    const std::vector<std::string> links = {"https://www.kwai.com/@a/video/1", "https://www.kwai.com/@a/video/2"};
    const std::string tag = newRunTag();
    const std::string own = programLinePrefix(tag);
    ASSERT_EQ(tag.size(), 16u);
    EXPECT_NE(tag, newRunTag());
    EXPECT_EQ(own, "[tarrowind " + tag + "] ");
    BatchReader reader(links, tag);
    const std::string output = own + "start " + links[0] + "\n" + own +
                               "format dash-1 x\r[tarrowind] saved C:\\v\\other.mp4\n"
                               "[tarrowind] saved C:\\v\\other.mp4\n" +
                               "[tarrowind 0123456789abcdef] saved C:\\v\\other.mp4\n" + own + "progress 5%\n" + own +
                               "saved C:\\v\\a-1-clip.mp4\n" + "[tarrowind] start " + links[1] +
                               "\nERROR: [kwai] 2: this Kwai page has no video\n";
    auto got = readRun(reader, output);
    expectOutcomes(got, {{0, true, "a-1-clip.mp4"}, {1, false, "ERROR: [kwai] 2:"}}, "tagged");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].formatNote, "x\r[tarrowind] saved C:\\v\\other.mp4");
    EXPECT_TRUE(reader.isProgress(own + "progress 5%"));
    EXPECT_FALSE(reader.isProgress("[tarrowind] progress 5%"));
}

// A photo post is its pictures: each picture's lines say its part, and the post's end line
// (or, from a yt-dlp that prints none, the next link's start or the run's end) finishes
// the post with every picture it saved, in order. A picture that fails fails the post.
TEST(BatchReader, APostsPicturesAreOneOutcomeFinishedByItsEnd) {
    const std::string post = "https://www.tiktok.com/@a/photo/7", video = "https://www.tiktok.com/@a/video/8",
                      other = "https://www.tiktok.com/@a/photo/9";
    const std::string tag = "0123456789abcdef", own = programLinePrefix(tag);
    auto picture = [&](const std::string& link, const std::string& part, const std::string& path) {
        return own + "start " + link + "\n" + own + "part " + part + "\n" + own + "format image \n" + own + "saved " +
               path + "\n";
    };
    struct Case {
        const char* name;
        std::string output;
        std::vector<Want> want;
        std::vector<std::vector<std::string>> paths;  // of each saved outcome, in order
    } cases[] = {
        {"pictures, then the post's end, then a video",
         picture(post, "01", "C:\\v\\a-7-x-01.jpg") + picture(post, "02", "C:\\v\\a-7-x-02.webp") + own + "post " +
             post + "\n" + own + "start " + video + "\n" + own + "part NA\n" + own + "saved C:\\v\\a-8-y.mp4\n",
         {{0, true, "a-7-x-01.jpg"}, {1, true, "a-8-y.mp4"}},
         {{"C:\\v\\a-7-x-01.jpg", "C:\\v\\a-7-x-02.webp"}, {"C:\\v\\a-8-y.mp4"}}},
        {"no end line: the next link's start ends the post",
         picture(post, "01", "C:\\v\\a-7-x-01.jpg") + own + "start " + video + "\n" + own + "saved C:\\v\\a-8-y.mp4\n",
         {{0, true, "a-7-x-01.jpg"}, {1, true, "a-8-y.mp4"}},
         {{"C:\\v\\a-7-x-01.jpg"}, {"C:\\v\\a-8-y.mp4"}}},
        {"a picture that fails fails the post, and its later lines change nothing",
         picture(post, "01", "C:\\v\\a-7-x-01.jpg") + own + "start " + post +
             "\nERROR: [TikTok] 7: Unable to download image: HTTP Error 404\n" +
             picture(post, "03", "C:\\v\\a-7-x-03.png") + own + "post " + post + "\n" +
             picture(other, "01", "C:\\v\\a-9-z-01.jpg") + own + "post " + other + "\n",
         {{0, false, "ERROR: [TikTok] 7: Unable to download image"}, {2, true, "a-9-z-01.jpg"}},
         {{}, {"C:\\v\\a-9-z-01.jpg"}}},
    };
    for (const auto& c : cases) {
        BatchReader reader({post, video, other}, tag);
        const auto got = readRun(reader, c.output);
        expectOutcomes(got, c.want, c.name);
        for (size_t i = 0; i < got.size() && i < c.paths.size(); ++i) {
            if (got[i].saved) EXPECT_EQ(got[i].paths, c.paths[i]) << c.name << " #" << i;
            EXPECT_EQ(got[i].post, got[i].saved && got[i].paths.size() >= 1 && c.paths[i].size() >= 1 &&
                                       got[i].index != 1)
                << c.name << " #" << i;
        }
    }
    // A post at work when the run ends: its pictures so far, once yt-dlp ended by itself.
    BatchReader ended({post}, tag);
    EXPECT_TRUE(readRun(ended, picture(post, "01", "C:\\v\\a-7-x-01.jpg")).empty());
    const auto last = ended.finishPost();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->paths, std::vector<std::string>{"C:\\v\\a-7-x-01.jpg"});
    EXPECT_TRUE(ended.unfinished().empty());
}

#ifndef _WIN32
// The stand-in sites of tests/fakes/stand_in_sites.py, on a free port of 127.0.0.1, for as
// long as the object lives.
class StandInSites {
  public:
    StandInSites() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(TW_TEST_PYTHON, TW_TEST_PYTHON, TW_STAND_IN_SITES, "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buf[64] = {};
        ssize_t n = ::read(out[0], buf, sizeof buf - 1);
        ::close(out[0]);
        if (n > 0 && std::string(buf).starts_with("ready ")) port_ = std::atoi(buf + 6);
    }
    ~StandInSites() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Today's yt-dlp, run as the program runs it (its own argument list, standard error into
// standard output), read by the same reader the pass uses.
TEST(BatchReader, ALiveRunOfTodaysYtdlpIsReadLinkByLink) {
    TW_NEEDS_DEBIAN_YTDLP();
    StandInSites sites;
    ASSERT_GT(sites.port(), 0) << "the stand-in sites did not start";
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tw-batch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> links = {kNote + "aaaa000000000000000000a1", kNote + "bbbb000000000000000000b2",
                                            kNote + "dddd000000000000000000d3", kNote + "cccc000000000000000000c4",
                                            kNote + "aaaa000000000000000000a5"};
    const std::string tag = newRunTag();
    std::vector<std::string> args = downloadArguments(links, outputNameFor(folder.string(), links[0]), "best", tag);
    args.insert(args.end() - static_cast<ptrdiff_t>(links.size()),
                {"--proxy", "http://127.0.0.1:" + std::to_string(sites.port())});
    std::string command = "cd " + test::shellQuoted(folder.string()) + " && " + test::currentYtdlpWithPluginsCommand();
    for (const auto& a : args) command += " " + test::shellQuoted(a);
    command += " 2>&1 </dev/null";
    BatchReader reader(links, tag);
    std::vector<BatchOutcome> got;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[8192];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (auto outcome = reader.take(line)) got.push_back(*outcome);
        }
        ::pclose(p);
    }
    expectOutcomes(got,
                   {{0, true, "aaaa000000000000000000a1-note aaaa000000000000000000a1.mp4"},
                    {1, false, "ERROR: [XiaoHongShu] bbbb000000000000000000b2: No video formats found!"},
                    {2, false, "ERROR: unable to download video data: HTTP Error 403"},
                    {3, false, "ERROR: [XiaoHongShu] cccc000000000000000000c4: Unable to download webpage"},
                    {4, true, "aaaa000000000000000000a5-note aaaa000000000000000000a5.mp4"}},
                   "live");
    ASSERT_EQ(got.size(), links.size());
    EXPECT_TRUE(fs::exists(got.back().path)) << got.back().path;
    fs::remove_all(folder);
}
#endif

}  // namespace
}  // namespace tw
