#include "engine/manifest.h"

#include <algorithm>
#include <array>
#include <utility>

#include <re2/re2.h>

#include "common/fileio.h"
#include "common/sha256.h"
#include "common/text_file.h"
#include "common/unicode.h"
#include "common/winpath.h"
#include "engine/links.h"
#include "engine/patterns.h"

namespace tw {

namespace {

// Headers are short. A line above this size (a pasted page, a binary file with few line
// feeds) ends the label scan instead of being searched for one.
constexpr size_t kMaxLabelLineBytes = 65535;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 5> kMetadataPrefixes = {
    "source:", "collected:", "topic:", "search:", "search topic:"};

std::string firstGroupTrimmed(const re2::RE2& pattern, std::string_view text, bool* matched) {
    re2::StringPiece group;
    *matched = re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group);
    if (!*matched) return {};
    return std::string(trimUnicodeSpace(std::string_view(group.data(), group.size())));
}

}  // namespace

Result<txtManifest> loadTXTManifest(const std::string& path) {
    auto data = readFile(path);
    if (!data.ok()) return data.error();
    txtManifest manifest;
    manifest.Path = path;
    // Of the bytes as they are on disk, so the pass can tell whether the file changed.
    manifest.Digest = sha256Hex(data.value());
    // Notepad's "Unicode" and Windows PowerShell's ">" save UTF-16 with its mark.
    std::string text = textFromFileBytes(std::move(data).value());
    manifest.RawLabel = rawContentLabel(text, path);
    FileLinks links = fileLinksFromData(text);
    manifest.Links = std::move(links.links);
    manifest.DownloaderLinks = std::move(links.forDownloader);
    manifest.LeftOut = links.leftOut;
    return manifest;
}

std::string rawContentLabel(std::string_view content, std::string_view path) {
    std::string fallback;
    bool haveFallback = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t lf = content.find('\n', pos);
        size_t end = lf == std::string_view::npos ? content.size() : lf;
        std::string_view line = content.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? content.size() : lf + 1;
        // The limit counts a carriage return before the line feed as part of the line.
        if (line.size() > kMaxLabelLineBytes) break;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Files glued together by hand can carry a byte-order mark on any line.
        if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
        line = trimUnicodeSpace(line);
        if (line.empty() || line.front() != '#') continue;

        line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
        std::string header = toNFC(trimUnicodeSpace(line));
        if (std::string topic = topicFromHeader(header); !topic.empty()) return topic;
        if (!haveFallback && !header.empty() && !isMetadataHeader(header)) {
            fallback = std::move(header);
            haveFallback = true;
        }
    }
    if (haveFallback) return fallback;
    return fallbackLabelFromPath(path);
}

std::string topicFromHeader(std::string_view header) {
    std::string text = toNFC(trimUnicodeSpace(header));
    bool matched = false;
    std::string topic = firstGroupTrimmed(topicHeaderPattern(), text, &matched);
    if (matched) return topic;
    return firstGroupTrimmed(serviceSearchHeaderPattern(), text, &matched);
}

bool isMetadataHeader(std::string_view header) {
    std::string lower = toLowerSimple(trimUnicodeSpace(header));
    for (std::string_view prefix : kMetadataPrefixes) {
        if (std::string_view(lower).substr(0, prefix.size()) == prefix) return true;
    }
    return re2::RE2::PartialMatch(lower, serviceSearchHeaderPattern());
}

std::string fallbackLabelFromPath(std::string_view path) {
    std::string_view name = baseName(path);
    // baseName answers "\" for a bare root and "." for an empty path; neither names a file.
    if (name == "\\") name = {};
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);

    std::string stem(name);
    re2::RE2::Replace(&stem, timestampSuffixPattern(), "");
    return toNFC(trimSet(stem, kNameTrimSet));
}

}  // namespace tw
