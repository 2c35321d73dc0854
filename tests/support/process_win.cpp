/*
 * Gives tests control of real processes, windows, files and environment variables, on Windows and
 * under Wine. Child::start() runs a command with its standard output on a pipe that a reader
 * thread drains into a string; output() waits for that thread and returns the string, and the
 * destructor stops a child still running. The window functions find another process's windows by
 * enumeration, polling until a deadline. The last group starts Unix programs through Wine, whose
 * results are awaited through the files they leave, and lists or kills processes by name, parent
 * or id.
 */
#include "tests/support/process_win.h"

#include <tlhelp32.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace tw::test {

namespace {

// Merges the overrides into this process's environment and returns the block CreateProcessW takes:
// NAME=value strings, each ended by a NUL, with one more NUL at the end. An override with an empty
// value removes the variable.
std::wstring environmentBlock(const std::map<std::wstring, std::wstring>& overrides) {
    // Variable names compare without case on Windows.
    auto lower = [](std::wstring s) {
        for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
        return s;
    };
    // Keyed by the lowercase name, so an override of "path" replaces "Path" instead of adding a
    // second entry; the map also keeps the block sorted by name without regard to case. The mapped
    // pair holds the name as spelled, for the output.
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        // The search starts at 1 because Windows keeps entries whose names begin with '=', such as
        // the current folder of a drive: "=C:=C:\dir" splits at 3 into "=C:" and "C:\dir".
        size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        auto name = entry.substr(0, eq);
        vars[lower(name)] = {name, entry.substr(eq + 1)};
    }
    ::FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : overrides) {
        if (value.empty()) {
            vars.erase(lower(name));
        } else {
            vars[lower(name)] = {name, value};
        }
    }
    std::wstring out;
    for (const auto& [key, nv] : vars) {
        out += nv.first + L"=" + nv.second;
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

// Allocated by Child::start() and deleted by readAll(), which also closes the pipe; the string
// stays the property of the Child.
struct ReaderArgs {
    HANDLE pipe;
    std::string* out;
};

// Normally ends when ReadFile fails, which happens once every write end of the pipe is closed,
// including copies inherited by the child's own children.
DWORD WINAPI readAll(void* param) {
    auto* args = static_cast<ReaderArgs*>(param);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(args->pipe, buf, sizeof buf, &n, nullptr) && n > 0) args->out->append(buf, n);
    ::CloseHandle(args->pipe);
    delete args;
    return 0;
}

}  // namespace

Child Child::start(const std::wstring& commandLine, const std::wstring& cwd,
                   const std::map<std::wstring, std::wstring>& env) {
    // The test program's own standard handles are the pipes CTest reads to their end, and
    // Wine makes them inheritable: a child given them (and whatever it starts in turn, such
    // as a console host left behind by a killed downloader) would keep CTest waiting after
    // the test program had ended. The child gets its own pipe and NUL only.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE own = ::GetStdHandle(which);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // Both ends are created inheritable by sa, and the read end is then taken out of inheritance:
    // only the write end is meant for the child.
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = writeEnd;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = commandLine;
    std::wstring block = environmentBlock(env);
    BOOL ok = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                               cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // Read before the CloseHandle calls, which could change it. This process must close its own
    // write end, or the reader would never see the end of the pipe.
    DWORD err = ::GetLastError();
    ::CloseHandle(writeEnd);
    ::CloseHandle(nul);
    if (!ok) {
        ::CloseHandle(readEnd);
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(err));
    }
    ::CloseHandle(pi.hThread);

    Child child;
    child.process_.reset(pi.hProcess);
    child.pid_ = pi.dwProcessId;
    // On the heap, so the address given to the reader thread stays the same when the Child is
    // moved.
    child.out_ = std::make_unique<std::string>();
    child.reader_.reset(::CreateThread(nullptr, 0, readAll, new ReaderArgs{readEnd, child.out_.get()}, 0, nullptr));
    return child;
}

// A child still running is killed before the reader is awaited, because the reader ends only when
// the pipe's write ends are closed.
Child::~Child() {
    if (process_) {
        if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) kill();
    }
    if (reader_) ::WaitForSingleObject(reader_.get(), 5000);
}

bool Child::wait(DWORD ms) {
    return ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

DWORD Child::exitCode() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

// The first call waits up to ten seconds for the reader and drops its handle, so later calls
// return at once.
std::string Child::output() {
    if (reader_) {
        ::WaitForSingleObject(reader_.get(), 10000);
        reader_.reset();
    }
    return out_ ? *out_ : std::string();
}

void Child::kill() {
    ::TerminateProcess(process_.get(), 99);
    ::WaitForSingleObject(process_.get(), 5000);
}

namespace {

struct FindArgs {
    DWORD pid;
    const wchar_t* className;
    const wchar_t* caption;
    HWND found;
};

// A null class name or caption in the arguments matches any window. TRUE goes on with the
// enumeration and FALSE ends it, so the first visible window that fits is kept.
BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
    auto* args = reinterpret_cast<FindArgs*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != args->pid || !::IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[256] = {};
    ::GetClassNameW(hwnd, cls, 256);
    if (args->className && wcscmp(cls, args->className) != 0) return TRUE;
    wchar_t title[512] = {};
    ::GetWindowTextW(hwnd, title, 512);
    if (args->caption && wcscmp(title, args->caption) != 0) return TRUE;
    args->found = hwnd;
    return FALSE;
}

BOOL CALLBACK collectStatic(HWND hwnd, LPARAM param) {
    auto* text = reinterpret_cast<std::wstring*>(param);
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (_wcsicmp(cls, L"Static") != 0) return TRUE;
    wchar_t buf[4096] = {};
    ::GetWindowTextW(hwnd, buf, 4096);
    if (!buf[0]) return TRUE;
    if (!text->empty()) text->push_back(L'\n');
    text->append(buf);
    return TRUE;
}

}  // namespace

HWND waitForWindow(DWORD pid, const wchar_t* className, const wchar_t* caption, DWORD ms) {
    DWORD start = ::GetTickCount();
    for (;;) {
        FindArgs args{pid, className, caption, nullptr};
        ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&args));
        if (args.found) return args.found;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms. The check follows the search, so even ms = 0 looks once.
        if (::GetTickCount() - start > ms) return nullptr;
        ::Sleep(50);
    }
}

std::wstring dialogText(HWND dialog) {
    std::wstring text;
    ::EnumChildWindows(dialog, collectStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // The process id separates test programs running at once, the counter the folders of one
    // program, and the tick count a later process that gets the same id.
    path_ = std::wstring(base) + L"tw-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
    while (!path_.empty() && path_.back() == L'\\') path_.pop_back();
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
    removeTree(path_);
}

void writeFile(const std::wstring& path, const std::string& content) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create test file");
    DWORD n = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
    ::CloseHandle(h);
}

bool fileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeTree(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    // Reparse points are not entered: a link to a folder is removed as a link, and what it points
    // to stays.
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                removeTree(path + L"\\" + name);
            } while (::FindNextFileW(h, &fd));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(path.c_str());
    } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(path.c_str());
    } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
}

// Sets the variable until destruction; a null value removes it. The name is kept as a pointer, so
// the string it points to must outlive this object.
ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    std::wstring buf(32768, L'\0');
    DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    had_ = n > 0;
    if (had_) old_.assign(buf.data(), n);
    ::SetEnvironmentVariableW(name, value);
}

ScopedEnv::~ScopedEnv() {
    ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr);
}

namespace {

// The Unix path of a Windows path under Wine, as Wine gives it, or "" when not under Wine.
std::string unixPath(const std::wstring& path) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports it; its absence is how the
    // callers learn they are not under Wine.
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* u = toUnix(path.c_str());
    std::string s = u ? u : "";
    if (u) ::HeapFree(::GetProcessHeap(), 0, u);
    return s;
}

// Byte for byte: the test folders' paths are ASCII.
std::wstring wideASCII(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}
std::string narrowASCII(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += static_cast<char>(c);
    return out;
}

}  // namespace

bool makeUnixSymlink(const std::wstring& target, const std::wstring& link) {
    if (unixPath(target).empty()) return false;
    std::wstring cmd = L"/bin/ln -s \"" + wideASCII(unixPath(target)) + L"\" \"" + wideASCII(unixPath(link)) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    // Wine reports a Unix program's end (and status) before it has really finished: wait
    // for the link itself.
    for (int i = 0; i < 100; ++i) {
        DWORD attrs = ::GetFileAttributesW(link.c_str());
        // A link to a folder shows as a reparse point; one to a file just as the file.
        if (attrs != INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(50);
    }
    return false;
}

// Turning the flag on returns true only if chattr succeeded and the folder then refused a new
// file; turning it off returns true once chattr has succeeded.
bool setUnixImmutable(const std::wstring& folder, bool on) {
    const std::string unixFolder = unixPath(folder);
    if (unixFolder.empty()) return false;
    // Wine reports a Unix program's end before it has really finished: the shell leaves a
    // mark beside the folder once chattr has succeeded.
    const std::wstring mark = folder + L".chattr";
    ::DeleteFileW(mark.c_str());
    // The && writes the mark only after a successful chattr. The mark lies beside the folder,
    // since an immutable folder would refuse it.
    std::wstring cmd = L"/bin/sh -c \"/usr/bin/chattr " + std::wstring(on ? L"+i" : L"-i") + L" '" +
                       wideASCII(unixFolder) + L"' && : > '" + wideASCII(unixFolder) + L".chattr'\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    bool marked = false;
    for (int i = 0; i < 100 && !marked; ++i) {
        marked = ::GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!marked) ::Sleep(50);
    }
    ::DeleteFileW(mark.c_str());
    if (!marked || !on) return marked;
    // Whether the folder really refuses a new file (a file system without the flag takes it).
    const std::wstring probe = folder + L"\\immutable.probe";
    win::FileHandle file(
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return true;
    // Closed first, because the probe was opened without sharing and could not be deleted while
    // open.
    file.reset();
    ::DeleteFileW(probe.c_str());
    return false;
}

// Kills Unix processes that have exe as one whole argument of their command line, and returns
// whether the script finished, not whether it killed any. The script and its two files are put in
// exe's folder.
bool killUnixLeftoversOf(const std::wstring& exe) {
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    const std::wstring pattern = folder + L"\\leftovers.pattern", script = folder + L"\\leftovers.sh",
                       done = folder + L"\\leftovers.done";
    if (unixPath(script).empty()) return false;
    // The path is read from a file so that no grep's own arguments ever match it.
    writeFile(pattern, narrowASCII(exe) + "\n");
    // tr puts each NUL-separated argument on its own line, and grep with -x and -F compares whole
    // lines literally, so the path's backslashes are no pattern and a longer path that contains it
    // does not match.
    writeFile(script,
              "for p in /proc/[0-9]*; do\n"
              "  if tr '\\000' '\\n' < \"$p/cmdline\" 2>/dev/null | grep -qxFf '" +
                  unixPath(pattern) +
                  "'; then\n"
                  "    kill -9 \"${p#/proc/}\" 2>/dev/null\n"
                  "  fi\n"
                  "done\n"
                  ": > '" +
                  unixPath(done) + "'\n");
    std::wstring cmd = L"/bin/sh \"" + wideASCII(unixPath(script)) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // Wine reports a Unix program's end before it has really finished: wait for its mark.
    bool finished = false;
    for (int i = 0; i < 200 && !(finished = fileExists(done)); ++i) ::Sleep(50);
    for (const auto& f : {pattern, script, done}) ::DeleteFileW(f.c_str());
    return finished;
}

std::vector<DWORD> processIds(const wchar_t* exeName, std::optional<DWORD> parentPid) {
    std::vector<DWORD> pids;
    win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // A process listed as its own parent is not counted as its own child.
        if (parentPid && (entry.th32ParentProcessID != *parentPid || entry.th32ProcessID == *parentPid)) continue;
        if (exeName && _wcsicmp(entry.szExeFile, exeName) != 0) continue;
        pids.push_back(entry.th32ProcessID);
    }
    return pids;
}

void killProcesses(const std::vector<DWORD>& pids) {
    for (DWORD pid : pids) {
        // SYNCHRONIZE is needed for the wait below. A process that has already gone or may not be
        // opened is skipped.
        win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) continue;
        ::TerminateProcess(process.get(), 99);
        ::WaitForSingleObject(process.get(), 5000);
    }
}

std::wstring buildDir() {
    wchar_t buf[MAX_PATH * 4] = {};
    DWORD n = ::GetEnvironmentVariableW(L"TARROWIND_BUILD_DIR", buf, MAX_PATH * 4);
    if (n == 0) throw std::runtime_error("TARROWIND_BUILD_DIR is not set");
    return std::wstring(buf, n);
}

}  // namespace tw::test
