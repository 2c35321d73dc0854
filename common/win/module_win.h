#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace tw::win {

// The full path of the running executable, as the system reports it (long paths too).
Result<std::wstring> executablePath();

// An environment variable of this process, or empty text when it is unset.
std::wstring environmentVariable(const wchar_t* name);

// The user's Windows display languages, most wanted first ("zh-Hans-CN", "pt-BR", ...);
// empty when the system cannot tell.
std::vector<std::string> preferredUILanguages();

}  // namespace tw::win
