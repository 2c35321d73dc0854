#pragma once

#include <string>

#include "common/error.h"

namespace tw {

// Copies one TXT file into `inbox` without ever replacing a file; returns the new path.
Result<std::string> copyTXTFile(const std::string& source, const std::string& inbox);

// The path under which a file called `name` is created in `folder`: the name itself when
// nothing is there, otherwise "stem-<nanoseconds>.txt".
std::string uniqueTXTPath(const std::string& folder, const std::string& name);

}  // namespace tw
