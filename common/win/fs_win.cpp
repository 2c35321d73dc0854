#include "common/win/fs_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"

namespace tw::win {

Error createDirectories(const std::string& path) {
    std::wstring wide = widen(path);
    DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Error();
        return fileError("mkdir", path, ERROR_DIRECTORY);
    }
    std::string parent = parentDir(path);
    if (!parent.empty() && parent != path && cleanPath(parent) != cleanPath(path)) {
        if (auto err = createDirectories(parent)) return err;
    }
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD code = ::GetLastError();
        // Someone else may have made it meanwhile; only a folder counts.
        attrs = ::GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return Error();
        return fileError("mkdir", path, code);
    }
    return Error();
}

Error writeFileAtomic(const std::string& path, std::string_view data) {
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%lu-%u", ::GetCurrentProcessId(), counter++);
    std::string tempPath = path + suffix;
    std::wstring wideTemp = widen(tempPath);

    Error err;
    {
        FileHandle file(
            ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return fileError("open", tempPath, ::GetLastError());
        while (!data.empty() && !err) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(file.get(), data.data(), chunk, &written, nullptr)) {
                err = fileError("write", tempPath, ::GetLastError());
            }
            data.remove_prefix(written);
        }
        if (!err && !::FlushFileBuffers(file.get())) err = fileError("sync", tempPath, ::GetLastError());
    }
    if (!err &&
        !::MoveFileExW(wideTemp.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = fileError("replace", path, ::GetLastError());
    }
    if (err) ::DeleteFileW(wideTemp.c_str());
    return err;
}

}  // namespace tw::win
