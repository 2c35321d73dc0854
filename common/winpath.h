#pragma once

#include <string>
#include <string_view>

// Lexical Windows path rules on UTF-8 text, with no file-system access, so they behave
// the same in the native build. Both "\" and "/" separate elements.
namespace tw {

inline bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Length of the leading volume: "C:" or a share "\\server\share" (either separator).
size_t volumeNameLen(std::string_view path);

// The shortest equivalent path: separators become "\", repeated separators, "." and
// resolvable ".." elements and a trailing separator go. An empty path gives ".".
std::string cleanPath(std::string_view path);

// The elements joined with "\" and cleaned; empty elements are skipped.
std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::string_view a, std::string_view b, std::string_view c);

// Everything but the last element, cleaned ("C:\a\b.txt" gives "C:\a").
std::string parentDir(std::string_view path);

// The last element, trailing separators ignored, never part of the volume.
std::string_view baseName(std::string_view path);

// The extension of a path: from the last full stop to the end, when no separator
// follows that full stop; empty otherwise.
std::string_view pathExtension(std::string_view path);

// Whether `ext` is ".txt" in any letter case.
bool isTXTExtension(std::string_view ext);

}  // namespace tw
