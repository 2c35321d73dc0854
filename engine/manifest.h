#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/links.h"

// Reading a TXT link file into a manifest: its links and a content label taken from a
// topic header, another header comment, or the file's name. Apart from the file read,
// pure text functions: no errors, no side effects, any thread.
namespace tw {

// The characters trimmed from both ends of labels made from file names and of folder names.
inline constexpr std::string_view kNameTrimSet = " .-_";

// One TXT link file of a pass. The pass owns its manifests; assignContentFolderNames
// later replaces RawLabel by its normalised form and fills FolderName.
struct txtManifest {
    std::string Path;        // as the caller passed it
    std::string RawLabel;    // may be empty
    std::string FolderName;  // empty until folder names are assigned
    // Canonical links and share links (isShareLink), each unique, in order of first occurrence.
    std::vector<std::string> Links;
    // The link to give yt-dlp for each of Links, at the same index (see fileLinksFromData).
    // Links and their history records always use the canonical form.
    std::vector<std::string> DownloaderLinks = {};

    // DownloaderLinks[i], or Links[i] when the manifest holds no downloader link for it.
    const std::string& downloaderLink(size_t i) const {
        return i < DownloaderLinks.size() ? DownloaderLinks[i] : Links[i];
    }

    std::string Digest = {};  // SHA-256 (hex) of the bytes read, to tell a file changed since
    // Its links that are no single video, by kind: left out, and said so.
    LeftOutLinks LeftOut = {};
};

// Reads the whole file at `path` and builds its manifest; UTF-16 with its byte-order mark
// is turned into UTF-8 first (textFromFileBytes). A failed read returns the read's own
// error unchanged ("open PATH: ...").
Result<txtManifest> loadTXTManifest(const std::string& path);

// The content label of a file: the first topic header, else the first header that is not
// metadata, else the label made from `path`. Headers after a line longer than 65,535
// bytes are not seen. The result is NFC and may be empty.
std::string rawContentLabel(std::string_view content, std::string_view path);

// The topic that a header text ("Topic: x", "TikTok search: x", without the leading "#")
// declares, trimmed and NFC, or "" when it declares none.
std::string topicFromHeader(std::string_view header);

// Whether a header text is bookkeeping ("Source: ...", "Topic:" without a value, a
// service search with a value) that must never serve as a label.
bool isMetadataHeader(std::string_view header);

// A label from a file path: the last element without its extension, a trailing time
// stamp and the characters " .-_" at both ends, in NFC. May be empty.
std::string fallbackLabelFromPath(std::string_view path);

}  // namespace tw
