#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/config.h"

// The history's journal: downloads.json rewritten whole costs as much as the history is
// large, so each change is appended to downloads.journal beside it instead, one line a
// change, and folded into downloads.json now and then (on close, and when it has grown).
// Each line is a JSON object ending in a line feed:
//   {"set":LINK,"status":...,"file_path":...,"error":...,"updated_at":...}  a link's record,
//       with "posted_at":... last where the record has a publish time (a line without it has none)
//   {"forget":LINK}                                                          a record removed
//   {"share":SHARE,"target":LINK}                                            a share link's target
//   {"folder":KEY,"name":NAME} / {"folder":KEY,"name":null}                  a content folder's name, or none
// and first, the downloads.json it follows, by its size and time (journals of older
// versions have no such line):
//   {"base":"SIZE:TIME"} / {"base":"none"}
// Every change carries its whole new value, so reading a journal again over the history it
// follows, or one it was already folded into, changes nothing; a journal that follows
// another downloads.json than the one in place (left behind by a fold that could not
// delete it) is not read at all, since that downloads.json may have newer records. Pure
// text functions, any thread.
namespace tw {

// The journal's line for a link's record, its removal and a share link's target.
std::string journalSetLine(std::string_view link, const DownloadRecord& record);
std::string journalForgetLine(std::string_view link);
std::string journalShareLine(std::string_view shareLink, std::string_view target);
// The lines that bring the content-folder map from `before` to `after`.
std::string journalFolderLines(const ContentFolderMap& before, const ContentFolderMap& after);

// The journal's first line, naming the downloads.json it follows (see above).
std::string journalBaseLine(std::string_view base);
// The base a journal names in its first line; "" when it has none (an older version's).
std::string journalBase(std::string_view journal);

// What reading a journal found.
struct JournalRead {
    size_t applied = 0;   // changes made to the history
    size_t skipped = 0;   // whole lines that were not a change this version knows
    size_t complete = 0;  // bytes up to the end of the last whole line; what follows was torn
};

// Applies the journal's changes to `state`, oldest first. A last line without its line
// feed (a write cut short by a crash or a full disk) is left out; so is any line that does
// not read as a change.
JournalRead applyJournal(std::string_view journal, PersistentState& state);

}  // namespace tw
