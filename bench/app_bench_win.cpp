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

#include "bench/wine_process_win.h"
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
using namespace tw::bench;

constexpr int kPendingLinks = 100;

std::string link(int i) {
    return "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" + std::to_string(7000000000LL + i);
}

// A history of `records` completed links.
std::string historyOf(int records) {
    tw::PersistentState s;
    for (int i = 0; i < records; ++i) {
        s.Downloads[link(i)] = {"COMPLETED",
                                "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Street-food\\account-" + std::to_string(i) +
                                    "-a fairly long video title here.mp4",
                                "", "2026-12-15T08:00:00Z"};
    }
    return tw::encodeState(s);
}

std::string pendingLinks() {
    std::string links;
    for (int i = 1; i <= kPendingLinks; ++i)
        links += "https://www.tiktok.com/@slow3s/video/" + std::to_string(i) + "\n";
    return links;
}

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
        Installation inst(argv[1], argv[2], historyOf(records));
        double shown = inst.start();
        if (shown < 0) {
            std::printf("history %d: the window did not show\n", records);
            inst.child().kill();
            continue;
        }
        Idle idle = measureIdle(inst.exe(), idleSeconds);
        if (!idle.found) std::printf("history %d: the Linux process was not found\n", records);
        double closeIdle = closeMs(inst.child(), inst.window());

        inst.putTXT(L"pending.txt", pendingLinks());
        double closePass = -1;
        if (inst.start() >= 0 && inst.startPass("@slow3s/video/1")) {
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
