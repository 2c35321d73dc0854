// The Downloads view's search: which texts case folding changes, the needle finder, and
// the rows that pass the search and the state filter.
#include "desktop/downloads_model.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "desktop/downloads_model_parts.h"

namespace tw {

using namespace downloads;

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Which code points below U+20000 simple case folding changes (none above it does: the
// later planes hold no cased letters, and the rare ones there are checked one by one).
class FoldTable {
  public:
    FoldTable() {
        for (char32_t r = 0x80; r < kLimit; ++r) {
            if (foldRuneSimple(r) != r) bits_[r / 64] |= uint64_t{1} << (r % 64);
        }
    }
    bool changes(char32_t r) const {
        if (r < kLimit) return (bits_[r / 64] >> (r % 64)) & 1;
        return foldRuneSimple(r) != r;
    }

  private:
    static constexpr char32_t kLimit = 0x20000;
    std::array<uint64_t, kLimit / 64> bits_{};
};

const FoldTable& foldTable() {
    static const FoldTable table;
    return table;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at s[i] and its length, or a length of
// 0 when the bytes there are no well-formed sequence (Unicode's table 3-7).
size_t decodeStrict(std::string_view s, size_t i, char32_t* r) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const size_t left = s.size() - i;
    const unsigned char c = b(0);
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !isContinuation(b(1))) return 0;
        *r = (char32_t{c} & 0x1F) << 6 | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(b(1)) || !isContinuation(b(2))) return 0;
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;
        *r = (char32_t{c} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(b(1)) || !isContinuation(b(2)) || !isContinuation(b(3))) return 0;
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
        *r = (char32_t{c} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 | (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

bool downloads::foldingChangesMoreThanAscii(std::string_view s) {
    constexpr uint64_t kHighBits = 0x8080808080808080;
    size_t i = 0;
    while (i < s.size()) {
        if (s.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & kHighBits) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t r = 0;
        const size_t width = decodeStrict(s, i, &r);
        if (width == 0) {
            ++i;
            continue;
        }
        if (foldTable().changes(r)) return true;
        i += width;
    }
    return false;
}

DownloadsModel::Finder::Finder(std::string needle) : needle_(std::move(needle)) {
    // The anchor: a byte that is rare in links and names where there is one.
    int best = INT_MAX;
    for (size_t i = 0; i < needle_.size(); ++i) {
        const int score = commonness(static_cast<unsigned char>(needle_[i]));
        if (score < best) {
            best = score;
            anchor_ = i;
        }
    }
    const auto a = static_cast<unsigned char>(needle_[anchor_]);
    pattern_ = kOnes * a;
    // A lower-case letter also matches its capital: OR-ing 0x20 into every byte makes
    // "A" an "a" and changes no other byte into that letter.
    caseBits_ = isAsciiLetter(a) ? kOnes * 0x20 : 0;
}

bool DownloadsModel::Finder::in(std::string_view text) const {
    const size_t m = needle_.size();
    if (text.size() < m) return false;
    const char* h = text.data();
    // Anchor positions that leave room for the whole needle: [anchor_, end).
    const size_t end = text.size() - m + anchor_ + 1;
    size_t i = anchor_;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, h + i, 8);
        const uint64_t x = (word | caseBits_) ^ pattern_;
        // A zero byte of x is a candidate; the lowest such bit is exact, higher ones
        // may be false alarms, which the whole comparison rejects.
        for (uint64_t z = (x - kOnes) & ~x & kHighs; z != 0; z &= z - 1) {
            const size_t at = i + static_cast<size_t>(std::countr_zero(z) / 8);
            if (at < end && matchesAt(h + at - anchor_)) return true;
        }
    }
    const unsigned char a = static_cast<unsigned char>(needle_[anchor_]);
    for (; i < end; ++i) {
        if (lowerByte(h[i]) == a && matchesAt(h + i - anchor_)) return true;
    }
    return false;
}

int DownloadsModel::Finder::commonness(unsigned char c) {
    if (std::string_view("/.:-_wt ").find(static_cast<char>(c)) != std::string_view::npos) return 3;
    if (std::string_view("eaoinsrhl").find(static_cast<char>(c)) != std::string_view::npos) return 2;
    if (isAsciiLetter(c) || (c >= '0' && c <= '9')) return 1;
    return 0;
}

bool DownloadsModel::Finder::matchesAt(const char* p) const {
    for (size_t k = 0; k < needle_.size(); ++k) {
        if (lowerByte(p[k]) != static_cast<unsigned char>(needle_[k])) return false;
    }
    return true;
}

bool DownloadsModel::shows(const Row& r) const {
    switch (stateFilter_) {
        case StateFilter::kAll:
            break;
        case StateFilter::kFailedAndWaiting:
            if (r.has(kCompletedRow)) return false;
            break;
        case StateFilter::kCompleted:
            if (!r.has(kCompletedRow)) return false;
            break;
        case StateFilter::kFileMissing:
            if (!r.has(kCompletedRow) || !r.has(kMissing)) return false;
            break;
    }
    return finder_ == nullptr || finder_->in(r.searched());
}

void DownloadsModel::filterAll(bool withinShown) {
    // Rows in memory order (their texts lie in the same order), then the shown ones in the
    // sorted order: reading the rows in sorted order would miss the cache on nearly each.
    const size_t n = rows_->size();
    if (withinShown) {
        for (RowId id = 0; id < n; ++id) {
            if (shownMark_[id]) shownMark_[id] = shows(rowAt(id)) ? 1 : 0;
        }
        std::erase_if(shown_, [this](RowId id) { return !shownMark_[id]; });
        return;
    }
    for (RowId id = 0; id < n; ++id) {
        const Row& r = rowAt(id);
        shownMark_[id] = r.has(kLive) && shows(r) ? 1 : 0;
    }
    shown_.clear();
    for (RowId id : order_) {
        if (shownMark_[id]) shown_.push_back(id);
    }
}

void DownloadsModel::setFilter(std::string_view text, StateFilter state) {
    // The window's text ends at its first NUL, as every Win32 text does.
    text = text.substr(0, text.find('\0'));
    if (text == filterText_ && state == stateFilter_) return;
    std::string needle = foldCaseSimple(text);
    const std::string_view before = finder_ != nullptr ? std::string_view(finder_->needle()) : std::string_view();
    // A longer needle that holds the last one, in the same or a smaller set of states, can
    // only narrow what is shown: typing on searches the rows shown.
    const bool sameOrNarrowerState = state == stateFilter_ || stateFilter_ == StateFilter::kAll ||
                                     (stateFilter_ == StateFilter::kCompleted && state == StateFilter::kFileMissing);
    const bool narrower = sameOrNarrowerState && needle.find(before) != std::string::npos;
    finder_ = needle.empty() ? nullptr : std::make_unique<Finder>(std::move(needle));
    filterText_.assign(text);
    stateFilter_ = state;
    filterAll(narrower);
}

}  // namespace tw
