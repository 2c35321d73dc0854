#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/win/handles.h"

// File-system operations on UTF-8 paths. Errors read "op path: system message" and carry
// the Win32 code.
namespace tw::win {

// Creates a folder and every missing parent. An existing folder is fine; anything else
// standing at the path is an error.
Error createDirectories(const std::string& path);

// Replaces the file at `path` with `data` so that a crash, a power cut or a full disk
// never leaves it truncated: the bytes go to a temporary file in the same folder, are
// flushed, and the temporary file is renamed over the target with write-through. On any
// failure the temporary file is removed and the previous file stays as it was.
Error writeFileAtomic(const std::string& path, std::string_view data);

// A new, empty file beside `path` for writing, named after it followed by ".tmp-" and 16
// random hexadecimal digits, opened without sharing; the caller renames or deletes it.
// Errors read "open TEMPORARY PATH: message" and carry the system code. A killed process's
// file is what removeTempLeftovers(path) removes.
struct TempFile {
    FileHandle file;
    std::string path;
};
Result<TempFile> createTempFile(const std::string& path);

// Where the 64 random bits of createTempFile's names come from: the system's
// random numbers unless replaced; tests replace them to make names clash. Null restores
// the system's. Call it while no write is under way.
using TempNameBits = uint64_t (*)();
void setTempNameBits(TempNameBits source);

// Removes the temporary files of `path` (createTempFile's, writeFileAtomic's) that a process
// killed mid-write left behind: files beside `path` named after it followed by ".tmp-", and
// nothing else. A file that cannot be removed is skipped. Returns how many went. Call it
// only while no write of `path` can be under way.
int removeTempLeftovers(const std::string& path);

// What a file opened with FILE_FLAG_OPEN_REPARSE_POINT is, from its attributes and
// reparse tag (FileAttributeTagInfo): a plain file; a link (a symbolic link, a junction:
// any name-surrogate tag), whose handle is the link itself; or a file whose data a filter
// supplies (a deduplicated file, a cloud-file placeholder), whose handle bypasses it.
enum class ReparseKind { kNone, kLink, kFiltered };
ReparseKind reparseKind(uint32_t attributes, uint32_t reparseTag);

}  // namespace tw::win
