// Content folder names for arbitrary labels: every name is valid UTF-8, non-empty, at
// most 80 bytes, holds no reserved or control character, does not end in a dot or a
// space, is no device name, and the names given out in one assignment never clash.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "engine/folder_names.h"
#include "engine/patterns.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void checkFolderName(const std::string& name) {
    FUZZ_CHECK(!name.empty(), name);
    FUZZ_CHECK(name.size() <= tw::kMaxContentFolderNameBytes, name);
    FUZZ_CHECK(tw::isValidUTF8(name), name);
    for (unsigned char c : name) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, name);
        FUZZ_CHECK(std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) == std::string_view::npos, name);
    }
    FUZZ_CHECK(name.back() != '.' && name.back() != ' ', name);
    FUZZ_CHECK(!tw::isWindowsDeviceName(name), name);
    std::string stem = name.substr(0, name.find('.'));
    FUZZ_CHECK(!tw::isWindowsDeviceName(stem), name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::compilePatterns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = tw::fuzz::asText(data, size);
    checkFolderName(tw::contentFolderName(text));

    // Each line is the label of one TXT file of a pass.
    std::vector<tw::txtManifest> manifests;
    for (size_t pos = 0; pos <= text.size() && manifests.size() < 64;) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        tw::txtManifest m;
        m.Path = "C:\\inbox\\" + std::to_string(manifests.size()) + ".txt";
        m.RawLabel = std::string(text.substr(pos, lf - pos));
        manifests.push_back(std::move(m));
        pos = lf + 1;
    }
    std::map<std::string, std::string> persisted;
    auto assigned = tw::assignContentFolderNames(manifests, &persisted);
    std::set<std::string> folded;
    std::map<std::string, std::string> byKey;
    for (const auto& m : manifests) {
        checkFolderName(m.FolderName);
        std::string key = tw::semanticContentKey(m.RawLabel);
        auto [it, fresh] = byKey.emplace(key, m.FolderName);
        // Labels that mean the same share a folder; different ones never do.
        FUZZ_CHECK(it->second == m.FolderName, m.FolderName);
        if (fresh) FUZZ_CHECK(folded.insert(tw::foldCaseSimple(m.FolderName)).second, m.FolderName);
    }
    // Given the map back, the same labels keep the same names.
    auto again = manifests;
    tw::assignContentFolderNames(again, &assigned);
    for (size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].FolderName == manifests[i].FolderName, again[i].FolderName);
    return 0;
}
