#pragma once

#include <string>
#include <string_view>

// The one pair of conversions between the program's UTF-8 text and the UTF-16 that
// Windows calls take. Invalid input is converted with replacement characters.
namespace tw::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tw::win
