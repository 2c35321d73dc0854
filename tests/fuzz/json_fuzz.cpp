// The decoders of config.json and downloads.json on arbitrary bytes: whatever decodes
// re-encodes to a fixed point (encode, decode, encode gives the same bytes).
#include <cstdint>
#include <string>

#include "engine/store_json.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = tw::fuzz::asText(data, size);

    tw::Config config;
    if (!tw::decodeConfig(text, config)) {
        std::string once = tw::encodeConfig(config);
        tw::Config back;
        tw::Error err = tw::decodeConfig(once, back);
        FUZZ_CHECK(!err, err.message());
        FUZZ_CHECK(tw::encodeConfig(back) == once, once);
    }

    tw::PersistentState state;
    if (!tw::decodeState(text, state)) {
        std::string once = tw::encodeState(state);
        tw::PersistentState back;
        tw::Error err = tw::decodeState(once, back);
        FUZZ_CHECK(!err, err.message());
        FUZZ_CHECK(tw::encodeState(back) == once, once);
    }
    return 0;
}
