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

}  // namespace
}  // namespace tw
