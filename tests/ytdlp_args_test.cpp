#include "engine/ytdlp_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "tests/support/debian_ytdlp.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "tests/support/loopback_proxy_posix.h"
#endif

namespace tw {
namespace {

const std::string kLink = "https://www.tiktok.com/@chef.li/video/7301234567890123456";
// The same id that ends kLink; expected names are built from it, so the two must change together.
const std::string kId = "7301234567890123456";

// Windows limits a path in UTF-16 units, not bytes: an emoji is 4 bytes of UTF-8 but 2 units, a
// Chinese character 3 bytes but 1 unit.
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
    // Pads with x or cuts. The text is ASCII, so bytes equal units; the base has 37, and a length
    // of 40 adds three x.
    folder.resize(units, 'x');
    return folder;
}

using test::shellQuoted;

// What the yt-dlp that `ytdlp` starts makes of our arguments for a video described by
// `info`: the lines it prints for the format it chose and the file name it gives it. Runs
// without network: the video comes from an info file and nothing is downloaded.
std::vector<std::string> ytdlpChoice(const std::string& ytdlp, const nlohmann::json& info,
                                     const std::vector<std::string>& args) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    auto file = std::filesystem::temp_directory_path() / ("tw-info-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // yt-dlp opens it.
    std::ofstream(file) << info.dump();
    std::string command = ytdlp;
    // Our list without the link and its two after-download prints, which a simulated run
    // never reaches; the same two facts asked before it instead.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--print") {
            // Steps onto the option's value; the loop's own increment then passes it, so option
            // and value go together.
            ++i;
            continue;
        }
        command += " " + shellQuoted(args[i]);
    }
    command += " --simulate --print '%(format_id)s %(format_note|)s' --print filename --load-info-json " +
               shellQuoted(file.string()) + " 2>/dev/null";
    std::vector<std::string> lines;
    // If the command cannot start, the list stays empty and the callers' check for two lines
    // fails.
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

// The three formats pull in different directions: a watermarked H.264 copy of 720x1280, a clean
// H.264 copy of only 576x1024 and a clean H.265 copy of 1080x1920. Tests pick formats by index, so
// their order matters.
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
    // Without an uploader the fields are absent, not empty, which is the case where a template
    // lacking a default would write "NA".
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
        {longChinese, true, 194, "", true},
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

// What `ytdlp` names a video described by `info` in a fresh folder `dir`, by each of
// `templates` at once: --print-to-file names its file by the same rules as --output (the
// template filled, its variables expanded, each value sanitised), so one run tries them
// all, each file holding "#KEY" for the template that made it. The first template is also
// the run's --output, and the name yt-dlp prints for it is returned as the key "--output".
// Runs without network: nothing is downloaded. TZ is set far from UTC, which no name may
// depend on.
std::map<std::string, std::string> ytdlpNames(const std::string& ytdlp, const nlohmann::json& info,
                                              const std::vector<std::pair<std::string, std::string>>& templates,
                                              const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "info.json.in";
    std::ofstream(file) << info.dump();
    std::string command = "cd " + shellQuoted(dir.string()) + " && TZ=America/Los_Angeles " + ytdlp +
                          " --ignore-config --simulate --print filename --load-info-json " +
                          shellQuoted(file.string()) + " -o " + shellQuoted(templates.front().second);
    for (const auto& [key, tmpl] : templates)
        command += " --print-to-file " + shellQuoted("#" + key) + " " + shellQuoted(tmpl);
    command += " 2>/dev/null";
    std::map<std::string, std::string> names;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        if (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            names["--output"] = line;
        }
        ::pclose(p);
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path() == file) continue;
        std::ifstream in(entry.path());
        for (std::string key; std::getline(in, key);) {
            if (key.starts_with("#")) names[key.substr(1)] = entry.path().filename().string();
        }
    }
    return names;
}

// Whether `name` is `pieces` (text, value, text, ..., value, text) with each value cut to a
// non-empty prefix in whole characters, as yt-dlp's ".NB" cuts the uploader and the title.
bool isCutFrom(std::string_view name, const std::vector<std::string>& pieces, size_t at = 0) {
    if (!name.starts_with(pieces[at])) return false;
    name.remove_prefix(pieces[at].size());
    if (at + 1 == pieces.size()) return name.empty();
    const std::string& value = pieces[at + 1];
    for (size_t len = value.size(); len > 0; --len) {
        if (len < value.size() && (static_cast<unsigned char>(value[len]) & 0xC0) == 0x80) continue;
        if (name.starts_with(value.substr(0, len)) && isCutFrom(name.substr(len), pieces, at + 2)) return true;
    }
    return false;
}

// A title as yt-dlp writes it in a file name: the characters Windows forbids become their
// full-width twins.
std::string sanitizedTitle(std::string title) {
    const std::pair<char, const char*> twins[] = {
        {'/', "\xE2\xA7\xB8"}, {'\\', "\xE2\xA7\xB9"}, {':', "\xEF\xBC\x9A"},
        {'*', "\xEF\xBC\x8A"}, {'?', "\xEF\xBC\x9F"},  {'"', "\xEF\xBC\x82"},
        {'<', "\xEF\xBC\x9C"}, {'>', "\xEF\xBC\x9E"},  {'|', "\xEF\xBD\x9C"},
    };
    std::string out;
    for (char c : title) {
        auto twin = std::find_if(std::begin(twins), std::end(twins), [&](const auto& t) { return t.first == c; });
        out += twin == std::end(twins) ? std::string(1, c) : std::string(twin->second);
    }
    return out;
}

// Each preset and custom templates, run through Debian's current yt-dlp, for videos that
// lack each field in turn and for titles with template syntax, characters Windows
// forbids, emoji, Chinese, right-to-left text and a 300-byte caption, in content folders
// of several depths: every name is the Files dialog's example with its uploader and title
// cut to fit, a missing field left out with its separator (never "NA"), the path within
// Windows' limit with room for ".part" and a picture's part, and the date and time UTC.
TEST(OutputNameFor, EveryPresetAndCustomTemplateNamesAsItsExampleShowsWithinThePathLimit) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string ytdlp = test::currentYtdlpWithPluginsCommand();
    const std::vector<std::string> templates = {
        "uploader_title",
        "date_uploader_title",
        "date_title",
        "uploader_date_title",
        "{date} {time} - {uploader} - {title} [{id}]",
        "({uploader}) {title} {id}",
        "{id} - {title} ({uploader})",
        "{service}_{date}_{id}",
        "~100% $HOME %(title)s a)b {uploader}$% {id} %${title}",
        "\xE3\x80\x90{uploader}\xE3\x80\x91{title}_{id}_{date}",  // 【{uploader}】{title}_{id}_{date}
    };
    const size_t depths[] = {60, 150, 190, 220};
    std::string longPortuguese;
    while (longPortuguese.size() < 300) longPortuguese += "Receita de p\xC3\xA3o de queijo \xF0\x9F\xA7\x80 ";

    struct Video {
        const char* what;
        nlohmann::json fields;  // over video(title)'s, null ones removed
        std::string date, time;
        bool uploader;
        std::string title;
    };
    const std::vector<Video> videos = {
        {"every field", {{"timestamp", 1773448200}}, "2026-03-14", "0030", true, "Dumplings at home"},
        {"an upload date only", {{"upload_date", "20260313"}}, "2026-03-13", "", true, "Dumplings at home"},
        {"no date", {}, "", "", true, "Dumplings at home"},
        {"no uploader",
         {{"timestamp", 1773448200}, {"uploader", nullptr}, {"uploader_id", nullptr}},
         "2026-03-14",
         "0030",
         false,
         "Dumplings at home"},
        {"a title of template syntax",
         {{"timestamp", 1773448200}},
         "2026-03-14",
         "0030",
         true,
         "%(id)s %% $HOME ${HOME} {id} ~"},
        {"a title with what Windows forbids", {}, "", "", true, "a/b:c*d?e\"f<g>h|i\\j"},
        {"emoji, Chinese and right-to-left text",
         {},
         "",
         "",
         true,
         "\xF0\x9F\xA5\x9F\xE9\xA5\xBA\xE5\xAD\x90 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
        {"a 300-byte caption", {{"timestamp", 1773448200}}, "2026-03-14", "0030", true, longPortuguese},
    };
    auto settingsOf = [](const std::string& t) {
        FileSettings s;
        s.Names = t.find('{') == std::string::npos ? t : "custom";
        s.NameTemplate = t;
        return s;
    };
    std::vector<std::pair<std::string, std::string>> keyed;
    for (size_t t = 0; t < templates.size(); ++t) {
        for (size_t depth : depths) {
            keyed.emplace_back(std::to_string(t) + ":" + std::to_string(depth),
                               outputNameFor(folderOf(depth), kLink, settingsOf(templates[t])).tmpl);
        }
    }
    const auto dir = std::filesystem::temp_directory_path() / ("tw-names-" + std::to_string(::getpid()));
    for (const auto& v : videos) {
        nlohmann::json info = video(v.title);
        if (!v.fields.is_null()) info.update(v.fields);
        for (auto it = info.begin(); it != info.end();) it = it->is_null() ? info.erase(it) : std::next(it);
        const auto names = ytdlpNames(ytdlp, info, keyed, dir);
        ASSERT_TRUE(names.count("--output")) << v.what;
        EXPECT_EQ(names.at("--output"), names.count(keyed.front().first) ? names.at(keyed.front().first) : "")
            << v.what << ": --output and --print-to-file name alike";
        for (size_t t = 0; t < templates.size(); ++t) {
            for (size_t depth : depths) {
                const std::string key = std::to_string(t) + ":" + std::to_string(depth);
                SCOPED_TRACE(std::string(v.what) + ", " + templates[t] + ", folder of " + std::to_string(depth));
                ASSERT_TRUE(names.count(key));
                const std::string& name = names.at(key);
                const FileSettings s = settingsOf(templates[t]);
                const OutputName planned = outputNameFor(folderOf(depth), kLink, s);
                EXPECT_TRUE(isValidUTF8(name)) << name;
                EXPECT_EQ(name.find("NA"), std::string::npos) << name;
                EXPECT_LE(utf16Units(folderOf(depth)) + 1 + utf16Units(name) + 5 + (planned.titled ? kPartUnits : 0),
                          kMaxPathUnits)
                    << name;
                if (!planned.titled) {
                    EXPECT_EQ(name, kId + ".mp4");
                    continue;
                }
                // The example with markers for the two values yt-dlp cuts, split around them.
                const NameFacts facts{v.date, v.time, v.uploader ? "\x01" : "", "\x02", kId, "mp4"};
                const std::string example = exampleFileName(nameTemplateOf(s), "TikTok", facts);
                std::vector<std::string> pieces(1);
                for (char c : example) {
                    if (c == '\x01' || c == '\x02') {
                        pieces.push_back(c == '\x01' ? "chef.li" : sanitizedTitle(v.title));
                        pieces.emplace_back();
                    } else {
                        pieces.back() += c;
                    }
                }
                EXPECT_TRUE(isCutFrom(name, pieces)) << name << " is not " << example;
                if (depth == 60 && v.title.size() < 40) {
                    EXPECT_EQ(name, exampleFileName(nameTemplateOf(s), "TikTok",
                                                    {v.date, v.time, v.uploader ? "chef.li" : "",
                                                     sanitizedTitle(v.title), kId, "mp4"}));
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
    // The default is today's template, and a folder too deep for any title still fits the id.
    EXPECT_EQ(outputNameFor(folderOf(40), kLink).tmpl,
              "%(uploader,uploader_id|).48B%(uploader,uploader_id&-|)s%(id)s%(title&-|)s%(title|).120B" +
                  std::string(kPartTemplate) + ".%(ext)s");
    EXPECT_TRUE(outputNameFor(folderOf(220), kLink, settingsOf(templates[4])).fits);
}

// Xiaohongshu's notes in the same templates: a nickname when the page gives one, never the
// user's hex id.
TEST(OutputNameFor, ANoteIsNamedByItsNicknameInEveryTemplateAndNeverByItsHexUserId) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string noteId = "6411cf99000000001300b6d9";
    const std::string noteLink = "https://www.xiaohongshu.com/explore/" + noteId + "?xsec_token=ABc1";
    const std::string nickname = "\xE5\xB0\x8F\xE7\xBA\xA2";  // 小红
    struct Case {
        const char* names;
        bool nickname;
        std::string want;
    } cases[] = {
        {"uploader_date_title", true, nickname + "-2026-03-14-" + noteId + "-clip.mp4"},
        {"uploader_date_title", false, "2026-03-14-" + noteId + "-clip.mp4"},
        {"({uploader}) {service} {title} {id}", true, "(" + nickname + ") Xiaohongshu clip " + noteId + ".mp4"},
        {"({uploader}) {service} {title} {id}", false, "Xiaohongshu clip " + noteId + ".mp4"},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("tw-note-names-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        FileSettings s;
        s.Names = c.names[0] == '(' ? "custom" : c.names;
        s.NameTemplate = c.names;
        nlohmann::json info = video("clip", false);
        info.update({{"id", noteId},
                     {"extractor", "XiaoHongShu"},
                     {"extractor_key", "XiaoHongShu"},
                     {"webpage_url", noteLink},
                     {"uploader_id", "5c31698d0000000007018a31"},
                     {"timestamp", 1773448200}});
        if (c.nickname) info["uploader"] = nickname;
        const auto names = ytdlpNames(test::currentYtdlpWithPluginsCommand(), info,
                                      {{"note", outputNameFor(folderOf(60), noteLink, s).tmpl}}, dir);
        EXPECT_EQ(names.count("note") ? names.at("note") : "", c.want) << c.names;
    }
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// What Debian's current yt-dlp saves beside a video with the program's arguments, from a
// page served on 127.0.0.1, run twice in the same folder as a video downloaded again
// would be: the caption's NAME.txt (UTF-8: the whole caption, a blank line, the link and
// the publish time in UTC), the cover as NAME.jpg although its address ends in ".image",
// the subtitles as NAME.LANG.vtt, the files beside it dated by the publish time when asked
// (by the files plugin only; the program dates the video). The second run appends the caption again, as --print-to-file
// always does, and leaves no second cover. The program's own lines are printed as before.
TEST(DownloadArguments, SaveTheCaptionCoverAndSubtitlesBesideTheVideoAndDateThemByThePost) {
    TW_NEEDS_DEBIAN_YTDLP();
    namespace fs = std::filesystem;
    const std::string mp4 =
        "\x00\x00\x00\x18"
        "ftypmp42" +
        std::string(500, 'v');
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, 'j');
    const std::string vtt = "WEBVTT\n\n00:00.000 --> 00:01.000\n\xE4\xBD\xA0\xE5\xA5\xBD\n";
    test::LoopbackProxy site([&](const std::string& head) {
        const std::string path =
            head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
        const std::string body = path == "/v.mp4" ? mp4 : path == "/cover.image" ? jpeg : path == "/en.vtt" ? vtt : "";
        return (body.empty() ? std::string("HTTP/1.1 404 Not Found\r\n") : std::string("HTTP/1.1 200 OK\r\n")) +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    });
    const std::string caption =
        "Dumplings at home \xF0\x9F\xA5\x9F \xE9\xA5\xBA\xE5\xAD\x90 step by step: fold, pinch, steam. 100% $HOME "
        "%(id)s #cooking";
    nlohmann::json info = video(caption.substr(0, 40) + "...");
    info.update({{"description", caption},
                 {"timestamp", 1773448200},
                 {"original_url", kLink},
                 {"thumbnails", {{{"id", "cover"}, {"url", site.url() + "/cover.image"}, {"preference", -1}}}},
                 {"subtitles", {{"eng-US", {{{"ext", "vtt"}, {"url", site.url() + "/en.vtt"}}}}}}});
    for (auto& format : info["formats"]) format["url"] = site.url() + "/v.mp4";

    struct Case {
        const char* what;
        bool plugin;
        std::string time;
    } cases[] = {
        {"with the files plugin, dated by the post", true, "publish"},
        {"without it: yt-dlp's own names and times", false, "publish"},
    };
    const fs::path dir = fs::temp_directory_path() / ("tw-sidecars-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "info.json.in") << info.dump();
        FileSettings files;
        files.SaveCaption = files.SaveCover = files.SaveSubtitles = true;
        files.Time = c.time;
        const OutputName name = outputNameFor(folderOf(60), kLink, files);
        std::vector<std::string> args =
            downloadArguments(kLink, name, kVideoFormatBest, "T1", PaceBy::kSleepInterval, files, c.plugin);
        args.pop_back();  // the link: the page comes from the info file
        std::string command = "cd " + shellQuoted(dir.string()) + " && " + test::currentYtdlpWithPluginsCommand();
        for (const auto& a : args) command += " " + shellQuoted(a);
        command += " --sleep-interval 0 --load-info-json info.json.in 2>/dev/null";
        for (int run = 1; run <= 2; ++run) {
            std::vector<std::string> lines;
            if (FILE* p = ::popen(command.c_str(), "r")) {
                char buf[4096];
                while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
                ::pclose(p);
            }
            const std::string stem = "chef.li-" + kId + "-" + caption.substr(0, 40) + "...";
            const std::string own = "[tarrowind T1] ";
            const std::vector<std::string> want = {own + "part NA\n", own + "posted 1773448200\n",
                                                   own + "format bytevc1_1080p \n",
                                                   own + "saved " + (dir / (stem + ".mp4")).string() + "\n"};
            std::vector<std::string> printed;
            for (const auto& line : lines) {
                // Its start line, whose link an info file lacks, and its progress lines aside.
                if (line.starts_with(own) && !line.starts_with(own + "progress") && !line.starts_with(own + "start")) {
                    printed.push_back(line);
                }
            }
            EXPECT_EQ(printed, want) << "run " << run;

            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
            const std::string cover = stem + (c.plugin ? ".jpg" : ".image");
            EXPECT_EQ(names, (std::set<std::string>{"info.json.in", stem + ".mp4", stem + ".txt", cover,
                                                    stem + ".eng-US.vtt"}))
                << "run " << run;
            std::ifstream text(dir / (stem + ".txt"), std::ios::binary);
            const std::string written{std::istreambuf_iterator<char>(text), {}};
            const std::string once = caption + "\r\n\r\n" + kLink + "\r\n2026-03-14 00:30 UTC\n";
            EXPECT_EQ(written, run == 1 ? once : once + once) << "run " << run;
            std::ifstream coverFile(dir / cover, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(coverFile), {}), jpeg);
            for (const std::string& file : {stem + ".mp4", stem + ".txt", cover, stem + ".eng-US.vtt"}) {
                struct stat st {};
                ASSERT_EQ(::stat((dir / file).c_str(), &st), 0) << file;
                // The video itself is dated by the program once it has checked it.
                if (c.plugin && file != stem + ".mp4") {
                    EXPECT_EQ(st.st_mtime, 1773448200) << file;
                } else {
                    EXPECT_GT(st.st_mtime, 1773448200 + 86400) << file << " keeps the time it was written";
                }
            }
        }
    }
    fs::remove_all(dir);
}
#endif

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
