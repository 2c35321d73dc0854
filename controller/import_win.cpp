// Copying chosen TXT files into the inbox: streamed, size-limited, never replacing a file
// and never leaving a partial copy behind. Writing the program's own TXT files there
// (pasted text, TikTok's lists), and reading TikTok's data export into such files.
#include "controller/import_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/inbox_text.h"
#include "engine/tiktok_export.h"

namespace tw {

namespace {

// A JSON export holds the whole watch history besides the two lists.
constexpr uint64_t kMaxExportBytes = 256ull * 1024 * 1024;
// How far below the folder given the export's files are looked for.
constexpr int kExportFolderDepth = 4;

int64_t unixNanoseconds() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr uint64_t kEpochTicks = 116444736000000000ull;  // 1601 to 1970 in 100 ns units
    // Ticks of 100 ns become nanoseconds: one second after the start of 1970 is 10,000,000 ticks,
    // giving 1,000,000,000.
    return static_cast<int64_t>((ticks - kEpochTicks) * 100);
}

}  // namespace

// The answer holds only for the moment of the check and reserves nothing; copyTXTFile relies on
// CREATE_NEW for that. A lookup that fails for another reason than "not found" counts as a taken
// name.
std::string uniqueTXTPath(const std::string& folder, const std::string& name) {
    std::string_view last = baseName(name);
    std::string path = joinPath(folder, last);
    if (::GetFileAttributesW(win::widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path;
    }
    std::string_view stem = last.substr(0, last.size() - pathExtension(last).size());
    return joinPath(folder, std::string(stem) + "-" + std::to_string(unixNanoseconds()) + ".txt");
}

// The source is checked completely before the inbox is touched, so a refused file leaves no folder
// and no copy behind.
Result<std::string> copyTXTFile(const std::string& source, const std::string& inbox) {
    if (!isTXTExtension(pathExtension(source))) return makeError(std::string(uiText(TextId::kOnlyTXTAccepted)));

    // Backup semantics opens a folder too, so a folder named x.txt is told apart below.
    win::FileHandle in(::CreateFileW(win::widen(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                     nullptr));
    if (!in) return win::fileError("open", source, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) return win::fileError("stat", source, ::GetLastError());
    // The file type check also turns away pipes and devices, which have no fixed size to hold
    // against the limit.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(in.get()) != FILE_TYPE_DISK) {
        return makeError(std::string(uiText(TextId::kTXTNotRegular)));
    }
    uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxTXTBytes) return makeError(std::string(uiText(TextId::kTXTTooLarge)));

    if (auto err = win::createDirectories(inbox)) return err;
    std::string dest = uniqueTXTPath(inbox, source);
    std::wstring wideDest = win::widen(dest);
    // CREATE_NEW fails if the name was taken since uniqueTXTPath looked. Share mode 0 keeps other
    // programs from opening the copy before it is complete.
    win::FileHandle out(
        ::CreateFileW(wideDest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return win::fileError("open", dest, ::GetLastError());

    // The handle must go first, since a file open without delete sharing cannot be deleted.
    // Callers build `err` before this body runs, so its calls cannot overwrite the error code
    // being reported.
    auto discard = [&](Error err) -> Result<std::string> {
        out.reset();
        ::DeleteFileW(wideDest.c_str());
        return err;
    };
    // The source may grow while it is copied: read one byte past the limit to notice.
    uint64_t copied = 0;
    // Static to keep 64 KiB off the stack, and one per thread so that simultaneous copies do not
    // mix their data.
    static thread_local char buffer[64 * 1024];
    while (copied <= kMaxTXTBytes) {
        // After 160 full blocks `copied` is 10,485,760 and `want` is 1. If that byte exists,
        // `copied` passes the limit, the loop ends and the copy is discarded below.
        DWORD want = static_cast<DWORD>(std::min<uint64_t>(sizeof buffer, kMaxTXTBytes + 1 - copied));
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer, want, &got, nullptr))
            return discard(win::fileError("read", source, ::GetLastError()));
        if (got == 0) break;
        DWORD written = 0;
        if (!::WriteFile(out.get(), buffer, got, &written, nullptr) || written != got) {
            return discard(win::fileError("write", dest, ::GetLastError()));
        }
        copied += got;
    }
    if (copied > kMaxTXTBytes) return discard(makeError(std::string(uiText(TextId::kTXTTooLarge))));
    // Closed by hand because a failed close means the copy may be incomplete; release() keeps the
    // destructor from closing the handle a second time.
    if (!::CloseHandle(out.release())) {
        DWORD code = ::GetLastError();
        ::DeleteFileW(wideDest.c_str());
        return win::fileError("close", dest, code);
    }
    return dest;
}

Result<std::string> writeInboxFile(const std::string& inbox, std::string_view topic, std::string_view text) {
    if (auto err = win::createDirectories(inbox)) return err;
    const auto now = std::chrono::system_clock::now();
    // The time to the millisecond makes the name the inbox's own; one already there (two
    // lists of one topic written in the same millisecond) takes the next.
    constexpr int kNames = 1000;
    for (int i = 0; i < kNames; ++i) {
        const std::string path = joinPath(inbox, inboxFileName(topic, now + std::chrono::milliseconds(i)));
        if (::GetFileAttributesW(win::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        if (DWORD code = ::GetLastError(); code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            return win::fileError("stat", path, code);
        }
        if (auto err = win::writeFileAtomic(path, text)) return err;
        return path;
    }
    return win::fileError("create", joinPath(inbox, inboxFileName(topic, now)), ERROR_FILE_EXISTS);
}

namespace {

bool isExportListName(std::string_view lowered) {
    return lowered == "like list.txt" || lowered == "favorite videos.txt" || lowered == "favourite videos.txt";
}

// The export's files under `folder`, depth folders deep at most: a folder's own files by
// name, then its folders' by name (the system lists them in no promised order); links
// (reparse points) are not followed.
void findExportFiles(const std::string& folder, int depth, std::vector<std::string>& found) {
    WIN32_FIND_DATAW fd;
    win::FindHandle find(::FindFirstFileW(win::widen(joinPath(folder, "*")).c_str(), &fd));
    if (!find) return;
    std::vector<std::string> files, folders;
    do {
        const std::string name = win::narrow(fd.cFileName);
        if (name == "." || name == ".." || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth < kExportFolderDepth) folders.push_back(joinPath(folder, name));
            continue;
        }
        const std::string lowered = toLowerSimple(name);
        if (isExportListName(lowered) || (lowered.starts_with("user_data") && lowered.ends_with(".json"))) {
            files.push_back(joinPath(folder, name));
        }
    } while (::FindNextFileW(find.get(), &fd));
    std::sort(files.begin(), files.end());
    found.insert(found.end(), files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& inner : folders) findExportFiles(inner, depth + 1, found);
}

// The bytes of an export file, refused above kMaxExportBytes.
Result<std::string> readExportBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &info)) {
        return win::fileError("open", path, ::GetLastError());
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxExportBytes) {
        return makeError(uiText(TextId::kExportTooLarge, {std::to_string(kMaxExportBytes / (1024 * 1024))}));
    }
    return readFile(path);
}

// Writes the lists of one export file into the inbox, telling each in `out.lines`.
void writeExportLists(const std::string& source, const TikTokExport& exported, const std::string& inbox,
                      ExportImport& out) {
    const std::string name(baseName(source));
    for (const TikTokExportList& list : exported.lists) {
        const std::string topic(
            uiText(list.kind == TikTokList::likes ? TextId::kTikTokLikesTopic : TextId::kTikTokFavouritesTopic));
        if (list.links.empty()) {
            out.lines.push_back(uiText(TextId::kExportListEmpty, {name, topic}));
        } else {
            auto written = writeInboxFile(inbox, topic, tiktokListFileText(topic, list.links));
            if (!written.ok()) {
                out.err = wrapError(name, written.error());
                return;
            }
            ++out.written;
            out.lines.push_back(uiCountText(static_cast<int64_t>(list.links.size()), TextId::kExportAddedOne,
                                            TextId::kExportAddedMany, {name, topic}));
        }
        if (list.unreadable > 0) {
            out.lines.push_back(uiCountText(list.unreadable, TextId::kExportUnreadableOne,
                                            TextId::kExportUnreadableMany, {name, topic}));
        }
    }
}

// Reads one file found as (or given as) an export file; a line says why one was not read.
void importExportFile(const std::string& path, const std::string& inbox, ExportImport& out) {
    const std::string name(baseName(path));
    auto bytes = readExportBytes(path);
    if (!bytes.ok()) {
        out.lines.push_back(uiText(TextId::kExportNotRead, {name, bytes.error().message()}));
        return;
    }
    auto exported = readTikTokExport(path, bytes.value());
    if (!exported.ok()) {
        const Error why = exported.error().cause() ? exported.error().cause() : exported.error();
        out.lines.push_back(uiText(TextId::kExportNotExport, {name, why.message()}));
        return;
    }
    writeExportLists(path, exported.value(), inbox, out);
}

}  // namespace

ExportImport importTikTokExport(const std::string& path, const std::string& inbox) {
    ExportImport out;
    const DWORD attributes = ::GetFileAttributesW(win::widen(path).c_str());
    // What cannot be looked at is the TXT import's to report.
    if (attributes == INVALID_FILE_ATTRIBUTES) return out;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        std::vector<std::string> files;
        findExportFiles(path, 0, files);
        out.handled = !files.empty();
        for (const std::string& file : files) {
            importExportFile(file, inbox, out);
            if (out.err) break;
        }
        return out;
    }
    const std::string lowered = toLowerSimple(baseName(path));
    if (lowered.ends_with(".zip")) {
        out.handled = true;
        out.lines.push_back(uiText(TextId::kExportZipped, {baseName(path)}));
    } else if (lowered.ends_with(".json")) {
        out.handled = true;
        importExportFile(path, inbox, out);
    } else if (isExportListName(lowered)) {
        // A TXT file of its own under one of these names stays a TXT file.
        auto bytes = readExportBytes(path);
        if (!bytes.ok()) return out;
        auto exported = readTikTokExport(path, bytes.value());
        if (!exported.ok()) return out;
        out.handled = true;
        writeExportLists(path, exported.value(), inbox, out);
    }
    return out;
}

}  // namespace tw
