/*
 * Creates folders, replaces files through a temporary sibling, and sorts reparse points into
 * kinds. writeFileAtomic gets its file from createTempFile, fills and flushes it, closes it, then
 * renames it over the target. The temporary name is the target's name, a fixed marker and a random
 * suffix; removeTempLeftovers searches by that same marker, so the naming and the search must
 * change together.
 */
#include "common/win/fs_win.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"

namespace tw::win {

// Works from the leaf upwards: it recurses into the parent until it meets a folder that exists,
// then creates the missing levels on the way back.
Error createDirectories(const std::string& path) {
    std::wstring wide = widen(path);
    DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Error();
        return fileError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = parentDir(path);
    // These tests end the recursion at the top of a path, where the parent is empty or names the
    // same place; without them a missing drive could recurse forever.
    if (!parent.empty() && parent != path && cleanPath(parent) != cleanPath(path)) {
        if (auto err = createDirectories(parent)) return err;
    }
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        // Saved first, because the attribute query below can overwrite the thread's last error.
        DWORD code = ::GetLastError();
        // Someone else may have made it meanwhile; only a folder counts.
        attrs = ::GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return Error();
        return fileError("mkdir", path, code);
    }
    return Error();
}

namespace {

std::atomic<TempNameBits> tempNameBits{nullptr};

// 64 random bits as 16 hexadecimal digits, for names nobody else will pick.
std::string randomSuffix() {
    uint64_t bits = 0;
    if (TempNameBits source = tempNameBits.load()) {
        bits = source();
    } else if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Never expected; the time and a counter still make a name this process has not used.
        static std::atomic<uint64_t> counter{0};
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        bits = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull + counter++;
    }
    // Sixteen digits and the terminating null; %016llx pads with zeros, so the suffix has the same
    // length for small values too.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return hex;
}

constexpr std::string_view kTempMarker = ".tmp-";
constexpr int kTempNameAttempts = 16;

}  // namespace

void setTempNameBits(TempNameBits source) {
    tempNameBits.store(source);
}

Result<TempFile> createTempFile(const std::string& path) {
    // A process killed mid-write leaves its temporary file behind, and process ids are
    // reused, so the name is random and a clash only means another try.
    TempFile temp;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        temp.path = path + std::string(kTempMarker) + randomSuffix();
        // CREATE_NEW makes the existence check and the creation one step, so a file already at
        // that name is never opened or truncated.
        temp.file.reset(::CreateFileW(widen(temp.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (temp.file) return temp;
        DWORD code = ::GetLastError();
        // Only a name clash is worth another try; a missing folder or denied access would fail the
        // same way with a new suffix.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return fileError("open", temp.path, code);
    }
    return fileError("open", temp.path, ERROR_FILE_EXISTS);
}

Error writeFileAtomic(const std::string& path, std::string_view data) {
    auto created = createTempFile(path);
    if (!created.ok()) return created.error();
    FileHandle file = std::move(created.value().file);
    const std::string tempPath = std::move(created.value().path);
    const std::wstring wideTemp = widen(tempPath);

    Error err;
    {
        while (!data.empty() && !err) {
            // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB; 2.5
            // GiB needs at least three calls.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(file.get(), data.data(), chunk, &written, nullptr)) {
                err = fileError("write", tempPath, ::GetLastError());
            }
            // Advances by what was really written, so a short write continues from the right byte.
            data.remove_prefix(written);
        }
        if (!err && !::FlushFileBuffers(file.get())) err = fileError("sync", tempPath, ::GetLastError());
        // The file was opened without sharing, so this handle must be closed before the rename or
        // the delete below can open it.
        file.reset();
    }
    if (!err &&
        !::MoveFileExW(wideTemp.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = fileError("replace", path, ::GetLastError());
    }
    // Reached by a failed write, flush or rename alike; after a successful rename the temporary
    // name no longer exists and err is empty.
    if (err) ::DeleteFileW(wideTemp.c_str());
    return err;
}

}  // namespace tw::win

namespace tw::win {

int removeTempLeftovers(const std::string& path) {
    std::string prefix = std::string(baseName(path)) + std::string(kTempMarker);
    std::string folder = parentDir(path);
    WIN32_FIND_DATAW fd;
    FindHandle find(::FindFirstFileW(widen(joinPath(folder, prefix + "*")).c_str(), &fd));
    if (!find) return 0;
    int removed = 0;
    do {
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next entry.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The pattern may also match a short 8.3 name; only the long name counts.
        std::string name = narrow(fd.cFileName);
        // At least one character must follow the marker: for a.txt, "a.txt.tmp-1" qualifies but
        // "a.txt.tmp-" alone is kept.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (::DeleteFileW(widen(joinPath(folder, name)).c_str())) ++removed;
    } while (::FindNextFileW(find.get(), &fd));
    return removed;
}

// The tag has meaning only when the reparse attribute is set, so the attribute is tested first and
// the tag is otherwise ignored.
ReparseKind reparseKind(uint32_t attributes, uint32_t reparseTag) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ReparseKind::kNone;
    return IsReparseTagNameSurrogate(reparseTag) ? ReparseKind::kLink : ReparseKind::kFiltered;
}

}  // namespace tw::win
