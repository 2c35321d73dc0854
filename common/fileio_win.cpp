/*
 * Reads a whole file into a string through Win32 calls, with the UTF-8 path widened for
 * CreateFileW and each failing call reported together with the path and its GetLastError code.
 */
#include <windows.h>

#include "common/fileio.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"

namespace tw {

Result<std::string> readFile(const std::string& path) {
    // The three share flags let other processes go on reading, writing, renaming or deleting the
    // file while it is open here.
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return win::fileError("open", path, ::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return win::fileError("read", path, ::GetLastError());
    std::string data;
    // The size only saves reallocations; the loop below decides where the file ends, so one that
    // grows or shrinks meanwhile still gives the bytes actually read.
    data.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
            return win::fileError("read", path, ::GetLastError());
        }
        // A successful ReadFile with zero bytes is the end of the file.
        if (n == 0) break;
        data.append(buffer, n);
    }
    return data;
}

}  // namespace tw
