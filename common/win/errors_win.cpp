#include "common/win/errors_win.h"

#include <cstdio>

#include "common/win/strings_win.h"

namespace tw::win {

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
        return fallback;
    }
    std::wstring text(buffer, n);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return narrow(text);
}

Error fileError(std::string_view op, std::string_view path, DWORD code) {
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(systemMessage(code));
    return makeError(std::move(text), code);
}

Error callError(DWORD code) {
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%lu 0x%02lx] ", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(code));
    return makeError(prefix + systemMessage(code), code);
}

Error hresultError(HRESULT hr) {
    return callError(static_cast<DWORD>(hr));
}

}  // namespace tw::win
