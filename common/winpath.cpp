/*
 * Splits, cleans and joins Windows paths purely by their characters. volumeNameLen comes first:
 * the cleaning, parent and base-name code uses it to set the drive or share aside, so that ".."
 * and separator searches cannot eat into it. Joining and taking a parent both end in cleanPath,
 * which does the normalising in one left-to-right pass. No state is kept between calls.
 */
#include "common/winpath.h"

namespace tw {

size_t volumeNameLen(std::string_view path) {
    if (path.size() < 2) return 0;
    char c = path[0];
    if (path[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
    // A share: two separators, a server name, one separator, a share name.
    size_t n = path.size();
    // Five characters is the shortest share, "\\a\b". A server name starting with "." is refused,
    // so "\\.\x" has no volume.
    if (n >= 5 && isPathSeparator(path[0]) && isPathSeparator(path[1]) && !isPathSeparator(path[2]) && path[2] != '.') {
        // Stopping at n - 1 keeps path[i] in range after the ++i below. "\\srv\share\x" returns
        // 11, the separator after the share name excluded.
        for (size_t i = 3; i < n - 1; ++i) {
            if (!isPathSeparator(path[i])) continue;
            ++i;
            if (isPathSeparator(path[i]) || path[i] == '.') return 0;
            while (i < n && !isPathSeparator(path[i])) ++i;
            return i;
        }
    }
    return 0;
}

std::string cleanPath(std::string_view original) {
    size_t volLen = volumeNameLen(original);
    std::string volume(original.substr(0, volLen));
    for (char& c : volume) {
        if (c == '/') c = '\\';
    }
    std::string_view path = original.substr(volLen);
    if (path.empty()) {
        // A bare share stands as it is, while "C:" becomes "C:.", the current directory of that
        // drive.
        if (volLen > 1 && isPathSeparator(original[0]) && isPathSeparator(original[1])) return volume;
        return volume + ".";
    }

    bool rooted = isPathSeparator(path[0]);
    size_t n = path.size();
    std::string out;
    out.reserve(n);
    // `dotdot` is the length of `out` that a ".." may not cut into: the root separator, or the
    // leading ".." elements already kept.
    size_t r = 0, dotdot = 0;
    if (rooted) {
        out.push_back('\\');
        r = dotdot = 1;
    }
    while (r < n) {
        if (isPathSeparator(path[r])) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isPathSeparator(path[r + 1]))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isPathSeparator(path[r + 2]))) {
            r += 2;
            if (out.size() > dotdot) {
                size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '\\') --w;
                // Drops the last element with its separator: "a\b" becomes "a", and "\a" becomes
                // "\".
                out.resize(w);
            } else if (!rooted) {
                // Nothing is left to drop, so a relative path keeps the "..". In a rooted path it
                // vanishes, as the root has no parent.
                if (!out.empty()) out.push_back('\\');
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('\\');
            // A colon in the first element of a relative path would turn it into a drive
            // ("a\..\c:" must not become "c:"), so such a path keeps a leading ".\".
            if (out.empty() && volLen == 0 && r != 0) {
                for (size_t i = r; i < n && !isPathSeparator(path[i]); ++i) {
                    if (path[i] == ':') {
                        out += ".\\";
                        break;
                    }
                }
            }
            for (; r < n && !isPathSeparator(path[r]); ++r) out.push_back(path[r]);
        }
    }
    if (out.empty()) out.push_back('.');
    return volume + out;
}

namespace {

std::string joinElements(std::initializer_list<std::string_view> elems) {
    std::string joined;
    bool any = false;
    for (auto e : elems) {
        if (e.empty()) continue;
        if (any) joined.push_back('\\');
        joined.append(e);
        any = true;
    }
    if (!any) return {};
    return cleanPath(joined);
}

}  // namespace

std::string joinPath(std::string_view a, std::string_view b) {
    return joinElements({a, b});
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c) {
    return joinElements({a, b, c});
}

std::string parentDir(std::string_view path) {
    size_t vol = volumeNameLen(path);
    size_t i = path.size();
    while (i > vol && !isPathSeparator(path[i - 1])) --i;
    std::string dir = cleanPath(path.substr(vol, i - vol));
    // Without this a file directly in a share would get "\\srv\share." as its parent.
    if (dir == "." && vol > 2) return std::string(path.substr(0, vol));  // a share root
    return std::string(path.substr(0, vol)) + dir;
}

// The result points into the caller's text, which must outlive it, or at a literal. "C:\" and "C:"
// both give "\".
std::string_view baseName(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
    path = path.substr(volumeNameLen(path));
    size_t i = path.size();
    while (i > 0 && !isPathSeparator(path[i - 1])) --i;
    path = path.substr(i);
    if (path.empty()) return "\\";
    return path;
}

// A name that is all extension counts: ".txt" gives ".txt", while "a.b\c" gives nothing.
std::string_view pathExtension(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find_first_of("\\/", dot) != std::string_view::npos) return {};
    return path.substr(dot);
}

bool isTXTExtension(std::string_view ext) {
    if (ext.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        // Only ASCII letters are folded, so the locale has no say.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ".txt"[i]) return false;
    }
    return true;
}

}  // namespace tw
