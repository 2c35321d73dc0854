#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"

namespace tw {

// A child process's standard output and standard error, each captured whole.
struct ProcessOutput {
    std::string out;
    std::string err;
};

// Runs `exe` (a path, not searched for) with `args` and no window, standard input from
// the null device, in `workingFolder` (the program's own when empty), and waits for it to end. Returns an empty error
// for exit status 0, "exit status N" otherwise, the token's own error when the token ends first (the process and every
// process it started are then killed; when the token has already ended, nothing is started), or "start <exe>: <system
// message>" when it cannot be started (rarely "wait for <exe>: ..." when it cannot be watched). Whatever the outcome,
// `output` (may be null) receives everything the process wrote, and no process of the
// run is left behind. Blocks the calling thread; any thread may call it, also concurrently.
Error runHidden(const std::string& exe, const std::vector<std::string>& args, const CancelToken& token,
                ProcessOutput* output, const std::string& workingFolder = {});

}  // namespace tw
