/*
 * Checks how readTikTokExport() turns the bytes of a TikTok data export, as JSON or as a TXT list,
 * into lists of links, and how tiktokListFileText() writes such a list out again. Most tests are
 * tables of a file name, its bytes and the lists wanted, compared by expectLists(); share() builds
 * the links put into a file and video() the form expected back. Other tests generate large or
 * deeply nested input, check that unsuitable files are refused, and pass a written list through
 * the manifest reader to see that nothing changes on the way.
 */
#include "engine/tiktok_export.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/links.h"
#include "engine/manifest.h"

namespace tw {
namespace {

std::string share(const std::string& id) {
    return "https://www.tiktokv.com/share/video/" + id + "/";
}

// The canonical link of the video `id`, as the reader gives a share link.
std::string video(const std::string& id) {
    return "https://www.tiktok.com/@_/video/" + id;
}

// One list a case expects: its kind, its links in file order without repeats, and how many entries
// gave no usable link.
struct WantList {
    TikTokList kind;
    std::vector<std::string> links;
    // Left at 0 by most cases, which therefore also claim that no entry was counted as unreadable;
    // a repeated video must not be counted here either.
    int64_t unreadable = 0;
};

// Compares the lists in order as well as content, so likes must come before favourites even when
// the file has them the other way round. The size is asserted before any list is indexed. A failed
// ASSERT leaves only this helper, so a caller's loop still goes on to its next case, and `name`
// tells which case failed.
void expectLists(const Result<TikTokExport>& got, const std::vector<WantList>& want, const std::string& name) {
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().message();
    ASSERT_EQ(got.value().lists.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        const TikTokExportList& list = got.value().lists[i];
        EXPECT_EQ(list.kind, want[i].kind) << name << ", list " << i;
        EXPECT_EQ(list.links, want[i].links) << name << ", list " << i;
        EXPECT_EQ(list.unreadable, want[i].unreadable) << name << ", list " << i;
    }
}

// Encodes ASCII as little-endian UTF-16 with its byte-order mark: "L" becomes FF FE 4C 00. The
// zero high byte is right for ASCII only, so other characters must not be passed in.
std::string utf16le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// `fileName` is part of the input, not a label: a TXT file's name tells whether it holds likes or
// favourites, and the cases vary its case and its folders. `name` appears only in failure
// messages.
struct ExportCase {
    std::string name;
    std::string fileName;
    std::string bytes;
    std::vector<WantList> want;
};

TEST(ReadTikTokExport, ReadsLikesAndFavouritesFromEveryLayoutOfBothForms) {
    // A watch history member to splice into an object, so it has no braces of its own around it.
    // Video 999 is in none of the wanted lists: a link that was merely watched must not be taken
    // for a like.
    const std::string watched =
        R"("Watch History": {"VideoList": [{"Date": "2024-01-01 00:00:00", "Link": ")" + share("999") + R"("}]})";
    // The JSON texts are raw strings cut open wherever share() supplies a link, so a changed case
    // must still join up into one valid object. An export with no list at all wants {}, while a
    // list written as null, or a TXT list with no data, wants that list present and empty. Where
    // one video appears under several spellings, the first decides the link: @ana/video/61 keeps
    // its user name although share links to 61 follow.
    const std::vector<ExportCase> cases = {
        {"current JSON: a top-level Likes and Favorites, likes in lower case",
         "user_data_tiktok.json",
         R"({"Profile": {"Profile Info": {"ProfileMap": {"userName": "ana"}}},
             "Your Activity": {)" +
             watched + R"(},
             "Likes and Favorites": {
               "Like List": {"ItemFavoriteList": [
                 {"date": "2024-02-11 18:04:31", "link": ")" +
             share("7334187002915974443") + R"("},
                 {"date": "2024-02-10 09:12:05", "link": ")" +
             share("7333756170126183713") + R"("}]},
               "Favorite Videos": {"FavoriteVideoList": [
                 {"Date": "2024-01-05 10:00:00", "Link": ")" +
             share("7320000000000000001") + R"("}]}}})",
         {{TikTokList::likes, {video("7334187002915974443"), video("7333756170126183713")}},
          {TikTokList::favourites, {video("7320000000000000001")}}}},
        {"older JSON: both lists under Activity, favourites first in the file",
         "user_data.json",
         R"({"Activity": {"Favorite Videos": {"FavoriteVideoList": [{"Date": "2022-07-01 10:00:00", "Link": ")" +
             share("21") + R"("}]},
             "Video Browsing History": {"VideoList": [{"Date": "2022-07-02", "VideoLink": ")" +
             share("998") +
             R"("}]},
             "Like List": {"ItemFavoriteList": [{"Date": "2022-07-03 10:00:00", "Link": ")" +
             share("11") + R"("}, {"Date": "2022-07-04 10:00:00", "Link": ")" + share("12") + R"("}]}}})",
         {{TikTokList::likes, {video("11"), video("12")}}, {TikTokList::favourites, {video("21")}}}},
        {"Your Activity, keys in any case, other date forms, VideoLink, a British section",
         "export/USER_DATA.JSON",
         R"({"YOUR ACTIVITY": {"like list": {"itemFavoriteList": [
               {"DATE": 1700000000, "LINK": ")" +
             share("31") + R"("},
               {"Date": "2023-11-14T22:13:20Z", "VideoLink": "https://www.tiktok.com/@ana/video/32?lang=en"}]},
             "Favourite Videos": {"favoriteVideoList": [{"date": "14/11/2023", "link": ")" +
             share("41") + R"("}]}}})",
         {{TikTokList::likes, {video("31"), "https://www.tiktok.com/@ana/video/32"}},
          {TikTokList::favourites, {video("41")}}}},
        {"a Like List under FavoriteVideoList, a favourites list written as null",
         "user_data.json",
         R"({"Activity": {"Like List": {"FavoriteVideoList": [{"Date": "d", "Link": ")" + share("51") +
             R"("}]}, "Favorite Videos": {"FavoriteVideoList": null}}})",
         {{TikTokList::likes, {video("51")}}, {TikTokList::favourites, {}}}},
        {"an export without either list holds none", "user_data.json", R"({"Activity": {)" + watched + "}}", {}},
        {"a list's other spellings of one video count once, the first kept",
         "user_data.json",
         R"({"Activity": {"Like List": {"ItemFavoriteList": [
               {"Link": "https://www.tiktok.com/@ana/video/61"}, {"Link": ")" +
             share("61") + R"("},
               {"Link": "https://www.tiktok.com/share/video/62"}, {"Link": ")" +
             share("62") + R"("}, {"Link": ")" + share("61") + R"("}]}}})",
         {{TikTokList::likes, {"https://www.tiktok.com/@ana/video/61", video("62")}}}},
        {"lists under another top-level object are not the user's",
         "user_data.json",
         R"({"Activity": {}, "Profile": {"Like List": {"ItemFavoriteList": [{"Link": ")" + share("71") +
             R"("}]}}, "Likes and Favorites": {"Activity": {"Like List": {"ItemFavoriteList": [{"Link": ")" +
             share("72") + R"("}]}}}})",
         {}},
        {"JSON with a UTF-8 byte-order mark, named otherwise",
         "download.dat",
         "\xEF\xBB\xBF"
         R"({"Activity": {"Like List": {"ItemFavoriteList": [{"Link": ")" +
             share("81") + R"("}]}}})",
         {{TikTokList::likes, {video("81")}}}},
        {"TXT likes, CR LF, blank lines between entries",
         "Like List.txt",
         "Date: 2023-01-02 03:04:05\r\nLink: " + share("101") +
             "\r\n\r\nDate: 2023-01-01 01:00:00\r\nLink: " + share("102") + "\r\n\r\n",
         {{TikTokList::likes, {video("101"), video("102")}}}},
        {"TXT favourites in a folder of the export, keys in any case, no blank lines",
         "C:\\Users\\ana\\TikTok\\Likes and Favorites\\favorite videos.TXT",
         "DATE: 2023-01-02 03:04:05\nlink:" + share("111") + "\nDate: 2023-01-01\nLink:   " + share("112") + "  \n",
         {{TikTokList::favourites, {video("111"), video("112")}}}},
        {"TXT favourites, British name, under Activity",
         "export/Activity/Favourite Videos.txt",
         "Link: " + share("121") + "\nDate: 2023-01-02 03:04:05\n",
         {{TikTokList::favourites, {video("121")}}}},
        {"TXT with its byte-order mark in UTF-16",
         "Like List.txt",
         utf16le("Date: 2023-01-02 03:04:05\r\nLink: " + share("131") + "\r\n"),
         {{TikTokList::likes, {video("131")}}}},
        {"a TXT list with no data", "Like List.txt", "You have no data in this section\n", {{TikTokList::likes, {}}}},
        {"an empty TXT list", "Favorite Videos.txt", "", {{TikTokList::favourites, {}}}},
    };
    for (const auto& c : cases) expectLists(readTikTokExport(c.fileName, c.bytes), c.want, c.name);
}

// A bad entry must cost only itself: the links around it are still read, in order, and the count
// tells how many were passed over.
TEST(ReadTikTokExport, CountsEntriesWithoutAUsableLinkAndReadsTheRest) {
    // The JSON likes hold 14 entries, of which the photo link and video 5 are usable, leaving 12
    // to count. Links to another site, short vm.tiktok.com links, a Link that is a number or an
    // object, and elements that are no objects at all are among those 12, even where a good link
    // sits inside. In the TXT case video 8 is not taken, because other words follow the link on
    // its line.
    const std::vector<ExportCase> cases = {
        {"JSON",
         "user_data.json",
         R"({"Likes and Favorites": {"Like List": {"ItemFavoriteList": [
               {"Date": "2024-01-01 00:00:00"},
               {"Date": "2024-01-01", "Link": ""},
               {"Link": "N/A"},
               {"Link": "https://www.kwai.com/photo/52"},
               {"Link": "https://vm.tiktok.com/ZMabc123/"},
               {"Link": "https://www.tiktok.com/@ana/photo/7301"},
               {"Link": 7301},
               {"Link": {"url": ")" +
             share("1") + R"("}},
               ")" +
             share("2") + R"(", null, 3, [")" + share("4") + R"("],
               {"Date": "2024-01-02", "Link": ")" +
             share("5") + R"("},
               {}]},
             "Favorite Videos": {"FavoriteVideoList": [{"Link": "https://www.tiktokv.com/share/video/"},
                                                       {"Link": ")" +
             share("6") + R"("}]}}})",
         {{TikTokList::likes, {"https://www.tiktok.com/@ana/photo/7301", video("5")}, 12},
          {TikTokList::favourites, {video("6")}, 1}}},
        {"TXT",
         "Like List.txt",
         "Date: 2024-01-01 00:00:00\n\nDate: 2024-01-02\nLink: N/A\n\nDate: 2024-01-03\nLink: " + share("7") +
             "\n\nLink:\n\nsome note the file does not explain\n\nDate: 2024-01-04\nLink: " + share("8") +
             " and more\nDate: 2024-01-05\nLink: " + share("9") + "\n",
         {{TikTokList::likes, {video("7"), video("9")}, 4}}},
    };
    for (const auto& c : cases) expectLists(readTikTokExport(c.fileName, c.bytes), c.want, c.name);
}

// Generates an export of thousands of likes and favourites, some liked twice, in both
// forms, and checks that each gives the same lists.
TEST(ReadTikTokExport, ReadsThousandsOfEntriesInOrderInBothForms) {
    // The counts are large enough to show a lost or reordered entry, and the same loops fill the
    // JSON and the TXT texts, so both forms are held to one expected result.
    const int likes = 5000, favourites = 3000;
    std::vector<std::string> wantLikes, wantFavourites;
    std::string json = R"({"Your Activity": {"Watch History": {"VideoList": [)";
    for (int i = 0; i < 20000; ++i) {
        // The comma goes before each entry but the first, since a trailing one would make the JSON
        // invalid. These watched ids start at 900000, far from those of the likes and favourites,
        // so one that slipped into a list would show up.
        json += std::string(i ? "," : "") + R"({"Date": "d", "Link": ")" + share(std::to_string(900000 + i)) + R"("})";
    }
    json += R"(]}}, "Likes and Favorites": {"Like List": {"ItemFavoriteList": [)";
    std::string likeTxt, favouriteTxt;
    for (int i = 0; i < likes; ++i) {
        // Every tenth entry repeats an earlier video.
        const std::string id = std::to_string(7300000000000000000 + (i % 10 == 9 ? i - 5 : i));
        // With i = 9 the id is that of i = 4, which is already wanted, so nothing is added. The
        // reader must drop the repeat and keep the first position.
        if (i % 10 != 9) wantLikes.push_back(video(id));
        json += std::string(i ? "," : "") + R"({"date": "2024-01-01 00:00:00", "link": ")" + share(id) + R"("})";
        likeTxt += "Date: 2024-01-01 00:00:00\nLink: " + share(id) + "\n\n";
    }
    json += R"(]}, "Favorite Videos": {"FavoriteVideoList": [)";
    for (int i = 0; i < favourites; ++i) {
        // Favourites use their own id range and have no repeats, so a link that ended up in the
        // wrong list would be noticed.
        const std::string id = std::to_string(7100000000000000000 + i);
        wantFavourites.push_back(video(id));
        json += std::string(i ? "," : "") + R"({"Date": "2024-01-01 00:00:00", "Link": ")" + share(id) + R"("})";
        favouriteTxt += "Date: 2024-01-01 00:00:00\nLink: " + share(id) + "\n\n";
    }
    // Closes the favourites array, Favorite Videos, Likes and Favorites and the whole object.
    json += "]}}}";
    // Guards the generator itself: 5000 entries less one repeat in every ten leave 4500.
    ASSERT_EQ(wantLikes.size(), 4500u);

    expectLists(readTikTokExport("user_data_tiktok.json", json),
                {{TikTokList::likes, wantLikes}, {TikTokList::favourites, wantFavourites}}, "JSON");
    // A TXT file holds one list, so each of the two names must give just its own kind.
    expectLists(readTikTokExport("Like List.txt", likeTxt), {{TikTokList::likes, wantLikes}}, "TXT likes");
    expectLists(readTikTokExport("Favorite Videos.txt", favouriteTxt), {{TikTokList::favourites, wantFavourites}},
                "TXT favourites");
}

// Feeds sizes at which work that grows with the square of the input would overrun the time limit,
// and nesting at which a parser that calls itself for each level could run out of stack.
TEST(ReadTikTokExport, StaysLinearOnLargeAndHostileFiles) {
    // Taken before the inputs are built, so the limit at the end covers building them too. The
    // steady clock is not affected by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    // A watch history of half a million entries around one like: read by, never kept.
    std::string json = R"({"Your Activity": {"Watch History": {"VideoList": [)";
    for (int i = 0; i < 500'000; ++i) {
        json += std::string(i ? "," : "") + R"({"Date": "d", "Link": ")" + share(std::to_string(i)) + R"("})";
    }
    // The like sits under Activity, after Your Activity has closed, so the reader has to get past
    // the whole history to find it. Video 1 is in the history as well, yet only this one entry may
    // be returned.
    json += R"(]}}, "Activity": {"Like List": {"ItemFavoriteList": [{"Link": ")" + share("1") + R"("}]}}})";
    expectLists(readTikTokExport("user_data.json", json), {{TikTokList::likes, {video("1")}}}, "large");
    // Nesting a million deep, inside a list and outside.
    std::string deep = R"({"Activity": {"Like List": {"ItemFavoriteList": [)" + std::string(1'000'000, '[') +
                       std::string(1'000'000, ']') + "]}}, \"x\": " + std::string(1'000'000, '[') +
                       std::string(1'000'000, ']') + "}";
    // The nested arrays inside the list are a single element of it, hence one unreadable entry.
    // The second nest, under the unrelated key x, must be skipped without spoiling the result.
    expectLists(readTikTokExport("user_data.json", deep), {{TikTokList::likes, {}, 1}}, "deep");
    // One line of 20 MB in a TXT list.
    std::string line = "Link: " + share("2") + std::string(20'000'000, 'x') + "\n";
    // The x characters run straight on from the link, so the line holds no usable video link and
    // counts as one unreadable entry.
    expectLists(readTikTokExport("Like List.txt", line), {{TikTokList::likes, {}, 1}}, "long line");
    // A wide margin, meant to catch runaway growth and not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// An error is wanted here, not an empty result, so that a wrong file is not mistaken for an export
// without likes.
TEST(ReadTikTokExport, RefusesFilesThatAreNoExportList) {
    // The JSON cases fail for different reasons: no section at the top level that the reader
    // knows, a section that is not an object, an array as the root, text cut short, text after the
    // end, no JSON, no bytes, and FF, a byte that UTF-8 never contains. The TXT cases have either
    // a name that is not one of the two lists or the right name with content not laid out as
    // entries. An empty file is refused as user_data.json but accepted as Favorite Videos.txt in
    // the first test.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"user_data.json", R"({"name": "a settings file", "Like List": {"ItemFavoriteList": []}})"},
        {"user_data.json", R"({"Activity": "not an object"})"},
        {"user_data.json", R"([{"Activity": {}}])"},
        {"user_data.json", R"({"Activity": {"Like List": {"ItemFavoriteList": [)"},
        {"user_data.json", R"({"Activity": {}} trailing)"},
        {"user_data.json", "not JSON at all"},
        {"user_data.json", ""},
        {"user_data.json", "{\"Activity\": {\"Like List\": \"\xFF\"}}"},
        {"Watch History.txt", "Date: 2023-01-02 03:04:05\nLink: " + share("1") + "\n"},
        {"links.txt", share("1") + "\n"},
        {"Like List.txt", "These are the videos I liked:\n" + share("1") + "\n"},
        {"Favorite Videos.txt", "Saved: " + share("1") + "\n"},
    };
    for (const auto& [fileName, bytes] : cases) {
        const auto got = readTikTokExport(fileName, bytes);
        // Must be fatal: the next line reads error(), which makes sense only when there is no
        // value.
        ASSERT_FALSE(got.ok()) << fileName << ": " << bytes;
        // The prefix is fixed while the reason after it may vary, so only the prefix is checked.
        EXPECT_TRUE(got.error().message().starts_with("not a TikTok data export: ")) << got.error().message();
    }
}

// A list written out is a TXT link file the program reads back as the same links, under
// the caller's name for the list.
TEST(TikTokListFileText, IsReadBackByTheManifestReaderAsTheSameLinksUnderItsTopic) {
    std::string json = R"({"Likes and Favorites": {"Like List": {"ItemFavoriteList": [)";
    for (int i = 0; i < 300; ++i) {
        json += std::string(i ? "," : "") + R"({"Link": ")" + share(std::to_string(7300000000000000000 + i)) + R"("})";
    }
    // The last entry names a user with a dot and carries a query, so the list written out mixes
    // both link forms: 300 from share links and this one make 301.
    json += R"(, {"Link": "https://www.tiktok.com/@ana.li/video/7301?lang=en"}]}}})";
    const auto read = readTikTokExport("user_data_tiktok.json", json);
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_EQ(read.value().lists.size(), 1u);
    // Refers into `read`, which has to stay alive and unchanged for the rest of the test.
    const std::vector<std::string>& links = read.value().lists[0].links;
    ASSERT_EQ(links.size(), 301u);

    // `topic` is what the caller passes and `label` what must be read back. They differ only in
    // the last case, where CR and LF each become a space: a line break left in would end the topic
    // line early and put the rest on a line of its own.
    const struct {
        std::string topic;
        std::string label;
    } cases[] = {
        {"TikTok likes", "TikTok likes"},
        {"Curtidas do TikTok", "Curtidas do TikTok"},
        {"TikTok \xE7\x82\xB9\xE8\xB5\x9E", "TikTok \xE7\x82\xB9\xE8\xB5\x9E"},
        {"TikTok\r\nfavourites", "TikTok  favourites"},
    };
    for (const auto& c : cases) {
        const std::string text = tiktokListFileText(c.topic, links);
        EXPECT_TRUE(text.starts_with("# topic: ")) << text.substr(0, 40);
        // The written text must yield the same links in the same order, all of them meant for the
        // downloader, and none reported as left out.
        const FileLinks found = fileLinksFromData(text);
        EXPECT_EQ(found.links, links) << c.topic;
        EXPECT_EQ(found.forDownloader, links) << c.topic;
        EXPECT_EQ(found.leftOut, LeftOutLinks{}) << c.topic;
        // The file name given here ends in "likes 2", which matches no expected label, so the
        // label can only have come from the topic line.
        EXPECT_EQ(rawContentLabel(text, "C:\\Users\\ana\\TikTok likes 2.txt"), c.label) << c.topic;
    }
    // An empty list still gets its topic line, ended by CR LF, and nothing after it.
    EXPECT_EQ(tiktokListFileText("Empty", {}), "# topic: Empty\r\n");
}

}  // namespace
}  // namespace tw
