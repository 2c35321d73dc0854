#include "engine/folder_names.h"

#include <unordered_map>

#include <utf8proc.h>

#include "common/sha256.h"
#include "common/unicode.h"

namespace tw {

namespace {

// The room a name keeps in front of "-" and an 8-digit hash.
constexpr int kRoomBeforeHash = 71;

std::string normalizeLabel(std::string_view label) {
    return toNFC(trimUnicodeSpace(label));
}

// Names that Windows would treat as one folder get the same key.
std::string folderKey(std::string_view name) {
    return toLowerSimple(toNFC(name));
}

bool keepsCharacter(char32_t r, bool outputEmpty) {
    if (r == '_' || r == '-') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            // A mark with nothing before it to sit on would start the name oddly.
            return !outputEmpty;
        default:
            return false;
    }
}

// `name` cut to leave room for a hash suffix, never empty.
std::string hashHead(std::string_view name) {
    std::string cut = truncateUTF8(name, kRoomBeforeHash);
    std::string_view head = trimSet(cut, kNameTrimSet);
    return head.empty() ? std::string("content") : std::string(head);
}

// basicContentFolderName of a label that is already trimmed and NFC.
std::string basicNameOfNormalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool lastWasHyphen = false;
    for (size_t i = 0; i < text.size();) {
        size_t width;
        char32_t r = decodeRune(text, i, &width);
        if (keepsCharacter(r, out.empty())) {
            out.append(text.substr(i, width));
            lastWasHyphen = r == '-';
        } else if (!out.empty() && !lastWasHyphen) {
            out.push_back('-');
            lastWasHyphen = true;
        }
        i += width;
    }
    std::string name(trimSet(out, kNameTrimSet));
    if (isWindowsDeviceName(name)) name = "_" + name;
    return name;
}

// contentFolderName of a label that is already trimmed and NFC.
std::string folderNameOfNormalized(std::string_view normalized) {
    std::string basic = basicNameOfNormalized(normalized);
    if (basic.empty()) return "content-" + shortContentHash(normalized);
    if (basic.size() <= kMaxContentFolderNameBytes) return basic;
    return hashHead(basic) + "-" + shortContentHash(normalized);
}

bool isHexKey(std::string_view key) {
    if (key.size() != 64) return false;
    for (char c : key) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool isCanonicalFolderName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxContentFolderNameBytes && contentFolderName(name) == name;
}

}  // namespace

std::string shortContentHash(std::string_view text) {
    return sha256Hex(normalizeLabel(text)).substr(0, 8);
}

std::string truncateUTF8(std::string_view text, int maxBytes) {
    if (maxBytes <= 0) return {};
    size_t limit = static_cast<size_t>(maxBytes);
    if (text.size() <= limit) return std::string(text);
    // Walking forward from the start finds the same boundaries as dropping characters from
    // the end: a valid sequence can only begin at a lead byte, which no earlier sequence
    // swallows.
    size_t cut = 0;
    for (size_t i = 0; i < text.size();) {
        size_t width;
        decodeRune(text, i, &width);
        if (i + width > limit) break;
        i += width;
        cut = i;
    }
    return std::string(text.substr(0, cut));
}

bool isWindowsDeviceName(std::string_view name) {
    std::string upper = toUpperSimple(name);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (upper.size() != 4) return false;
    std::string_view stem = std::string_view(upper).substr(0, 3);
    return (stem == "COM" || stem == "LPT") && upper[3] >= '1' && upper[3] <= '9';
}

std::string basicContentFolderName(std::string_view label) {
    return basicNameOfNormalized(normalizeLabel(label));
}

std::string contentFolderName(std::string_view label) {
    return folderNameOfNormalized(normalizeLabel(label));
}

std::string addContentHash(std::string_view name, std::string_view text) {
    return hashHead(name) + "-" + shortContentHash(text);
}

std::string semanticContentLabel(std::string_view label) {
    std::string compat = toNFKC(trimUnicodeSpace(label));
    std::string_view text = compat;
    std::string joined;
    joined.reserve(text.size());
    bool inWord = false;
    for (size_t i = 0; i < text.size();) {
        size_t width;
        char32_t r = decodeRune(text, i, &width);
        if (isUnicodeSpace(r)) {
            inWord = false;
        } else {
            if (!inWord && !joined.empty()) joined.push_back(' ');
            joined.append(text.substr(i, width));
            inWord = true;
        }
        i += width;
    }
    return toLowerSimple(joined);
}

std::string semanticContentKey(std::string_view label) {
    return sha256Hex(semanticContentLabel(label));
}

std::map<std::string, std::string> assignContentFolderNames(std::vector<txtManifest>& manifests,
                                                            const std::map<std::string, std::string>* persisted) {
    std::map<std::string, std::string> assigned;
    // Folder key -> semantic key of the label holding that name.
    std::unordered_map<std::string, std::string> usedFolderNames;
    // Its final size is known up front: every kept entry and at most one name per file.
    usedFolderNames.reserve((persisted ? persisted->size() : 0) + manifests.size());

    // std::map iterates in byte order of the keys, so of two colliding entries the one
    // with the smaller key stays, and kept entries arrive in order to append at the end.
    if (persisted) {
        for (const auto& [key, name] : *persisted) {
            if (!isHexKey(key) || !isCanonicalFolderName(name)) continue;
            if (!usedFolderNames.emplace(folderKey(name), key).second) continue;
            assigned.emplace_hint(assigned.end(), key, name);
        }
    }

    for (txtManifest& manifest : manifests) {
        manifest.RawLabel = normalizeLabel(manifest.RawLabel);
        std::string semanticLabel = semanticContentLabel(manifest.RawLabel);
        std::string key = sha256Hex(semanticLabel);
        if (auto it = assigned.find(key); it != assigned.end()) {
            manifest.FolderName = it->second;
            continue;
        }

        std::string base = folderNameOfNormalized(manifest.RawLabel);
        std::string candidate = base;
        std::string candidateKey = folderKey(candidate);
        for (int attempt = 0;; ++attempt) {
            auto holder = usedFolderNames.find(candidateKey);
            if (holder == usedFolderNames.end() || holder->second == key) break;
            // The label's own hash tells apart most labels that share a base name; if even
            // that name is taken, number the semantic label from 2 until one is free.
            std::string text = attempt == 0 ? manifest.RawLabel : semanticLabel + "#" + std::to_string(attempt + 1);
            candidate = addContentHash(base, text);
            candidateKey = folderKey(candidate);
        }
        usedFolderNames.insert_or_assign(std::move(candidateKey), key);
        assigned.emplace(std::move(key), candidate);
        manifest.FolderName = std::move(candidate);
    }
    return assigned;
}

}  // namespace tw
