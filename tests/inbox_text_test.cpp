// The TXT files the program writes into the inbox: the counts shown for a text against
// what a pass reads from the file written for it, and the files' names.
#include "engine/inbox_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/manifest.h"

namespace tw {
namespace {

using std::chrono::sys_days;
using namespace std::chrono;

const system_clock::time_point kAt =
    sys_days{year{2027} / January / 5} + hours{3} + minutes{53} + seconds{26} + milliseconds{123};

// What loadTXTManifest, as a pass calls it, reads from `content` saved as `name`.
txtManifest readBack(const std::string& name, const std::string& content) {
    static std::atomic<int> counter{0};
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tarrowind-inbox-text-" + std::to_string(steady_clock::now().time_since_epoch().count()) +
                         "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    const auto u8 = (folder / std::filesystem::u8path(name)).u8string();
    const std::string path(u8.begin(), u8.end());
    {
        std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
        out << content;
    }
    auto read = loadTXTManifest(path);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    EXPECT_TRUE(read.ok()) << read.error().message();
    return read.ok() ? read.value() : txtManifest{};
}

// The paste dialog's counts and topic for a text, and the pass's own reading of the file
// written for it: the same links, the same share links, the same links left out, the
// topic typed (or the text's own) as the label.
TEST(InboxLinkCounts, TheCountsShownAreWhatThePassReadsFromTheWrittenFile) {
    const struct {
        const char* name;
        std::string text;
        std::string topic;
        InboxLinkCounts want;
        std::string label;
    } cases[] = {
        {"the three services, RedNote's notes as Xiaohongshu's, the text's own topic",
         "# Topic: Street food\nhttps://www.tiktok.com/@a/video/1\n"
         "https://www.xiaohongshu.com/explore/64a1b2?xsec_token=AB\nhttps://www.rednote.com/explore/66c3\n"
         "see https://www.kwai.com/photo/52.\n",
         "Street food",
         {{1, 0}, {2, 0}, {1, 0}, {}},
         "Street food"},
        {"share links of the three services among the apps' words, under a typed topic",
         "Look at this! https://vm.tiktok.com/ZMabc123/ copied from TikTok\n"
         "【小红书】好吃 https://xhslink.com/a/ErpbmK 复制本条信息\nhttps://s.kw.ai/p/AbCd1234 "
         "https://www.tiktok.com/@a/video/1",
         "Phone",
         {{1, 1}, {0, 1}, {0, 1}, {}},
         "Phone"},
        {"a link and a share link twice, each counted once",
         "https://www.tiktok.com/@a/video/1 https://www.tiktok.com/@a/video/1?lang=en "
         "https://vm.tiktok.com/ZMabc123/ https://vm.tiktok.com/ZMabc123/\nhttps://www.kwai.com/photo/52#top "
         "https://www.kwai.com/photo/52",
         "",
         {{1, 1}, {0, 0}, {1, 0}, {}},
         ""},
        {"profiles, a search and another site left out, beside a video",
         "https://www.tiktok.com/@chef.li https://www.kwai.com/@cook https://www.tiktok.com/search?q=food "
         "https://www.youtube.com/watch?v=x https://www.tiktok.com/@a/video/3",
         "Mixed",
         {{1, 0}, {0, 0}, {0, 0}, {0, 2, 2}},
         "Mixed"},
        {"a typed topic over the text's own",
         "# topic: Old\nhttps://www.kwai.com/photo/52\n",
         "New",
         {{0, 0}, {0, 0}, {1, 0}, {}},
         "New"},
        {"the text's first header names it when it has no topic",
         "# My notes\nhttps://www.kwai.com/photo/52\n",
         "My notes",
         {{0, 0}, {0, 0}, {1, 0}, {}},
         "My notes"},
        {"a topic of two lines is one",
         "https://www.kwai.com/photo/52",
         "two\nlines",
         {{0, 0}, {0, 0}, {1, 0}, {}},
         "two lines"},
        {"nothing", "no links here, only words\n", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InboxLinkCounts counts = countInboxLinks(c.text);
        EXPECT_EQ(counts.tiktok, c.want.tiktok);
        EXPECT_EQ(counts.xiaohongshu, c.want.xiaohongshu);
        EXPECT_EQ(counts.kwai, c.want.kwai);
        EXPECT_EQ(counts.leftOut, c.want.leftOut);

        const txtManifest read = readBack(inboxFileName(c.topic, kAt), inboxFileText(c.text, c.topic));
        EXPECT_EQ(static_cast<int64_t>(read.Links.size()), counts.links());
        const auto shared = std::count_if(read.Links.begin(), read.Links.end(), isShareLink);
        EXPECT_EQ(shared, counts.tiktok.shareLinks + counts.xiaohongshu.shareLinks + counts.kwai.shareLinks);
        EXPECT_EQ(read.LeftOut, counts.leftOut);
        EXPECT_EQ(read.RawLabel, c.label);
    }
    // What the dialog offers as the topic: the label a pass gives the text as it is.
    EXPECT_EQ(ownTopicOf("# My notes\n# Search topic: Cats\n"), "Cats");
    EXPECT_EQ(ownTopicOf("# Source: https://www.tiktok.com/\nhttps://www.kwai.com/photo/52"), "");
    EXPECT_EQ(inboxFileText("# Topic: Cats\nx", "Cats"), "# Topic: Cats\nx") << "no second header for the same topic";
}

TEST(InboxFileName, TheTopicAsASafeNameThenTheTimeWhichALabelDrops) {
    const struct {
        std::string topic;
        std::string want;
        std::string label;  // what a pass makes of the name alone
    } cases[] = {
        {"TikTok likes", "TikTok-likes 2027-01-05T03-53-26-123Z.txt", "TikTok-likes"},
        {"", "2027-01-05T03-53-26-123Z.txt", ""},
        {"  a/b:c*?  ", "a-b-c 2027-01-05T03-53-26-123Z.txt", "a-b-c"},
        {"???", "2027-01-05T03-53-26-123Z.txt", ""},
        {"美食 探店", "美食-探店 2027-01-05T03-53-26-123Z.txt", "美食-探店"},
        {"con", "_con 2027-01-05T03-53-26-123Z.txt", "con"},
        {std::string(70, 'x'), std::string(60, 'x') + " 2027-01-05T03-53-26-123Z.txt", std::string(60, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inboxFileName(c.topic, kAt), c.want) << c.topic;
        EXPECT_EQ(fallbackLabelFromPath(c.want), c.label) << c.topic;
    }
}

}  // namespace
}  // namespace tw
