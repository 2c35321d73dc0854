/*
 * Checks how mp4VideoCodec names the video codec of an MP4 held in memory. Each test builds its
 * bytes from nested boxes and hands them to codecOf, which serves them through a read callback
 * along with their total size. The first test varies the codec and where the movie box stands; the
 * second feeds cut, malformed and very long input, where the answer must come without unbounded
 * reading.
 */
#include "engine/mp4_codec.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mp4_sample.h"

namespace tw {
namespace {

using test::mp4Box;
using test::mp4File;
using test::mp4Track;

// When given, reads goes up once per callback call, including calls that return 0 bytes, so a test
// can bound the reader's work.
VideoCodec codecOf(const std::string& bytes, int* reads = nullptr) {
    return mp4VideoCodec(
        [&](uint64_t offset, void* into, size_t n) -> size_t {
            if (reads) ++*reads;
            // Must come before the subtraction below, which is unsigned and would wrap to a huge
            // length for an offset past the end.
            if (offset >= bytes.size()) return 0;
            size_t got = std::min<size_t>(n, bytes.size() - offset);
            std::memcpy(into, bytes.data() + offset, got);
            return got;
        },
        bytes.size());
}

std::string be32(uint32_t n) {
    // Listing the four chars keeps zero bytes, which a C string would end at: be32(4096) gives 00
    // 00 10 00.
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

TEST(Mp4VideoCodec, ReadsTheVideoTracksSampleEntryWhereverTheMovieBoxStands) {
    const std::string ftyp = mp4Box("ftyp", std::string("isom") + std::string(4, '\0') + "isom");
    const std::string audioOnly = ftyp + mp4Box("moov", mp4Track("soun", "mp4a"));
    // mdat with a 64-bit size, as large files have it.
    const std::string largeMdat = be32(1) + "mdat" + std::string(4, '\0') + be32(16 + 32) + std::string(32, 'x');
    const std::string videoFirst = ftyp + mp4Box("moov", mp4Track("vide", "hev1") + mp4Track("soun", "mp4a"));
    // A box size of 0 means the box runs to the end of the file.
    const std::string moovToTheEnd = ftyp + be32(0) + "moov" + mp4Track("vide", "avc3");

    struct Case {
        const char* what;
        std::string bytes;
        VideoCodec want;
    };
    const std::vector<Case> cases = {
        {"H.264, movie box first", mp4File("avc1"), VideoCodec::kH264},
        {"H.264, movie box after the media data", mp4File("avc1", false), VideoCodec::kH264},
        {"H.265 (hvc1)", mp4File("hvc1"), VideoCodec::kH265},
        {"H.265 (hev1), video track first", videoFirst, VideoCodec::kH265},
        {"avc3 in a movie box that runs to the end", moovToTheEnd, VideoCodec::kH264},
        {"after a 64-bit media data box", ftyp + largeMdat + mp4Box("moov", mp4Track("vide", "hvc1")),
         VideoCodec::kH265},
        {"AV1", mp4File("av01"), VideoCodec::kOther},
        {"audio only", audioOnly, VideoCodec::kUnknown},
        {"not an MP4", "<html>not a video</html>", VideoCodec::kUnknown},
        {"empty", "", VideoCodec::kUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(codecOf(c.bytes), c.want) << c.what;
}

TEST(Mp4VideoCodec, GivesUnknownForTruncatedAndHostileFilesWithinBoundedReads) {
    const std::string good = mp4File("hvc1", false);
    // Cut anywhere inside the movie box: the sample entry is gone, never read past the end.
    for (size_t cut = good.size() - 1; cut > good.size() - 200; --cut) {
        VideoCodec got = codecOf(good.substr(0, cut));
        // Both answers pass because a cut of 1 to 199 bytes may fall after the codec's four
        // letters or before them.
        EXPECT_TRUE(got == VideoCodec::kUnknown || got == VideoCodec::kH265) << cut;
    }
    EXPECT_EQ(codecOf(good.substr(0, good.size() - 300)), VideoCodec::kUnknown);

    const std::string hdlr = mp4Box("hdlr", std::string(8, '\0') + "vide");
    // This stsd has no content, so even its entry count is absent.
    const std::string noRoomForEntries =
        mp4Box("moov", mp4Box("trak", mp4Box("mdia", hdlr + mp4Box("minf", mp4Box("stbl", mp4Box("stsd", ""))))));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Sizes count the header: 4 is less than the 8 bytes already used, and 16 leaves the trak only
    // its own 8-byte header, though it claims 4096. The 64-bit size is 0xFFFFFFFFFFFFFFF0, to
    // which adding 16 wraps to 0.
    const std::vector<Case> cases = {
        {"a box shorter than its header", be32(4) + "moov" + mp4Track("vide", "avc1")},
        {"a child longer than its parent", be32(16) + "moov" + be32(4096) + "trak" + std::string(8, '\0')},
        {"a 64-bit size past the end", be32(1) + "moov" + be32(0xFFFFFFFF) + be32(0xFFFFFFF0)},
        {"a stsd without room for its entries", noRoomForEntries},
    };
    for (const auto& c : cases) EXPECT_EQ(codecOf(c.bytes), VideoCodec::kUnknown) << c.what;

    // Thousands of empty boxes before the movie box: the reader gives up instead of walking them all.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += mp4Box("free", "");
    int reads = 0;
    // The file at the end is a valid H.264 one, so kUnknown shows that the walk stopped early.
    EXPECT_EQ(codecOf(many + mp4File("avc1"), &reads), VideoCodec::kUnknown);
    EXPECT_LE(reads, 5000);
}

}  // namespace
}  // namespace tw
