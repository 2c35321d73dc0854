#pragma once

#include <string>
#include <string_view>

namespace tw::win {

// `arg` quoted for a Windows command line so that CommandLineToArgvW and the C runtime
// give it back unchanged: left bare unless it is empty or holds a space, tab, line feed,
// vertical tab or quote; otherwise wrapped in quotes, with the backslashes that precede a
// quote (or the closing quote) doubled and each quote escaped.
std::wstring quoteWindowsArgument(std::wstring_view arg);

}  // namespace tw::win
