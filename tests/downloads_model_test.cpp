/*
 * Checks the table model behind the downloads view by giving it small, known histories and
 * comparing the rows it shows with orders worked out by hand. Ten records, one per letter, serve
 * most tests, so an expected order reads as a string such as "FCEHGABIJD". The model is built from
 * a history, a share link map and a clock, then changed in place by updates, forgets, missing
 * files, clock moves, sorts and filters. After such changes many tests build a second model from
 * the current history and require the same result. Larger generated histories repeat that
 * comparison at random and set bounds on the memory used.
 */
#include "desktop/downloads_model.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unicode.h"
#include "engine/retry_wait.h"

namespace tw {
namespace {

// The parsed stamp is dereferenced without a check, so this takes only well-formed stamps such as
// "2026-12-15T20:00:00Z". Stamps that may not parse go through the model instead, as the publish
// date test does.
int64_t at(const char* stamp) {
    return *unixSecondsFromStamp(stamp);
}

// The initialisers follow the record's field order: status, file path, error, stamp. PostedAt is
// not among them, so a test that needs a publish time sets it on the record afterwards.
DownloadRecord completed(std::string path, std::string stamp) {
    return {kStatusCompleted, std::move(path), "", std::move(stamp)};
}

DownloadRecord failed(std::string error, std::string stamp) {
    return {kStatusFailed, "", std::move(error), std::move(stamp)};
}

// Ends with a separator because topics are appended to it directly, and because splitVideoPath is
// expected to give back the folder with its trailing separator still on it.
const std::string kVideos = "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\";

// Ten records, one letter each: the states, services, scripts and failures the view shows.
const std::map<char, std::string>& links() {
    static const std::map<char, std::string> l = {
        {'A', "https://www.tiktok.com/@chef/video/1"},   {'B', "https://www.xiaohongshu.com/explore/5e1"},
        {'C', "https://www.kwai.com/@k/video/3"},        {'D', "https://www.tiktok.com/@gone/video/4"},
        {'E', "https://www.tiktok.com/@net/video/5"},    {'F', "https://www.tiktok.com/@stop/video/6"},
        {'G', "https://www.xiaohongshu.com/explore/7a"}, {'H', "https://www.xiaohongshu.com/explore/8b"},
        {'I', "https://www.tiktok.com/@Émile/video/9"},  {'J', "https://www.tiktok.com/@k/video/10"},
    };
    return l;
}

// The stamps are chosen so that no two are equal: F 19:30, C 19:00, E 18:30, H 16:30, G 16:00 and
// A 10:00 on 15 December, then B, I, J and, two weeks back, D. That makes "FCEHGABIJD" the one
// newest-first order, and the expected strings below depend on it. Changing a stamp here changes
// most of them.
DownloadMap history() {
    const auto& l = links();
    DownloadMap d;
    d[l.at('A')] = completed(kVideos + "Street-food\\chef-1-Noodles.mp4", "2026-12-15T10:00:00Z");
    d[l.at('B')] = completed(kVideos + "街头美食\\小明-5e1-牛肉面.mp4", "2026-12-14T09:00:00Z");
    d[l.at('C')] = failed("ERROR: [generic] Unsupported URL: https://www.kwai.com/@k/video/3", "2026-12-15T19:00:00Z");
    d[l.at('D')] = failed("ERROR: [TikTok] 4: Video not available, status code 100004", "2026-12-01T08:00:00Z");
    d[l.at('E')] = failed("ERROR: Unable to download webpage: HTTP Error 403: Forbidden", "2026-12-15T18:30:00Z");
    d[l.at('F')] = failed("cancelled", "2026-12-15T19:30:00Z");
    d[l.at('G')] = failed("ERROR: [XiaoHongShu] 7a: No video formats found!", "2026-12-15T16:00:00Z");
    d[l.at('H')] = failed("ERROR: [XiaoHongShu] 8b: No video formats found!", "2026-12-15T16:30:00Z");
    d[l.at('I')] = completed("D:\\Vidéos\\ÉTÉ\\Émile-9-Été à Paris.mp4", "2026-12-13T07:00:00Z");
    d[l.at('J')] = completed(kVideos + "Physics\\\u212Aelvin-10.mp4", "2026-12-12T07:00:00Z");
    return d;
}

// H's note came through a share link, so yt-dlp had its token.
ShareLinkMap shares() {
    // G and H carry the same kind of error, and this entry is what separates them: with it H is
    // judged a note without a video and waits a week, while G is judged to need a token and waits
    // six hours.
    return {{"https://xhslink.com/a/AbCd", links().at('H')}};
}

// Half an hour after the newest attempt (F) and before the waits of C, E, G and H end, the
// earliest being G's at 22:00. D's attempt of 1 December is more than a week old by now, so D is
// failed rather than waiting.
const int64_t kNow = at("2026-12-15T20:00:00Z");

// The shown rows as the letters of the table above (or the links, for other links).
std::string shownLetters(const DownloadsModel& m) {
    std::string out;
    for (RowId id : m.shownRows()) {
        const std::string_view link = m.row(id).link;
        // A row whose link is not in the table stays '?', so an unexpected row shows up in the
        // compared string instead of being dropped from it.
        char letter = '?';
        for (const auto& [c, l] : links()) {
            if (l == link) letter = c;
        }
        out.push_back(letter);
    }
    return out;
}

// Returns strings of its own rather than views into the rows, so a list can be kept and compared
// whatever happens to the model afterwards.
std::vector<std::string> shownLinks(const DownloadsModel& m) {
    std::vector<std::string> out;
    for (RowId id : m.shownRows()) out.emplace_back(m.row(id).link);
    return out;
}

TEST(ServiceOfLink, TellsTheServiceFromTheWebAndShareHostsInAnySpelling) {
    const struct {
        const char* link;
        Service want;
    } cases[] = {
        {"https://www.tiktok.com/@a/video/1", Service::kTikTok},
        {"https://WWW.TikTok.COM/@a/video/1", Service::kTikTok},
        {"https://user@www.tiktok.com:443/@a/video/1", Service::kTikTok},
        {"https://www.tiktok.com/@a/video/1", Service::kTikTok},
        {"https://www.tiKtok.com/@a/video/1", Service::kTikTok},  // k is written as the Kelvin sign
        {"https://vm.tiktok.com/ZMabc123/", Service::kTikTok},
        {"https://vt.tiktok.com/ZSabc123/", Service::kTikTok},
        {"https://www.tiktok.com/t/ZTabc123/", Service::kTikTok},
        {"https://m.tiktok.com/t/ZTabc123/", Service::kTikTok},
        {"https://tiktok.com/t/ZTabc123/", Service::kTikTok},
        {"https://tiktok.com/@a/video/1", Service::kOther},
        {"https://www.xiaohongshu.com/explore/5e1", Service::kXiaohongshu},
        {"https://xhslink.com/a/AbCd", Service::kXiaohongshu},
        {"https://xhslink.cn/AbCd", Service::kXiaohongshu},
        {"https://www.kwai.com/@k/video/3", Service::kKwai},
        {"https://s.kw.ai/p/AbCd", Service::kKwai},
        {"https://k.kwai.com/p/AbCd", Service::kKwai},
        {"https://kwai-video.com/p/AbCd", Service::kKwai},
        {"https://www.tiktok.com.example.org/@a/video/1", Service::kOther},
        {"https://example.org/www.tiktok.com", Service::kOther},
        {"https://www.tiktok.com@example.org/x", Service::kOther},
        {"www.tiktok.com/@a/video/1", Service::kOther},
        {"", Service::kOther},
    };
    for (const auto& c : cases) EXPECT_EQ(serviceOfLink(c.link), c.want) << c.link;
}

// Either kind of slash separates the parts, and the folder keeps its trailing separator while the
// topic has none. "Cats\c.mp4" therefore has an empty folder and the topic Cats. A file directly
// under a root has no topic, and with a doubled separator, as in "C:\\c.mp4" after unescaping,
// both separators stay in the folder and the topic is empty too.
TEST(SplitVideoPath, TheTopicIsTheParentFoldersNameAndThePartsMakeThePathAgain) {
    const struct {
        std::string path, folder, topic, file;
    } cases[] = {
        {kVideos + "Street-food\\chef-1.mp4", kVideos, "Street-food", "chef-1.mp4"},
        {"D:\\Vidéos\\街头美食\\小明.mp4", "D:\\Vidéos\\", "街头美食", "小明.mp4"},
        {"\\\\server\\share\\Cats\\c.mp4", "\\\\server\\share\\", "Cats", "c.mp4"},
        {"/home/kim/videos/Cats/c.mp4", "/home/kim/videos/", "Cats", "c.mp4"},
        {"Cats\\c.mp4", "", "Cats", "c.mp4"},
        {"C:\\c.mp4", "C:\\", "", "c.mp4"},
        {"C:\\\\c.mp4", "C:\\\\", "", "c.mp4"},
        {"\\c.mp4", "\\", "", "c.mp4"},
        {"c.mp4", "", "", "c.mp4"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const VideoPathParts p = splitVideoPath(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.topic, c.topic) << c.path;
        EXPECT_EQ(p.file, c.file) << c.path;
        // The separator is put back only behind a topic: without one the folder already ends in
        // it, or the path has none. Using the separator the split reported, rather than a fixed
        // backslash, is what lets the forward-slash path come back unchanged.
        const std::string again =
            std::string(p.folder) + (p.topic.empty() ? "" : std::string(p.topic) + p.separator) + std::string(p.file);
        EXPECT_EQ(again, c.path);
    }
}

// A failed record is waiting while its next try lies ahead, and retryAt is 0 when none is due. E
// failed at 18:30 and waits six hours, to 00:30 the next day; C failed at 19:00 and waits a week,
// to 22 December. D's week ended on 8 December and a stopped download such as F gets no wait, so
// both are plain failures with 0.
TEST(DownloadsModel, EachRecordGetsItsStateServicePlaceAndPlainWordsReason) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    const struct {
        char letter;
        RowState state;
        Service service;
        std::string topic, title;
        FailureKind failure;
        TextId reason;
        int64_t retryAt;
    } cases[] = {
        {'A', RowState::kCompleted, Service::kTikTok, "Street-food", "chef-1-Noodles.mp4", FailureKind::kOther,
         TextId::kCount, 0},
        {'B', RowState::kCompleted, Service::kXiaohongshu, "街头美食", "小明-5e1-牛肉面.mp4", FailureKind::kOther,
         TextId::kCount, 0},
        {'C', RowState::kWaiting, Service::kKwai, "", "", FailureKind::kGone, TextId::kReasonKwaiNoVideo,
         at("2026-12-22T19:00:00Z")},
        {'D', RowState::kFailed, Service::kTikTok, "", "", FailureKind::kGone, TextId::kReasonVideoGone, 0},
        {'E', RowState::kWaiting, Service::kTikTok, "", "", FailureKind::kOther, TextId::kCount,
         at("2026-12-16T00:30:00Z")},
        {'F', RowState::kFailed, Service::kTikTok, "", "", FailureKind::kStopped, TextId::kCancelled, 0},
        {'G', RowState::kWaiting, Service::kXiaohongshu, "", "", FailureKind::kToken, TextId::kReasonNoteNeedsToken,
         at("2026-12-15T22:00:00Z")},
        {'H', RowState::kWaiting, Service::kXiaohongshu, "", "", FailureKind::kGone, TextId::kReasonNoteWithoutVideo,
         at("2026-12-22T16:30:00Z")},
        {'I', RowState::kCompleted, Service::kTikTok, "ÉTÉ", "Émile-9-Été à Paris.mp4", FailureKind::kOther,
         TextId::kCount, 0},
        {'J', RowState::kCompleted, Service::kTikTok, "Physics", "\u212Aelvin-10.mp4", FailureKind::kOther,
         TextId::kCount, 0},
    };
    const DownloadMap h = history();
    for (const auto& c : cases) {
        const std::string& link = links().at(c.letter);
        std::optional<RowId> id = m.rowOf(link);
        ASSERT_TRUE(id) << c.letter;
        const DownloadRow r = m.row(*id);
        EXPECT_EQ(r.link, link) << c.letter;
        EXPECT_EQ(r.state, c.state) << c.letter;
        EXPECT_EQ(r.service, c.service) << c.letter;
        EXPECT_EQ(r.topic, c.topic) << c.letter;
        EXPECT_EQ(r.title, c.title) << c.letter;
        EXPECT_EQ(r.error, h.at(link).Error) << c.letter;
        EXPECT_EQ(r.stamp, h.at(link).UpdatedAt) << c.letter;
        EXPECT_EQ(r.attemptAt, unixSecondsFromStamp(h.at(link).UpdatedAt)) << c.letter;
        EXPECT_EQ(m.filePath(*id), h.at(link).FilePath) << c.letter;
        // The failure and reason columns of completed letters are fillers in the table and are not
        // compared. For a failed letter TextId::kCount does mean something: there are no plain
        // words for the error, as with E's HTTP 403.
        if (c.state != RowState::kCompleted) {
            EXPECT_EQ(r.failure, c.failure) << c.letter;
            EXPECT_EQ(r.reason, c.reason) << c.letter;
        }
        EXPECT_EQ(r.retryAt, c.retryAt) << c.letter;
    }
    // Waiting rows count as failed here: the six are D and F, which have no try ahead, and C, E, G
    // and H, which do. The two counts add up to the total.
    EXPECT_EQ(m.totalCount(), 10u);
    EXPECT_EQ(m.completedCount(), 4u);
    EXPECT_EQ(m.failedCount(), 6u);
}

// A note written in a TXT file with its token reaches yt-dlp with it, and no share link
// tells the view so: the record the pass stores does. The view then shows the class and the
// week's wait the pass logged and keeps to, not the token's reason and six hours.
TEST(DownloadsModel, ANoteGivenWithItsTokenShowsWhatThePassDecided) {
    const std::string link = links().at('G');
    // The record is stored under the link without the token, so the token given with it can reach
    // the view only through the stored error text that storedFailureError makes from both links.
    const std::string given = link + "?xsec_token=CB1";
    const std::string error = "ERROR: [XiaoHongShu] 7a: No video formats found!";
    const DownloadRecord record = failed(storedFailureError(error, link, given), "2026-12-15T16:00:00Z");
    const FailedRecordVerdict pass = judgeFailedRecord(link, record, kNow, given != link);
    // Guards the comparison below: if the pass itself judged this a token failure, an agreeing
    // model would say nothing about the token having been noticed.
    ASSERT_EQ(pass.failure.kind, FailureKind::kGone);

    DownloadsModel m;
    m.build(DownloadMap{{link, record}}, ShareLinkMap{}, kNow);
    const DownloadRow r = m.row(*m.rowOf(link));
    EXPECT_EQ(r.failure, pass.failure.kind);
    EXPECT_EQ(r.reason, pass.failure.reason);
    // The verdict has no value where the row has 0, so both ways of saying "no next try" are
    // brought to one form before comparing.
    EXPECT_EQ(r.retryAt, pass.retryAt.value_or(0));
    EXPECT_EQ(r.retryAt, at("2026-12-22T16:00:00Z"));
    EXPECT_EQ(r.state, RowState::kWaiting);
    // Arriving by an update, too.
    DownloadsModel updated;
    updated.build(DownloadMap{}, ShareLinkMap{}, kNow);
    updated.update(link, record);
    EXPECT_EQ(updated.row(*updated.rowOf(link)).retryAt, at("2026-12-22T16:00:00Z"));
}

// E shows the fallback: its failure has no plain words, so the raw error text appears instead of
// an empty cell. A completed row has neither and stays empty.
TEST(DownloadsModel, ReasonColumnShowsPlainWordsElseYtdlpsOwnAndNothingForACompletedRow) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    const auto reason = [&](char letter) { return std::string(reasonText(m.row(*m.rowOf(links().at(letter))))); };
    EXPECT_EQ(reason('A'), "");
    EXPECT_EQ(reason('D'), uiText(TextId::kReasonVideoGone));
    EXPECT_EQ(reason('E'), "ERROR: Unable to download webpage: HTTP Error 403: Forbidden");
    EXPECT_EQ(reason('F'), uiText(TextId::kCancelled));
}

// Rows that compare equal stay newest first in both directions, so reversing a column reverses the
// groups and not the rows inside them: by state, "FD CEHG ABIJ" becomes "ABIJ CEHG FD". Empty
// texts stay at the end either way, which is why FCEHGD closes both topic orders. The title order
// AIJB puts the Kelvin sign of J after the É of I, so titles sort by the characters as written,
// although the filter treats that sign as a k.
TEST(DownloadsModel, SortsNewestFirstAndByEachColumnBothWaysWithEmptyTextsLast) {
    const struct {
        DownloadsColumn column;
        bool descending;
        const char* want;
    } cases[] = {
        {DownloadsColumn::kLastAttempt, true, "FCEHGABIJD"}, {DownloadsColumn::kLastAttempt, false, "DJIBAGHECF"},
        {DownloadsColumn::kState, false, "FDCEHGABIJ"},      {DownloadsColumn::kState, true, "ABIJCEHGFD"},
        {DownloadsColumn::kTopic, false, "JAIBFCEHGD"},      {DownloadsColumn::kTopic, true, "BIAJFCEHGD"},
        {DownloadsColumn::kTitle, false, "AIJBFCEHGD"},      {DownloadsColumn::kTitle, true, "BJIAFCEHGD"},
        {DownloadsColumn::kService, false, "CFEAIJDHGB"},    {DownloadsColumn::kService, true, "HGBFEAIJDC"},
        {DownloadsColumn::kLink, false, "CADJEFIBGH"},       {DownloadsColumn::kLink, true, "HGBIFEJDAC"},
        {DownloadsColumn::kReason, false, "FEDCHGABIJ"},     {DownloadsColumn::kReason, true, "GHCDEFABIJ"},
    };
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    EXPECT_EQ(shownLetters(m), "FCEHGABIJD") << "newest first by default";
    for (const auto& c : cases) {
        m.setSort(c.column, c.descending);
        EXPECT_EQ(shownLetters(m), c.want) << int(c.column) << " " << c.descending;
        // The same sort on a model built afresh.
        DownloadsModel fresh;
        // Here the sort is set on an empty model and has to survive the build, whereas m re-sorts
        // rows it already holds. Both routes must give the same order.
        fresh.setSort(c.column, c.descending);
        fresh.build(history(), shares(), kNow);
        EXPECT_EQ(shownLetters(fresh), c.want) << int(c.column) << " " << c.descending;
    }
}

// sortBy reverses only when the column is already the sorted one; setSort takes its direction from
// the caller. The model starts on the last attempt, descending, so the topic starting ascending
// shows that the direction belongs to the column and is not carried over from the previous one.
TEST(DownloadsModel, ASecondClickOnAColumnReversesItAndANewColumnStartsInItsUsualDirection) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    m.sortBy(DownloadsColumn::kTopic);
    EXPECT_FALSE(m.sortDescending());
    EXPECT_EQ(shownLetters(m), "JAIBFCEHGD");
    m.sortBy(DownloadsColumn::kTopic);
    EXPECT_TRUE(m.sortDescending());
    EXPECT_EQ(shownLetters(m), "BIAJFCEHGD");
    m.sortBy(DownloadsColumn::kLastAttempt);
    EXPECT_EQ(m.sortColumn(), DownloadsColumn::kLastAttempt);
    EXPECT_TRUE(m.sortDescending());
    EXPECT_EQ(shownLetters(m), "FCEHGABIJD");
    m.sortBy(DownloadsColumn::kLastAttempt);
    EXPECT_EQ(shownLetters(m), "DJIBAGHECF");
}

TEST(DownloadsModel, FiltersCaseInsensitivelyOverLinkTopicTitleAndErrorOnly) {
    const struct {
        const char* text;
        StateFilter state;
        const char* want;
    } cases[] = {
        {"", StateFilter::kAll, "FCEHGABIJD"},
        {"noodles", StateFilter::kAll, "A"},
        {"NOODLES", StateFilter::kAll, "A"},
        {"street-FOOD", StateFilter::kAll, "A"},
        {"街头", StateFilter::kAll, "B"},
        {"牛肉面.MP4", StateFilter::kAll, "B"},
        {"émile", StateFilter::kAll, "I"},
        {"ÉMILE", StateFilter::kAll, "I"},
        {"été à", StateFilter::kAll, "I"},
        {"été", StateFilter::kAll, "I"},     // the topic ÉTÉ and the title Été
        {"kelvin", StateFilter::kAll, "J"},  // the title's K is the Kelvin sign
        {"\u212AELVIN", StateFilter::kAll, "J"},
        {"403", StateFilter::kAll, "E"},
        {"forbidden", StateFilter::kAll, "E"},
        {"xiaohongshu.com", StateFilter::kAll, "HGB"},
        {"video/1", StateFilter::kAll, "AJ"},
        {"foodchef", StateFilter::kAll, ""},          // no match across the topic and the title
        {"food\\chef", StateFilter::kAll, ""},        // the separator is not searched
        {"Tarrowind Videos", StateFilter::kAll, ""},  // nor the folder above the topic
        {"cancelled", StateFilter::kAll, "F"},
        {"no such thing", StateFilter::kAll, ""},
        {"", StateFilter::kFailedAndWaiting, "FCEHGD"},
        {"", StateFilter::kCompleted, "ABIJ"},
        {"", StateFilter::kFileMissing, ""},
        {"tiktok", StateFilter::kFailedAndWaiting, "FED"},
        {"tiktok", StateFilter::kCompleted, "AIJ"},
    };
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    for (const auto& c : cases) {
        m.setFilter(c.text, c.state);
        EXPECT_EQ(shownLetters(m), c.want) << c.text << " " << int(c.state);
        // Each shown row is one ASCII letter in the expected string, so the string's length is the
        // row count.
        EXPECT_EQ(m.shownCount(), std::string(c.want).size());
        EXPECT_EQ(m.totalCount(), 10u);
    }
}

// The same model goes through each longer prefix, so it may search just the rows still shown,
// while the fresh one filters from the full list each time. Any row lost or kept by such a
// shortcut makes the two strings differ.
TEST(DownloadsModel, TypingOnNarrowsAndDeletingWidensToWhatAFreshFilterShows) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    const std::string typed = "https://www.tiktok.com/@";
    for (size_t n = 0; n <= typed.size(); ++n) {
        m.setFilter(typed.substr(0, n), StateFilter::kAll);
        DownloadsModel fresh;
        fresh.build(history(), shares(), kNow);
        fresh.setFilter(typed.substr(0, n), StateFilter::kAll);
        EXPECT_EQ(shownLetters(m), shownLetters(fresh)) << n;
    }
    EXPECT_EQ(shownLetters(m), "FEAIJD");
    // The middle state shows no rows at all, since no file is marked missing. Going on to kAll
    // must bring A and J back, so a filter that widens cannot start from the rows shown before it.
    for (StateFilter state : {StateFilter::kCompleted, StateFilter::kFileMissing, StateFilter::kAll}) {
        m.setFilter("video/1", state);
    }
    EXPECT_EQ(shownLetters(m), "AJ");
    m.setFilter("video/", StateFilter::kAll);
    EXPECT_EQ(shownLetters(m), "FCEAIJD");
    m.setFilter("video/1", StateFilter::kCompleted);
    EXPECT_EQ(shownLetters(m), "AJ");
    m.setFilter("video/", StateFilter::kCompleted);
    EXPECT_EQ(shownLetters(m), "AIJ");
}

// The sort and the filter together leave F, D and E: two failed rows, newest first, then the
// waiting one. Row ids are taken for every letter, shown or not, so that the end of the test can
// tell that hidden rows kept theirs too.
TEST(DownloadsModel, ARecordChangingUnderASortAndAFilterMovesInPlaceAndKeepsItsRow) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    m.setSort(DownloadsColumn::kState, false);
    m.setFilter("tiktok", StateFilter::kFailedAndWaiting);
    ASSERT_EQ(shownLetters(m), "FDE");
    std::map<std::string, RowId> ids;
    for (const auto& [letter, link] : links()) ids[link] = *m.rowOf(link);
    DownloadMap now = history();

    // E downloads after all: it leaves "failed and waiting".
    now[links().at('E')] = completed(kVideos + "Net\\net-5.mp4", "2026-12-15T20:00:00Z");
    RowChange change = m.update(links().at('E'), now[links().at('E')]);
    EXPECT_EQ(change.row, ids[links().at('E')]);
    // A change gives two positions: where the row was in the shown list before, and where it is
    // after. No value on either side means it was not shown at that moment. E was third in FDE, so
    // it leaves from 2.
    EXPECT_EQ(change.from, 2u);
    EXPECT_EQ(change.to, std::nullopt);
    EXPECT_EQ(shownLetters(m), "FD");
    EXPECT_EQ(m.completedCount(), 5u);

    // D fails again now: it waits seven days, so it moves behind F and stays shown.
    now[links().at('D')] = failed("ERROR: [TikTok] 4: Video not available, status code 10204", "2026-12-15T20:00:00Z");
    // Before this update the list is F, D and after it still F, D, so both positions are 1. Equal
    // positions do not mean that nothing changed: the row's state and error are new.
    change = m.update(links().at('D'), now[links().at('D')]);
    EXPECT_EQ(change.row, ids[links().at('D')]);
    EXPECT_EQ(change.from, 1u);
    EXPECT_EQ(change.to, 1u);
    EXPECT_EQ(m.row(change.row).state, RowState::kWaiting);
    EXPECT_EQ(m.row(change.row).error, "ERROR: [TikTok] 4: Video not available, status code 10204");

    // A new link fails: a new row at its place; the old rows keep their ids.
    const std::string fresh = "https://www.tiktok.com/@new/video/11";
    now[fresh] = failed("cancelled", "2026-12-15T19:45:00Z");
    // The link had no row, so there is no old position. The three shown rows are then the new one,
    // F and D.
    change = m.update(fresh, now[fresh]);
    EXPECT_EQ(change.from, std::nullopt);
    EXPECT_EQ(change.to, 0u);  // failed, and newer than F
    EXPECT_EQ(m.row(change.row).link, fresh);
    EXPECT_EQ(m.totalCount(), 11u);
    EXPECT_EQ(m.shownCount(), 3u);
    for (const auto& [link, id] : ids) EXPECT_EQ(m.rowOf(link), id) << link;

    // What a model built from the changed history shows, in the same order.
    DownloadsModel rebuilt;
    rebuilt.setSort(DownloadsColumn::kState, false);
    rebuilt.setFilter("tiktok", StateFilter::kFailedAndWaiting);
    rebuilt.build(now, shares(), kNow);
    EXPECT_EQ(shownLinks(m), shownLinks(rebuilt));
    EXPECT_EQ(m.completedCount(), rebuilt.completedCount());
    EXPECT_EQ(m.failedCount(), rebuilt.failedCount());
    // positionOf and shownRow must stay inverses after rows have moved, left and arrived, not just
    // after a build.
    for (size_t i = 0; i < m.shownCount(); ++i) EXPECT_EQ(m.positionOf(m.shownRow(i)), i);
}

// Forgetting takes rows out whether the filter shows them or not: B is hidden by "tiktok" and
// still goes. The remaining counts are 4 - 1 completed, for B, and 6 - 1 failed, for E.
TEST(DownloadsModel, ForgetRemovesExactlyTheGivenRecordsAndKeepsTheOthersRows) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    m.setFilter("tiktok", StateFilter::kAll);
    std::map<std::string, RowId> ids;
    for (const auto& [letter, link] : links()) ids[link] = *m.rowOf(link);
    // An unknown link and a repeated one are in the list on purpose: neither counts, so four
    // entries remove two records.
    const std::vector<std::string> gone = {links().at('B'), links().at('E'), "https://www.tiktok.com/@none/video/0",
                                           links().at('E')};
    EXPECT_EQ(m.forget(gone), 2u);
    EXPECT_EQ(m.totalCount(), 8u);
    EXPECT_EQ(m.completedCount(), 3u);
    EXPECT_EQ(m.failedCount(), 5u);
    EXPECT_EQ(shownLetters(m), "FAIJD");
    EXPECT_FALSE(m.rowOf(links().at('B')));
    EXPECT_FALSE(m.contains(ids[links().at('B')]));
    EXPECT_EQ(m.positionOf(ids[links().at('E')]), std::nullopt);
    // Removing rows must not renumber the others, since callers hold on to RowIds across a forget.
    for (const auto& [letter, link] : links()) {
        if (letter == 'B' || letter == 'E') continue;
        EXPECT_EQ(m.rowOf(link), ids[link]) << letter;
    }
    // A forgotten link found again is a new row.
    RowChange change = m.update(links().at('E'), history().at(links().at('E')));
    // The link comes back under another id, so an id still held for the forgotten row does not
    // point at the new one.
    EXPECT_NE(change.row, ids[links().at('E')]);
    EXPECT_EQ(shownLetters(m), "FEAIJD");
    EXPECT_EQ(m.forget(std::vector<std::string>{}), 0u);
}

// Whether a file is missing is not part of the record; it is told to the model through
// setFileMissing and changes the row's state, and with it the sort, the filter and the counts.
TEST(DownloadsModel, AFileMissingIsACompletedRowsStateThatTheStateFilterFinds) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    const RowId a = *m.rowOf(links().at('A'));
    const RowId d = *m.rowOf(links().at('D'));
    m.setSort(DownloadsColumn::kState, false);
    m.setFilter("", StateFilter::kFileMissing);
    EXPECT_EQ(m.shownCount(), 0u);

    // The filter is on missing files, so marking A makes it enter the list: no position before, 0
    // after.
    RowChange change = m.setFileMissing(a, true);
    EXPECT_EQ(change.from, std::nullopt);
    EXPECT_EQ(change.to, 0u);
    EXPECT_EQ(m.row(a).state, RowState::kFileMissing);
    EXPECT_EQ(m.fileMissingCount(), 1u);
    EXPECT_EQ(shownLetters(m), "A");
    m.setFilter("", StateFilter::kCompleted);
    EXPECT_EQ(shownLetters(m),
              "AB"
              "IJ");
    m.setFilter("", StateFilter::kAll);
    EXPECT_EQ(shownLetters(m), "FDCEHGABIJ");  // missing files sort between waiting and completed

    change = m.setFileMissing(d, true);  // a failed record has no file to miss
    EXPECT_EQ(change.from, change.to);
    EXPECT_EQ(m.row(d).state, RowState::kFailed);
    EXPECT_EQ(m.fileMissingCount(), 1u);

    // A new record of the link is a new download: its file is there.
    m.update(links().at('A'), completed(kVideos + "Street-food\\chef-1-Noodles (2).mp4", "2026-12-15T20:00:00Z"));
    EXPECT_EQ(m.row(a).state, RowState::kCompleted);
    EXPECT_EQ(m.fileMissingCount(), 0u);
}

// The stamps probe the edges. 22:00:00 is the very second G's wait ends, 00:30:01 a second past
// E's. Going back to 17:00 puts the attempts of C, E and F in the future, 18:30:00 is E's own
// attempt, and the last two dates lie after every wait and before every attempt. Moving one model
// through them in turn also checks that going back restores states already left.
TEST(DownloadsModel, TheClockMovingOnOrBackGivesTheStatesAFreshModelGives) {
    DownloadsModel m;
    m.build(history(), shares(), kNow);
    m.setSort(DownloadsColumn::kState, false);
    for (const char* stamp :
         {"2026-12-15T22:00:00Z", "2026-12-16T00:30:01Z", "2026-12-15T17:00:00Z", "2026-12-15T18:30:00Z",
          "2026-12-15T18:29:00Z", "2026-12-30T00:00:00Z", "2026-12-01T00:00:00Z"}) {
        m.setNow(at(stamp));
        DownloadsModel fresh;
        fresh.setSort(DownloadsColumn::kState, false);
        fresh.build(history(), shares(), at(stamp));
        EXPECT_EQ(shownLetters(m), shownLetters(fresh)) << stamp;
        for (const auto& [letter, link] : links()) {
            // Besides the fresh model, the retry time is checked against scheduledRetryAt for the
            // same record and clock. Its last argument is true for H alone, since H is the one
            // note with a share link.
            const DownloadRow r = m.row(*m.rowOf(link));
            EXPECT_EQ(r.state, fresh.row(*fresh.rowOf(link)).state) << stamp << " " << letter;
            EXPECT_EQ(r.retryAt, scheduledRetryAt(link, history().at(link), at(stamp), letter == 'H').value_or(0))
                << stamp << " " << letter;
        }
    }
    // The result tells whether any row changed: above zero after the jump from 1 December, zero
    // one second later.
    EXPECT_GT(m.setNow(at("2026-12-15T22:00:00Z")), 0u);
    EXPECT_EQ(shownLetters(m), "FGDCEHABIJ");  // G's six hours are over
    // The next wait to end is E's, at 00:30, so this step crosses no boundary.
    EXPECT_EQ(m.setNow(at("2026-12-15T22:00:01Z")), 0u) << "a second on, no wait ends";
}

// The history covers what the format has to handle: a separator, quotes and a line break inside
// fields, text that looks like a formula, characters outside ASCII, and a record with a publish
// time beside records without one.
TEST(DownloadsModel, ExportsTheShownRowsAsCsvWithQuotingChineseAndEmoji) {
    DownloadMap d;
    d["https://www.tiktok.com/@a/video/1"] =
        completed("C:\\V\\Food, drinks\\=1+1 \xF0\x9F\x98\x80.mp4", "2026-12-15T10:00:00Z");
    d["https://www.tiktok.com/@a/video/1"].PostedAt = "2026-12-10T08:30:00Z";
    d["https://www.xiaohongshu.com/explore/5e"] =
        failed("ERROR: [XiaoHongShu] 5e: No video formats found!\nERROR: \"quoted\", twice", "2026-12-15T19:00:00Z");
    d["https://www.kwai.com/@b/video/2"] = completed("C:\\V\\街头美食\\小明.mp4", "2026-12-14T10:00:00Z");
    d["https://www.tiktok.com/@c/video/3"] = failed("ERROR: gone", "2026-12-14T09:00:00Z");
    DownloadsModel m;
    // With no share links the Xiaohongshu note is judged to need a token, so it waits six hours
    // and its next try reads 01:00 on 16 December. The last record failed on the 14th, so its six
    // hours are over and it is exported as Failed.
    m.build(d, {}, kNow);
    m.setFilter("", StateFilter::kAll);
    // The words are matched by position: one per column, then the states, then the services, with
    // an empty word for a link of no known service. Reordering a list would label the cells
    // wrongly without any error.
    const DownloadsCsvWords words = {
        {"State", "Topic", "Title", "Service", "Link", "Last attempt (UTC)", "Posted (UTC)", "Next try (UTC)", "Reason",
         "yt-dlp's message", "File"},
        {"Failed", "Waiting", "File missing", "Completed"},
        {"Kwai", "TikTok", "Xiaohongshu", ""},
    };
    // The byte order mark lets spreadsheet programs recognise UTF-8. A field holding the
    // separator, a quote or a line break is quoted and its quotes are doubled. The title "=1+1
    // ..." gets a leading apostrophe so that a spreadsheet takes it as text; its path starts with
    // C: and needs none. The Reason cell holds plain words only, so the last row leaves it empty
    // and gives the error in the next column.
    const std::string want =
        "\xEF\xBB\xBF"
        "State,Topic,Title,Service,Link,Last attempt (UTC),Posted (UTC),Next try (UTC),Reason,yt-dlp's message,File\r\n"
        "Waiting,,,Xiaohongshu,https://www.xiaohongshu.com/explore/5e,2026-12-15T19:00:00Z,,2026-12-16T01:00:00Z,"
        "Xiaohongshu did not show the note without the token of a shared link,"
        "\"ERROR: [XiaoHongShu] 5e: No video formats found!\nERROR: \"\"quoted\"\", twice\",\r\n"
        "Completed,\"Food, drinks\",'=1+1 \xF0\x9F\x98\x80.mp4,TikTok,https://www.tiktok.com/@a/video/1,"
        "2026-12-15T10:00:00Z,2026-12-10T08:30:00Z,,,,\"C:\\V\\Food, drinks\\=1+1 \xF0\x9F\x98\x80.mp4\"\r\n"
        "Completed,街头美食,小明.mp4,Kwai,https://www.kwai.com/@b/video/2,2026-12-14T10:00:00Z,,,,,"
        "C:\\V\\街头美食\\小明.mp4\r\n"
        "Failed,,,TikTok,https://www.tiktok.com/@c/video/3,2026-12-14T09:00:00Z,,,,ERROR: gone,\r\n";
    EXPECT_EQ(m.csv(words), want);

    // Only the rows shown, in their order; a semicolon separator quotes semicolons instead.
    m.setFilter("街头", StateFilter::kCompleted);
    d["https://www.kwai.com/@b/video/2"].FilePath = "C:\\V\\街头美食\\a;b, c.mp4";
    m.update("https://www.kwai.com/@b/video/2", d["https://www.kwai.com/@b/video/2"]);
    // With ';' as the separator the name "a;b, c.mp4" is quoted for its semicolon. The filter
    // leaves this one row, so the export follows the view and not the whole history.
    const std::string csv = m.csv(words, ';');
    const std::string header =
        "\xEF\xBB\xBF"
        "State;Topic;Title;Service;Link;Last attempt (UTC);Posted (UTC);Next try (UTC);Reason;"
        "yt-dlp's message;File\r\n";
    EXPECT_EQ(csv,
              header +
                  "Completed;街头美食;\"a;b, c.mp4\";Kwai;https://www.kwai.com/@b/video/2;2026-12-14T10:00:00Z;;;;;"
                  "\"C:\\V\\街头美食\\a;b, c.mp4\"\r\n");
}

// A photo post's record is a TikTok /photo/ link, or one whose file is a post's first
// picture, STEM-01 with a picture's extension; its other pictures share the stem.
TEST(PhotoPosts, APostIsATikTokPhotoLinkOrAFirstPictureAndItsPicturesShareItsStem) {
    // A first picture needs a non-empty stem, a dash, a number of at least two digits equal to 1,
    // and a picture extension in any letter case. "x-001.heic" passes with the stem x, while
    // "x-1.jpg", "x-02.jpg", "x01.jpg" and "-01.jpg" each miss one of these. The extension is the
    // last one, so "x-01.jpg.mp4" is a video.
    const struct {
        const char* link;
        const char* path;
        bool post;
        const char* stem;  // of the file's name, as a first picture; nullptr for none
    } cases[] = {
        {"https://www.tiktok.com/@a/photo/7401", "C:\\V\\T\\a-7401-trip-01.jpg", true, "a-7401-trip"},
        {"https://www.tiktok.com/@a/photo/7401", "", true, nullptr},
        {"https://www.tiktok.com/@a/photo/7401", "C:\\V\\T\\a-7401-trip.mp4", true, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\64a1-海边-01.webp", true, "64a1-海边"},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\64a1-01.PNG", true, "64a1"},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-001.heic", true, "x"},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-01.avif", true, "x"},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-02.jpg", false, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-1.jpg", false, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x01.jpg", false, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\-01.jpg", false, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-01.mp4", false, nullptr},
        {"https://www.xiaohongshu.com/explore/64a1", "C:\\V\\T\\x-01.jpg.mp4", false, nullptr},
        {"https://www.tiktok.com/@a/video/7402", "C:\\V\\T\\a-7402-photo.mp4", false, nullptr},
        {"https://www.example.org/photo/1", "", false, nullptr},
    };
    for (const auto& c : cases) {
        // The two answers are separate: a TikTok /photo/ link is a post even with no file or with
        // an .mp4, where there is no stem to find.
        EXPECT_EQ(isPhotoPost(c.link, c.path), c.post) << c.link << " " << c.path;
        const std::optional<std::string_view> stem = postPictureStem(splitVideoPath(c.path).file);
        EXPECT_EQ(stem.has_value(), c.stem != nullptr) << c.path;
        if (stem && c.stem) {
            EXPECT_EQ(*stem, c.stem) << c.path;
        }
    }
    // Once the stem is known, any number of two or more digits makes a picture, not just 01. It
    // must follow the stem directly, so "a-7401-trip-x-01.jpg" belongs to another stem, and a
    // partial download is ruled out by its last extension.
    const struct {
        const char* name;
        bool picture;
    } siblings[] = {
        {"a-7401-trip-01.jpg", true},  {"a-7401-trip-02.webp", true},      {"a-7401-trip-12.JPEG", true},
        {"a-7401-trip-100.gif", true}, {"a-7401-trip-03.mp4", false},      {"a-7401-trip-audio.m4a", false},
        {"a-7401-trip-3.png", false},  {"a-7401-trip-01.jpg.part", false}, {"a-7401-trip-x-01.jpg", false},
        {"a-7401-tri-01.jpg", false},
    };
    for (const auto& c : siblings) EXPECT_EQ(isPostPicture("a-7401-trip", c.name), c.picture) << c.name;
}

// A completed post's row says how many pictures it has once they are counted, "pictures"
// until then; a failed post's says why it failed; a video's says nothing. A new record of
// the post forgets the count, which the view then counts again.
TEST(DownloadsModel, APhotoPostsRowSaysItsPicturesOnceCounted) {
    // The TikTok post is recognised by its link, the Xiaohongshu note by its -01 picture, and the
    // failed post by its link alone, as it has no file.
    const std::string post = "https://www.tiktok.com/@a/photo/7401", note = "https://www.xiaohongshu.com/explore/64a1";
    const std::string video = links().at('A'), failedPost = "https://www.tiktok.com/@a/photo/7403";
    DownloadMap d = history();
    d[post] = completed(kVideos + "Trip\\a-7401-trip-01.jpg", "2026-12-15T11:00:00Z");
    d[note] = completed(kVideos + "Trip\\64a1-海边-01.webp", "2026-12-15T11:00:01Z");
    d[failedPost] = failed("ERROR: [TikTok] 7403: Video not available, status code 10204", "2026-12-01T08:00:00Z");
    DownloadsModel m;
    m.build(d, shares(), kNow);
    const auto says = [&](const std::string& link) { return whatHappened(m.row(*m.rowOf(link))); };
    EXPECT_TRUE(m.row(*m.rowOf(post)).post);
    EXPECT_FALSE(m.row(*m.rowOf(video)).post);
    EXPECT_EQ(says(post), uiText(TextId::kRowPictures));
    EXPECT_EQ(says(video), "");
    EXPECT_EQ(says(failedPost), reasonText(m.row(*m.rowOf(failedPost))));
    EXPECT_NE(says(failedPost), "");

    // The result says whether the row now reads differently: the same count again, or a count for
    // a video, changes nothing and returns false. A count of 0 stands for "not counted yet".
    EXPECT_TRUE(m.setPictureCount(*m.rowOf(post), 12));
    EXPECT_FALSE(m.setPictureCount(*m.rowOf(post), 12)) << "nothing new to show";
    EXPECT_TRUE(m.setPictureCount(*m.rowOf(note), 1));
    EXPECT_FALSE(m.setPictureCount(*m.rowOf(video), 3)) << "a video has no pictures";
    EXPECT_EQ(m.row(*m.rowOf(video)).pictures, 0);
    // The first check ties the text to the shared wording, the second pins the words themselves,
    // and the note below checks the singular.
    EXPECT_EQ(says(post), uiCountText(12, TextId::kRowPicturesOne, TextId::kRowPicturesMany));
    EXPECT_EQ(says(post), "12 pictures");
    EXPECT_EQ(says(note), "1 picture");
    // Its first picture gone: the row says so, and still what it held.
    m.setFileMissing(*m.rowOf(post), true);
    EXPECT_EQ(m.row(*m.rowOf(post)).state, RowState::kFileMissing);
    EXPECT_EQ(says(post), "12 pictures");

    // The new record has the very same path, yet the count returns to 0: what was counted belongs
    // to the earlier download.
    const RowChange change = m.update(post, completed(kVideos + "Trip\\a-7401-trip-01.jpg", "2026-12-15T21:00:00Z"));
    EXPECT_EQ(change.row, *m.rowOf(post));
    EXPECT_EQ(m.row(change.row).pictures, 0);
    EXPECT_EQ(says(post), uiText(TextId::kRowPictures));
}

// The Posted column: the publish time where the record knows one, sorted newest first on
// the first click, the unknown last either way; the same order as a model built afresh.
TEST(DownloadsModel, PublishDatesShowWhereKnownAndSortWithTheUnknownLast) {
    DownloadMap d = history();
    const auto& l = links();
    // A and C share a publish second to test the tie, and D's text cannot be read as a time, so D
    // has to be treated like the records with none.
    d[l.at('A')].PostedAt = "2026-12-10T08:30:00Z";
    d[l.at('B')].PostedAt = "2026-11-02T00:00:00Z";
    d[l.at('C')].PostedAt = "2026-12-10T08:30:00Z";  // the same second as A
    d[l.at('D')].PostedAt = "not a time";
    d[l.at('I')].PostedAt = "2025-01-01T00:00:00Z";
    DownloadsModel m;
    m.build(d, shares(), kNow);
    EXPECT_EQ(m.row(*m.rowOf(l.at('A'))).postedAt, at("2026-12-10T08:30:00Z"));
    EXPECT_EQ(m.row(*m.rowOf(l.at('D'))).postedAt, std::nullopt);
    EXPECT_EQ(m.row(*m.rowOf(l.at('E'))).postedAt, std::nullopt);

    m.sortBy(DownloadsColumn::kPosted);
    EXPECT_TRUE(m.sortDescending()) << "newest first on the first click";
    // Known: C and A (A attempted earlier), B, I; then the rest newest attempt first.
    EXPECT_EQ(shownLetters(m), "CABIFEHGJD");
    // Ascending reverses the known dates to I, B, then C and A, but the tied pair keeps its order
    // because ties go by the newer attempt. F, E, H, G, J and D have no date and stay behind them.
    m.sortBy(DownloadsColumn::kPosted);
    EXPECT_EQ(shownLetters(m), "IBCAFEHGJD");
    // The order matters for what follows: ending on false leaves m ascending, which the positions
    // checked below rely on.
    for (bool descending : {true, false}) {
        DownloadsModel fresh;
        fresh.setSort(DownloadsColumn::kPosted, descending);
        fresh.build(d, shares(), kNow);
        m.setSort(DownloadsColumn::kPosted, descending);
        EXPECT_EQ(shownLetters(fresh), shownLetters(m)) << descending;
    }

    // A new record with a publish time moves to its place; one without loses it.
    d[l.at('E')] = completed(kVideos + "Net\\net-5.mp4", "2026-12-15T20:00:00Z");
    d[l.at('E')].PostedAt = "2026-12-11T00:00:00Z";
    RowChange change = m.update(l.at('E'), d[l.at('E')]);
    EXPECT_EQ(change.to, 4u);  // ascending: after I, B, C and A
    d[l.at('I')].PostedAt.clear();
    m.update(l.at('I'), d[l.at('I')]);
    EXPECT_EQ(m.row(*m.rowOf(l.at('I'))).postedAt, std::nullopt);
    DownloadsModel rebuilt;
    rebuilt.setSort(DownloadsColumn::kPosted, false);
    rebuilt.build(d, shares(), kNow);
    EXPECT_EQ(shownLetters(m), shownLetters(rebuilt));
    EXPECT_EQ(shownLetters(m), "BCAEFHGIJD");
}

// The reference: whether a folded needle is in one of the record's searched fields.
bool matchesByFolding(const std::string& link, const DownloadRecord& r, const std::string& text) {
    // Each field is folded and searched by itself, as slowly and plainly as possible, so that it
    // shares none of the model's shortcuts. Keeping the fields apart also means that no match can
    // run from the topic into the title.
    const std::string needle = foldCaseSimple(text);
    const VideoPathParts p = splitVideoPath(r.FilePath);
    for (std::string_view field : {std::string_view(link), p.topic, p.file, std::string_view(r.Error)}) {
        if (foldCaseSimple(field).find(needle) != std::string::npos) return true;
    }
    return false;
}

std::string stampOf(int64_t seconds) {
    // Every generated time lies in December 2026.
    const int64_t sinceFirst = seconds - at("2026-12-01T00:00:00Z");
    // For kNow the difference is 14 days and 72,000 seconds, which gives day 15 and 20:00:00. Days
    // are not carried into another month, so the time must lie within that December.
    char text[32];
    snprintf(text, sizeof text, "2026-12-%02dT%02d:%02d:%02dZ", static_cast<int>(sinceFirst / 86400 + 1),
             static_cast<int>(sinceFirst % 86400 / 3600), static_cast<int>(sinceFirst % 3600 / 60),
             static_cast<int>(sinceFirst % 60));
    return text;
}

// The topics bring in the folding cases the needles look for: accented capitals, and Greek with a
// sigma, whose final form ς must match as well. "Cats and Dogs" allows a needle with spaces
// inside.
const std::vector<std::string> kTopics = {"Street-food", "街头美食", "ÉTÉ", "Physics", "Cats and Dogs", "ΣΟΦΙΑ"};
// The texts lead to different verdicts, some with a wait and some without, so that moving the
// clock changes the state of just part of the rows.
const std::vector<std::string> kErrors = {
    "ERROR: [TikTok] 1: Video not available, status code 100004",
    "ERROR: Unable to download webpage: HTTP Error 403: Forbidden",
    "ERROR: [XiaoHongShu] 7a: No video formats found!",
    "cancelled",
    "deadline exceeded",
    "ERROR: [generic] Unsupported URL: x",
};

// One generated record: either state, any service, several scripts and letter cases, times
// within ten days before `now` (a few an hour ahead), many of them in the same second.
std::pair<std::string, DownloadRecord> generatedRecord(std::mt19937& random, size_t i, int64_t now) {
    // The index is part of every link, so different indexes give different links. The service is
    // drawn at random, though, so calling this twice with one index may give two links.
    static const std::vector<std::string> starts = {"https://www.tiktok.com/@user",
                                                    "https://www.xiaohongshu.com/explore/", "https://www.kwai.com/@k"};
    const size_t service = random() % 3;
    std::string link = starts[service] + (service == 1 ? "" : std::to_string(i % 97) + "/video/") +
                       std::to_string(7000000 + i) + (i % 7 == 0 ? "K\xCE\xB1" : "");
    int64_t when = now - static_cast<int64_t>(random() % (10 * 86400)) + 3600;
    // Every fiftieth record is set to the same second, a day back, to force ties in the sort. The
    // random number above is drawn all the same, so the numbers drawn for later records do not
    // shift.
    if (i % 50 == 0) when = now - 86400;
    // A publish time for some: a few hours before the download, many in the same second.
    const std::string posted = i % 4 == 0 ? stampOf(when - static_cast<int64_t>(i % 7) * 3600) : "";
    // About a third of the records fail. They have no path, so just their link and error can be
    // found by the filter.
    if (random() % 3 == 0) {
        DownloadRecord r = failed(kErrors[random() % kErrors.size()], stampOf(when));
        r.PostedAt = posted;
        return {link, r};
    }
    const std::string& topic = kTopics[random() % kTopics.size()];
    DownloadRecord r = completed("C:\\Videos\\" + topic + "\\" + (i % 5 == 0 ? "\u212Aelvin " : "clip ") +
                                     std::to_string(i) + (i % 3 == 0 ? " Été.mp4" : ".mp4"),
                                 stampOf(when));
    r.PostedAt = posted;
    return {link, r};
}

// The sequence of mt19937 is fixed by the C++ standard, and the values are taken by remainder
// rather than through a distribution, whose results may differ between libraries. A seed therefore
// gives the same history everywhere, and a failure can be repeated.
DownloadMap generated(size_t n, uint32_t seed, int64_t now) {
    std::mt19937 random(seed);
    DownloadMap d;
    for (size_t i = 0; i < n; ++i) d.insert(generatedRecord(random, i, now));
    return d;
}

TEST(DownloadsModel, FilteringFindsWhatFoldingEveryFieldFinds) {
    const DownloadMap d = generated(1500, 7, kNow);
    DownloadsModel m;
    m.build(d, {}, kNow);
    // One model takes all the needles in turn. Some extend the one before, as "kelvin" does "K",
    // and others have nothing to do with it, so both narrowing and starting over are covered.
    for (const char* text :
         {"k",   "K",    "kelvin", "KELVIN", "\u212A",       "été", "ÉTÉ",           "σοφια",  "ΣΟΦΙΑ",
          "ς",   "街头", "kα",     "KΑ",     "/video/70000", "403", "not available", "clip 1", "s and d",
          "xyz", ".mp4", "ceLLed", "é",      "7000010"}) {
        m.setFilter(text, StateFilter::kAll);
        std::set<std::string> want;
        for (const auto& [link, record] : d) {
            if (matchesByFolding(link, record, text)) want.insert(link);
        }
        const std::vector<std::string> got = shownLinks(m);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want) << text;
        // The sets alone would hide a row shown twice; the count reveals it.
        EXPECT_EQ(got.size(), want.size()) << text;
    }
}

// Updates, forgets, missing files, clock moves, sorts and filters in a random order: after
// each, the model shows what a model built from the history as it now is shows.
TEST(DownloadsModel, EveryChangeInPlaceLeavesWhatBuildingAfreshGives) {
    // Three records of the test's own are kept in step with the model: d for the history, missing
    // for files marked as gone, which the history does not hold, and ids for the row each link
    // should keep. Each step changes the model and these together, and the end of the step
    // compares them.
    std::mt19937 random(11);
    int64_t now = kNow;
    DownloadMap d = generated(400, 3, now);
    DownloadsModel m;
    m.build(d, {}, now);
    std::set<std::string> missing;
    std::map<std::string, RowId> ids;
    for (const auto& [link, record] : d) ids[link] = *m.rowOf(link);
    const std::vector<const char*> needles = {"", "", "k", "ké", "été", "tiktok", "video/7", "403", "街", "σ"};
    // The starting history used the indexes 0 to 399, so counting on from 400 gives links not seen
    // before.
    size_t next = 400;
    for (int step = 0; step < 250; ++step) {
        // Needs d to be non-empty, as it takes the remainder by its size. It returns a copy, so
        // the link stays usable after its record is erased.
        const auto pick = [&]() -> std::string {
            auto it = d.begin();
            std::advance(it, random() % d.size());
            return it->first;
        };
        switch (random() % 8) {
            case 0:
            case 1: {  // a pass writes a record: a known link or a new one
                auto [link, record] = generatedRecord(random, random() % 4 == 0 ? next++ : 0, now);
                // Three times in four the new record is given to a link already in the history,
                // whatever link was generated with it, so most of these steps rewrite a row and
                // the rest may add one.
                if (random() % 4 != 0) link = pick();
                const bool known = d.count(link) != 0;
                d[link] = record;
                // A new record means a new download, so the model drops the missing mark, and the
                // expected set has to drop it too.
                missing.erase(link);
                const RowChange change = m.update(link, record);
                if (known) {
                    EXPECT_EQ(change.row, ids[link]);
                }
                ids[link] = change.row;
                // Holds for hidden rows as well: neither side then has a value.
                EXPECT_EQ(change.to, m.positionOf(change.row));
                break;
            }
            case 2: {
                std::vector<std::string> gone = {pick(), pick()};
                // The two picks may be the same link, which forget counts once.
                const size_t distinct = gone[0] == gone[1] ? 1 : 2;
                EXPECT_EQ(m.forget(gone), distinct);
                for (const auto& link : gone) {
                    d.erase(link);
                    missing.erase(link);
                    ids.erase(link);
                }
                break;
            }
            case 3: {
                const std::string link = pick();
                const bool gone = random() % 2 == 0;
                m.setFileMissing(*m.rowOf(link), gone);
                // The model ignores the mark on a failed record, so the expected set takes
                // completed ones only. Erasing covers the file being found again and does nothing
                // for a link that was not in the set.
                if (gone && d[link].Status == kStatusCompleted) {
                    missing.insert(link);
                } else {
                    missing.erase(link);
                }
                break;
            }
            case 4:
                // Moves the clock by -4,000 to +15,999 seconds: mostly on, now and then back, so
                // waits both end and begin again.
                now += static_cast<int64_t>(random() % 20000) - 4000;
                m.setNow(now);
                break;
            case 5:
                // The column drawn may be the current one, which then reverses, so both directions
                // occur.
                m.sortBy(static_cast<DownloadsColumn>(random() % kDownloadsColumnCount));
                break;
            default:
                // The empty text is in the list twice to make the unfiltered view more frequent,
                // where most rows are shown and their order is checked in full.
                m.setFilter(needles[random() % needles.size()], static_cast<StateFilter>(random() % 4));
                break;
        }
        DownloadsModel fresh;
        fresh.setSort(m.sortColumn(), m.sortDescending());
        fresh.build(d, {}, now);
        // The marks have to be repeated by hand since the history does not contain them. The
        // filter is set after this, so the fresh model picks its rows with the final states known.
        for (const std::string& link : missing) fresh.setFileMissing(*fresh.rowOf(link), true);
        fresh.setFilter(m.filterText(), m.stateFilter());
        // Stops at the first difference, because later steps would build on a model already out of
        // step, and the step number tells where it began.
        ASSERT_EQ(shownLinks(m), shownLinks(fresh)) << "step " << step;
        ASSERT_EQ(m.totalCount(), d.size());
        ASSERT_EQ(m.completedCount(), fresh.completedCount());
        ASSERT_EQ(m.fileMissingCount(), missing.size());
        for (const auto& [link, id] : ids) ASSERT_EQ(m.rowOf(link), id) << link;
    }
}

TEST(DownloadsModel, KeepsEveryTextRightThroughManyUpdatesAndForgetsOfLongRecords) {
    // Enough rewritten text that the model drops what its updates left behind, more than once.
    const std::string longError = "ERROR: " + std::string(2000, 'x');
    // A thousand errors of about 2,000 characters make some 2 MB of text, which is the amount the
    // memory bounds below are measured against.
    DownloadMap d;
    for (int i = 0; i < 1000; ++i) {
        d["https://www.tiktok.com/@a/video/" + std::to_string(i)] = failed(longError, "2026-12-15T10:00:00Z");
    }
    DownloadsModel m;
    m.build(d, {}, kNow);
    m.setFilter("ÉTÉ", StateFilter::kAll);
    const size_t before = m.memoryBytes();
    for (int round = 0; round < 6; ++round) {
        for (auto& [link, record] : d) {
            const std::string file = link.substr(link.rfind('/') + 1) + ".mp4";
            // Even rounds complete every record under a topic holding the filter's text, and odd
            // rounds fail them all with an error that lacks it. The shown count thus swings
            // between 1,000 and 0, and each round replaces each record's text.
            record = round % 2 == 0
                         ? completed("C:\\V\\ÉTÉ " + std::to_string(round) + "\\" + file, "2026-12-15T11:00:00Z")
                         : failed(longError + std::to_string(round), "2026-12-15T12:00:00Z");
            m.update(link, record);
        }
        EXPECT_EQ(m.shownCount(), round % 2 == 0 ? d.size() : 0u) << round;
    }
    // Rounds 1, 3 and 5 each write about another 2 MB of errors. If replaced text were kept, the
    // total would come to around four times the start, so staying under three times needs some of
    // it to be dropped along the way.
    EXPECT_LT(m.memoryBytes(), before * 3);

    // Forgetting most of the long texts drops them too; searching on within the rows shown
    // never reads a forgotten row.
    m.setFilter("", StateFilter::kAll);
    // The links are collected first and erased from d afterwards, since erasing inside the loop
    // over d would invalidate its iterator.
    std::vector<std::string> gone;
    for (const auto& [link, record] : d) {
        if (gone.size() < 750) gone.push_back(link);
    }
    EXPECT_EQ(m.forget(gone), 750u);
    for (const auto& link : gone) d.erase(link);
    // The last round was an odd one, so each remaining record holds the long error and "xxx" must
    // find all 250. This filter narrows a list from which 750 rows have just gone.
    m.setFilter("xxx", StateFilter::kAll);
    EXPECT_EQ(m.shownCount(), 250u);
    // A quarter of the records is left, so the model has to be smaller than at the start, when it
    // held all thousand.
    EXPECT_LT(m.memoryBytes(), before);
    for (const auto& [link, record] : d) {
        const RowId id = *m.rowOf(link);
        EXPECT_EQ(m.row(id).link, link);
        EXPECT_EQ(m.row(id).error, record.Error);
        EXPECT_EQ(m.row(id).stamp, record.UpdatedAt);
        // These rows had a path in the even rounds; after the failure that followed it must read
        // as empty and not as leftover text.
        EXPECT_EQ(m.filePath(id), "");
    }
}

// The same steps at the size of a very long history. No time is measured; what is bounded is the
// memory, and the results must stay exact.
TEST(DownloadsModel, AHundredThousandRecordsBuildFilterUpdateAndForgetWithinTheirMemory) {
    const DownloadMap d = generated(100000, 5, kNow);
    DownloadsModel m;
    m.build(d, {}, kNow);
    EXPECT_EQ(m.totalCount(), 100000u);
    EXPECT_EQ(m.shownCount(), 100000u);
    // Neighbours may be equal because many generated records share a second, so the order is
    // checked as not increasing.
    for (size_t i = 1; i < m.shownCount(); ++i) {
        ASSERT_GE(m.row(m.shownRow(i - 1)).attemptAt, m.row(m.shownRow(i)).attemptAt) << i;
    }
    // The bound is 40 MiB, about 419 bytes for each of the 100,000 records with all their text.
    EXPECT_LT(m.memoryBytes(), size_t{40} << 20);

    // Index 12345 gives the number 7012345 in its link, and no other generated link contains it,
    // so filtering by it leaves this single row.
    std::string target;
    for (const auto& [link, record] : d) {
        if (link.find("7012345") != std::string::npos) target = link;
    }
    ASSERT_FALSE(target.empty());
    m.setFilter("7012345", StateFilter::kAll);
    EXPECT_EQ(shownLinks(m), std::vector<std::string>{target});
    m.setFilter("701234", StateFilter::kAll);
    EXPECT_EQ(m.shownCount(), 10u);  // 7012340 to 7012349
    m.setFilter("", StateFilter::kFailedAndWaiting);
    EXPECT_EQ(m.shownCount(), m.failedCount());

    const RowId id = *m.rowOf(target);
    // Generated attempts end an hour after kNow, at 21:00, so one at 22:00 is the newest. The
    // failed and waiting filter is still on, and a failed record passes it, which is why the row
    // has a position at all.
    const RowChange change = m.update(target, failed("ERROR: again", "2026-12-15T22:00:00Z"));
    EXPECT_EQ(change.row, id);
    EXPECT_EQ(change.to, 0u);  // the newest
    EXPECT_EQ(m.forget(std::vector<std::string>{target}), 1u);
    EXPECT_EQ(m.totalCount(), 99999u);
    EXPECT_FALSE(m.contains(id));
}

}  // namespace
}  // namespace tw
