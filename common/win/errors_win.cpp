/*
 * Turns Win32 codes and HRESULTs into message text and Error values. Message text comes from one
 * FormatMessageW wrapper that yields an empty string when there is none; systemMessage then puts a
 * numbered fallback in its place, while moduleMessage hands the empty string on. The Error
 * builders put their context before systemMessage's text and keep the raw code.
 */
#include "common/win/errors_win.h"

#include <cstdio>

#include "common/win/strings_win.h"

namespace tw::win {

namespace {

// The message of `code` from the sources in `flags`, or "" when they have none.
std::string formatMessage(DWORD flags, HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    // No arguments are passed, so inserts such as %1 must stay as text. With ALLOCATE_BUFFER the
    // call stores a pointer in buffer, hence the cast, and that memory is released with LocalFree.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | flags, module, code, 0,
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return {};
    std::wstring text(buffer, n);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return narrow(text);
}

}  // namespace

std::string systemMessage(DWORD code) {
    std::string text = formatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    if (!text.empty()) return text;
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
    return fallback;
}

std::string moduleMessage(HMODULE module, DWORD code) {
    if (!module) return formatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    // With both sources FormatMessage looks in the module first, then in the system's table.
    return formatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, module, code);
}

Error fileError(std::string_view op, std::string_view path, DWORD code) {
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(systemMessage(code));
    return makeError(std::move(text), code);
}

// Code 5 gives the prefix "[5 0x05] ".
Error callError(DWORD code) {
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%lu 0x%02lx] ", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(code));
    return makeError(prefix + systemMessage(code), code);
}

// The cast keeps the bits, so 0x80070005 prints as 2147942405 rather than as a negative number.
Error hresultError(HRESULT hr) {
    return callError(static_cast<DWORD>(hr));
}

}  // namespace tw::win
