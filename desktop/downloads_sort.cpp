// The Downloads view's order: sorting every row by a column's keys read once, and one
// row taken out of the order and put back at its place.
#include "desktop/downloads_model.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/downloads_model_parts.h"

namespace tw {

using namespace downloads;

namespace {

// -1, 0 or 1 as `a` sorts before, with or after `b`, ASCII letter case ignored.
int compareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = lowerByte(a[i]), y = lowerByte(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <typename T>
int compareValues(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// A value's bits in an order that unsigned comparison keeps.
uint64_t biased(int64_t v) {
    return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63);
}

// The 8 bytes of `text` from `offset`, ASCII letters lowered, as a number that compares as
// the bytes do; past the end, zeros.
uint64_t lowerWordAt(std::string_view text, size_t offset) {
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i) {
        word <<= 8;
        if (offset + i < text.size()) word |= lowerByte(text[offset + i]);
    }
    return word;
}

// Calls `f` for each run of two or more neighbours that `same` finds equal.
template <typename T, typename Same, typename F>
void forEachRun(std::span<T> items, Same same, F f) {
    for (size_t start = 0; start < items.size();) {
        size_t end = start + 1;
        while (end < items.size() && same(items[start], items[end])) ++end;
        if (end - start > 1) f(items.subspan(start, end - start));
        start = end;
    }
}

template <typename T, typename Same, typename F>
void forEachRun(std::vector<T>& items, Same same, F f) {
    forEachRun(std::span<T>(items), same, f);
}

// Sorts `items` by their 64-bit `key`, keeping the order of equal keys: a radix sort, a
// byte at a time, which skips the bytes that all keys share (times a few weeks apart differ
// in three bytes of eight), so 100,000 keys take a few passes over 1.6 MB instead of the
// 1.7 million comparisons of a comparison sort.
template <typename T>
void radixSortByKey(std::vector<T>& items) {
    std::array<std::array<size_t, 256>, 8> counts{};
    for (const T& item : items) {
        for (size_t b = 0; b < 8; ++b) ++counts[b][(item.key >> (8 * b)) & 0xFF];
    }
    std::vector<T> scratch(items.size());
    for (size_t b = 0; b < 8; ++b) {
        std::array<size_t, 256>& count = counts[b];
        if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
        size_t at = 0;
        for (size_t& c : count) at += std::exchange(c, at);
        for (const T& item : items) scratch[count[(item.key >> (8 * b)) & 0xFF]++] = item;
        items.swap(scratch);
    }
}

}  // namespace

// What a sort compares of a row, read from it once; see sortAll.
struct DownloadsModel::SortKey {
    uint64_t group = 0;      // a number column's value; for a text column 1 when the text is empty
    uint64_t words[3] = {};  // 24 bytes of the text, lowered
    uint64_t len = 0;        // the text's length, once its bytes tie
    uint64_t time = 0;       // newest first
    RowId id = 0;

    static bool less(const SortKey& a, const SortKey& b) {
        return std::tie(a.group, a.words[0], a.words[1], a.words[2], a.len, a.time) <
               std::tie(b.group, b.words[0], b.words[1], b.words[2], b.len, b.time);
    }
    static bool sameWords(const SortKey& a, const SortKey& b) {
        return a.group == b.group && a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
    }
    static bool same(const SortKey& a, const SortKey& b) {
        return sameWords(a, b) && a.len == b.len && a.time == b.time;
    }
};

bool DownloadsModel::less(RowId a, RowId b) const {
    // The order every other sort of the model must agree with (sortAll's keys included).
    const Row& x = rowAt(a);
    const Row& y = rowAt(b);
    int c = 0;
    switch (sortColumn_) {
        case DownloadsColumn::kState:
            c = compareValues(stateOf(x), stateOf(y));
            break;
        case DownloadsColumn::kService:
            c = compareValues(x.service, y.service);
            break;
        case DownloadsColumn::kLastAttempt:
            c = compareValues(x.attemptAt, y.attemptAt);
            if (c == 0) return x.link() < y.link();
            break;
        case DownloadsColumn::kPosted:
            if ((x.postedAt != 0) != (y.postedAt != 0)) return x.postedAt != 0;  // unknown last, either way
            c = compareValues(x.postedAt, y.postedAt);
            break;
        case DownloadsColumn::kTopic:
        case DownloadsColumn::kTitle:
        case DownloadsColumn::kLink:
        case DownloadsColumn::kReason: {
            const std::string_view p = sortText(x), q = sortText(y);
            if (p.empty() != q.empty()) return !p.empty();  // empty texts last, either way
            c = compareText(p, q);
            break;
        }
    }
    if (c != 0) return descending_ ? c > 0 : c < 0;
    if (x.attemptAt != y.attemptAt) return x.attemptAt > y.attemptAt;
    return x.link() < y.link();
}

std::optional<size_t> DownloadsModel::take(RowId id) {
    const auto cmp = [this](RowId a, RowId b) { return less(a, b); };
    auto it = std::lower_bound(order_.begin(), order_.end(), id, cmp);
    assert(it != order_.end() && *it == id);
    if (it == order_.end() || *it != id) it = std::find(order_.begin(), order_.end(), id);
    order_.erase(it);
    if (!shownMark_[id]) return std::nullopt;
    auto s = std::lower_bound(shown_.begin(), shown_.end(), id, cmp);
    assert(s != shown_.end() && *s == id);
    if (s == shown_.end() || *s != id) s = std::find(shown_.begin(), shown_.end(), id);
    const size_t position = static_cast<size_t>(s - shown_.begin());
    shown_.erase(s);
    shownMark_[id] = 0;
    return position;
}

std::optional<size_t> DownloadsModel::place(RowId id) {
    const auto cmp = [this](RowId a, RowId b) { return less(a, b); };
    order_.insert(std::lower_bound(order_.begin(), order_.end(), id, cmp), id);
    if (!shows(rowAt(id))) return std::nullopt;
    auto s = shown_.insert(std::lower_bound(shown_.begin(), shown_.end(), id, cmp), id);
    shownMark_[id] = 1;
    return static_cast<size_t>(s - shown_.begin());
}

void DownloadsModel::sortAll() {
    // Sorting by `less` alone would read two rows at random for each of n log n comparisons,
    // mostly cache misses at 100,000 rows. So each row's key is read once, in memory order,
    // into a small record that the sort compares; only texts that tie over their first bytes
    // are read again, further on, and only rows that tie on everything go to `less`.
    const bool text = sortColumn_ == DownloadsColumn::kTopic || sortColumn_ == DownloadsColumn::kTitle ||
                      sortColumn_ == DownloadsColumn::kLink || sortColumn_ == DownloadsColumn::kReason;
    if (text) {
        sortByText();
    } else {
        sortByNumber();
    }
    shown_.clear();
    for (RowId id : order_) {
        if (shownMark_[id]) shown_.push_back(id);
    }
}

void DownloadsModel::sortByNumber() {
    struct Key {
        uint64_t key;
        RowId id;
    };
    const auto directed = [this](uint64_t v) { return descending_ ? ~v : v; };
    std::vector<Key> keys;
    keys.reserve(liveRows_);
    for (RowId id = 0; id < rows_->size(); ++id) {
        const Row& r = rowAt(id);
        if (!r.has(kLive)) continue;
        const uint64_t newestFirst = ~biased(r.attemptAt);
        uint64_t key = 0;
        switch (sortColumn_) {
            case DownloadsColumn::kState:
            case DownloadsColumn::kService: {
                // The column's value (four at most) in the top two bits, the time below: rows
                // apart by less than four seconds tie here and go to `less`.
                const uint64_t value =
                    sortColumn_ == DownloadsColumn::kState ? uint64_t(stateOf(r)) : uint64_t(r.service);
                key = (descending_ ? 3 - value : value) << 62 | newestFirst >> 2;
                break;
            }
            case DownloadsColumn::kPosted: {
                // Known times first, either way, below the top bit; the unknown after them,
                // newest attempt first. Rows posted in the same second tie and go to `less`.
                const uint32_t posted = descending_ ? ~r.postedAt : r.postedAt;
                key = r.postedAt != 0 ? uint64_t{posted} << 31 : uint64_t{1} << 63 | newestFirst >> 1;
                break;
            }
            default:
                key = directed(biased(r.attemptAt));
                break;
        }
        keys.push_back(Key{key, id});
    }
    radixSortByKey(keys);
    forEachRun(
        keys, [](const Key& a, const Key& b) { return a.key == b.key; },
        [this](std::span<Key> run) {
            std::sort(run.begin(), run.end(), [this](const Key& a, const Key& b) { return less(a.id, b.id); });
        });
    order_.clear();
    for (const Key& k : keys) order_.push_back(k.id);
}

void DownloadsModel::sortByText() {
    const auto directed = [this](uint64_t v) { return descending_ ? ~v : v; };
    std::vector<SortKey> keys;
    keys.reserve(liveRows_);
    for (RowId id = 0; id < rows_->size(); ++id) {
        const Row& r = rowAt(id);
        if (!r.has(kLive)) continue;
        SortKey k;
        k.id = id;
        k.time = ~biased(r.attemptAt);  // newest first
        const std::string_view t = sortText(r);
        k.group = t.empty() ? 1 : 0;  // empty texts last, either way
        for (size_t w = 0; w < 3; ++w) k.words[w] = directed(lowerWordAt(t, w * 8));
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end(), SortKey::less);
    forEachRun(keys, SortKey::sameWords, [&](std::span<SortKey> run) {
        if (run.front().group == 0) refineTextRun(run, 0);
    });
    forEachRun(keys, SortKey::same, [&](std::span<SortKey> run) {
        std::sort(run.begin(), run.end(), [this](const SortKey& a, const SortKey& b) { return less(a.id, b.id); });
    });
    order_.clear();
    for (const SortKey& k : keys) order_.push_back(k.id);
}

void DownloadsModel::refineTextRun(std::span<SortKey> run, size_t offset) {
    // The run's texts agree, letter case aside, on their 24 bytes from `offset`.
    constexpr size_t kSpan = 3 * 8;
    const auto directed = [this](uint64_t v) { return descending_ ? ~v : v; };
    bool longer = false;
    for (const SortKey& k : run) longer |= sortText(rowAt(k.id)).size() > offset + kSpan;
    if (!longer) {
        // All end within these bytes: equal but for their length (a shorter text first).
        for (SortKey& k : run) k.len = directed(sortText(rowAt(k.id)).size());
        std::sort(run.begin(), run.end(), SortKey::less);
        return;
    }
    for (SortKey& k : run) {
        const std::string_view t = sortText(rowAt(k.id));
        for (size_t w = 0; w < 3; ++w) k.words[w] = directed(lowerWordAt(t, offset + kSpan + w * 8));
    }
    std::sort(run.begin(), run.end(), SortKey::less);
    forEachRun(run, SortKey::sameWords, [&](std::span<SortKey> tied) { refineTextRun(tied, offset + kSpan); });
}

std::string_view DownloadsModel::sortText(const Row& r) const {
    switch (sortColumn_) {
        case DownloadsColumn::kTopic:
            return r.topic();
        case DownloadsColumn::kTitle:
            return r.title();
        case DownloadsColumn::kLink:
            return r.link();
        case DownloadsColumn::kReason:
            if (r.has(kCompletedRow)) return {};
            return r.reason != TextId::kCount ? uiText(r.reason) : r.error();
        default:
            return {};
    }
}

void DownloadsModel::sortBy(DownloadsColumn column) {
    if (column == sortColumn_) {
        setSort(column, !descending_);
    } else {
        setSort(column, column == DownloadsColumn::kLastAttempt || column == DownloadsColumn::kPosted);
    }
}

void DownloadsModel::setSort(DownloadsColumn column, bool descending) {
    if (column == sortColumn_ && descending == descending_) return;
    sortColumn_ = column;
    descending_ = descending;
    sortAll();
}

std::optional<size_t> DownloadsModel::positionOf(RowId id) const {
    if (!contains(id) || !shownMark_[id]) return std::nullopt;
    auto s = std::lower_bound(shown_.begin(), shown_.end(), id, [this](RowId a, RowId b) { return less(a, b); });
    assert(s != shown_.end() && *s == id);
    if (s == shown_.end() || *s != id) s = std::find(shown_.begin(), shown_.end(), id);
    return static_cast<size_t>(s - shown_.begin());
}

}  // namespace tw
