// Timings of the real tarrowind.exe under Wine, run by scripts/bench-app:
//   app_bench <tarrowind.exe> <stand-in yt-dlp.exe>
// For histories of 0, 10,000 and 100,000 completed records: the time until the window
// shows, the CPU the idle process uses over an idle spell (from its own CPU times, as
// Linux counts them), its resident memory, and the time from posting WM_CLOSE to the
// process's end, both idle and during a pass over 100 pending links whose downloads take
// 3 s each. Notepad under the same Wine, measured in the same run, gives the floor.
// TW_BENCH_IDLE_SECONDS shortens the idle spell (20 s by default) for a quick run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/win/handles.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "desktop/main_window_win.h"
#include "engine/config.h"
#include "engine/store_json.h"
#include "tests/support/process_win.h"
#include "tests/support/window_driver_win.h"

namespace {

using tw::test::Child;

constexpr int kPendingLinks = 100;

double nowMs() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Wine runs each Windows process as a Linux process whose command line starts with the
// program as it was started (so both are started by full path), and Wine's own
// accounting of another process's CPU time stays at what it had at start-up. So the process's own CPU times and
// resident memory are read where Linux keeps them, in /proc, seen under Z:.
std::string readLinuxFile(const std::string& path) {
    tw::win::FileHandle file(::CreateFileW(tw::win::widen("Z:" + path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out;
    if (!file) return out;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(file.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

// The /proc folder of the Linux process that runs `exe` (a Windows path) in this Wine
// prefix, or empty when there is none.
std::string linuxProcessOf(const std::wstring& exe) {
    std::string want = tw::win::narrow(exe);
    std::string prefix = "WINEPREFIX=" + tw::win::narrow(tw::win::environmentVariable(L"WINEPREFIX"));
    WIN32_FIND_DATAW fd;
    tw::win::FindHandle find(::FindFirstFileW(L"Z:\\proc\\*", &fd));
    if (!find) return {};
    do {
        std::wstring name = fd.cFileName;
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        std::string dir = "/proc/" + tw::win::narrow(name);
        std::string cmdline = readLinuxFile(dir + "/cmdline");
        cmdline = cmdline.substr(0, cmdline.find_first_of(std::string("\0 ", 2)));
        if (_stricmp(cmdline.c_str(), want.c_str()) != 0) continue;
        std::string env = readLinuxFile(dir + "/environ");
        if (prefix.size() > 11 && (env.find(prefix + std::string(1, '\0')) == std::string::npos)) continue;
        return dir;
    } while (::FindNextFileW(find.get(), &fd));
    return {};
}

// The CPU time the Linux process has used so far, user and system, all its threads, in
// milliseconds (Linux counts in ticks of 10 ms).
double cpuMs(const std::string& dir) {
    std::string stat = readLinuxFile(dir + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After the command name: state is field 3, utime 14 and stime 15.
    std::vector<std::string> fields;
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

struct Idle {
    bool found = false;     // the process was found in /proc
    double usedMs = 0;      // CPU used over the spell
    double cpuPercent = 0;  // of one core
    double residentMiB = 0;
};

// Watches the process that runs `exe` for `seconds` without touching it.
Idle measureIdle(const std::wstring& exe, int seconds) {
    Idle idle;
    std::string dir = linuxProcessOf(exe);
    if (dir.empty()) return idle;
    idle.found = true;
    double wall = nowMs(), cpu = cpuMs(dir);
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    idle.usedMs = cpuMs(dir) - cpu;
    idle.cpuPercent = 100.0 * idle.usedMs / (nowMs() - wall);
    idle.residentMiB = residentMiB(dir);
    return idle;
}

// Posts WM_CLOSE and returns the milliseconds until the process has ended (-1: it did not
// within a minute, and was killed).
double closeMs(Child& child, HWND window) {
    double posted = nowMs();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (!child.wait(60000)) {
        child.kill();
        return -1;
    }
    return nowMs() - posted;
}

std::string link(int i) {
    return "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" + std::to_string(7000000000LL + i);
}

// One installation of the program, as a user's: the exe with the stand-in beside it, a
// data folder with settings and a history of `records` completed links, and an inbox.
class Installation {
  public:
    Installation(const std::wstring& exe, const std::wstring& downloader, int records) {
        ::CreateDirectoryW(app_.c_str(), nullptr);
        ::CreateDirectoryW(local_.c_str(), nullptr);
        ::CreateDirectoryW(home_.c_str(), nullptr);
        ::CreateDirectoryW(data_.c_str(), nullptr);
        ::CreateDirectoryW(inbox_.c_str(), nullptr);
        ::CopyFileW(exe.c_str(), (app_ + L"\\tarrowind.exe").c_str(), FALSE);
        ::CopyFileW(downloader.c_str(), (app_ + L"\\yt-dlp.exe").c_str(), FALSE);
        tw::Config c;
        c.WatchFolder = tw::win::narrow(inbox_);
        c.VideoFolder = tw::win::narrow(dir_.file(L"videos"));
        c.PollMinutes = 5;
        c.DeleteProcessedTXT = true;
        c.RightsAcknowledged = tw::kRightsOwned;
        tw::test::writeFile(data_ + L"\\config.json", tw::encodeConfig(c));
        tw::PersistentState s;
        for (int i = 0; i < records; ++i) {
            s.Downloads[link(i)] = {"COMPLETED",
                                    "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Street-food\\account-" +
                                        std::to_string(i) + "-a fairly long video title here.mp4",
                                    "", "2026-12-15T08:00:00Z"};
        }
        history_ = tw::encodeState(s);
    }

    // Starts the program on the saved history and returns the milliseconds until its
    // main window is shown (-1 when it never was).
    double start() {
        tw::test::writeFile(data_ + L"\\downloads.json", history_);
        double started = nowMs();
        child_.reset();  // the last run's output reader is done before a new run starts
        child_ = std::make_unique<Child>(Child::start(L"\"" + app_ + L"\\tarrowind.exe\"", app_,
                                                      {{L"LOCALAPPDATA", local_}, {L"USERPROFILE", home_}}));
        window_ = tw::test::waitForWindow(child_->pid(), tw::kWindowClassName, L"Tarrowind", 60000);
        return window_ ? nowMs() - started : -1;
    }

    void putPendingLinks() {
        std::string links;
        for (int i = 1; i <= kPendingLinks; ++i)
            links += "https://www.tiktok.com/@slow3s/video/" + std::to_string(i) + "\n";
        tw::test::writeFile(inbox_ + L"\\pending.txt", links);
    }

    // Starts a pass and waits until the first download runs.
    bool startPass() {
        ::DeleteFileW((app_ + L"\\yt-dlp.calls").c_str());
        HWND button = ::GetDlgItem(window_, tw::MainWindow::kFirstControlID + tw::MainWindow::kDownloadButton);
        tw::test::click(button);
        return tw::test::waitUntil(
            [&] {
                return tw::test::readFileBytes(app_ + L"\\yt-dlp.calls").find("@slow3s/video/1") != std::string::npos;
            },
            30000);
    }

    Child& child() { return *child_; }
    std::wstring exe() const { return app_ + L"\\tarrowind.exe"; }
    HWND window() const { return window_; }

  private:
    tw::test::TempDir dir_;
    std::wstring app_ = dir_.file(L"app");
    std::wstring local_ = dir_.file(L"local");
    std::wstring home_ = dir_.file(L"home");
    std::wstring data_ = local_ + L"\\Tarrowind";
    std::wstring inbox_ = dir_.file(L"inbox");
    std::string history_;
    std::unique_ptr<Child> child_;
    HWND window_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::printf("usage: app_bench <tarrowind.exe> <stand-in yt-dlp.exe>\n");
        return 2;
    }
    int idleSeconds = 20;
    if (const char* s = std::getenv("TW_BENCH_IDLE_SECONDS"); s && std::atoi(s) > 0) idleSeconds = std::atoi(s);
    std::printf("idle spell %d s; close times from posting WM_CLOSE to the process's end\n", idleSeconds);
    std::fflush(stdout);

    // The pointer rests in a corner, away from both programs' windows: under Wine, a
    // pointer left over a button that tracks it (themed buttons do) makes Wine test the
    // pointer's position every few milliseconds until it leaves, which Windows does not.
    ::SetCursorPos(0, 0);

    // Notepad first: the floor of this Wine on this machine.
    {
        // By its full path, which Wine then gives its Linux process as the command line.
        const wchar_t* notepadExe = L"C:\\windows\\system32\\notepad.exe";
        Child notepad = Child::start(notepadExe, L"C:\\");
        HWND window = tw::test::waitForWindow(notepad.pid(), L"Notepad", nullptr, 60000);
        if (!window) {
            std::printf("Notepad: its window did not show\n");
            notepad.kill();
        } else {
            Idle idle = measureIdle(notepadExe, idleSeconds);
            if (!idle.found) std::printf("Notepad: its Linux process was not found\n");
            double close = closeMs(notepad, window);
            std::printf("Notepad: idle CPU %.2f %% of one core (%.0f ms), resident %.0f MiB, close when idle %.0f ms\n",
                        idle.cpuPercent, idle.usedMs, idle.residentMiB, close);
        }
        std::fflush(stdout);
    }

    for (int records : {0, 10000, 100000}) {
        Installation inst(argv[1], argv[2], records);
        double shown = inst.start();
        if (shown < 0) {
            std::printf("history %d: the window did not show\n", records);
            inst.child().kill();
            continue;
        }
        Idle idle = measureIdle(inst.exe(), idleSeconds);
        if (!idle.found) std::printf("history %d: the Linux process was not found\n", records);
        double closeIdle = closeMs(inst.child(), inst.window());

        inst.putPendingLinks();
        double closePass = -1;
        if (inst.start() >= 0 && inst.startPass()) {
            ::Sleep(300);  // the download is under way, not just logged
            closePass = closeMs(inst.child(), inst.window());
        } else {
            inst.child().kill();
        }
        std::printf(
            "history %6d: window shown after %.0f ms, idle CPU %.2f %% of one core (%.0f ms), resident %.0f MiB, "
            "close when idle %.0f ms, close during a pass of %d links %.0f ms\n",
            records, shown, idle.cpuPercent, idle.usedMs, idle.residentMiB, closeIdle, kPendingLinks, closePass);
        std::fflush(stdout);
    }
    return 0;
}
