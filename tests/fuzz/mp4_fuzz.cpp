// The MP4 codec reader on arbitrary files: it never reads outside the file, reads a
// bounded number of times, and names a codec only when the file holds that codec's
// sample entry type.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/mp4_codec.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file = tw::fuzz::asText(data, size);
    int reads = 0;
    tw::VideoCodec codec = tw::mp4VideoCodec(
        [&](uint64_t offset, void* into, size_t n) -> size_t {
            ++reads;
            FUZZ_CHECK(offset <= size && n <= size - offset, "read past the end");
            std::memcpy(into, data + offset, n);
            return n;
        },
        size);
    FUZZ_CHECK(reads <= 5 * 4096, "unbounded reads");
    auto holds = [&](std::string_view a, std::string_view b) {
        return file.find(a) != std::string_view::npos || file.find(b) != std::string_view::npos;
    };
    if (codec == tw::VideoCodec::kH264) FUZZ_CHECK(holds("avc1", "avc3"), "H.264 without its entry");
    if (codec == tw::VideoCodec::kH265) FUZZ_CHECK(holds("hvc1", "hev1"), "H.265 without its entry");
    if (codec != tw::VideoCodec::kUnknown)
        FUZZ_CHECK(holds("moov", "moov") && holds("stsd", "stsd"), "no sample description");
    return 0;
}
