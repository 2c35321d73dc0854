// Copying chosen TXT files into the inbox: streamed, size-limited, never replacing a file
// and never leaving a partial copy behind.
#include "controller/import_win.h"

#include <windows.h>

#include <algorithm>

#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"

namespace tw {

namespace {

// The limit is inclusive: a file of exactly 10,485,760 bytes is still copied.
constexpr uint64_t kMaxTXTBytes = 10ull * 1024 * 1024;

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

}  // namespace tw
