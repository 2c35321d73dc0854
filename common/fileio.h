#pragma once

#include <string>

#include "common/error.h"

namespace tw {

// Reads a whole file into memory. Errors read "open PATH: message" or "read PATH: message"
// and carry the system code, so isNotExist() tells a missing file.
Result<std::string> readFile(const std::string& path);

}  // namespace tw
