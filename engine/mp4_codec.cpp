#include "engine/mp4_codec.h"

#include <array>
#include <cstring>
#include <string_view>

namespace tw {

namespace {

// A file with more boxes than this on the way to its sample description is not one a
// downloader wrote.
constexpr int kMaxBoxes = 4096;

struct Box {
    std::array<char, 4> type{};
    uint64_t start = 0;  // of its contents, after the header
    uint64_t end = 0;    // one past its last byte
};

class Reader {
  public:
    Reader(const ReadAt& read, uint64_t size) : read_(read), size_(size) {}

    // The boxes directly inside [from, to), one at a time; false at the end or on a box
    // that does not fit its parent.
    bool next(uint64_t& at, uint64_t to, Box& box) {
        if (++boxes_ > kMaxBoxes || at >= to || to - at < 8) return false;
        unsigned char header[16];
        if (!readExactly(at, header, 8)) return false;
        uint64_t length = be32(header);
        uint64_t headerSize = 8;
        std::memcpy(box.type.data(), header + 4, 4);
        if (length == 1) {
            if (to - at < 16 || !readExactly(at + 8, header + 8, 8)) return false;
            length = be32(header + 8) << 32 | be32(header + 12);
            headerSize = 16;
        } else if (length == 0) {
            length = to - at;  // to the end of its parent
        }
        if (length < headerSize || length > to - at) return false;
        box.start = at + headerSize;
        box.end = at + length;
        at = box.end;
        return true;
    }

    bool readExactly(uint64_t offset, void* into, size_t n) {
        if (offset > size_ || size_ - offset < n) return false;
        return read_(offset, into, n) == n;
    }

    uint64_t size() const { return size_; }

    static uint64_t be32(const unsigned char* p) {
        return uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
    }

  private:
    const ReadAt& read_;
    uint64_t size_;
    int boxes_ = 0;
};

bool is(const Box& box, std::string_view type) {
    return std::string_view(box.type.data(), 4) == type;
}

// The first box of `type` directly inside [from, to).
bool child(Reader& r, uint64_t from, uint64_t to, std::string_view type, Box& found) {
    for (uint64_t at = from; r.next(at, to, found);) {
        if (is(found, type)) return true;
    }
    return false;
}

// Whether the track's media handler (mdia/hdlr) says "vide".
bool isVideoTrack(Reader& r, const Box& mdia) {
    Box hdlr;
    if (!child(r, mdia.start, mdia.end, "hdlr", hdlr)) return false;
    // version and flags (4), pre_defined (4), handler_type (4)
    char handler[4];
    return hdlr.end - hdlr.start >= 12 && r.readExactly(hdlr.start + 8, handler, 4) &&
           std::string_view(handler, 4) == "vide";
}

VideoCodec codecOfTrack(Reader& r, const Box& trak) {
    Box mdia, minf, stbl, stsd;
    if (!child(r, trak.start, trak.end, "mdia", mdia) || !isVideoTrack(r, mdia)) return VideoCodec::kUnknown;
    if (!child(r, mdia.start, mdia.end, "minf", minf) || !child(r, minf.start, minf.end, "stbl", stbl) ||
        !child(r, stbl.start, stbl.end, "stsd", stsd)) {
        return VideoCodec::kUnknown;
    }
    // version and flags (4), entry_count (4), then the sample entries as boxes.
    if (stsd.end - stsd.start < 8) return VideoCodec::kUnknown;
    uint64_t at = stsd.start + 8;
    Box entry;
    if (!r.next(at, stsd.end, entry)) return VideoCodec::kUnknown;
    if (is(entry, "avc1") || is(entry, "avc3")) return VideoCodec::kH264;
    if (is(entry, "hvc1") || is(entry, "hev1")) return VideoCodec::kH265;
    return VideoCodec::kOther;
}

}  // namespace

VideoCodec mp4VideoCodec(const ReadAt& read, uint64_t size) {
    Reader r(read, size);
    Box moov;
    if (!child(r, 0, size, "moov", moov)) return VideoCodec::kUnknown;
    Box trak;
    for (uint64_t at = moov.start; r.next(at, moov.end, trak);) {
        if (!is(trak, "trak")) continue;
        if (VideoCodec codec = codecOfTrack(r, trak); codec != VideoCodec::kUnknown) return codec;
    }
    return VideoCodec::kUnknown;
}

}  // namespace tw
