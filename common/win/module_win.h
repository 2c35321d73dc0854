#pragma once

#include <string>

#include "common/error.h"

namespace tw::win {

// The full path of the running executable, as the system reports it (long paths too).
Result<std::wstring> executablePath();

// An environment variable of this process, or empty text when it is unset.
std::wstring environmentVariable(const wchar_t* name);

}  // namespace tw::win
