#include "engine/process_win.h"

#include <windows.h>

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "common/win/cancel_event_win.h"
#include "common/win/command_line_win.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"

namespace tw {

namespace {

constexpr UINT kKilledExitCode = 1;
constexpr int kTreeEndPolls = 1000;  // of 10 ms each
constexpr DWORD kProcessEndMs = 10000;
constexpr size_t kMaxPendingLine = 64 * 1024;

// Holds this process's inheritable handles for as long as they exist. Where the child's
// handle list is unsupported, a run started meanwhile on another thread would otherwise
// inherit our pipe ends, and our readers would wait for that other child to end.
std::mutex& inheritLock() {
    static std::mutex mu;
    return mu;
}

// Hands the lines of both pipes to one callback, one call at a time.
class LineSink {
  public:
    explicit LineSink(const OutputLineFn& onLine) : onLine_(onLine) {}
    // `pending` holds the stream's unfinished line; `added` was just read. A line ends at a
    // line feed only (a carriage return before it is dropped): a bare carriage return is
    // part of its line, since what yt-dlp prints of a page can hold one.
    void take(std::string& pending, std::string_view added) {
        if (!onLine_) return;
        size_t from = pending.size();
        pending.append(added);
        size_t start = 0;
        for (size_t i = from; i < pending.size(); ++i) {
            if (pending[i] != '\n') continue;
            std::string_view line = std::string_view(pending).substr(start, i - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            emit(line);
            start = i + 1;
        }
        pending.erase(0, start);
        // A child that never ends its line must not grow us without bound; the end of a line says most.
        if (pending.size() > kMaxPendingLine) pending.erase(0, pending.size() - kMaxPendingLine);
    }
    void finish(std::string& pending) {
        std::string_view line = pending;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) emit(line);
        pending.clear();
    }

  private:
    void emit(std::string_view line) {
        std::lock_guard lock(mu_);
        onLine_(line);
    }
    const OutputLineFn& onLine_;
    std::mutex mu_;
};

// Reads a pipe to its end, keeping what it read in `sink` unless that is null. A zero-byte
// read is not the end: a zero-length write on the other side produces one; only the last
// write end closing ends the loop.
void drain(win::FileHandle pipe, std::string* sink, LineSink* lines) {
    char buffer[16384];
    DWORD n = 0;
    std::string pending;
    while (::ReadFile(pipe.get(), buffer, sizeof buffer, &n, nullptr)) {
        if (sink) sink->append(buffer, n);
        lines->take(pending, std::string_view(buffer, n));
    }
    lines->finish(pending);
}

// One reader thread per pipe, so a child filling one pipe while we wait on the other
// never blocks. Declared before every write end and the job, so that on any way out of
// the run those close first and the joins below can finish.
class PipeReaders {
  public:
    PipeReaders() { threads_.reserve(2); }
    ~PipeReaders() { join(); }
    PipeReaders(const PipeReaders&) = delete;
    PipeReaders& operator=(const PipeReaders&) = delete;

    void start(win::FileHandle pipe, std::string* sink, LineSink* lines) {
        threads_.emplace_back(drain, std::move(pipe), sink, lines);
    }
    void join() {
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

  private:
    std::vector<std::thread> threads_;
};

// The attribute list of a start: PROC_THREAD_ATTRIBUTE_HANDLE_LIST (the child inherits
// these handles and no others) and, when `job` is not null, PROC_THREAD_ATTRIBUTE_JOB_LIST
// (the child is in that job from its creation). get() is null when the system cannot build
// the list, as a Windows before 10 cannot with the job in it.
class StartAttributes {
  public:
    StartAttributes(std::array<HANDLE, 3> handles, size_t handleCount, HANDLE job) : handles_(handles), job_(job) {
        DWORD count = job_ ? 2 : 1;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        if (size == 0) return;
        buffer_ = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
        if (!::InitializeProcThreadAttributeList(list, count, 0, &size)) return;
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         sizeof(HANDLE) * handleCount, nullptr, nullptr) ||
            (job_ && !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_, nullptr,
                                                  nullptr))) {
            reset();
        }
    }
    ~StartAttributes() { reset(); }
    StartAttributes(const StartAttributes&) = delete;
    StartAttributes& operator=(const StartAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    void reset() {
        if (list_) ::DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
    }
    std::array<HANDLE, 3> handles_;  // the list points into this array
    HANDLE job_;                     // and at this handle
    std::unique_ptr<char[]> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that kills what it holds when its last handle closes, so not even a crash of
// ours leaves a downloader or its ffmpeg running.
win::KernelHandle makeKillingJob() {
    win::KernelHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        job.reset();
    }
    return job;
}

}  // namespace

std::string downloaderText(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::string(bytes);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return win::narrow(wide);
}

void endTree(HANDLE job, win::KernelHandle process) {
    // The process itself too: a system may accept the job at the start without applying
    // it, and ending an empty job would leave the child running.
    ::TerminateJobObject(job, kKilledExitCode);
    ::TerminateProcess(process.get(), kKilledExitCode);
    ::WaitForSingleObject(process.get(), kProcessEndMs);
    process.reset();
    for (int i = 0; i < kTreeEndPolls; ++i) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
            info.ActiveProcesses == 0) {
            return;
        }
        ::Sleep(10);
    }
}

namespace {

Error runCaptured(const std::string& exe, const std::vector<std::string>& args, const CancelToken& token,
                  const std::string& workingFolder, ProcessOutput* captured, LineSink& lines, ErrorStream errors) {
    std::wstring app = win::widen(exe);
    std::wstring folder = win::widen(workingFolder);
    // The program name is parsed by simpler rules (no escapes), but a path has no quotes
    // and never ends in a backslash, so the common quoting serves it too.
    std::wstring commandLine = win::quoteWindowsArgument(app);
    for (const auto& arg : args) commandLine.append(L" ").append(win::quoteWindowsArgument(win::widen(arg)));

    PipeReaders readers;
    win::FileHandle outRead, outWrite, errRead, errWrite;
    const bool merged = errors == ErrorStream::kIntoOutput;
    if (!::CreatePipe(outRead.put(), outWrite.put(), nullptr, 0) ||
        (!merged && !::CreatePipe(errRead.put(), errWrite.put(), nullptr, 0))) {
        return win::fileError("start", exe, ::GetLastError());
    }
    readers.start(std::move(outRead), captured ? &captured->out : nullptr, &lines);
    if (!merged) readers.start(std::move(errRead), captured ? &captured->err : nullptr, &lines);

    win::KernelHandle job = makeKillingJob();
    if (!job) return win::fileError("start", exe, ::GetLastError());

    PROCESS_INFORMATION pi{};
    DWORD startError = 0;
    bool jobAtStart = false;
    {
        std::lock_guard lock(inheritLock());
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        win::FileHandle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          OPEN_EXISTING, 0, nullptr));
        if (!nul || !::SetHandleInformation(outWrite.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
            (!merged && !::SetHandleInformation(errWrite.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))) {
            return win::fileError("start", exe, ::GetLastError());
        }

        STARTUPINFOEXW si{};
        si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        si.StartupInfo.wShowWindow = SW_HIDE;
        si.StartupInfo.hStdInput = nul.get();
        si.StartupInfo.hStdOutput = outWrite.get();
        si.StartupInfo.hStdError = merged ? outWrite.get() : errWrite.get();
        // Suspended, so that where the job is assigned after the start (below), the
        // process is in it before it can start a process of its own.
        DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
        // The list may not name a handle twice: a merged run's one write end is listed once.
        std::array<HANDLE, 3> inherited = {nul.get(), outWrite.get(), errWrite.get()};
        const size_t inheritedCount = merged ? 2 : 3;
        StartAttributes withJob(inherited, inheritedCount, job.get());
        StartAttributes handlesOnly(inherited, inheritedCount, nullptr);
        // Best first. With the job in the list the process is in it from its first instant,
        // so a crash of ours at any moment still takes it along. Without, it would be
        // outside every job until assigned, and one killed in between would outlive us.
        struct Attempt {
            LPPROC_THREAD_ATTRIBUTE_LIST list;
            bool jobAtStart;
        };
        std::array<Attempt, 3> attempts{};
        size_t attemptCount = 0;
        if (withJob.get()) attempts[attemptCount++] = {withJob.get(), true};
        if (handlesOnly.get()) attempts[attemptCount++] = {handlesOnly.get(), false};
        attempts[attemptCount++] = {nullptr, false};
        for (size_t i = 0; i < attemptCount; ++i) {
            const Attempt& attempt = attempts[i];
            si.StartupInfo.cb = attempt.list ? sizeof si : sizeof si.StartupInfo;
            si.lpAttributeList = attempt.list;
            if (::CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 flags | (attempt.list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi)) {
                startError = 0;
                jobAtStart = attempt.jobAtStart;
                break;
            }
            startError = ::GetLastError();
            // A system that knows the attribute list but not one of its attributes refuses
            // the whole start; the next list leaves that attribute out, and without any list
            // the child inherits everything, under the lock above.
            if (!attempt.list || startError != ERROR_INVALID_PARAMETER) break;
        }
        // Our copies of the write ends go now: the readers see the end of the output
        // once the child's copies are gone too.
        outWrite.reset();
        errWrite.reset();
    }
    if (startError != 0) return win::fileError("start", exe, startError);

    win::KernelHandle process(pi.hProcess);
    win::KernelHandle thread(pi.hThread);
    // The fallback where the system refused the job at the start (Windows before 10): the
    // process is still suspended, so it has started nothing outside the job.
    bool inJob = jobAtStart || ::AssignProcessToJobObject(job.get(), process.get());
    if (!inJob || ::ResumeThread(thread.get()) == DWORD(-1)) {
        DWORD code = ::GetLastError();
        ::TerminateProcess(process.get(), kKilledExitCode);
        thread.reset();
        endTree(job.get(), std::move(process));
        return win::fileError("start", exe, code);
    }
    thread.reset();

    // One wait on both the process and the token's cancellation; a deadline of the token
    // bounds the wait instead.
    win::CancelEvent cancelled(token);
    Error result;
    if (!cancelled.get()) result = win::fileError("wait for", exe, ::GetLastError());
    while (!result) {
        HANDLE handles[] = {process.get(), cancelled.get()};
        DWORD wait = ::WaitForMultipleObjects(2, handles, FALSE, cancelled.timeoutMs());
        if (wait == WAIT_OBJECT_0) {
            DWORD status = 0;
            if (!::GetExitCodeProcess(process.get(), &status)) {
                result = win::fileError("wait for", exe, ::GetLastError());
            } else if (status != 0) {
                result = makeError("exit status " + std::to_string(status));
            }
            break;
        }
        if (wait == WAIT_FAILED) {
            result = win::fileError("wait for", exe, ::GetLastError());
            break;
        }
        if (Error err = token.err()) result = err;
    }
    // Also after a normal exit: a process it started and left behind may still hold our
    // pipes or write into the folder.
    endTree(job.get(), std::move(process));
    readers.join();
    return result;
}

}  // namespace

Error runHidden(const std::string& exe, const std::vector<std::string>& args, const CancelToken& token,
                ProcessOutput* output, const std::string& workingFolder, const OutputLineFn& onLine,
                ErrorStream errors) {
    // Only what a caller reads is kept: a run whose lines are read as they come needs no
    // copy of everything it printed.
    ProcessOutput captured;
    ProcessOutput* keep = output ? &captured : nullptr;
    LineSink lines(onLine);
    if (Error err = token.err()) {
        if (output) *output = std::move(captured);
        return err;
    }
    Error result;
    try {
        result = runCaptured(exe, args, token, workingFolder, keep, lines, errors);
    } catch (const std::exception& e) {
        result = makeError("start " + exe + ": " + e.what());
    }
    if (output) *output = std::move(captured);
    return result;
}

}  // namespace tw
