#pragma once

#include "common/error.h"

namespace tw {

// The argument of a start with Windows: no window, only the notification-area icon.
inline constexpr wchar_t kBackgroundArgument[] = L"--background";

// Registers (or unregisters) the running executable under the current user's Run key as
// "Tarrowind", as the quoted path followed by " --background". Errors read "[code 0xhex]
// message".
Error configureAutoStart(bool enabled);

}  // namespace tw
