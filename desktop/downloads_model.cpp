#include "desktop/downloads_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "common/cancel.h"
#include "common/unicode.h"
#include "desktop/csv.h"
#include "engine/retry_wait.h"

namespace tw {

namespace {

constexpr uint32_t kNoFolder = UINT32_MAX;
constexpr int64_t kNoStamp = INT64_MIN;

enum RowFlag : uint8_t {
    kLive = 1,
    kCompletedRow = 2,
    kMissing = 4,
    kHasTopic = 8,     // the path has a topic between its folder and its file
    kSlash = 16,       // ... separated from the file by "/" rather than "\"
    kClockAhead = 32,  // stamped after the model's clock: its wait depends on the clock
};

constexpr std::array<unsigned char, 256> kAsciiLower = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return table;
}();

unsigned char lowerByte(char c) {
    return kAsciiLower[static_cast<unsigned char>(c)];
}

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

// Whether foldCaseSimple(s) differs from `s` with its ASCII letters lowered: only then does
// a row keep a folded copy of its text. Bytes of no well-formed sequence stay as they are
// in both.
bool foldingChangesMoreThanAscii(std::string_view s) {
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

// "2026-12-15T20:35:07Z" for seconds since 1970.
std::string utcStamp(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date, after Howard Hinnant's days_from_civil inverse.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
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

uint32_t size32(size_t n) {
    // A history that the program reads never holds a text of 4 GiB; keep the row sound if
    // one did.
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

}  // namespace

Service serviceOfLink(std::string_view link) {
    // The history's links nearly all begin as validVideoURL writes them.
    if (link.starts_with("https://www.tiktok.com/")) return Service::kTikTok;
    if (link.starts_with("https://www.xiaohongshu.com/")) return Service::kXiaohongshu;
    if (link.starts_with("https://www.kwai.com/")) return Service::kKwai;
    const size_t scheme = link.find("://");
    if (scheme == std::string_view::npos) return Service::kOther;
    const std::string_view rest = link.substr(scheme + 3);
    size_t authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != '/' && rest[authorityEnd] != '?' &&
           rest[authorityEnd] != '#') {
        ++authorityEnd;
    }
    std::string_view host = rest.substr(0, authorityEnd);
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (size_t colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    const std::string_view path = rest.substr(authorityEnd);

    // The longest host below has 19 letters; the Kelvin sign's three bytes lower to one "k".
    char lowered[3 * 19];
    std::string folded;
    if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        if (host.size() > sizeof lowered) return Service::kOther;
        folded = toLowerSimple(host);  // the Kelvin sign's host is TikTok's, as for the link rules
        host = folded;
    } else {
        if (host.size() > sizeof lowered) return Service::kOther;
        for (size_t k = 0; k < host.size(); ++k) lowered[k] = static_cast<char>(lowerByte(host[k]));
        host = std::string_view(lowered, host.size());
    }
    const auto pathStarts = [&path](std::string_view prefix) {
        return path.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), path.begin(),
                          [](char p, char c) { return p == static_cast<char>(lowerByte(c)); });
    };
    if (host == "www.tiktok.com" || host == "vm.tiktok.com" || host == "vt.tiktok.com" ||
        ((host == "m.tiktok.com" || host == "tiktok.com") && pathStarts("/t/"))) {
        return Service::kTikTok;
    }
    if (host == "www.xiaohongshu.com" || host == "xhslink.com" || host == "xhslink.cn") return Service::kXiaohongshu;
    if (host == "www.kwai.com" || host == "s.kw.ai" || host == "k.kwai.com" || host == "kwai-video.com") {
        return Service::kKwai;
    }
    return Service::kOther;
}

VideoPathParts splitVideoPath(std::string_view path) {
    // Where the last separator before `end` is, or npos.
    const auto lastSeparator = [&path](size_t end) {
        while (end > 0) {
            --end;
            if (path[end] == '\\' || path[end] == '/') return end;
        }
        return std::string_view::npos;
    };
    VideoPathParts parts;
    const size_t last = lastSeparator(path.size());
    if (last == std::string_view::npos) {
        parts.file = path;
        return parts;
    }
    parts.file = path.substr(last + 1);
    parts.separator = path[last];
    const size_t before = lastSeparator(last);
    const size_t nameStart = before == std::string_view::npos ? 0 : before + 1;
    const std::string_view name = path.substr(nameStart, last - nameStart);
    if (name.empty() || name.back() == ':') {  // a root: "C:\v.mp4", "\v.mp4", "C:\\v.mp4"
        parts.folder = path.substr(0, last + 1);
        return parts;
    }
    parts.folder = path.substr(0, nameStart);
    parts.topic = name;
    return parts;
}

std::string_view reasonText(const DownloadRow& row) {
    if (row.state == RowState::kCompleted || row.state == RowState::kFileMissing) return {};
    return row.reason != TextId::kCount ? uiText(row.reason) : row.error;
}

// One record: the stamp, then the fields a filter searches, "\0" between them so that no
// match runs from one into the next.
struct DownloadsModel::Row {
    const char* text = nullptr;    // stamp, link \0 topic \0 title \0 error
    const char* folded = nullptr;  // the searched fields case-folded, when that changes more than ASCII letters
    int64_t attemptAt = kNoStamp;
    int64_t retryAt = 0;  // when a scheduled pass may try it again; 0 for no wait
    uint32_t stampLen = 0, linkLen = 0, topicLen = 0, titleLen = 0, errorLen = 0, foldedLen = 0;
    uint32_t folder = kNoFolder;
    TextId reason = TextId::kCount;
    FailureKind failure = FailureKind::kOther;
    Service service = Service::kOther;
    uint8_t flags = 0;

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
    bool has(RowFlag f) const { return (flags & f) != 0; }
    void set(RowFlag f, bool on) { flags = static_cast<uint8_t>(on ? flags | f : flags & ~f); }
};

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

// The rows' texts, allocated in blocks that never move.
class DownloadsModel::Arena {
  public:
    char* allocate(size_t n) {
        if (n > left_) grow(std::max(n, kBlockBytes));
        char* p = next_;
        next_ += n;
        left_ -= n;
        used_ += n;
        return p;
    }
    // Makes the next `n` bytes of allocations come from one block of that size.
    void reserve(size_t n) {
        if (n > left_) grow(n);
    }
    size_t used() const { return used_; }
    size_t capacity() const { return capacity_; }

  private:
    void grow(size_t n) {
        blocks_.push_back(std::unique_ptr<char[]>(new char[n]));
        next_ = blocks_.back().get();
        left_ = n;
        capacity_ += n;
    }

    static constexpr size_t kBlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// link -> row: open addressing with linear probing over row ids and their links' hashes;
// the links themselves stay in the rows.
class DownloadsModel::LinkIndex {
  public:
    using LinkOf = std::function<std::string_view(RowId)>;

    explicit LinkIndex(LinkOf linkOf) : linkOf_(std::move(linkOf)) {}

    std::optional<RowId> find(std::string_view link) const {
        if (slots_.empty()) return std::nullopt;
        const uint32_t hash = hashOf(link);
        for (size_t i = hash & mask(); slots_[i].id1 != 0; i = (i + 1) & mask()) {
            if (slots_[i].hash == hash && linkOf_(slots_[i].id1 - 1) == link) return slots_[i].id1 - 1;
        }
        return std::nullopt;
    }

    // Adds `id`, whose link the index does not hold yet.
    void insert(RowId id, std::string_view link) {
        if ((size_ + 1) * 2 > slots_.size()) reserve(std::max<size_t>(size_ + 1, slots_.size()));
        put(Slot{id + 1, hashOf(link)});
        ++size_;
    }

    // Adds the rows first, first + 1, ... whose links have the hashes `hashes` and are not
    // held yet. Each lands in a slot at random, a cache miss apiece at 100,000 rows, so the
    // slots a few rows ahead are fetched while the present one is written.
    void insertMany(RowId first, std::span<const uint32_t> hashes) {
        if ((size_ + hashes.size()) * 2 > slots_.size()) reserve(size_ + hashes.size());
        constexpr size_t kAhead = 16;
        for (size_t k = 0; k < hashes.size(); ++k) {
#if defined(__GNUC__)
            if (k + kAhead < hashes.size()) __builtin_prefetch(&slots_[hashes[k + kAhead] & mask()], 1);
#endif
            put(Slot{static_cast<RowId>(first + k) + 1, hashes[k]});
        }
        size_ += hashes.size();
    }

    static uint32_t hashOf(std::string_view link) {
        const size_t h = std::hash<std::string_view>{}(link);
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    void erase(std::string_view link) {
        if (slots_.empty()) return;
        const uint32_t hash = hashOf(link);
        size_t i = hash & mask();
        for (; slots_[i].id1 != 0; i = (i + 1) & mask()) {
            if (slots_[i].hash == hash && linkOf_(slots_[i].id1 - 1) == link) break;
        }
        if (slots_[i].id1 == 0) return;
        // Moves back each later entry of the run that may sit in the freed slot, so every
        // entry stays reachable from its home slot.
        for (size_t j = (i + 1) & mask(); slots_[j].id1 != 0; j = (j + 1) & mask()) {
            const size_t home = slots_[j].hash & mask();
            if (((j - home) & mask()) >= ((j - i) & mask())) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --size_;
    }

    // Room for `n` links without growing (at most half the slots taken).
    void reserve(size_t n) {
        const size_t want = std::bit_ceil(std::max<size_t>(16, n * 2));
        if (want <= slots_.size()) return;
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(want));
        for (const Slot& s : old) {
            if (s.id1 != 0) put(s);
        }
    }

    void clear() {
        slots_.clear();
        size_ = 0;
    }
    size_t bytes() const {
        return slots_.capacity() * sizeof(Slot);
    }

  private:
    struct Slot {
        uint32_t id1 = 0;  // row id + 1; 0 for a free slot
        uint32_t hash = 0;
    };
    size_t mask() const {
        return slots_.size() - 1;
    }
    void put(Slot s) {
        size_t i = s.hash & mask();
        while (slots_[i].id1 != 0) i = (i + 1) & mask();
        slots_[i] = s;
    }

    LinkOf linkOf_;
    std::vector<Slot> slots_;
    size_t size_ = 0;
};

// Finds a case-folded needle in text whose ASCII letters may be in either case. Candidates
// come from one byte of the needle, eight haystack bytes at a time; each is then compared
// whole.
class DownloadsModel::Finder {
  public:
    explicit Finder(std::string needle) : needle_(std::move(needle)) {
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

    const std::string& needle() const { return needle_; }

    bool in(std::string_view text) const {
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

  private:
    static constexpr uint64_t kOnes = 0x0101010101010101;
    static constexpr uint64_t kHighs = 0x8080808080808080;

    static int commonness(unsigned char c) {
        if (std::string_view("/.:-_wt ").find(static_cast<char>(c)) != std::string_view::npos) return 3;
        if (std::string_view("eaoinsrhl").find(static_cast<char>(c)) != std::string_view::npos) return 2;
        if (isAsciiLetter(c) || (c >= '0' && c <= '9')) return 1;
        return 0;
    }

    bool matchesAt(const char* p) const {
        for (size_t k = 0; k < needle_.size(); ++k) {
            if (lowerByte(p[k]) != static_cast<unsigned char>(needle_[k])) return false;
        }
        return true;
    }

    std::string needle_;
    size_t anchor_ = 0;
    uint64_t pattern_ = 0;
    uint64_t caseBits_ = 0;
};

DownloadsModel::DownloadsModel()
    : rows_(std::make_unique<RowStore>()),
      arena_(std::make_unique<Arena>()),
      index_(std::make_unique<LinkIndex>([this](RowId id) { return (*rows_)[id].link(); })) {}

DownloadsModel::~DownloadsModel() = default;

DownloadsModel::Row& DownloadsModel::rowAt(RowId id) {
    return (*rows_)[id];
}

const DownloadsModel::Row& DownloadsModel::rowAt(RowId id) const {
    return (*rows_)[id];
}

RowState DownloadsModel::stateOf(const Row& r) const {
    if (r.has(kCompletedRow)) return r.has(kMissing) ? RowState::kFileMissing : RowState::kCompleted;
    return r.retryAt > now_ ? RowState::kWaiting : RowState::kFailed;
}

uint32_t DownloadsModel::internFolder(std::string_view folder) {
    // Nearly every video lies in one video folder, so the last one is the likely one.
    if (!folders_.empty() && folders_.back() == folder) return static_cast<uint32_t>(folders_.size() - 1);
    if (auto it = folderIndex_.find(folder); it != folderIndex_.end()) return it->second;
    char* p = arena_->allocate(folder.size());
    if (!folder.empty()) std::memcpy(p, folder.data(), folder.size());
    const std::string_view kept(p, folder.size());
    folders_.push_back(kept);
    folderIndex_.emplace(kept, static_cast<uint32_t>(folders_.size() - 1));
    liveBytes_ += folder.size();
    return static_cast<uint32_t>(folders_.size() - 1);
}

void DownloadsModel::fill(RowId id, std::string_view link, const DownloadRecord& record) {
    const VideoPathParts parts = splitVideoPath(record.FilePath);
    Row r;
    r.stampLen = size32(record.UpdatedAt.size());
    r.linkLen = size32(link.size());
    r.topicLen = size32(parts.topic.size());
    r.titleLen = size32(parts.file.size());
    r.errorLen = size32(record.Error.size());
    char* p = arena_->allocate(r.stampLen + r.fieldsLen());
    r.text = p;
    const auto put = [&p](std::string_view s, size_t n, bool separator) {
        if (n != 0) std::memcpy(p, s.data(), n);
        p += n;
        if (separator) *p++ = '\0';
    };
    put(record.UpdatedAt, r.stampLen, false);
    put(link, r.linkLen, true);
    put(parts.topic, r.topicLen, true);
    put(parts.file, r.titleLen, true);
    put(record.Error, r.errorLen, false);
    if (!record.FilePath.empty()) {
        r.folder = internFolder(parts.folder);
        r.set(kHasTopic, !parts.topic.empty());
        r.set(kSlash, parts.separator == '/');
    }
    if (const std::string_view fields(r.fields(), r.fieldsLen()); foldingChangesMoreThanAscii(fields)) {
        const std::string folded = foldCaseSimple(fields);
        char* q = arena_->allocate(folded.size());
        std::memcpy(q, folded.data(), folded.size());
        r.folded = q;
        r.foldedLen = size32(folded.size());
    }
    r.attemptAt = unixSecondsFromStamp(r.stamp()).value_or(kNoStamp);
    r.service = serviceOfLink(link);
    r.set(kLive, true);
    r.set(kCompletedRow, record.Status == kStatusCompleted);
    if (!r.has(kCompletedRow)) {
        const bool hadToken = shareTargets_.count(std::string(link)) != 0;
        const FailedRecordVerdict verdict = judgeFailedRecord(link, record, now_, hadToken);
        r.failure = verdict.failure.kind;
        r.reason = verdict.failure.reason;
        if (verdict.failure.kind == FailureKind::kStopped || verdict.failure.kind == FailureKind::kStalled) {
            r.reason = record.Error == errCancelled().message() ? TextId::kCancelled : TextId::kDeadlineExceeded;
        }
        r.retryAt = verdict.retryAt.value_or(0);
        r.set(kClockAhead, r.attemptAt != kNoStamp && r.attemptAt > now_);
    }
    rowAt(id) = r;
    liveBytes_ += r.bytes();
}

void DownloadsModel::recomputeWait(RowId id) {
    Row& r = rowAt(id);
    if (r.has(kCompletedRow)) return;
    const DownloadRecord record{kStatusFailed, "", std::string(r.error()), std::string(r.stamp())};
    const bool hadToken = shareTargets_.count(std::string(r.link())) != 0;
    r.retryAt = judgeFailedRecord(r.link(), record, now_, hadToken).retryAt.value_or(0);
    r.set(kClockAhead, r.attemptAt != kNoStamp && r.attemptAt > now_);
}

void DownloadsModel::countIn(const Row& r, int sign) {
    liveRows_ += sign;
    if (r.has(kCompletedRow)) completed_ += sign;
    if (r.has(kMissing)) fileMissing_ += sign;
}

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

void DownloadsModel::build(const DownloadMap& downloads, const ShareLinkMap& shareLinks, int64_t now) {
    rows_->clear();
    arena_ = std::make_unique<Arena>();
    index_->clear();
    order_.clear();
    shown_.clear();
    folders_.clear();
    folderIndex_.clear();
    shareTargets_.clear();
    shownMark_.clear();
    liveBytes_ = liveRows_ = completed_ = fileMissing_ = 0;
    now_ = now;
    for (const auto& [shareLink, target] : shareLinks) shareTargets_.insert(target);

    // Room to grow by an eighth before the index has to be rebuilt.
    index_->reserve(downloads.size() + downloads.size() / 8 + 1024);
    order_.reserve(downloads.size());
    shownMark_.assign(downloads.size(), 0);
    std::vector<uint32_t> hashes;
    hashes.reserve(downloads.size());
    for (const auto& [link, record] : downloads) {
        const RowId id = rows_->add();
        fill(id, link, record);
        hashes.push_back(LinkIndex::hashOf(link));
        countIn(rowAt(id), 1);
        order_.push_back(id);
    }
    index_->insertMany(0, hashes);
    sortAll();
    filterAll(false);
}

RowChange DownloadsModel::update(const std::string& link, const DownloadRecord& record) {
    RowChange change;
    const std::optional<RowId> known = index_->find(link);
    RowId id;
    if (known) {
        id = *known;
        change.from = take(id);
        Row& r = rowAt(id);
        countIn(r, -1);
        liveBytes_ -= r.bytes();
    } else {
        id = rows_->add();
        shownMark_.push_back(0);
    }
    fill(id, link, record);
    if (!known) index_->insert(id, link);
    countIn(rowAt(id), 1);
    change.row = id;
    change.to = place(id);
    compactIfWasteful();
    return change;
}

void DownloadsModel::addShareTarget(const std::string& link) {
    shareTargets_.insert(link);
}

size_t DownloadsModel::forget(std::span<const std::string> links) {
    std::vector<RowId> removed;
    for (const std::string& link : links) {
        const std::optional<RowId> id = index_->find(link);
        if (!id) continue;
        Row& r = rowAt(*id);
        index_->erase(link);
        countIn(r, -1);
        liveBytes_ -= r.bytes();
        r.set(kLive, false);
        shownMark_[*id] = 0;
        removed.push_back(*id);
    }
    if (removed.empty()) return 0;
    // The texts of forgotten rows go at the next compaction; nothing reads them after this.
    std::sort(removed.begin(), removed.end());
    const auto gone = [&removed](RowId id) { return std::binary_search(removed.begin(), removed.end(), id); };
    std::erase_if(order_, gone);
    std::erase_if(shown_, gone);
    compactIfWasteful();
    return removed.size();
}

size_t DownloadsModel::setNow(int64_t now) {
    if (now == now_) return 0;
    // Going forward, a row only changes from waiting to failed, except one stamped ahead of
    // the clock, whose wait is worked out again; going back (the clock was put back), all.
    std::vector<RowId> touched;
    for (RowId id = 0; id < rows_->size(); ++id) {
        const Row& r = rowAt(id);
        if (!r.has(kLive) || r.has(kCompletedRow)) continue;
        if (now < now_ || r.has(kClockAhead) || (r.retryAt > now_ && r.retryAt <= now)) touched.push_back(id);
    }
    if (sortColumn_ != DownloadsColumn::kState) {
        now_ = now;
        for (RowId id : touched) recomputeWait(id);
        return touched.size();
    }
    if (touched.size() <= order_.size() / 16) {
        for (RowId id : touched) take(id);
        now_ = now;
        for (RowId id : touched) {
            recomputeWait(id);
            place(id);
        }
        return touched.size();
    }
    now_ = now;
    for (RowId id : touched) recomputeWait(id);
    sortAll();
    return touched.size();
}

RowChange DownloadsModel::setFileMissing(RowId id, bool missing) {
    RowChange change{id, positionOf(id), std::nullopt};
    change.to = change.from;
    if (!contains(id)) return change;
    Row& r = rowAt(id);
    if (!r.has(kCompletedRow) || r.has(kMissing) == missing) return change;
    change.from = take(id);
    countIn(r, -1);
    r.set(kMissing, missing);
    countIn(r, 1);
    change.to = place(id);
    return change;
}

void DownloadsModel::sortBy(DownloadsColumn column) {
    if (column == sortColumn_) {
        setSort(column, !descending_);
    } else {
        setSort(column, column == DownloadsColumn::kLastAttempt);
    }
}

void DownloadsModel::setSort(DownloadsColumn column, bool descending) {
    if (column == sortColumn_ && descending == descending_) return;
    sortColumn_ = column;
    descending_ = descending;
    sortAll();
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

std::optional<size_t> DownloadsModel::positionOf(RowId id) const {
    if (!contains(id) || !shownMark_[id]) return std::nullopt;
    auto s = std::lower_bound(shown_.begin(), shown_.end(), id, [this](RowId a, RowId b) { return less(a, b); });
    assert(s != shown_.end() && *s == id);
    if (s == shown_.end() || *s != id) s = std::find(shown_.begin(), shown_.end(), id);
    return static_cast<size_t>(s - shown_.begin());
}

std::optional<RowId> DownloadsModel::rowOf(std::string_view link) const {
    return index_->find(link);
}

bool DownloadsModel::contains(RowId id) const {
    return id < rows_->size() && rowAt(id).has(kLive);
}

DownloadRow DownloadsModel::row(RowId id) const {
    const Row& r = rowAt(id);
    DownloadRow d;
    d.id = id;
    d.state = stateOf(r);
    d.service = r.service;
    d.link = r.link();
    d.topic = r.topic();
    d.title = r.title();
    d.error = r.error();
    d.stamp = r.stamp();
    if (r.attemptAt != kNoStamp) d.attemptAt = r.attemptAt;
    if (d.state == RowState::kWaiting) d.retryAt = r.retryAt;
    d.failure = r.failure;
    d.reason = r.reason;
    return d;
}

std::string DownloadsModel::filePath(RowId id) const {
    const Row& r = rowAt(id);
    if (r.folder == kNoFolder) return {};
    std::string path(folders_[r.folder]);
    if (r.has(kHasTopic)) {
        path.append(r.topic());
        path.push_back(r.has(kSlash) ? '/' : '\\');
    }
    path.append(r.title());
    return path;
}

bool DownloadsModel::fileMissing(RowId id) const {
    return rowAt(id).has(kMissing);
}

std::vector<std::string> DownloadsModel::linksOf(std::span<const RowId> rows) const {
    std::vector<std::string> links;
    links.reserve(rows.size());
    for (RowId id : rows) links.emplace_back(rowAt(id).link());
    return links;
}

std::string DownloadsModel::csv(const DownloadsCsvWords& words, char separator) const {
    std::string out(kUtf8Bom);
    const auto& h = words.headers;
    appendCsvRecord(out, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9]}, separator);
    for (RowId id : shown_) {
        const DownloadRow d = row(id);
        const std::string nextTry = d.state == RowState::kWaiting ? utcStamp(d.retryAt) : std::string();
        const std::string_view reason = d.state == RowState::kFailed || d.state == RowState::kWaiting
                                            ? (d.reason != TextId::kCount ? uiText(d.reason) : std::string_view())
                                            : std::string_view();
        appendCsvRecord(out,
                        {words.states[static_cast<size_t>(d.state)], csvTextCell(d.topic), csvTextCell(d.title),
                         words.services[static_cast<size_t>(d.service)], csvTextCell(d.link), csvTextCell(d.stamp),
                         nextTry, reason, csvTextCell(d.error), csvTextCell(filePath(id))},
                        separator);
    }
    return out;
}

void DownloadsModel::compactIfWasteful() {
    // Every update leaves its old texts behind; once they outweigh the live ones, copy the
    // live ones into one new block. Rare (after as many updates as there are rows), and
    // linear when it happens.
    constexpr size_t kSlack = 1 << 20;
    if (arena_->used() <= 2 * liveBytes_ + kSlack) return;
    auto arena = std::make_unique<Arena>();
    arena->reserve(liveBytes_);
    const auto copy = [&arena](const char* p, size_t n) {
        char* q = arena->allocate(n);
        if (n != 0) std::memcpy(q, p, n);
        return q;
    };
    folderIndex_.clear();
    for (uint32_t i = 0; i < folders_.size(); ++i) {
        folders_[i] = std::string_view(copy(folders_[i].data(), folders_[i].size()), folders_[i].size());
        folderIndex_.emplace(folders_[i], i);
    }
    // In row order, which filtering reads them in.
    for (RowId id = 0; id < rows_->size(); ++id) {
        Row& r = rowAt(id);
        if (!r.has(kLive)) continue;
        r.text = copy(r.text, r.stampLen + r.fieldsLen());
        if (r.folded != nullptr) r.folded = copy(r.folded, r.foldedLen);
    }
    arena_ = std::move(arena);
}

size_t DownloadsModel::memoryBytes() const {
    size_t bytes = rows_->bytes() + arena_->capacity() + index_->bytes();
    bytes += (order_.capacity() + shown_.capacity()) * sizeof(RowId) + shownMark_.capacity();
    bytes += folders_.capacity() * sizeof(std::string_view);
    // A node per entry (two pointers' worth of links and hash beside the value) and a bucket array.
    bytes += folderIndex_.size() * (sizeof(std::pair<const std::string_view, uint32_t>) + 2 * sizeof(void*)) +
             folderIndex_.bucket_count() * sizeof(void*);
    for (const std::string& s : shareTargets_) bytes += sizeof(s) + 2 * sizeof(void*) + s.capacity();
    bytes += shareTargets_.bucket_count() * sizeof(void*);
    bytes += filterText_.capacity() + (finder_ != nullptr ? sizeof(Finder) + finder_->needle().capacity() : 0);
    return bytes;
}

}  // namespace tw
