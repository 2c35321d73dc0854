// The Downloads view's model and its rows: their texts and the link index, building them,
// updates, forgetting, missing files and what the window asks of a row.
#include "desktop/downloads_model.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#include "common/unicode.h"
#include "desktop/downloads_model_parts.h"
#include "engine/retry_wait.h"

namespace tw {

using namespace downloads;

namespace {

uint32_t size32(size_t n) {
    // A history that the program reads never holds a text of 4 GiB; keep the row sound if
    // one did.
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

bool equalsLowered(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char t, char l) { return lowerByte(t) == l; });
}

// Whether `extension` (without its dot) names a picture a post's pictures are saved as.
bool isPictureExtension(std::string_view extension) {
    for (std::string_view picture : {"jpg", "jpeg", "png", "webp", "gif", "heic", "avif"}) {
        if (equalsLowered(extension, picture)) return true;
    }
    return false;
}

// The number part of a post's picture "STEM-NN.EXT": the NN, or empty when `fileName`
// is no such name; `stem` gets what stands before "-NN".
std::string_view picturePart(std::string_view fileName, std::string_view* stem) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || !isPictureExtension(fileName.substr(dot + 1))) return {};
    size_t start = dot;
    while (start > 0 && fileName[start - 1] >= '0' && fileName[start - 1] <= '9') --start;
    if (dot - start < 2 || start < 2 || fileName[start - 1] != '-') return {};
    *stem = fileName.substr(0, start - 1);
    return fileName.substr(start, dot - start);
}

bool isTikTokPhotoLink(Service service, std::string_view link) {
    if (service != Service::kTikTok) return false;
    // The history's links nearly all read https://www.tiktok.com/@ACCOUNT/video/ID.
    constexpr std::string_view kAccount = "https://www.tiktok.com/@";
    if (link.starts_with(kAccount)) {
        const size_t slash = link.find('/', kAccount.size());
        return slash != std::string_view::npos && link.substr(slash).starts_with("/photo/");
    }
    return link.find("/photo/") != std::string_view::npos;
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

std::optional<std::string_view> postPictureStem(std::string_view fileName) {
    std::string_view stem;
    const std::string_view part = picturePart(fileName, &stem);
    if (part.empty() || part.find_first_not_of('0') != part.size() - 1 || part.back() != '1') return std::nullopt;
    return stem;
}

bool isPostPicture(std::string_view stem, std::string_view fileName) {
    std::string_view own;
    return !picturePart(fileName, &own).empty() && own == stem;
}

bool isPhotoPost(std::string_view link, std::string_view filePath) {
    return isTikTokPhotoLink(serviceOfLink(link), link) || postPictureStem(splitVideoPath(filePath).file);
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

DownloadsModel::DownloadsModel()
    : rows_(std::make_unique<RowStore>()),
      arena_(std::make_unique<Arena>()),
      index_(std::make_unique<LinkIndex>([this](RowId id) { return (*rows_)[id].link(); })) {}

DownloadsModel::~DownloadsModel() = default;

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
    if (!record.PostedAt.empty()) {
        const std::optional<int64_t> posted = unixSecondsFromStamp(record.PostedAt);
        if (posted && *posted > 0 && *posted <= UINT32_MAX) r.postedAt = static_cast<uint32_t>(*posted);
    }
    r.service = serviceOfLink(link);
    r.set(kPost, isTikTokPhotoLink(r.service, link) || (!parts.file.ends_with(".mp4") && postPictureStem(parts.file)));
    r.set(kLive, true);
    r.set(kCompletedRow, record.Status == kStatusCompleted);
    if (!r.has(kCompletedRow)) judge(r, link, record);
    rowAt(id) = r;
    liveBytes_ += r.bytes();
}

void DownloadsModel::countIn(const Row& r, int sign) {
    liveRows_ += sign;
    if (r.has(kCompletedRow)) completed_ += sign;
    if (r.has(kMissing)) fileMissing_ += sign;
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
    pictures_.clear();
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
        pictures_.erase(id);  // the new record's may be others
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
        pictures_.erase(*id);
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

bool DownloadsModel::setPictureCount(RowId id, int64_t pictures) {
    if (!contains(id) || !rowAt(id).has(kPost) || pictures <= 0) return false;
    const auto n = static_cast<uint16_t>(std::min<int64_t>(pictures, UINT16_MAX));
    auto [it, added] = pictures_.try_emplace(id, n);
    if (!added && it->second == n) return false;
    it->second = n;
    return true;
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
    if (r.postedAt != 0) d.postedAt = r.postedAt;
    if (d.state == RowState::kWaiting) d.retryAt = r.retryAt;
    d.failure = r.failure;
    d.reason = r.reason;
    d.post = r.has(kPost);
    if (d.post) {
        if (auto it = pictures_.find(id); it != pictures_.end()) d.pictures = it->second;
    }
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
    bytes += pictures_.size() * (sizeof(std::pair<const RowId, uint16_t>) + 2 * sizeof(void*)) +
             pictures_.bucket_count() * sizeof(void*);
    bytes += filterText_.capacity() + (finder_ != nullptr ? sizeof(Finder) + finder_->needle().capacity() : 0);
    return bytes;
}

}  // namespace tw
