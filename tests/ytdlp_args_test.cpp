#include "engine/ytdlp_args.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "tests/support/debian_ytdlp.h"

namespace tw {
namespace {

const std::string kLink = "https://www.tiktok.com/@chef.li/video/7301234567890123456";
const std::string kId = "7301234567890123456";

size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t width = 1;
        units += decodeRune(s, i, &width) >= 0x10000 ? 2 : 1;
        i += width;
    }
    return units;
}

// A Windows folder path of exactly `units` UTF-16 units.
std::string folderOf(size_t units) {
    std::string folder = "C:\\Users\\ana\\Videos\\Tarrowind Videos\\";
    folder.resize(units, 'x');
    return folder;
}

using test::shellQuoted;

// What the yt-dlp that `ytdlp` starts makes of our arguments for a video described by
// `info`: the lines it prints for the format it chose and the file name it gives it. Runs
// without network: the video comes from an info file and nothing is downloaded.
std::vector<std::string> ytdlpChoice(const std::string& ytdlp, const nlohmann::json& info,
                                     const std::vector<std::string>& args) {
    auto file = std::filesystem::temp_directory_path() / ("tw-info-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << info.dump();
    std::string command = ytdlp;
    // Our list without the link and its two after-download prints, which a simulated run
    // never reaches; the same two facts asked before it instead.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--print") {
            ++i;
            continue;
        }
        command += " " + shellQuoted(args[i]);
    }
    command += " --simulate --print '%(format_id)s %(format_note|)s' --print filename --load-info-json " +
               shellQuoted(file.string()) + " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        ::pclose(p);
    }
    std::filesystem::remove(file);
    return lines;
}

nlohmann::json video(const std::string& title, bool withUploader = true) {
    nlohmann::json info = {
        {"id", kId},
        {"title", title},
        {"extractor", "TikTok"},
        {"extractor_key", "TikTok"},
        {"webpage_url", kLink},
        {"formats",
         {
             {{"format_id", "download_addr-0"},
              {"url", "http://127.0.0.1:9/a.mp4"},
              {"ext", "mp4"},
              {"vcodec", "h264"},
              {"acodec", "aac"},
              {"width", 720},
              {"height", 1280},
              {"format_note", "watermarked"}},
             {{"format_id", "play_addr-0"},
              {"url", "http://127.0.0.1:9/b.mp4"},
              {"ext", "mp4"},
              {"vcodec", "h264"},
              {"acodec", "aac"},
              {"width", 576},
              {"height", 1024}},
             {{"format_id", "bytevc1_1080p"},
              {"url", "http://127.0.0.1:9/c.mp4"},
              {"ext", "mp4"},
              {"vcodec", "h265"},
              {"acodec", "aac"},
              {"width", 1080},
              {"height", 1920}},
         }},
    };
    if (withUploader) {
        info["uploader"] = "chef.li";
        info["uploader_id"] = "6582536342634676230";
    }
    return info;
}

// The names are checked against the yt-dlp that users get today.
TEST(OutputNameFor, NamesFilesReadablyInEveryScriptWithinWindowsPathLimit) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string ytdlp = test::currentYtdlpWithPluginsCommand();
    const std::string chinese =
        "\xE6\x88\x90\xE9\x83\xBD\xE8\xA1\x97\xE5\xA4\xB4\xE7\xBE\x8E\xE9\xA3\x9F "
        "\xE7\xAC\xAC"
        "3"
        "\xE9\x9B\x86";  // 成都街头美食 第3集
    const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x98\x80";
    const std::string portuguese = "Receita de p\xC3\xA3o de queijo \xF0\x9F\xA7\x80 ";
    std::string longPortuguese;
    while (longPortuguese.size() < 300) longPortuguese += portuguese;
    std::string longChinese;
    for (int i = 0; i < 30; ++i) longChinese += chinese;

    struct Case {
        std::string title;
        bool withUploader;
        size_t folderUnits;
        std::string wantName;  // "" when only its bounds are checked
        bool titled;
    };
    const std::vector<Case> cases = {
        {chinese, true, 60, "chef.li-" + kId + "-" + chinese + ".mp4", true},
        {emoji, false, 60, kId + "-" + emoji + ".mp4", true},
        {longPortuguese, true, 60, "", true},
        {longChinese, true, 200, "", true},
        {longChinese, true, 220, kId + ".mp4", false},
    };
    for (const auto& c : cases) {
        const std::string folder = folderOf(c.folderUnits);
        OutputName name = outputNameFor(folder, kLink);
        EXPECT_EQ(name.titled, c.titled) << c.folderUnits;
        EXPECT_TRUE(name.fits);
        auto lines =
            ytdlpChoice(ytdlp, video(c.title, c.withUploader), downloadArguments(kLink, name, kVideoFormatBest));
        ASSERT_EQ(lines.size(), 2u) << name.tmpl;
        const std::string& file = lines[1];
        if (!c.wantName.empty()) {
            EXPECT_EQ(file, c.wantName);
        }
        EXPECT_TRUE(isValidUTF8(file)) << file;
        EXPECT_EQ(file.find("NA"), std::string::npos) << file;
        EXPECT_LE(utf16Units(folder) + 1 + utf16Units(file) + 5, kMaxPathUnits) << file;
        if (c.titled) {
            EXPECT_EQ(file.rfind((c.withUploader ? "chef.li-" : "") + kId + "-", 0), 0u) << file;
            EXPECT_NE(file.find(c.title.substr(0, 9)), std::string::npos) << file;  // 3 whole CJK characters or more
        }
    }
    // A 300-byte title is cut in whole characters to at most 120 bytes.
    OutputName shortFolder = outputNameFor(folderOf(40), kLink);
    EXPECT_NE(shortFolder.tmpl.find("%(title|).120B"), std::string::npos) << shortFolder.tmpl;
    // A folder that leaves no room even for the id says so.
    OutputName tooDeep = outputNameFor(folderOf(240), kLink);
    EXPECT_FALSE(tooDeep.titled);
    EXPECT_FALSE(tooDeep.fits);
}

// Each service's uploader fields as yt-dlp's extractors fill them: TikTok's handle (its
// numeric id without one), Xiaohongshu's nickname and never its 24-digit hex user id,
// Kwai's creator (through Tarrowind's extractor) or the handle in its link.
TEST(OutputNameFor, NamesTheUploaderByHandleOrNameButNeverByXiaohongshusHexUserId) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string ytdlp = test::currentYtdlpWithPluginsCommand();
    const std::string noteId = "6411cf99000000001300b6d9";
    const std::string noteLink =
        "https://www.xiaohongshu.com/explore/" + noteId + "?xsec_token=ABc1&xsec_source=pc_feed";
    const std::string kwaiId = "5212345678901234567";
    const std::string kwaiLink = "https://www.kwai.com/@chef_ana/video/" + kwaiId;
    const std::string title = "Receita de p\xC3\xA3o de queijo";
    struct Case {
        const char* what;
        std::string link, extractor, id;
        nlohmann::json uploaderFields;
        std::string wantName;
    };
    const std::vector<Case> cases = {
        {"TikTok: the handle",
         kLink,
         "TikTok",
         kId,
         {{"uploader", "chef.li"}, {"uploader_id", "6582536342634676230"}},
         "chef.li-" + kId + "-" + title + ".mp4"},
        {"TikTok without a handle: its id",
         kLink,
         "TikTok",
         kId,
         {{"uploader_id", "6582536342634676230"}},
         "6582536342634676230-" + kId + "-" + title + ".mp4"},
        {"Xiaohongshu: only the hex user id, left out",
         noteLink,
         "XiaoHongShu",
         noteId,
         {{"uploader_id", "5c31698d0000000007018a31"}},
         noteId + "-" + title + ".mp4"},
        {"Xiaohongshu with a nickname",
         noteLink,
         "XiaoHongShu",
         noteId,
         {{"uploader", "\xE5\xB0\x8F\xE7\xBA\xA2"}, {"uploader_id", "5c31698d0000000007018a31"}},
         "\xE5\xB0\x8F\xE7\xBA\xA2-" + noteId + "-" + title + ".mp4"},
        {"Kwai: the creator's name",
         kwaiLink,
         "kwai",
         kwaiId,
         {{"uploader", "Ana Cozinha"}, {"uploader_id", "chef_ana"}},
         "Ana Cozinha-" + kwaiId + "-" + title + ".mp4"},
        {"Kwai without a creator: the link's handle",
         kwaiLink,
         "kwai",
         kwaiId,
         {{"uploader_id", "chef_ana"}},
         "chef_ana-" + kwaiId + "-" + title + ".mp4"},
    };
    for (const auto& c : cases) {
        nlohmann::json info = video(title, false);
        info["id"] = c.id;
        info["extractor"] = c.extractor;
        info["extractor_key"] = c.extractor;
        info["webpage_url"] = c.link;
        info.update(c.uploaderFields);
        auto lines = ytdlpChoice(ytdlp, info, downloadArguments(c.link, outputNameFor(folderOf(60), c.link), "best"));
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[1], c.wantName) << c.what;
    }
}

// Run by both yt-dlps: users with an old yt-dlp.exe get its format order (which took the
// watermarked copy on a tie) and must still get the clean copy.
TEST(DownloadArguments, NeverTakeTheWatermarkedCopyWhileACleanOneExistsAndPreferH264WhenAskedTo) {
    TW_NEEDS_DEBIAN_YTDLP();
    const OutputName name = outputNameFor(folderOf(60), kLink);
    nlohmann::json all = video("clip");
    nlohmann::json onlyWatermarked = video("clip");
    onlyWatermarked["formats"] = nlohmann::json::array({all["formats"][0]});
    nlohmann::json watermarkedIsBest = video("clip");
    watermarkedIsBest["formats"] = nlohmann::json::array({all["formats"][0], all["formats"][1]});
    watermarkedIsBest["formats"][0]["width"] = 1080;
    watermarkedIsBest["formats"][0]["height"] = 1920;

    struct Case {
        const char* what;
        nlohmann::json info;
        std::string_view videoFormat;
        std::string wantFormat;
        bool watermarked;
    };
    const std::vector<Case> cases = {
        {"best: the H.265 copy of the highest resolution", all, kVideoFormatBest, "bytevc1_1080p", false},
        {"compatible: H.264 even at a lower resolution", all, kVideoFormatCompatible, "play_addr-0", false},
        {"a clean copy beats a sharper watermarked one", watermarkedIsBest, kVideoFormatBest, "play_addr-0", false},
        {"the watermarked copy when it is the only one", onlyWatermarked, kVideoFormatBest, "download_addr-0", true},
        {"the same under compatible", onlyWatermarked, kVideoFormatCompatible, "download_addr-0", true},
    };
    for (const std::string& ytdlp : {test::currentYtdlpWithPluginsCommand(), test::oldYtdlpWithPluginsCommand()}) {
        if (!test::ytdlpRuns(ytdlp)) {
            ADD_FAILURE() << ytdlp << " does not run";
            continue;
        }
        for (const auto& c : cases) {
            auto lines = ytdlpChoice(ytdlp, c.info, downloadArguments(kLink, name, c.videoFormat));
            ASSERT_EQ(lines.size(), 2u) << c.what << " with " << ytdlp;
            std::string formatId = lines[0].substr(0, lines[0].find(' '));
            std::string note = lines[0].substr(formatId.size());
            EXPECT_EQ(formatId, c.wantFormat) << c.what << " with " << ytdlp;
            EXPECT_EQ(isWatermarkedNote(note), c.watermarked) << c.what << " with " << ytdlp;
        }
    }
}

}  // namespace
}  // namespace tw
