// Reading TXT link files into manifests: the label rules and the file read.
#include "engine/manifest.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/fileio.h"
#include "common/unicode.h"

namespace tw {
namespace {

// Non-ASCII text as UTF-8 bytes, so the tables read the same under every compiler.
const std::string kByteOrderMark = "\xEF\xBB\xBF";
// On its own this is U+0301. After a plain "e" it makes the two-code-point form of é, and the
// tables expect labels to come back with the single code point in kEAcute: "Cafe" plus this mark
// is 6 bytes, the wanted label 5.
const std::string kCombiningAcute = "\xCC\x81";
const std::string kEAcute = "\xC3\xA9";
// This and the next two constants are space outside ASCII. One row wraps a header in them and puts
// kNoBreakSpace after the "#" and the colon, so trimming that knew only ASCII blanks would fail
// there.
const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kNextLine = "\xC2\x85";

// No content in the table below contains "from-name", so getting that label shows that no header
// was accepted and the path was used.
const std::string kPath = "C:\\inbox\\from-name.txt";  // its label: "from-name"

TEST(RawContentLabel, PrefersTopicThenFirstPlainHeaderThenFileName) {
    struct Case {
        std::string content;
        std::string path;
        std::string want;
    };
    // Metadata headers are passed over when looking for a plain one, so "# Source: TikTok" and "#
    // Collected: ..." leave "My favourite clips". An empty "# topic:" is passed over too, but an
    // empty "# TikTok search:" is not metadata and becomes the label as it stands. "# Source :
    // TikTok" also stays a plain header, because of the blank before its colon.
    const std::vector<Case> cases = {
        {"# Search topic: Street food", kPath, "Street food"},
        {"## TikTok search: cats & dogs", kPath, "cats & dogs"},
        {"# RedNote / Xiaohongshu search: hiking", kPath, "hiking"},
        {"#topic:x", kPath, "x"},
        {"# Source: TikTok\n# Collected: 2024-05-01\n# My favourite clips\n", kPath, "My favourite clips"},
        {"# My list\nhttps://www.tiktok.com/@a/video/1\n\n\n# Topic: Baking\n", kPath, "Baking"},
        {"# First\n# Second\n", kPath, "First"},
        {"# topic:\n# search:\n# search topic:\n", kPath, "from-name"},
        {"# TikTok search:\n# Later\n", kPath, "TikTok search:"},
        {"# Source : TikTok\n", kPath, "Source : TikTok"},
        {"Topic: Baking\nhttps://www.tiktok.com/@a/video/1\n", kPath, "from-name"},
        {"#cats #dogs", kPath, "cats #dogs"},
        {"#\n  ##  \n", kPath, "from-name"},
        {"# Plain\r\n", kPath, "Plain"},
        {"\t# Topic:\tLoud \r\n", kPath, "Loud"},
        {kIdeographicSpace + "#" + kNoBreakSpace + "Topic:" + kNoBreakSpace + "x" + kIdeographicSpace + kNextLine,
         kPath, "x"},
        // A byte-order mark is dropped on every line, but only one, and it is not space.
        {kByteOrderMark + "# Topic: x", kPath, "x"},
        {"# Plain\n" + kByteOrderMark + "  # Topic: y\n", kPath, "y"},
        {kByteOrderMark + kByteOrderMark + "# Topic: z", kPath, "from-name"},
        {"# Cafe" + kCombiningAcute, kPath, "Caf" + kEAcute},
        {"# Topic: Cafe" + kCombiningAcute + "\n", kPath, "Caf" + kEAcute},
        // No header: the file name less extension and time stamp.
        {"https://www.tiktok.com/@a/video/1\n", "C:\\inbox\\cats - 2024-05-01T10-20-30Z.txt", "cats"},
        {"", "C:\\inbox\\2024-05-01T10-20-30.123Z.txt", ""},
        {"", "C:\\inbox\\notes 2024-05-01.txt", "notes 2024-05-01"},
        // Lines of more than 65,535 bytes, a carriage return before the line feed
        // counted, end the scan: neither they nor later lines are seen.
        {std::string(65535, 'x') + "\n# Topic: seen", kPath, "seen"},
        {std::string(65534, 'x') + "\r\n# Topic: seen", kPath, "seen"},
        {std::string(65536, 'x') + "\n# Topic: hidden", kPath, "from-name"},
        {std::string(65535, 'x') + "\r\n# Topic: hidden", kPath, "from-name"},
        {std::string(70000, 'x') + "\n# Topic: hidden\n", kPath, "from-name"},
        {"# Topic: " + std::string(65536, 'y') + "\n", kPath, "from-name"},
        {"# Found first\n" + std::string(70000, 'x') + "\n# Topic: hidden\n", kPath, "Found first"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The message cuts the
    // content to 80 bytes and prints its size instead, since some rows hold more than 65,000
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(rawContentLabel(c.content, c.path), c.want)
            << "content: " << c.content.substr(0, 80) << " (" << c.content.size() << " bytes), path: " << c.path;
    }
}

// The two functions answer separate questions, and neither answer follows from the other: "Source:
// TikTok" is metadata without a topic, while "TOPIC : spaced colon" has a topic but is not
// metadata. Both get the header text without its "#".
TEST(HeaderRules, TopicAndMetadataFollowTheHeaderPatterns) {
    struct Case {
        std::string header;
        std::string topic;
        bool metadata;
    };
    // A blank before the colon is accepted for a topic, yet it stops a bare "topic" or "source"
    // from being metadata. The platform forms differ: "RedNote  /  Xiaohongshu   search  :  b" is
    // both. They need a blank before "search" and some text after the colon, so "Kwaisearch: d"
    // and "TikTok search:   " are neither.
    const std::vector<Case> cases = {
        {"Topic: street food", "street food", true},
        {"  Topic:   padded  ", "padded", true},
        {"TOPIC : spaced colon", "spaced colon", false},
        {"search\t topic: tabbed", "tabbed", false},
        {"Search: x", "x", true},
        {"topic:", "", true},
        {"search:", "", true},
        {"search topic:", "", true},
        {"Topics: x", "", false},
        {"TikTok search: cats", "cats", true},
        {"rednote/xiaohongshu search: a", "a", true},
        {"RedNote  /  Xiaohongshu   search  :  b", "b", true},
        {"XIAOHONGSHU search: c", "c", true},
        {"Kwai search: d", "d", true},
        {"Kwaisearch: d", "", false},
        {"YouTube search: e", "", false},
        {"TikTok search:", "", false},
        {"TikTok search:   ", "", false},
        {"Source: TikTok", "", true},
        {"SOURCE:x", "", true},
        {"source : TikTok", "", false},
        {"Collected: 2024-05-01", "", true},
        {"My favourite clips", "", false},
        {"", "", false},
        {"Topic: Cafe" + kCombiningAcute, "Caf" + kEAcute, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topicFromHeader(c.header), c.topic) << c.header;
        EXPECT_EQ(isMetadataHeader(c.header), c.metadata) << c.header;
    }
}

// The result is what remains after several cuts. "cats - 2024-05-01T10-20-30Z.txt" loses its
// folder, then ".txt", then the stamp, and last the " - " left at the end, giving "cats".
TEST(FallbackLabelFromPath, StripsFolderExtensionTimeStampAndSeparators) {
    struct Case {
        std::string path;
        std::string want;
    };
    // A stamp is cut only at the end of the name and only with a time, so "notes 2024-05-01" and
    // the name ending in " copy" stay whole. Only the last extension goes ("a.b.txt" gives "a.b"),
    // and a dot in a folder name, as in "in.box", is not one. A drive or a server share alone
    // names no file and gives an empty label.
    const std::vector<Case> cases = {
        {"C:\\inbox\\cats.txt", "cats"},
        {"C:/inbox/a.b.txt", "a.b"},
        {"C:\\inbox\\.txt", ""},
        {"C:\\inbox\\cats", "cats"},
        {"C:\\in.box\\cats", "cats"},
        {"C:\\inbox/sub\\cats.TXT\\", "cats"},
        {"C:cats.txt", "cats"},
        {"cats.txt", "cats"},
        {"\\\\server\\share\\cats.txt", "cats"},
        {"\\\\server\\share", ""},
        {"C:\\", ""},
        {"", ""},
        {"C:\\inbox\\cats - 2024-05-01T10-20-30Z.txt", "cats"},
        {"C:\\inbox\\cats_2024-05-01t10:20:30z.txt", "cats"},
        {"C:\\inbox\\cats-__ 2024-05-01T10-20-30-5Z.txt", "cats"},
        {"C:\\inbox\\2024-05-01T10-20-30.123Z.txt", ""},
        {"C:\\inbox\\notes 2024-05-01.txt", "notes 2024-05-01"},
        {"C:\\inbox\\cats 2024-05-01T10-20-30Z copy.txt", "cats 2024-05-01T10-20-30Z copy"},
        {"C:\\inbox\\__cats.__.txt", "cats"},
        {"C:\\inbox\\Cafe" + kCombiningAcute + ".txt", "Caf" + kEAcute},
    };
    for (const auto& c : cases) EXPECT_EQ(fallbackLabelFromPath(c.path), c.want) << c.path;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    // The clock reading keeps separate runs apart and the counter separates folders made within
    // one process, even at the same tick. The name has to be unique because create_directories
    // accepts a folder that already exists, and two objects would then share it. The counter is
    // atomic so that concurrent constructors get different numbers.
    TempDir() {
        static std::atomic<int> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("tarrowind-manifest-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    // The overload taking an error code is used because the other one throws on a file system
    // error, and an exception leaving a destructor ends the program. If removal fails, the folder
    // stays behind and the test result is unaffected.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and whichever object was destroyed first would delete the
    // folder under the other. Declaring these also means that no move operations are generated.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of `name` inside the folder, as UTF-8.
    std::string file(const std::string& name) const {
        // u8string() returns std::string in C++17 but std::u8string in C++20; copying through
        // iterators compiles with both. Nothing is created on disk here.
        auto u8 = (path_ / name).u8string();
        return std::string(u8.begin(), u8.end());
    }
    // Creates the file or replaces its whole content, and returns its path in the form that
    // loadTXTManifest takes.
    std::string write(const std::string& name, const std::string& content) const {
        // Binary mode keeps the bytes exactly as given. In text mode Windows would write each "\n"
        // as "\r\n", which would change the line endings under test and break UTF-16 content.
        std::ofstream out(path_ / name, std::ios::binary);
        out << content;
        // The flush pushes buffered bytes out, so a failed open or write shows up here and not
        // later as a puzzling label. ASSERT can't be used, since it needs a function returning
        // void.
        EXPECT_TRUE(out.flush()) << name;
        return file(name);
    }

  private:
    // Set once in the constructor; file() and write() build their paths from it, and the
    // destructor removes it.
    std::filesystem::path path_;
};

TEST(LoadTXTManifest, ReadsLabelAndLinksWithTheirDownloaderLinksAndLeavesFolderNameEmpty) {
    struct Case {
        std::string name;
        std::string content;
        std::string wantLabel;
        std::vector<std::string> wantLinks;
        std::vector<std::string> wantDownloaderLinks;
    };
    // Links are expected without query, fragment or surrounding punctuation, once each, in order
    // of first appearance: the "#again" line repeats video 123 and adds nothing. In the second
    // row, explore/64a1b2c3 comes first bare and then with a token. It keeps its first place in
    // Links, while its downloader link takes xsec_token and xsec_source from the later line and
    // drops "type=normal".
    const std::vector<Case> cases = {
        {"cats - 2024-05-01T10-20-30Z.txt",
         "Saved for later:\r\nhttps://www.tiktok.com/@owner/video/123?tracking=yes\r\n"
         "(https://www.kwai.com/photo/5212345).\r\nhttps://www.tiktok.com/@owner/video/123#again\r\n",
         "cats",
         {"https://www.tiktok.com/@owner/video/123", "https://www.kwai.com/photo/5212345"},
         {"https://www.tiktok.com/@owner/video/123", "https://www.kwai.com/photo/5212345"}},
        {"list.txt",
         kByteOrderMark +
             "# My list\n# Topic: Baking\nhttps://www.xiaohongshu.com/explore/64a1b2c3\n"
             "https://www.xiaohongshu.com/explore/64a1b2c3?xsec_token=CB1%3D&type=normal&xsec_source=pc_share\n"
             "https://www.xiaohongshu.com/explore/77\n",
         "Baking",
         {"https://www.xiaohongshu.com/explore/64a1b2c3", "https://www.xiaohongshu.com/explore/77"},
         {"https://www.xiaohongshu.com/explore/64a1b2c3?xsec_token=CB1%3D&xsec_source=pc_share",
          "https://www.xiaohongshu.com/explore/77"}},
        {"empty.txt", "", "empty", {}, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.write(c.name, c.content);
        auto got = loadTXTManifest(path);
        // ASSERT leaves the whole test on a failed read, skipping later rows; the destructor of
        // `dir` still cleans up.
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
        EXPECT_EQ(got.value().Path, path);
        EXPECT_EQ(got.value().RawLabel, c.wantLabel) << c.name;
        EXPECT_EQ(got.value().FolderName, "") << c.name;
        EXPECT_EQ(got.value().Links, c.wantLinks) << c.name;
        EXPECT_EQ(got.value().DownloaderLinks, c.wantDownloaderLinks) << c.name;
        // downloaderLink(i) is checked beside the stored list because it is a separate way to the
        // same data. The loop indexes both wanted lists by i, so a row must give them equal
        // lengths.
        for (size_t i = 0; i < c.wantLinks.size(); ++i) {
            EXPECT_EQ(got.value().downloaderLink(i), c.wantDownloaderLinks[i]) << c.name << " link " << i;
        }
    }
}

// `utf8` as UTF-16 with its byte-order mark first, the way Notepad's "Unicode" and the
// ">" of Windows PowerShell 5.1 save a file.
std::string utf16WithMark(std::string_view utf8, bool bigEndian) {
    std::string out;
    // Appends one 16-bit unit as two bytes, so `u` must be below 0x10000; higher bits would be
    // lost in the casts.
    auto unit = [&](char32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    // The mark goes through the same byte order as the text, giving FF FE for little-endian and FE
    // FF for big-endian.
    unit(0xFEFF);
    // decodeRune sets `width` to the bytes it consumed before the loop step adds it to `i`, so the
    // starting 0 is never used as a step.
    for (size_t i = 0, width = 0; i < utf8.size(); i += width) {
        char32_t r = decodeRune(utf8, i, &width);
        if (r < 0x10000) {
            unit(r);
        } else {
            // Code points from 0x10000 up are split into two units of 10 bits each. For U+1F3AC
            // the remainder is 0xF3AC: its upper bits, 0x3C, give 0xD83C and its lower ten, 0x3AC,
            // give 0xDFAC.
            unit(0xD800 + ((r - 0x10000) >> 10));
            unit(0xDC00 + ((r - 0x10000) & 0x3FF));
        }
    }
    return out;
}

TEST(LoadTXTManifest, UTF16WithItsByteOrderMarkGivesTheLinksAndLabelOfItsUTF8Twin) {
    const std::string kClapper = "\xF0\x9F\x8E\xAC";  // outside the BMP: a surrogate pair in UTF-16
    const std::string powerShellStyle =
        "# Source: TikTok\r\n# Topic: Caf" + kEAcute + " " + kClapper +
        " clips\r\n\r\n"
        "https://www.tiktok.com/@owner/video/123?is_from_webapp=1&sender_device=pc\r\n"
        "(https://www.kwai.com/photo/5212345?share=1).\r\n"
        "https://www.xiaohongshu.com/explore/64a1b2c3?xsec_token=AB%3D&xsec_source=pc_share\r\n"
        "https://www.tiktok.com/@owner/video/123#again\r\n";
    const std::string wantLabel = "Caf" + kEAcute + " " + kClapper + " clips";
    // Four links stand in the text, but the last is video 123 again with a fragment, so three are
    // wanted.
    const std::vector<std::string> wantLinks = {"https://www.tiktok.com/@owner/video/123",
                                                "https://www.kwai.com/photo/5212345",
                                                "https://www.xiaohongshu.com/explore/64a1b2c3"};
    TempDir dir;
    // The UTF-8 file is checked against literal values first. Without that, the comparisons in the
    // loop could pass with all three files read equally wrongly.
    auto twin = loadTXTManifest(dir.write("utf8.txt", powerShellStyle));
    ASSERT_TRUE(twin.ok()) << twin.error().message();
    EXPECT_EQ(twin.value().RawLabel, wantLabel);
    EXPECT_EQ(twin.value().Links, wantLinks);
    for (bool bigEndian : {false, true}) {
        const char* name = bigEndian ? "utf16be.txt" : "utf16le.txt";
        auto got = loadTXTManifest(dir.write(name, utf16WithMark(powerShellStyle, bigEndian)));
        ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
        EXPECT_EQ(got.value().Path, dir.file(name));
        EXPECT_EQ(got.value().RawLabel, twin.value().RawLabel) << name;
        EXPECT_EQ(got.value().Links, twin.value().Links) << name;
    }
}

TEST(LoadTXTManifest, BrokenUTF16StillGivesItsLinksAndOnlyTheMarkSelectsUTF16) {
    const std::string tiktok = "https://www.tiktok.com/@a/video/1";
    const std::string kwai = "https://www.kwai.com/photo/2";
    const std::string le = utf16WithMark("# Topic: x\r\n" + tiktok + "\r\n" + kwai + "\r\n", false);
    const std::string be = utf16WithMark("# Topic: x\r\n" + tiktok + "\r\n" + kwai + "\r\n", true);
    // U+FFFD in UTF-8, expected once for each surrogate that has no partner.
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string content;
        std::string wantLabel;
        std::vector<std::string> wantLinks;
    };
    // The added "\n" is a single byte, half a unit, and must not cost the links before it. Where
    // pieces are joined, substr(2) takes off the second piece's mark so that only the leading one
    // remains. The surrogate strings give their length because "\x00\xDC" starts with a zero byte,
    // at which a plain literal would end. In the BE row the stray surrogate touches the TikTok
    // link, and that link is expected to be left out, not shortened.
    const std::vector<Case> cases = {
        {"odd byte count, LE", le + "\n", "x", {tiktok, kwai}},
        {"odd byte count, BE", be + "\n", "x", {tiktok, kwai}},
        // A low surrogate with no high one before it, then a high one with no low one after it.
        {"unpaired surrogates, LE",
         utf16WithMark("# Topic: a", false) + std::string("\x00\xDC", 2) + std::string("\x3D\xD8", 2) +
             utf16WithMark("\r\n" + tiktok + "\r\n", false).substr(2),
         "a" + kReplacement + kReplacement,
         {tiktok}},
        {"unpaired surrogate ends a link, BE",
         utf16WithMark(tiktok, true) + std::string("\xD8\x3D", 2) + utf16WithMark(" " + kwai, true).substr(2),
         "broken",
         {kwai}},
        {"just the mark", "\xFF\xFE", "broken", {}},
        // Without the mark at the very start the bytes are UTF-8 as before, so UTF-16 has no links.
        {"no mark", utf16WithMark(tiktok + "\r\n", false).substr(2), "broken", {}},
        {"mark after a byte", " " + utf16WithMark(tiktok + "\r\n", false), "broken", {}},
        {"UTF-8 mark", kByteOrderMark + "# Topic: x\n" + tiktok, "x", {tiktok}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Each row overwrites the same file, which is why "broken" is the wanted label wherever no
        // header can be read.
        auto got = loadTXTManifest(dir.write("broken.txt", c.content));
        ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message();
        EXPECT_EQ(got.value().RawLabel, c.wantLabel) << c.what;
        EXPECT_EQ(got.value().Links, c.wantLinks) << c.what;
    }
}

TEST(LoadTXTManifest, MissingFileReturnsTheReadErrorUnchangedAndNoRecord) {
    TempDir dir;
    // file() only builds the path, so nothing exists there when it is loaded.
    std::string path = dir.file("missing.txt");
    auto got = loadTXTManifest(path);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(isNotExist(got.error())) << got.error().message();
    // Reading the same path directly gives the message to compare with, so any prefix added by the
    // loader would fail here, whatever wording the system uses.
    EXPECT_EQ(got.error().message(), readFile(path).error().message());
    // The value can still be read after an error, and it must be an empty record, not one with the
    // path or a label from the file name filled in.
    EXPECT_EQ(got.value().Path, "");
    EXPECT_EQ(got.value().RawLabel, "");
    EXPECT_TRUE(got.value().Links.empty());
}

TEST(TxtManifest, ADownloaderLinkNotGivenIsTheCanonicalLink) {
    txtManifest m;
    // The lists are matched by index and DownloaderLinks may be the shorter one. Index 0 has its
    // own entry; index 1 is past the end, so the link from Links is returned.
    m.Links = {"https://www.xiaohongshu.com/explore/1", "https://www.xiaohongshu.com/explore/2"};
    m.DownloaderLinks = {"https://www.xiaohongshu.com/explore/1?xsec_token=T"};
    EXPECT_EQ(m.downloaderLink(0), "https://www.xiaohongshu.com/explore/1?xsec_token=T");
    EXPECT_EQ(m.downloaderLink(1), "https://www.xiaohongshu.com/explore/2");
}

}  // namespace
}  // namespace tw
