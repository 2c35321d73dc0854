#pragma once

#include "common/error.h"

namespace tw {

// Registers (or unregisters) the running executable under the current user's Run key as
// "Tarrowind". Errors read "[code 0xhex] message".
Error configureAutoStart(bool enabled);

}  // namespace tw
