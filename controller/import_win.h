#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tw {

// The most a TXT file copied or written into the inbox may hold.
inline constexpr uint64_t kMaxTXTBytes = 10ull * 1024 * 1024;

// Copies one TXT file into `inbox` without ever replacing a file; returns the new path.
Result<std::string> copyTXTFile(const std::string& source, const std::string& inbox);

// Writes `text` into `inbox` (created when missing) as a new TXT file named after `topic`
// and the time (inboxFileName; a name already taken is passed over for the next
// millisecond's), whole: through a temporary file renamed into place, so that a pass never
// reads half of it (writeFileAtomic). Returns the new path.
Result<std::string> writeInboxFile(const std::string& inbox, std::string_view topic, std::string_view text);

// What reading TikTok's data export into the inbox did with one chosen or dropped path.
struct ExportImport {
    bool handled = false;            // the path was taken as the export (or a zip); false: import it as a TXT file
    int written = 0;                 // TXT files written into the inbox
    std::vector<std::string> lines;  // what to log, in order: each list added or empty, what was not read
    Error err;                       // a list that could not be written: the import stops
};

// Reads TikTok's data export at `path` into `inbox` when it is one: a ".json" file (the JSON
// form's user_data), a "Like List.txt" or "Favorite Videos.txt" that reads as one, or a
// folder holding such files (the unzipped export: "Like List.txt", "Favorite Videos.txt",
// "Favourite Videos.txt" and "user_data*.json" in it or in its folders, four deep), each
// file read with readTikTokExport. Every list with videos becomes a TXT file of its own
// (tiktokListFileText, writeInboxFile) under the topic "TikTok likes" or "TikTok
// favourites" in the user's language; entries without a video and files that are no export
// are told in `lines`, and nothing else is written. A ".zip" is not opened: a line says to
// unzip it first. Any other path, a folder without such files and a TXT file of those
// names that is no export list are left to the TXT import (`handled` false).
ExportImport importTikTokExport(const std::string& path, const std::string& inbox);

// The path under which a file called `name` is created in `folder`: the name itself when
// nothing is there, otherwise "stem-<nanoseconds>.txt".
std::string uniqueTXTPath(const std::string& folder, const std::string& name);

}  // namespace tw
