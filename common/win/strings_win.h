#pragma once

#include <string>
#include <string_view>

#include <windows.h>

// The one pair of conversions between the program's UTF-8 text and the UTF-16 that
// Windows calls take. Invalid input is converted with replacement characters.
namespace tw::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A window's (a control's) text in UTF-8; "" when it has none or cannot be read.
std::string windowText(HWND hwnd);

}  // namespace tw::win
