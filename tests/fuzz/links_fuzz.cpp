// Link intake on arbitrary file contents: every link found is its own canonical form,
// carries no query or fragment, and appears once; what yt-dlp is given adds nothing but
// a note's token parameters. Every share link found is its own normal form, with a code
// of 4 to 64 characters, and a file's links are exactly both kinds.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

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
    std::vector<std::string> links = tw::linksFromData(text);
    for (const std::string& link : links) {
        FUZZ_CHECK(tw::validVideoURL(link) == link, link);
        FUZZ_CHECK(link.find_first_of("?#") == std::string::npos, link);
        FUZZ_CHECK(link.rfind("https://", 0) == 0, link);
        FUZZ_CHECK(seen.insert(link).second, link);
    }
    // The links given to yt-dlp: the same canonical list, each link as it is or, for a
    // Xiaohongshu note, followed by nothing but its token parameters.
    std::vector<std::string> shared = tw::shareLinksFromData(text);
    for (const std::string& link : shared) {
        FUZZ_CHECK(tw::isShareLink(link), link);
        FUZZ_CHECK(tw::shareLinksFromData(link) == std::vector<std::string>{link}, link);
        FUZZ_CHECK(link.find_first_of("?#") == std::string::npos, link);
        FUZZ_CHECK(link.rfind("https://", 0) == 0, link);
        FUZZ_CHECK(tw::validVideoURL(link).empty(), link);
        std::string_view code(link);
        if (code.back() == '/') code.remove_suffix(1);
        code = code.substr(code.rfind('/') + 1);
        size_t characters = 0;
        for (char c : code) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        FUZZ_CHECK(characters >= 4 && characters <= 64, link);
        FUZZ_CHECK(seen.insert(link).second, link);
    }

    tw::FileLinks file = tw::fileLinksFromData(text);
    FUZZ_CHECK(file.links.size() == links.size() + shared.size(), "a file's links are both kinds");
    FUZZ_CHECK(file.forDownloader.size() == file.links.size(), "one downloader link per link");
    std::vector<std::string> fileCanonical, fileShared;
    for (size_t i = 0; i < file.links.size(); ++i) {
        const bool isShare = tw::isShareLink(file.links[i]);
        (isShare ? fileShared : fileCanonical).push_back(file.links[i]);
        if (isShare) FUZZ_CHECK(file.forDownloader[i] == file.links[i], file.links[i]);
    }
    FUZZ_CHECK(fileCanonical == links, "canonical lists differ");
    FUZZ_CHECK(fileShared == shared, "share link lists differ");
    for (size_t i = 0; i < file.links.size(); ++i) {
        const std::string& given = file.forDownloader[i];
        if (given == file.links[i]) continue;
        const std::string& link = file.links[i];
        FUZZ_CHECK(tw::isXiaohongshuLink(link), given);
        FUZZ_CHECK(given.rfind(link + "?", 0) == 0, given);
        std::string_view query = std::string_view(given).substr(link.size() + 1);
        FUZZ_CHECK(query.find_first_of("# \t\r\n") == std::string_view::npos, given);
        bool token = false;
        for (size_t pos = 0; pos <= query.size();) {
            size_t amp = query.find('&', pos);
            if (amp == std::string_view::npos) amp = query.size();
            std::string_view param = query.substr(pos, amp - pos);
            std::string_view name = param.substr(0, param.find('='));
            FUZZ_CHECK(name == "xsec_token" || name == "xsec_source", given);
            token = token || (name == "xsec_token" && param.size() > name.size() + 1);
            pos = amp + 1;
        }
        FUZZ_CHECK(token, given);
    }

    // A lone candidate is judged the same on its own as inside a file.
    std::string single = tw::validVideoURL(text);
    if (!single.empty()) FUZZ_CHECK(tw::validVideoURL(single) == single, single);
    return 0;
}
