#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/manifest.h"

// Content folder names: every content label gets a folder name that is safe on Windows,
// at most 80 bytes long, and stable once it has been given out. Labels are compared in a
// semantic form that ignores letter case, compatibility variants and the amount of white
// space; names are compared ignoring letter case, as Windows does. Pure text functions:
// no errors, no side effects, any thread.
namespace tw {

inline constexpr size_t kMaxContentFolderNameBytes = 80;

// The first four bytes of the SHA-256 of `text` (trimmed, NFC) as 8 lower-case hex digits.
std::string shortContentHash(std::string_view text);

// The longest prefix of `text` no longer than `maxBytes` that ends between two characters
// (a stray byte of invalid UTF-8 counts as one character). A maximum of 0 or less gives "".
std::string truncateUTF8(std::string_view text, int maxBytes);

// Whether `name` is a reserved device name: CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 in
// any letter case, with nothing after them.
bool isWindowsDeviceName(std::string_view name);

// The label reduced to letters, numbers, marks, "_" and "-", every other run of characters
// turned into one hyphen, trimmed, a device name prefixed with "_". May be empty and of
// any length.
std::string basicContentFolderName(std::string_view label);

// The folder name for `label` before collisions are considered: the basic name, or a
// hash-based name when that is empty or too long. Never empty, at most 80 bytes.
std::string contentFolderName(std::string_view label);

// `name` shortened to leave room for a hash suffix, followed by "-" and the short hash of
// `text`. At most 80 bytes.
std::string addContentHash(std::string_view name, std::string_view text);

// The label trimmed, NFKC, its white-space runs turned into single spaces, lower-cased.
std::string semanticContentLabel(std::string_view label);

// The SHA-256 of the semantic label as 64 lower-case hex digits: the key under which the
// history keeps the label's folder name.
std::string semanticContentKey(std::string_view label);

// Gives every manifest its folder name, in list order, replacing RawLabel by its trimmed
// NFC form. `persisted` (semantic key -> folder name; null when there is none) is read,
// never changed: its valid entries keep their names, and invalid or colliding ones are
// left out of the result. Returns the new map, which the caller persists when it differs.
std::map<std::string, std::string> assignContentFolderNames(std::vector<txtManifest>& manifests,
                                                            const std::map<std::string, std::string>* persisted);

}  // namespace tw
