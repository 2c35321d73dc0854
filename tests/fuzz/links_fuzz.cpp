// Link intake on arbitrary file contents: every link found is its own canonical form,
// carries no query or fragment, and appears once.
#include <cstdint>
#include <set>
#include <string>

#include "engine/links.h"
#include "engine/patterns.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::compilePatterns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = tw::fuzz::asText(data, size);
    std::set<std::string> seen;
    for (const std::string& link : tw::linksFromData(text)) {
        FUZZ_CHECK(tw::validVideoURL(link) == link, link);
        FUZZ_CHECK(link.find_first_of("?#") == std::string::npos, link);
        FUZZ_CHECK(link.rfind("https://", 0) == 0, link);
        FUZZ_CHECK(seen.insert(link).second, link);
    }
    // A lone candidate is judged the same on its own as inside a file.
    std::string single = tw::validVideoURL(text);
    if (!single.empty()) FUZZ_CHECK(tw::validVideoURL(single) == single, single);
    return 0;
}
