#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/win/handles.h"

namespace tw {

// A child process's standard output and standard error, each captured whole.
struct ProcessOutput {
    std::string out;
    std::string err;
};

// Takes one line of a child's output (standard output or error) without its line end, a
// line ending at a line feed, a carriage return before it dropped (a bare carriage return
// stays in its line); of a longer line, its last 64 KiB. Called on a reader thread, one
// call at a time.
using OutputLineFn = std::function<void(std::string_view line)>;

// Whether a child's standard error goes to a pipe of its own, or into its standard output's
// (so that the lines of both come in the order written; ProcessOutput::err stays empty).
enum class ErrorStream { kSeparate, kIntoOutput };

// Runs `exe` (a path, not searched for) with `args` and no window, standard input from
// the null device, in `workingFolder` (the program's own when empty), and waits for it to end. Returns an empty error
// for exit status 0, "exit status N" otherwise, the token's own error when the token ends first (the process and every
// process it started are then killed; when the token has already ended, nothing is started), or "start <exe>: <system
// message>" when it cannot be started (rarely "wait for <exe>: ..." when it cannot be watched). Whatever the outcome,
// `output` (may be null: then nothing is kept) receives everything the process wrote, and
// no process of the run is left behind. `onLine` (may be empty) receives each line as it comes, the last
// one also without a line end. Blocks the calling thread; any thread may call it, also concurrently.
Error runHidden(const std::string& exe, const std::vector<std::string>& args, const CancelToken& token,
                ProcessOutput* output, const std::string& workingFolder = {}, const OutputLineFn& onLine = {},
                ErrorStream errors = ErrorStream::kSeparate);

// yt-dlp's output as UTF-8: it writes UTF-8 when asked (downloads ask), and otherwise, or
// when a build ignores the request, the ANSI code page; text that is not valid UTF-8 is
// taken to be in that code page.
std::string downloaderText(std::string_view bytes);

// Ends a run's process tree: kills every process of `job` and `process` itself, waits at
// most 10 s for `process` to end, then (at most 10 s more) for the job to be empty, so
// nothing of the run writes to a file or holds a pipe end once it returns. Takes the
// process handle: a dead process counts as active in its job while a handle to it is open.
void endTree(HANDLE job, win::KernelHandle process);

}  // namespace tw
