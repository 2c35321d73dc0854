/*
 * Decides from the text of two paths, without touching the disk, whether one lies below the other.
 * descendantPath asks relativePath for the way from root to target and refuses an answer that
 * stays put, climbs or is absolute. Volumes and elements are matched through case folding.
 */
#include <vector>

#include "common/unicode.h"
#include "common/winpath.h"
#include "engine/folders.h"

namespace tw {

namespace {

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && a == b) return true;
    return foldCaseSimple(a) == foldCaseSimple(b);
}

}  // namespace

std::optional<std::string> relativePath(std::string_view rootPath, std::string_view targetPath) {
    std::string_view rootVol = rootPath.substr(0, volumeNameLen(rootPath));
    std::string_view targetVol = targetPath.substr(0, volumeNameLen(targetPath));
    std::string base = cleanPath(rootPath);
    std::string targ = cleanPath(targetPath);
    if (sameWord(targ, base)) return std::string(".");
    base.erase(0, rootVol.size());
    targ.erase(0, targetVol.size());
    if (base == ".") {
        base.clear();
    } else if (base.empty() && rootVol.size() > 2) {
        base = "\\";  // the root of a share
    }
    bool baseRooted = !base.empty() && base[0] == '\\';
    bool targRooted = !targ.empty() && targ[0] == '\\';
    if (baseRooted != targRooted || !sameWord(rootVol, targetVol)) return std::nullopt;

    // Walk both to the first element that differs.
    size_t bl = base.size(), tl = targ.size();
    // b0 and t0 mark where the current elements start, bi and ti where they end. For root
    // C:\Videos and target c:\videos\Clip the walk stops with b0 at the end of the root and t0 at
    // "Clip", which is the result.
    size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    for (;;) {
        while (bi < bl && base[bi] != '\\') ++bi;
        while (ti < tl && targ[ti] != '\\') ++ti;
        if (!sameWord(std::string_view(targ).substr(t0, ti - t0), std::string_view(base).substr(b0, bi - b0))) break;
        if (bi < bl) ++bi;
        if (ti < tl) ++ti;
        b0 = bi;
        t0 = ti;
        if (b0 >= bl && t0 >= tl) break;
    }
    // A ".." left in the root stands for a folder whose name is unknown, so no way back down from
    // it can be written.
    if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
    if (b0 != bl) {
        // Root elements are left: the way goes up first.
        std::string rel = "..";
        // One ".." covers the first element left, and each further separator adds another: from
        // \a\b to \a\c gives "..\c".
        for (size_t i = b0; i < bl; ++i) {
            if (base[i] == '\\') rel += "\\..";
        }
        if (t0 != tl) rel.append("\\").append(targ, t0, std::string::npos);
        return rel;
    }
    return targ.substr(t0);
}

Result<std::string> descendantPath(std::string_view root, std::string_view target) {
    auto outside = [] { return makeError("content folder must stay inside the selected video folder"); };
    auto rel = relativePath(root, target);
    if (!rel) return outside();
    const std::string& r = *rel;
    // The separator is part of the prefix test, so a folder called "..clips" directly below the
    // root still passes.
    if (r == "." || r == ".." || r.rfind("..\\", 0) == 0) return outside();
    if (volumeNameLen(r) > 0 || (!r.empty() && isPathSeparator(r[0]))) return outside();
    return cleanPath(target);
}

}  // namespace tw
