#pragma once

#include <string_view>

#include "common/error.h"
#include "engine/config.h"

namespace tw {

// Whether a path is absolute by Windows rules: two leading separators (a share or a
// device path), or a drive letter, a colon and a separator.
bool isAbsoluteWindowsPath(std::string_view path);

// The rules a Config must meet before it is saved and before a pass runs; the first
// broken rule's message, or an empty error.
Error validateConfig(const Config& c);

// The settings as typed, read into a valid Config; on error the Config is all empty.
Result<Config> configFromSettings(const SettingsInput& s);

}  // namespace tw
