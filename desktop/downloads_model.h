#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/texts.h"
#include "engine/config.h"
#include "engine/ytdlp_failure.h"

// The rows of the Downloads view: one per history record, with its state, the place of
// its video, its service and what a failure means; sorted, filtered and kept up to date
// one record at a time. Text only, so it builds and is tested everywhere; the window's
// list asks it for the rows it paints.
namespace tw {

// The service a link belongs to, in the order a sort by service puts them.
enum class Service : uint8_t { kKwai, kTikTok, kXiaohongshu, kOther };
inline constexpr size_t kServiceCount = 4;

// The service of `link` from its host: the web hosts and the share links' hosts of the
// three services, in any letter case, with or without user information or port.
Service serviceOfLink(std::string_view link);

// The parts of a saved video's path: the folder that holds its content folder (with its
// final separator), the content folder's name (the topic) and the file's name. A path
// whose parent is a drive or share root, or that has no parent, has no topic; then
// `folder` holds everything before the file name. folder + topic + separator + file
// gives the path back.
struct VideoPathParts {
    std::string_view folder;
    std::string_view topic;
    char separator = '\\';
    std::string_view file;
};
VideoPathParts splitVideoPath(std::string_view path);

// A photo post's or an image note's pictures are saved as STEM-01.jpg, STEM-02.webp, ...
// (any picture's extension: jpg, jpeg, png, webp, gif, heic, avif, in any letter case),
// and its record names the first. The stem of such a first picture's file name; nothing
// for any other name.
std::optional<std::string_view> postPictureStem(std::string_view fileName);
// Whether `fileName` is one of the pictures of the post whose pictures have `stem`:
// STEM-NN.EXT, two digits or more and a picture's extension.
bool isPostPicture(std::string_view stem, std::string_view fileName);
// Whether the record of `link` whose saved file is `filePath` is a photo post's: a TikTok
// /photo/ link, or a file that is a post's first picture.
bool isPhotoPost(std::string_view link, std::string_view filePath);

// A row's state, in the order a sort by state puts them: problems first.
enum class RowState : uint8_t {
    kFailed,       // failed; a scheduled pass tries it again
    kWaiting,      // failed a short while ago; a scheduled pass leaves it until retryAt
    kFileMissing,  // completed, but the window found no file at its path
    kCompleted,
};
inline constexpr size_t kRowStateCount = 4;

enum class DownloadsColumn : uint8_t { kState, kTopic, kTitle, kService, kLink, kLastAttempt, kPosted, kReason };
inline constexpr size_t kDownloadsColumnCount = 8;

enum class StateFilter : uint8_t { kAll, kFailedAndWaiting, kCompleted, kFileMissing };

// A row's identity: the same link keeps its id through updates until it is forgotten or
// the model is built anew; ids are never reused.
using RowId = uint32_t;

// One row as the list shows it. The views point into the model and stay valid until its
// next change.
struct DownloadRow {
    RowId id = 0;
    RowState state = RowState::kCompleted;
    Service service = Service::kOther;
    std::string_view link;
    std::string_view topic;            // the content folder's name; empty when unknown
    std::string_view title;            // the saved file's name; empty when nothing was saved
    std::string_view error;            // yt-dlp's words, as stored
    std::string_view stamp;            // the last attempt, as stored (RFC 3339 UTC)
    std::optional<int64_t> attemptAt;  // the stamp in seconds since 1970, when it reads as one
    std::optional<int64_t> postedAt;   // the post's publish time in seconds since 1970, when known
    int64_t retryAt = 0;               // for kWaiting: when a scheduled pass tries it again
    FailureKind failure = FailureKind::kOther;
    // The failure in plain words (a gone video, a note without its token, a cancelled or
    // timed-out download); TextId::kCount when there are none, and for a completed row.
    TextId reason = TextId::kCount;
    bool post = false;     // a photo post's or an image note's pictures (isPhotoPost)
    int64_t pictures = 0;  // a post's pictures on disk, once counted (setPictureCount); 0 until then
};

// A failure in words: the plain words, or else yt-dlp's own; empty for a completed row.
std::string_view reasonText(const DownloadRow& row);

// What the reason column shows: a failure's reasonText; for a completed photo post its
// pictures ("12 pictures", "pictures" until they are counted); nothing for a completed video.
std::string whatHappened(const DownloadRow& row);

// Where a changed row was and is in the shown rows (nothing when it is not shown), so the
// window can keep its selection and scroll position.
struct RowChange {
    RowId row = 0;
    std::optional<size_t> from;
    std::optional<size_t> to;
};

// The words of an exported file, in the window's language.
struct DownloadsCsvWords {
    // State, Topic, Title, Service, Link, Last attempt (UTC), Posted (UTC), Next try (UTC),
    // Reason, yt-dlp's message, File.
    std::array<std::string_view, 11> headers;
    std::array<std::string_view, kRowStateCount> states;   // by RowState
    std::array<std::string_view, kServiceCount> services;  // by Service
};

// Not thread-safe: one thread (the window's) owns it. Costs: building, sorting, filtering
// (each keystroke that does not just type on), forgetting and moving the clock read every
// row; an update or a missing file is a binary search and a move of the row ids after
// it. The texts are held once, in blocks, with a case-folded copy only for text whose
// folding changes more than ASCII letters.
class DownloadsModel {
  public:
    DownloadsModel();
    ~DownloadsModel();
    DownloadsModel(const DownloadsModel&) = delete;
    DownloadsModel& operator=(const DownloadsModel&) = delete;

    // Makes the rows anew from the history, `now` in seconds since 1970 deciding which
    // failures wait; a link that a share link led to reached yt-dlp with its token. The
    // sort and the filter stay as they were; every row gets a new id.
    void build(const DownloadMap& downloads, const ShareLinkMap& shareLinks, int64_t now);

    // Puts `record` in the row of `link` (canonical), or adds a row for a new link, at its
    // place under the sort and the filter. The row keeps its id; its file counts as present.
    RowChange update(const std::string& link, const DownloadRecord& record);

    // Tells the model that a share link led to `link`, so its failures are judged as with
    // the note's token; affects later updates of `link` only.
    void addShareTarget(const std::string& link);

    // Removes the rows of `links` (those it has); returns how many it removed.
    size_t forget(std::span<const std::string> links);

    // Moves the clock that tells waiting rows from failed ones; returns how many rows it
    // worked out again (none: nothing the list shows has changed).
    size_t setNow(int64_t now);
    int64_t now() const { return now_; }

    // Marks a completed row's file as missing or present (a failed row stays as it is).
    RowChange setFileMissing(RowId row, bool missing);
    // Gives a photo post's row the number of its pictures found on disk; true when the row
    // shows something new. The order stays: a count is not sorted on. An update of the
    // record forgets it.
    bool setPictureCount(RowId row, int64_t pictures);

    // Sorts by `column`: by the same column again, the other way round; by another, in its
    // usual direction (ascending; the last attempt and the publish date newest first). Ties
    // go newest first, then by link; empty texts and unknown publish dates go last either way.
    void sortBy(DownloadsColumn column);
    void setSort(DownloadsColumn column, bool descending);
    DownloadsColumn sortColumn() const { return sortColumn_; }
    bool sortDescending() const { return descending_; }

    // Shows the rows in `state` whose link, topic, title or error holds `text`, letter case
    // ignored (Unicode simple case folding); all rows in `state` for empty text.
    void setFilter(std::string_view text, StateFilter state);
    std::string_view filterText() const { return filterText_; }
    StateFilter stateFilter() const { return stateFilter_; }

    size_t shownCount() const { return shown_.size(); }
    size_t totalCount() const { return liveRows_; }
    size_t completedCount() const { return completed_; }           // file missing included
    size_t failedCount() const { return liveRows_ - completed_; }  // waiting included
    size_t fileMissingCount() const { return fileMissing_; }

    // The row at `position` of the shown rows (position < shownCount()).
    RowId shownRow(size_t position) const { return shown_[position]; }
    std::span<const RowId> shownRows() const { return shown_; }
    // Where a row is among the shown rows; nothing when it is not shown or gone.
    std::optional<size_t> positionOf(RowId row) const;
    // The row of a link, when the model has one.
    std::optional<RowId> rowOf(std::string_view link) const;
    bool contains(RowId row) const;

    // A row that the model contains.
    DownloadRow row(RowId row) const;
    // The saved video's full path; empty when nothing was saved.
    std::string filePath(RowId row) const;
    bool fileMissing(RowId row) const;
    // The links of `rows`, in that order (for Copy links and Forget).
    std::vector<std::string> linksOf(std::span<const RowId> rows) const;

    // The shown rows in their order as a CSV file: UTF-8 with a byte-order mark, a header
    // line, RFC 4180 quoting, times in UTC. `separator` is a comma, or the user's list
    // separator where Excel expects another (a semicolon in much of Europe and Latin America).
    std::string csv(const DownloadsCsvWords& words, char separator = ',') const;

    // The bytes the model holds on the heap.
    size_t memoryBytes() const;

  private:
    struct Row;
    class RowStore;
    class Arena;
    class LinkIndex;
    class Finder;

    // The parts of the model are defined in downloads_model.cpp, downloads_sort.cpp,
    // downloads_filter.cpp and downloads_reasons.cpp; downloads_model_parts.h is what they share.
    inline Row& rowAt(RowId id);
    inline const Row& rowAt(RowId id) const;
    inline RowState stateOf(const Row& r) const;
    void fill(RowId id, std::string_view link, const DownloadRecord& record);
    void judge(Row& r, std::string_view link, const DownloadRecord& record) const;
    bool less(RowId a, RowId b) const;
    bool shows(const Row& r) const;
    std::optional<size_t> take(RowId id);
    std::optional<size_t> place(RowId id);
    void sortAll();
    void sortByNumber();
    void sortByText();
    struct SortKey;
    void refineTextRun(std::span<SortKey> run, size_t offset);
    std::string_view sortText(const Row& r) const;
    void filterAll(bool withinShown);
    void countIn(const Row& r, int sign);
    void compactIfWasteful();
    uint32_t internFolder(std::string_view folder);
    void recomputeWait(RowId id);

    std::unique_ptr<RowStore> rows_;
    std::unique_ptr<Arena> arena_;
    std::unique_ptr<LinkIndex> index_;
    std::unique_ptr<Finder> finder_;         // null for an empty filter text
    std::vector<RowId> order_;               // every live row, sorted
    std::vector<RowId> shown_;               // the rows that pass the filter, in the same order
    std::vector<uint8_t> shownMark_;         // by row id: whether the row is in shown_
    std::vector<std::string_view> folders_;  // the distinct folders of saved paths, in the arena
    std::unordered_map<std::string_view, uint32_t> folderIndex_;
    std::unordered_set<std::string> shareTargets_;
    std::unordered_map<RowId, uint16_t> pictures_;  // the photo posts' pictures counted on disk

    int64_t now_ = 0;
    DownloadsColumn sortColumn_ = DownloadsColumn::kLastAttempt;
    bool descending_ = true;
    std::string filterText_;
    StateFilter stateFilter_ = StateFilter::kAll;

    size_t liveBytes_ = 0;  // arena bytes of live rows and folders
    size_t liveRows_ = 0;
    size_t completed_ = 0;
    size_t fileMissing_ = 0;
};

}  // namespace tw
