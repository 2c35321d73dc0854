#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/win/handles.h"

// Test helpers for driving real Windows processes and windows from a test under Wine.
namespace tw::test {

// A child process with its standard output captured through a pipe, read by a thread
// of its own so the child never blocks on a full pipe.
class Child {
  public:
    // Starts `commandLine` in `cwd`. `env` entries replace or add variables of the
    // test's own environment; an entry with an empty value removes the variable.
    static Child start(const std::wstring& commandLine, const std::wstring& cwd,
                       const std::map<std::wstring, std::wstring>& env = {});
    Child() = default;
    Child(Child&&) = default;
    Child& operator=(Child&&) = default;
    ~Child();

    bool started() const { return static_cast<bool>(process_); }
    DWORD pid() const { return pid_; }
    // Waits up to `ms`; true when the process has ended.
    bool wait(DWORD ms);
    DWORD exitCode() const;
    // Everything the child wrote to standard output (after it has ended).
    std::string output();
    void kill();

  private:
    win::KernelHandle process_;
    win::KernelHandle reader_;
    DWORD pid_ = 0;
    std::unique_ptr<std::string> out_;  // written by the reader thread until it ends
};

// A visible top-level window of `pid` with the class and caption given, waiting up to `ms`.
HWND waitForWindow(DWORD pid, const wchar_t* className, const wchar_t* caption, DWORD ms);

// The text of every Static child of a dialog, joined by line feeds.
std::wstring dialogText(HWND dialog);

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

void writeFile(const std::wstring& path, const std::string& content);
bool fileExists(const std::wstring& path);
void removeTree(const std::wstring& path);

// Sets an environment variable of the test process (nullptr removes it) and restores the
// previous value when it goes out of scope.
class ScopedEnv {
  public:
    ScopedEnv(const wchar_t* name, const wchar_t* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

// Makes `link` a symbolic link to `target` the way Wine understands one: a Unix link
// made with /bin/ln, which Windows calls see as a reparse point. Returns false when that
// is not possible (not running under Wine).
bool makeUnixSymlink(const std::wstring& target, const std::wstring& link);

// Makes `folder` immutable to Linux itself (chattr +i), so that not even root may create a
// file in it, or (`on` false) writable again. Returns false when that is not possible (not
// under Wine, no chattr, no right to use it) or the folder still takes a new file.
bool setUnixImmutable(const std::wstring& folder, bool on);

// Under Wine, kills (by Unix process id) every Unix process whose arguments include `exe`,
// a path of ASCII letters in a test's own folder: Wine can leave a process killed while it
// was still being set up as a bare Unix process that no Windows call sees or ends, and that
// holds the test's standard error open. Returns false when not under Wine or the sweep did
// not finish within 10 s. Uses the folder of `exe` for its script.
bool killUnixLeftoversOf(const std::wstring& exe);

// Ids of the running processes named `exeName` (any name when null), only those whose
// parent is `parentPid` when it is given.
std::vector<DWORD> processIds(const wchar_t* exeName, std::optional<DWORD> parentPid = std::nullopt);

// Process ids of the running processes whose parent is `parentPid`, only those running
// `exeName` when it is given.
inline std::vector<DWORD> childProcessIds(DWORD parentPid, const wchar_t* exeName = nullptr) {
    return processIds(exeName, parentPid);
}

// Ends each process by force and waits for it, at most 5 s each.
void killProcesses(const std::vector<DWORD>& pids);

// Where the build put tarrowind.exe and the test helpers (TARROWIND_BUILD_DIR).
std::wstring buildDir();

}  // namespace tw::test
