#pragma once

#include <string_view>

#include "common/error.h"

// What the program says of itself, shared by the entry point and the window.
namespace tw {

inline constexpr std::string_view kVersion = "1.2.0";

// The report that --self-test prints, one compact line without its line feed.
inline constexpr std::string_view kSelfTestReport =
    R"({"architecture":"amd64","ok":true,"platform":"windows","version":"1.2.0"})";

// "Tarrowind is already running": one value for the whole process, recognised by
// identity (Error::is), never by its text.
const Error& errAlreadyRunning();

}  // namespace tw
