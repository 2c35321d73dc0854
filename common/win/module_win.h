#pragma once

#include <string>

#include "common/error.h"

namespace tw::win {

// The full path of the running executable, as the system reports it (long paths too).
Result<std::wstring> executablePath();

}  // namespace tw::win
