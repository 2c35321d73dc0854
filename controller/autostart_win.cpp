// Start with Windows: the "Tarrowind" value under the current user's Run key.
#include "controller/autostart_win.h"

#include <windows.h>

#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/module_win.h"

namespace tw {

namespace {

// Relative to HKEY_CURRENT_USER, so registering changes this user's sign-in and nobody else's.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Tarrowind";

}  // namespace

// Either direction can be repeated: registering again overwrites the value with the current path,
// and unregistering what is already gone succeeds. The registry functions return their error code
// themselves, so `rc` is used and not GetLastError.
Error configureAutoStart(bool enabled) {
    auto exe = win::executablePath();
    if (!exe.ok()) return exe.error();

    win::RegKey key;
    if (enabled) {
        // Creating a key that already exists just opens it, so a profile without a Run key needs
        // no case of its own.
        LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                       nullptr, key.put(), nullptr);
        if (rc != ERROR_SUCCESS) return win::callError(static_cast<DWORD>(rc));
        // Quoted, so a path with spaces is one program, not a program and arguments.
        std::wstring command = L"\"" + exe.value() + L"\" " + kBackgroundArgument;
        // The size is in bytes and counts the terminating null: for C:\a.exe the command has 23
        // characters, so (23 + 1) * 2 = 48 bytes.
        rc = ::RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS) return win::callError(static_cast<DWORD>(rc));
        return Error();
    }
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put());
    if (rc == ERROR_FILE_NOT_FOUND) return Error();
    if (rc != ERROR_SUCCESS) return win::callError(static_cast<DWORD>(rc));
    rc = ::RegDeleteValueW(key.get(), kValueName);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return win::callError(static_cast<DWORD>(rc));
    return Error();
}

}  // namespace tw
