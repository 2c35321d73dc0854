// Timings of the Engine on a large history, run under Wine:
//   engine_bench store   loads a generated history of 100,000 records, rewrites it once
//   engine_bench pass    one pass over 1,000 TXT files holding 10,000 links, all of them
//                        completed, with a history of 100,000 records
// Each mode is its own process, so the peak memory printed is that mode's alone.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/win/fs_win.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/store_json.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds. The clock is steady, so a change to the system time during a run
// cannot distort the result.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The peak covers the process since its start and never falls, so it also counts the memory
// writeHistory used to build and encode the records.
double peakMiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    // The structure's size must be set before the call. The rest starts at zero, so a failed call
    // gives 0 MiB.
    pmc.cb = sizeof pmc;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc);
    return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// The video number makes each link distinct while 977 accounts repeat: link(1000) is @account23
// with video 7000001000. That base is too large for 32 bits, so the sum is done in 64.
std::string link(int i) {
    return "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" + std::to_string(7000000000 + i);
}

// A history of `n` completed records, written with the program's own encoder.
void writeHistory(const std::string& dataFolder, int n) {
    tw::PersistentState s;
    for (int i = 0; i < n; ++i) {
        s.Downloads[link(i)] = {"COMPLETED",
                                "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Street-food\\account-" + std::to_string(i) +
                                    "-a fairly long video title here.mp4",
                                "", "2026-12-15T08:00:00Z"};
    }
    (void)tw::win::createDirectories(dataFolder);
    (void)tw::win::writeFileAtomic(dataFolder + "\\downloads.json", tw::encodeState(s));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring mode = argc > 1 ? argv[1] : L"";
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    // The temp path already ends in a backslash, and the process id keeps runs at the same time in
    // separate folders.
    std::string base = tw::win::narrow(tmp) + "tw-bench-" + std::to_string(::GetCurrentProcessId());
    std::string data = base + "\\data";
    constexpr int kHistory = 100000;
    // The history must be on disk before newEngine opens the folder; writing it stays outside
    // every timing.
    writeHistory(data, kHistory);

    if (mode == L"store") {
        auto start = Clock::now();
        auto engine = tw::newEngine(data, base);
        // Taken before the result is checked, so it spans newEngine alone.
        double loadMs = msSince(start);
        if (!engine.ok()) return std::printf("load failed: %s\n", engine.error().message().c_str()), 1;
        start = Clock::now();
        // The generated links stop at index 99,999, so this one adds a record instead of replacing
        // one.
        auto err = engine.value()->setRecord(link(kHistory), "COMPLETED", "C:\\v.mp4", "", "2026-12-15T09:00:00Z");
        double writeMs = msSince(start);
        if (err) return std::printf("write failed: %s\n", err.message().c_str()), 1;
        // The rewrites that follow in a pass reuse the buffer of the first.
        constexpr int kMore = 5;
        start = Clock::now();
        for (int i = 1; i <= kMore; ++i) {
            // Indexes 100,001 to 100,005, so each of these writes also brings a new link.
            err = engine.value()->setRecord(link(kHistory + i), "COMPLETED", "C:\\v.mp4", "", "2026-12-15T09:00:00Z");
            if (err) return std::printf("write failed: %s\n", err.message().c_str()), 1;
        }
        double laterMs = msSince(start) / kMore;
        double peak = peakMiB();  // before the copy below, which only serves the encoding time
        auto [downloads, folders] = engine.value()->stateCopy();
        // The copy is complete before the clock restarts, which leaves only encodeState in the
        // encoding time.
        tw::PersistentState copy{std::move(downloads), std::move(folders)};
        start = Clock::now();
        std::string bytes = tw::encodeState(copy);
        double encodeMs = msSince(start);
        std::printf(
            "history of %d records (%.1f MiB): load %.0f ms, first rewrite %.0f ms, later rewrites %.0f ms each "
            "(encoding into a fresh buffer %.0f ms), peak memory %.0f MiB\n",
            kHistory, static_cast<double>(bytes.size()) / (1024.0 * 1024.0), loadMs, writeMs, laterMs, encodeMs, peak);
        return 0;
    }
    if (mode == L"pass") {
        auto engine = tw::newEngine(data, base);
        if (!engine.ok()) return std::printf("load failed: %s\n", engine.error().message().c_str()), 1;
        tw::Config c = engine.value()->configCopy();
        c.WatchFolder = base + "\\inbox";
        c.VideoFolder = base + "\\videos";
        if (auto err = engine.value()->saveConfig(c)) return std::printf("%s\n", err.message().c_str()), 1;
        for (int f = 0; f < 1000; ++f) {
            std::string content = "# Topic: topic " + std::to_string(f % 50) + "\n";
            // Ten consecutive links per file: file 123 holds links 1230 to 1239 under topic 23.
            // The last index is 9,999, so each link has a record in the history, stored there
            // without the query added here.
            for (int l = 0; l < 10; ++l) content += link(f * 10 + l) + "?utm=1\n";
            (void)tw::win::writeFileAtomic(c.WatchFolder + "\\list-" + std::to_string(f) + ".txt", content);
        }
        int lines = 0;
        auto start = Clock::now();
        // The callback only counts, which keeps console output out of the pass time. Nothing here
        // cancels the token, so the pass runs to its end.
        auto r = engine.value()->processOnce(tw::CancelToken::make(), [&](const std::string&) { ++lines; });
        double passMs = msSince(start);
        std::printf(
            "pass over 1000 TXT files, 10000 completed links, history of %d: %.0f ms "
            "(counts %lld/%lld/%lld/%lld), peak memory %.0f MiB\n",
            kHistory, passMs, static_cast<long long>(r.processedTXT), static_cast<long long>(r.downloaded),
            static_cast<long long>(r.skipped), static_cast<long long>(r.failed), peakMiB());
        return 0;
    }
    // An absent or unknown mode returns 2, apart from the 1 of a run that failed.
    std::printf("usage: engine_bench store|pass\n");
    return 2;
}
