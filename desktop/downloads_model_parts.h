#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/downloads_model.h"

// What the parts of the Downloads view's model share, and only they include:
//   downloads_model.cpp    the rows, their texts and the link index; building, updates,
//                          forgetting, missing files, the queries;
//   downloads_sort.cpp     the order: the sort's keys, a row taken out and put back;
//   downloads_filter.cpp   the search: case folding, the needle finder, the shown rows;
//   downloads_reasons.cpp  what a row says: its failure judged, its wait and the clock
//                          that ends it, the reason column, the export.
namespace tw {

namespace downloads {

inline constexpr uint32_t kNoFolder = UINT32_MAX;
inline constexpr int64_t kNoStamp = INT64_MIN;

enum RowFlag : uint8_t {
    kLive = 1,
    kCompletedRow = 2,
    kMissing = 4,
    kHasTopic = 8,     // the path has a topic between its folder and its file
    kSlash = 16,       // ... separated from the file by "/" rather than "\"
    kClockAhead = 32,  // stamped after the model's clock: its wait depends on the clock
    kPost = 64,        // a photo post's pictures (isPhotoPost)
};

inline constexpr std::array<unsigned char, 256> kAsciiLower = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return table;
}();

inline unsigned char lowerByte(char c) {
    return kAsciiLower[static_cast<unsigned char>(c)];
}

// Whether foldCaseSimple(s) differs from `s` with its ASCII letters lowered: only then does
// a row keep a folded copy of its text. Bytes of no well-formed sequence stay as they are
// in both (downloads_filter.cpp).
bool foldingChangesMoreThanAscii(std::string_view s);

}  // namespace downloads

// One record: the stamp, then the fields a filter searches, "\0" between them so that no
// match runs from one into the next.
struct DownloadsModel::Row {
    const char* text = nullptr;    // stamp, link \0 topic \0 title \0 error
    const char* folded = nullptr;  // the searched fields case-folded, when that changes more than ASCII letters
    int64_t attemptAt = downloads::kNoStamp;
    int64_t retryAt = 0;  // when a scheduled pass may try it again; 0 for no wait
    uint32_t stampLen = 0, linkLen = 0, topicLen = 0, titleLen = 0, errorLen = 0, foldedLen = 0;
    uint32_t folder = downloads::kNoFolder;
    TextId reason = TextId::kCount;
    Service service = Service::kOther;
    uint8_t flags = 0;
    FailureKind failure = FailureKind::kOther;
    // The publish time in seconds since 1970 (which four bytes hold until 2106, and which
    // keep the row at 72 bytes); 0 when unknown.
    uint32_t postedAt = 0;

    const char* fields() const { return text + stampLen; }
    size_t fieldsLen() const { return size_t{linkLen} + topicLen + titleLen + errorLen + 3; }
    std::string_view stamp() const { return {text, stampLen}; }
    std::string_view link() const { return {fields(), linkLen}; }
    std::string_view topic() const { return {fields() + linkLen + 1, topicLen}; }
    std::string_view title() const { return {fields() + linkLen + topicLen + 2, titleLen}; }
    std::string_view error() const { return {fields() + linkLen + topicLen + titleLen + 3, errorLen}; }
    std::string_view searched() const {
        return folded != nullptr ? std::string_view(folded, foldedLen) : std::string_view(fields(), fieldsLen());
    }
    size_t bytes() const { return stampLen + fieldsLen() + (folded != nullptr ? foldedLen : 0); }
    bool has(downloads::RowFlag f) const { return (flags & f) != 0; }
    void set(downloads::RowFlag f, bool on) { flags = static_cast<uint8_t>(on ? flags | f : flags & ~f); }
};

// Rows in chunks, so adding one never moves the others (a moved 100,000 would stall an update).
class DownloadsModel::RowStore {
  public:
    Row& operator[](RowId id) { return chunks_[id >> kShift][id & kMask]; }
    const Row& operator[](RowId id) const { return chunks_[id >> kShift][id & kMask]; }
    size_t size() const { return size_; }
    RowId add() {
        if ((size_ >> kShift) == chunks_.size()) chunks_.push_back(std::make_unique<Row[]>(kChunk));
        (*this)[static_cast<RowId>(size_)] = Row{};
        return static_cast<RowId>(size_++);
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }
    size_t bytes() const { return chunks_.size() * (kChunk * sizeof(Row) + sizeof(chunks_[0])); }

  private:
    static constexpr unsigned kShift = 10;
    static constexpr size_t kChunk = size_t{1} << kShift;
    static constexpr size_t kMask = kChunk - 1;
    std::vector<std::unique_ptr<Row[]>> chunks_;
    size_t size_ = 0;
};

// Finds a case-folded needle in text whose ASCII letters may be in either case. Candidates
// come from one byte of the needle, eight haystack bytes at a time; each is then compared
// whole (downloads_filter.cpp).
class DownloadsModel::Finder {
  public:
    explicit Finder(std::string needle);

    const std::string& needle() const { return needle_; }
    bool in(std::string_view text) const;

  private:
    static int commonness(unsigned char c);
    bool matchesAt(const char* p) const;

    std::string needle_;
    size_t anchor_ = 0;
    uint64_t pattern_ = 0;
    uint64_t caseBits_ = 0;
};

// Every loop over the rows reads them through these, so they are inlined in each part.
inline DownloadsModel::Row& DownloadsModel::rowAt(RowId id) {
    return (*rows_)[id];
}

inline const DownloadsModel::Row& DownloadsModel::rowAt(RowId id) const {
    return (*rows_)[id];
}

inline RowState DownloadsModel::stateOf(const Row& r) const {
    if (r.has(downloads::kCompletedRow)) {
        return r.has(downloads::kMissing) ? RowState::kFileMissing : RowState::kCompleted;
    }
    return r.retryAt > now_ ? RowState::kWaiting : RowState::kFailed;
}

}  // namespace tw
