// The history's journal lines: each change read back as written, a torn last line left
// out, lines this version does not know passed over, and a journal read again over the
// history it was folded into changing nothing.
#include "engine/journal.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Journal, ChangesReadBackInOrderAndATornLastLineIsLeftOut) {
    const DownloadRecord done{"COMPLETED", "C:\\Videos\\街头\\a \"1\".mp4", "", "2026-12-19T10:00:00Z"};
    const DownloadRecord failed{"FAILED", "", "ERROR: x\n(yt-dlp was given this note with its xsec_token)", "t"};
    ContentFolderMap none, cats{{"k1", "Cats"}}, renamed{{"k2", "Dogs"}};
    const std::string lines = journalSetLine("https://www.tiktok.com/@a/video/1", done) +
                              journalSetLine("https://www.kwai.com/@b/video/2", failed) +
                              journalForgetLine("https://www.kwai.com/@b/video/2") +
                              journalShareLine("https://vm.tiktok.com/ZMabc/", "https://www.tiktok.com/@a/video/1") +
                              journalFolderLines(none, cats) + journalFolderLines(cats, renamed) +
                              "{\"future\":\"kind\"}\n" + "not json\n";
    const std::string torn = journalSetLine("https://www.tiktok.com/@a/video/3", done);
    PersistentState state;
    JournalRead read = applyJournal(lines + torn.substr(0, torn.size() / 2), state);
    EXPECT_EQ(read.applied, 7u);
    EXPECT_EQ(read.skipped, 2u);
    EXPECT_EQ(read.complete, lines.size()) << "the torn line counts as written";
    EXPECT_EQ(state.Downloads.size(), 1u);
    EXPECT_EQ(state.Downloads.at("https://www.tiktok.com/@a/video/1"), done);
    EXPECT_EQ(state.ShareLinks.at("https://vm.tiktok.com/ZMabc/"), "https://www.tiktok.com/@a/video/1");
    EXPECT_EQ(state.ContentFolders, renamed);

    // Read again over the history it brought about: nothing changes.
    PersistentState again = state;
    applyJournal(lines, again);
    EXPECT_EQ(again.Downloads, state.Downloads);
    EXPECT_EQ(again.ContentFolders, state.ContentFolders);
    EXPECT_EQ(again.ShareLinks, state.ShareLinks);
}

// A record's publish time travels in its "set" line, after the other fields and only
// where it is known, so a line without one is what older versions write; such a line (and
// a null) reads as a record whose publish time is unknown.
TEST(Journal, APublishTimeTravelsInTheSetLineAndALineWithoutOneReadsAsUnknown) {
    const std::string link = "https://www.tiktok.com/@a/photo/1";
    const DownloadRecord posted{"COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z", "2026-03-14T08:30:00Z"};
    const DownloadRecord unknown{"COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z"};
    const std::string older =
        R"({"set":"https://www.tiktok.com/@a/photo/1","status":"COMPLETED","file_path":"C:\\V\\a-01.jpg",)"
        R"("error":"","updated_at":"2026-03-15T10:00:00Z"})"
        "\n";
    EXPECT_EQ(journalSetLine(link, unknown), older);
    EXPECT_EQ(journalSetLine(link, posted),
              older.substr(0, older.size() - 2) + R"(,"posted_at":"2026-03-14T08:30:00Z"})" + "\n");

    const struct {
        std::string lines;
        DownloadRecord want;
        size_t skipped;
    } cases[] = {
        {journalSetLine(link, posted), posted, 0},
        {journalSetLine(link, posted) + older, unknown, 0},  // each line carries the whole record
        {journalSetLine(link, posted) + older.substr(0, older.size() - 2) + R"(,"posted_at":null})" + "\n", unknown, 0},
        {journalSetLine(link, posted) + older.substr(0, older.size() - 2) + R"(,"posted_at":5})" + "\n", posted, 1},
    };
    for (const auto& c : cases) {
        PersistentState state;
        const JournalRead read = applyJournal(c.lines, state);
        EXPECT_EQ(state.Downloads.at(link), c.want) << c.lines;
        EXPECT_EQ(read.skipped, c.skipped) << c.lines;
    }
}

}  // namespace
}  // namespace tw
