#include "common/win/module_win.h"

#include <windows.h>

#include "common/win/errors_win.h"
#include "common/win/strings_win.h"

namespace tw::win {

Result<std::wstring> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return callError(::GetLastError());
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);  // truncated: the manifest allows long paths
    }
}

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // too small: n is the size needed, terminator included
    }
}

std::vector<std::string> preferredUILanguages() {
    ULONG count = 0, size = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
    std::wstring buffer(size, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
    // Each name ends with a null, and the list with one more.
    std::vector<std::string> tags;
    for (const wchar_t* p = buffer.c_str(); *p; p += wcslen(p) + 1) tags.push_back(narrow(p));
    return tags;
}

}  // namespace tw::win
