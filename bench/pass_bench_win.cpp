// A pass over new links with a stand-in yt-dlp that costs what a real one does, run under
// Wine by scripts/bench-pass for two builds of the Engine (the sources compile against
// both):
//   pass_bench pass RECORDS LINKS STANDIN   a history of RECORDS records, then one pass
//                                           over LINKS new links (a third per service) in
//                                           10 TXT files that mix the services, STANDIN
//                                           beside the program as yt-dlp.exe; then one
//                                           setRecord, timed
//   pass_bench oneprocess LINKS STANDIN     the same links given to one run of STANDIN,
//                                           as a user would run yt-dlp by itself
// Each prints one line of NAME=VALUE fields. The bytes written are this process's own, taken
// before and after each step timed, so they are the history's and the TXT files' (the
// videos are written by the stand-in, in its own process).
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/win/fs_win.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/store_json.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peakMiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc);
    return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The /proc folder of the Linux process that Wine runs this one as, "" when there is none:
// the one whose program ends in this exe's name and whose environment names this prefix
// (each run of scripts/bench-pass has a prefix of its own). /proc/self would not do: Wine's
// server opens every file for its client, so "self" is the server.
std::string linuxProcess() {
    wchar_t module[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::string exe = tw::win::narrow(std::wstring_view(module, n));
    exe = exe.substr(exe.find_last_of('\\') + 1);
    wchar_t prefix[MAX_PATH] = L"";
    ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    const std::string wantEnv = "WINEPREFIX=" + tw::win::narrow(prefix) + std::string(1, '\0');
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &fd);
    if (find == INVALID_HANDLE_VALUE) return {};
    std::string found;
    do {
        std::wstring name = fd.cFileName;
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        std::string dir = "Z:\\proc\\" + tw::win::narrow(name);
        std::string program = readAll(dir + "\\cmdline");
        program = program.substr(0, program.find('\0'));
        if (program.size() < exe.size() || _stricmp(program.c_str() + program.size() - exe.size(), exe.c_str()) != 0)
            continue;
        if (readAll(dir + "\\environ").find(wantEnv) == std::string::npos) continue;
        found = dir;
    } while (found.empty() && ::FindNextFileW(find, &fd));
    ::FindClose(find);
    return found;
}

// The bytes this process has written: GetProcessIoCounters' WriteTransferCount, which
// Wine 8 leaves at 0, so under Wine the bytes the Linux process behind it has sent to the
// disk (write_bytes in its /proc/N/io, counted by the page as pages are dirtied, so an
// append that is flushed at once counts as a whole page).
unsigned long long bytesWritten() {
    IO_COUNTERS io{};
    if (::GetProcessIoCounters(::GetCurrentProcess(), &io) && io.WriteTransferCount > 0) return io.WriteTransferCount;
    static const std::string dir = linuxProcess();
    if (dir.empty()) return 0;
    std::string text = readAll(dir + "\\io");
    size_t at = text.find("write_bytes:");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 12, nullptr, 10);
}

// The i-th new link: TikTok, Xiaohongshu and Kwai in turn; with TW_BENCH_POSTS=N, every
// Nth TikTok link is a photo post.
std::string newLink(int i) {
    const int n = i / 3;
    char hex[32];
    static const int postsEvery = [] {
        const char* v = std::getenv("TW_BENCH_POSTS");
        return v ? std::atoi(v) : 0;
    }();
    switch (i % 3) {
        case 0:
            if (postsEvery > 0 && n % postsEvery == 0) {
                return "https://www.tiktok.com/@ok/photo/" + std::to_string(7400000000000000000ULL + n);
            }
            return "https://www.tiktok.com/@ok/video/" + std::to_string(7400000000000000000ULL + n);
        case 1:
            std::snprintf(hex, sizeof hex, "6a%022x", 0x51000 + n);
            return std::string("https://www.xiaohongshu.com/explore/") + hex + "?xsec_token=T";
        default:
            return "https://www.kwai.com/@ok/video/" + std::to_string(5200000000000000ULL + n);
    }
}

std::string oldLink(int i) {
    return "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" + std::to_string(7000000000 + i);
}

// A history of `n` completed records, written with the program's own encoder.
void writeHistory(const std::string& dataFolder, int n) {
    tw::PersistentState s;
    for (int i = 0; i < n; ++i) {
        s.Downloads[oldLink(i)] = {"COMPLETED",
                                   "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Street-food\\account-" +
                                       std::to_string(i) + "-a fairly long video title here.mp4",
                                   "", "2026-12-15T08:00:00Z"};
    }
    (void)tw::win::createDirectories(dataFolder);
    if (n > 0) (void)tw::win::writeFileAtomic(dataFolder + "\\downloads.json", tw::encodeState(s));
}

std::string tempBase() {
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    return tw::win::narrow(tmp) + "tw-pass-bench-" + std::to_string(::GetCurrentProcessId());
}

int pass(int records, int links, const std::wstring& standIn) {
    const std::string base = tempBase();
    const std::string data = base + "\\data", app = base + "\\app";
    writeHistory(data, records);
    (void)tw::win::createDirectories(app);
    if (!::CopyFileW(standIn.c_str(), tw::win::widen(app + "\\yt-dlp.exe").c_str(), FALSE))
        return std::printf("copy of the stand-in failed: %lu\n", ::GetLastError()), 1;
    // The plugin folder the zip puts beside yt-dlp.exe: the build that has the pace plugin
    // gives yt-dlp its postprocessor when the file is there (older builds never look).
    const std::string pace = app + "\\yt-dlp-plugins\\tarrowind\\yt_dlp_plugins\\postprocessor";
    (void)tw::win::createDirectories(pace);
    if (HANDLE h = ::CreateFileW(tw::win::widen(pace + "\\tarrowind_pace.py").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
    }

    auto engine = tw::newEngine(data, app);
    if (!engine.ok()) return std::printf("load failed: %s\n", engine.error().message().c_str()), 1;
    tw::Config c = engine.value()->configCopy();
    c.WatchFolder = base + "\\inbox";
    c.VideoFolder = base + "\\videos";
    if (auto err = engine.value()->saveConfig(c)) return std::printf("%s\n", err.message().c_str()), 1;
    // Each file holds every tenth link, so each mixes the three services in turn.
    for (int f = 0; f < kFiles; ++f) {
        std::string content;
        for (int i = f; i < links; i += kFiles) content += newLink(i) + "\n";
        (void)tw::win::writeFileAtomic(c.WatchFolder + "\\list-" + std::to_string(f) + ".txt", content);
    }

    std::vector<std::string> lines;
    const unsigned long long before = bytesWritten();
    auto start = Clock::now();
    auto r = engine.value()->processOnce(tw::CancelToken::make(), [&](const std::string& l) { lines.push_back(l); });
    const double passMs = msSince(start);
    const unsigned long long passBytes = bytesWritten() - before;
    if (r.downloaded != links) {
        for (size_t i = 0; i < lines.size() && i < 10; ++i) std::fprintf(stderr, "%s\n", lines[i].c_str());
    }

    unsigned long long mark = bytesWritten();
    start = Clock::now();
    auto err = engine.value()->setRecord(oldLink(records), "COMPLETED", "C:\\v.mp4", "", "2026-12-15T09:00:00Z");
    const double recordMs = msSince(start);
    const unsigned long long recordBytes = bytesWritten() - mark;
    if (err) return std::printf("write failed: %s\n", err.message().c_str()), 1;

    double closeMs = -1;
    unsigned long long closeBytes = 0;
#ifdef TW_PASS_BENCH_FLUSH
    // The journal of this pass folded into downloads.json, as closing the program does.
    mark = bytesWritten();
    start = Clock::now();
    err = engine.value()->flushHistory();
    closeMs = msSince(start);
    closeBytes = bytesWritten() - mark;
    if (err) return std::printf("fold failed: %s\n", err.message().c_str()), 1;
#endif

    std::printf(
        "pass records=%d links=%d downloaded=%lld failed=%lld pass_ms=%.0f pass_written=%llu "
        "setrecord_ms=%.1f setrecord_written=%llu close_ms=%.0f close_written=%llu peak_mib=%.0f\n",
        records, links, static_cast<long long>(r.downloaded), static_cast<long long>(r.failed), passMs, passBytes,
        recordMs, recordBytes, closeMs, closeBytes, peakMiB());
    return r.downloaded == links ? 0 : 1;
}

int oneProcess(int links, const std::wstring& standIn) {
    const std::string folder = tempBase() + "\\videos";
    (void)tw::win::createDirectories(folder);
    std::wstring cmd = L"\"" + standIn + L"\" --output %(id)s.%(ext)s";
    for (int i = 0; i < links; ++i) cmd += L" " + tw::win::widen(newLink(i));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    auto start = Clock::now();
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          tw::win::widen(folder).c_str(), &si, &pi))
        return std::printf("start failed: %lu\n", ::GetLastError()), 1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    const double ms = msSince(start);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    std::printf("oneprocess links=%d exit=%lu wall_ms=%.0f\n", links, code, ms);
    return code == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"pass" && argc == 5)
        return pass(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10), argv[4]);
    if (mode == L"oneprocess" && argc == 4) return oneProcess(std::wcstol(argv[2], nullptr, 10), argv[3]);
    std::printf("usage: pass_bench pass RECORDS LINKS STANDIN | oneprocess LINKS STANDIN\n");
    return 2;
}
