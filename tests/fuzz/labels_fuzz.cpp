// Content labels on arbitrary file contents and names: the label is in NFC, holds no
// line break, and a topic header always wins over the file name. Also the decoding of a
// file's bytes: UTF-16 behind its mark becomes valid UTF-8, other bytes stay as they are.
#include <cstdint>
#include <string>

#include "common/text_file.h"
#include "common/unicode.h"
#include "engine/manifest.h"
#include "engine/patterns.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::compilePatterns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = tw::fuzz::asText(data, size);
    // The first line doubles as a file name, the rest as the file's contents.
    size_t lf = text.find('\n');
    std::string_view name = text.substr(0, lf == std::string_view::npos ? text.size() : lf);
    // Windows file names hold no control characters.
    std::string fileName;
    for (char c : name.substr(0, 200)) {
        if (static_cast<unsigned char>(c) >= 0x20) fileName.push_back(c);
    }
    std::string path = "C:\\inbox\\" + fileName;

    std::string label = tw::rawContentLabel(text, path);
    FUZZ_CHECK(tw::toNFC(label) == label, label);
    FUZZ_CHECK(label.find('\n') == std::string::npos, label);
    FUZZ_CHECK(tw::trimUnicodeSpace(label) == label || label == tw::fallbackLabelFromPath(path), label);

    // A file's bytes as text: UTF-16 behind its mark becomes valid UTF-8, anything else
    // stays exactly as it was.
    std::string decoded = tw::textFromFileBytes(std::string(text));
    bool utf16 = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    if (utf16) {
        FUZZ_CHECK(tw::isValidUTF8(decoded), "decoded UTF-16 is not UTF-8");
        FUZZ_CHECK(decoded.size() <= (size - 2) / 2 * 3 + 3, "decoded text too long");
    } else {
        FUZZ_CHECK(decoded == text, "bytes without a UTF-16 mark changed");
    }

    std::string fromPath = tw::fallbackLabelFromPath(path);
    FUZZ_CHECK(tw::toNFC(fromPath) == fromPath, fromPath);

    std::string topic = tw::topicFromHeader(name);
    if (!topic.empty()) {
        FUZZ_CHECK(tw::toNFC(topic) == topic, topic);
        // The same header at the top of a file labels that file.
        std::string file = "# " + std::string(name) + "\n";
        if (name.find('\r') == std::string_view::npos && name.size() < 60000)
            FUZZ_CHECK(tw::rawContentLabel(file, "C:\\a.txt") == topic, topic);
    }
    return 0;
}
