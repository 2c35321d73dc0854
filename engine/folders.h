#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

// Keeping every content folder, and every saved video, strictly inside the folder the
// user chose: lexically, and again after links and junctions are followed.
namespace tw {

// The path of `target` relative to `root`, computed lexically on the cleaned paths with
// volumes and elements compared without regard to letter case; nothing when it cannot
// be computed (other volume, one absolute and one not).
std::optional<std::string> relativePath(std::string_view root, std::string_view target);

// The cleaned target when it lies strictly below the cleaned root, else the error
// "content folder must stay inside the selected video folder".
Result<std::string> descendantPath(std::string_view root, std::string_view target);

// Resolves links and junctions in both paths (both must exist) and applies
// descendantPath to the results.
Error validateResolvedDescendant(const std::string& root, const std::string& target);

// Creates `videoFolder`\`name` (with parents) and checks it stays inside `videoFolder`,
// also after resolving links. Returns the joined, cleaned path (not the resolved one).
Result<std::string> ensureContentFolder(const std::string& videoFolder, const std::string& name);

// The final path of an existing file or folder, links and junctions followed, in the
// ordinary form (no \\?\ prefix).
Result<std::string> resolvePath(const std::string& path);

}  // namespace tw
