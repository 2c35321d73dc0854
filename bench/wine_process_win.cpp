/*
 * Measures a program running under Wine from outside, through the /proc files that Linux shows
 * under drive Z:. linuxProcessOf turns an exe path into a /proc folder, and cpuMs and residentMiB
 * parse files in that folder; measureIdle combines the three around a sleep. Installation supplies
 * the program to measure: its constructor lays out the folders and settings, start() launches the
 * exe and keeps its window, and startPass then works on that window.
 */
#include "bench/wine_process_win.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/win/handles.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "desktop/main_window_win.h"
#include "engine/config.h"
#include "engine/store_json.h"
#include "tests/support/window_driver_win.h"

namespace tw::bench {

double nowMs() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

namespace {

// Gives an empty string when the file can't be opened, for instance because the process has just
// ended. It reads until nothing more comes instead of asking for the size, since /proc files
// report a size of zero.
std::string readLinuxFile(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen("Z:" + path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out;
    if (!file) return out;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(file.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

}  // namespace

std::string linuxProcessOf(const std::wstring& exe) {
    std::string want = win::narrow(exe);
    std::string prefix = "WINEPREFIX=" + win::narrow(win::environmentVariable(L"WINEPREFIX"));
    WIN32_FIND_DATAW fd;
    win::FindHandle find(::FindFirstFileW(L"Z:\\proc\\*", &fd));
    if (!find) return {};
    do {
        std::wstring name = fd.cFileName;
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        std::string dir = "/proc/" + win::narrow(name);
        std::string cmdline = readLinuxFile(dir + "/cmdline");
        // Arguments in cmdline are separated by NUL bytes, so the program's path ends at the first
        // NUL or space. The explicit length 2 keeps the NUL in the search set.
        cmdline = cmdline.substr(0, cmdline.find_first_of(std::string("\0 ", 2)));
        if (_stricmp(cmdline.c_str(), want.c_str()) != 0) continue;
        std::string env = readLinuxFile(dir + "/environ");
        // "WINEPREFIX=" alone is 11 characters, so with the variable unset here the prefix isn't
        // compared. The NUL added to the search makes the whole value match: /a/wine doesn't
        // accept a process of /a/wine2.
        if (prefix.size() > 11 && (env.find(prefix + std::string(1, '\0')) == std::string::npos)) continue;
        return dir;
    } while (::FindNextFileW(find.get(), &fd));
    return {};
}

double cpuMs(const std::string& dir) {
    std::string stat = readLinuxFile(dir + "/stat");
    // The command name may itself contain spaces and brackets, so the fields are counted from the
    // last bracket.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After the command name: state is field 3, utime 14 and stime 15.
    std::vector<std::string> fields;
    // Skips the bracket and the space after it, which puts field n at index n - 3: utime at 11,
    // stime at 12. Values of 250 and 50 ticks give 3000 ms.
    size_t i = close + 2;
    while (i < stat.size() && fields.size() < 13) {
        size_t end = stat.find(' ', i);
        fields.push_back(stat.substr(i, end - i));
        i = end == std::string::npos ? stat.size() : end + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 10.0;
}

double residentMiB(const std::string& dir) {
    std::string status = readLinuxFile(dir + "/status");
    size_t at = status.find("VmRSS:");
    if (at == std::string::npos) return 0;
    return std::atof(status.c_str() + at + 6) / 1024.0;  // in kB
}

Idle measureIdle(const std::wstring& exe, int seconds) {
    Idle idle;
    std::string dir = linuxProcessOf(exe);
    if (dir.empty()) return idle;
    idle.found = true;
    double wall = nowMs(), cpu = cpuMs(dir);
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    idle.usedMs = cpuMs(dir) - cpu;
    // Divides by the time that really passed, as Sleep may overrun: 50 ms used in 10000 ms is 0.5.
    idle.cpuPercent = 100.0 * idle.usedMs / (nowMs() - wall);
    idle.residentMiB = residentMiB(dir);
    return idle;
}

double closeMs(test::Child& child, HWND window) {
    double posted = nowMs();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (!child.wait(60000)) {
        child.kill();
        return -1;
    }
    return nowMs() - posted;
}

// local_ must be created before data_, which lies inside it: CreateDirectoryW makes one level
// only.
Installation::Installation(const std::wstring& exe, const std::wstring& downloader, std::string history)
    : history_(std::move(history)) {
    ::CreateDirectoryW(app_.c_str(), nullptr);
    ::CreateDirectoryW(local_.c_str(), nullptr);
    ::CreateDirectoryW(home_.c_str(), nullptr);
    ::CreateDirectoryW(data_.c_str(), nullptr);
    ::CreateDirectoryW(inbox_.c_str(), nullptr);
    ::CopyFileW(exe.c_str(), (app_ + L"\\tarrowind.exe").c_str(), FALSE);
    ::CopyFileW(downloader.c_str(), (app_ + L"\\yt-dlp.exe").c_str(), FALSE);
    Config c;
    c.WatchFolder = win::narrow(inbox_);
    c.VideoFolder = win::narrow(dir_.file(L"videos"));
    c.PollMinutes = 5;
    c.DeleteProcessedTXT = true;
    c.RightsAcknowledged = kRightsOwned;
    test::writeFile(data_ + L"\\config.json", encodeConfig(c));
}

double Installation::start() {
    // Puts the constructor's history back over what an earlier run left in downloads.json, before
    // the clock starts.
    test::writeFile(data_ + L"\\downloads.json", history_);
    double started = nowMs();
    child_.reset();  // the last run's output reader is done before a new run starts
    child_ = std::make_unique<test::Child>(test::Child::start(L"\"" + app_ + L"\\tarrowind.exe\"", app_,
                                                              {{L"LOCALAPPDATA", local_}, {L"USERPROFILE", home_}}));
    window_ = test::waitForWindow(child_->pid(), kWindowClassName, L"Tarrowind", 60000);
    return window_ ? nowMs() - started : -1;
}

void Installation::putTXT(const std::wstring& name, const std::string& links) {
    test::writeFile(inbox_ + L"\\" + name, links);
}

// Needs the window found by start(). The call log is deleted before the click, so a link logged by
// an earlier pass can't end the wait.
bool Installation::startPass(const std::string& link) {
    ::DeleteFileW((app_ + L"\\yt-dlp.calls").c_str());
    HWND button = ::GetDlgItem(window_, MainWindow::kFirstControlID + MainWindow::kDownloadButton);
    test::click(button);
    return test::waitUntil(
        [&] { return test::readFileBytes(app_ + L"\\yt-dlp.calls").find(link) != std::string::npos; }, 30000);
}

}  // namespace tw::bench
