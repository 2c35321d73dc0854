// Finishing a pass's TXT files: each file whose links are all done is deleted or archived,
// but only while it holds the bytes the pass read.
#include <windows.h>

#include <ctime>
#include <vector>

#include "common/sha256.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/pass_parts.h"

namespace tw {

namespace {

// Reads what is left of an open file from its current position.
Result<std::string> readRest(HANDLE file, const std::string& path) {
    std::string data;
    char buffer[65536];
    DWORD n = 0;
    for (;;) {
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr))
            return win::fileError("read", path, ::GetLastError());
        if (n == 0) return data;
        data.append(buffer, n);
    }
}

Error deleteOpenFile(HANDLE file, const std::string& path) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        return win::fileError("remove", path, ::GetLastError());
    }
    return Error();
}

// Renames an open file to `target`, never replacing what is there.
Error moveOpenFile(HANDLE file, const std::string& path, const std::string& target) {
    std::wstring wideTarget = win::widen(target);
    size_t nameBytes = wideTarget.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(wideTarget.begin(), wideTarget.end(), info->FileName);
    if (!::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return win::fileError("move", path + " to " + target, ::GetLastError());
    }
    return Error();
}

// Where a finished TXT file goes in the archive folder: its own name, or the Unix seconds
// in front of it when that name is taken.
std::string archiveTarget(const std::string& inbox, const std::string& path) {
    std::string archive = joinPath(inbox, "processed");
    (void)win::createDirectories(archive);
    std::string name(baseName(path));
    std::string target = joinPath(archive, name);
    if (::GetFileAttributesW(win::widen(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
        target = joinPath(archive, std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + name);
    }
    return target;
}

enum class Finish { done, changed };

// The path the system resolves an open handle to, or empty text.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

// Whether `file`, opened with FILE_FLAG_OPEN_REPARSE_POINT, was reached through a symbolic
// link all the same, as Wine 8 reaches what a Unix link points at: only its resolved path,
// set against the resolved folder and the file's name, tells.
bool openedThroughLink(HANDLE file, const std::string& path) {
    win::FileHandle folder(::CreateFileW(win::widen(parentDir(path)).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring resolved = finalPath(file), folderPath = folder ? finalPath(folder.get()) : std::wstring();
    if (resolved.empty() || folderPath.empty()) return false;
    std::wstring expected = folderPath + L"\\" + win::widen(std::string(baseName(path)));
    return ::CompareStringOrdinal(resolved.c_str(), static_cast<int>(resolved.size()), expected.c_str(),
                                  static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

// Whether `file` is the file `before` was taken from.
bool sameFile(const BY_HANDLE_FILE_INFORMATION& before, HANDLE file) {
    BY_HANDLE_FILE_INFORMATION now{};
    return ::GetFileInformationByHandle(file, &now) && now.dwVolumeSerialNumber == before.dwVolumeSerialNumber &&
           now.nFileIndexHigh == before.nFileIndexHigh && now.nFileIndexLow == before.nFileIndexLow;
}

// Deletes or archives a TXT file whose links are all done, but only while it still holds
// the bytes the pass read: links added meanwhile must not go unseen. The file is opened
// so that nobody can write to it, checked, and deleted or moved through that same handle,
// so no write can slip in between. A changed file is left alone. A symbolic link or a
// junction is itself deleted or moved, never the user's file it points at, which is read
// through a second handle that keeps writers out meanwhile; where the system cannot open
// the link itself, both stay. A file whose data a filter supplies (deduplicated, a cloud
// placeholder) is the user's file all the same: it is opened again through its filter.
Result<Finish> finishTXT(const txtManifest& m, const Config& c) {
    const std::wstring path = win::widen(m.Path);
    auto openError = [&](DWORD code) { return win::fileError(c.DeleteProcessedTXT ? "remove" : "move", m.Path, code); };
    win::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return openError(::GetLastError());
    win::FileHandle target;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const win::ReparseKind kind = ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)
                                      ? win::reparseKind(tag.FileAttributes, tag.ReparseTag)
                                      : win::ReparseKind::kNone;
    if (kind == win::ReparseKind::kLink) {
        target.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!target) return openError(::GetLastError());
    } else if (kind == win::ReparseKind::kFiltered) {
        // A second handle on the same file would conflict with this one's DELETE access, so
        // this one goes first; the file opened then must still be the one it was.
        BY_HANDLE_FILE_INFORMATION before{};
        if (!::GetFileInformationByHandle(file.get(), &before)) return openError(::GetLastError());
        file.reset();
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) return openError(::GetLastError());
        if (!sameFile(before, file.get())) return Finish::changed;
    } else if (openedThroughLink(file.get(), m.Path)) {
        return makeError(uiText(TextId::kLinkBothStay, {m.Path}));
    }
    auto now = readRest(target ? target.get() : file.get(), m.Path);
    if (!now.ok()) return now.error();
    if (sha256Hex(now.value()) != m.Digest) return Finish::changed;
    Error err = c.DeleteProcessedTXT ? deleteOpenFile(file.get(), m.Path)
                                     : moveOpenFile(file.get(), m.Path, archiveTarget(c.WatchFolder, m.Path));
    if (err) return err;
    return Finish::done;
}

}  // namespace

void finishTXTFiles(const std::vector<txtManifest>& manifests, const Config& config, PassRecorder& recorder) {
    for (size_t mi = 0; mi < manifests.size(); ++mi) {
        if (!recorder.manifestDone(mi)) continue;
        const txtManifest& m = manifests[mi];
        auto finished = finishTXT(m, config);
        if (finished.ok() && finished.value() == Finish::changed) {
            recorder.line(uiText(TextId::kChangedDuringPass, {std::string(baseName(m.Path))}));
            continue;
        }
        if (!finished.ok()) {
            recorder.line(uiText(config.DeleteProcessedTXT ? TextId::kCouldNotDelete : TextId::kCouldNotArchive,
                                 {finished.error().message()}));
        }
        recorder.countProcessed();
    }
}

}  // namespace tw
