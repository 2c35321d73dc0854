// Timings of the real tarrowind.exe under Wine, run by scripts/bench-app:
//   app_bench <tarrowind.exe> <stand-in yt-dlp.exe>
// For histories of 0, 10,000 and 100,000 completed records: the time until the window
// shows, the CPU the idle process uses over an idle spell (from its own CPU times), its
// resident memory, and the time from posting WM_CLOSE to the process's end, both idle and
// during a pass over 100 pending links whose downloads take 3 s each. Notepad under the
// same Wine, measured in the same run, gives the floor. TW_BENCH_IDLE_SECONDS shortens the
// idle spell (20 s by default) for a quick run.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// The CPU time the process has used so far, user and kernel together, in milliseconds.
double cpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto ms = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

double residentMiB(HANDLE process) {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!::GetProcessMemoryInfo(process, &pmc, sizeof pmc)) return 0;
    return static_cast<double>(pmc.WorkingSetSize) / (1024.0 * 1024.0);
}

struct Idle {
    double usedMs = 0;      // CPU used over the spell; Wine counts it in 10 ms ticks
    double cpuPercent = 0;  // of one core
    double residentMiB = 0;
};

// Watches the process for `seconds` without touching it.
Idle measureIdle(DWORD pid, int seconds) {
    tw::win::KernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    Idle idle;
    if (!process) return idle;
    double wall = nowMs(), cpu = cpuMs(process.get());
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    idle.usedMs = cpuMs(process.get()) - cpu;
    idle.cpuPercent = 100.0 * idle.usedMs / (nowMs() - wall);
    idle.residentMiB = residentMiB(process.get());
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
            links += "https://www.tiktok.com/@slow/video/" + std::to_string(i) + "\n";
        tw::test::writeFile(inbox_ + L"\\pending.txt", links);
    }

    // Starts a pass and waits until the first download runs.
    bool startPass() {
        ::DeleteFileW((app_ + L"\\yt-dlp.calls").c_str());
        HWND button = ::GetDlgItem(window_, tw::MainWindow::kFirstControlID + tw::MainWindow::kDownloadButton);
        tw::test::click(button);
        return tw::test::waitUntil(
            [&] {
                return tw::test::readFileBytes(app_ + L"\\yt-dlp.calls").find("@slow/video/1") != std::string::npos;
            },
            30000);
    }

    Child& child() { return *child_; }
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

    // Notepad first: the floor of this Wine on this machine.
    {
        Child notepad = Child::start(L"notepad.exe", L"C:\\");
        HWND window = tw::test::waitForWindow(notepad.pid(), L"Notepad", nullptr, 60000);
        if (!window) {
            std::printf("Notepad: its window did not show\n");
            notepad.kill();
        } else {
            Idle idle = measureIdle(notepad.pid(), idleSeconds);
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
        Idle idle = measureIdle(inst.child().pid(), idleSeconds);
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
