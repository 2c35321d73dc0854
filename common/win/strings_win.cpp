/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way, one to measure and one to
 * fill, and reads window text through the same conversion.
 */
#include "common/win/strings_win.h"

#include <algorithm>

#include <windows.h>

namespace tw::win {

std::wstring widen(std::string_view utf8) {
    // The system call treats a zero length as an error, so empty text returns early.
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string windowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
    // The measured length can exceed the real one: with n = 5 and got = 3, six units shrink to
    // three, dropping the terminator too.
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return narrow(text);
}

}  // namespace tw::win
