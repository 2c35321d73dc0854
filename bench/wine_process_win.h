#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/process_win.h"

// What the Wine benchmarks of the real tarrowind.exe share: a clock, the Linux process
// behind a Windows one (its CPU time and resident memory), and a private installation.
namespace tw::bench {

double nowMs();

// Wine runs each Windows process as a Linux process whose command line starts with the
// program as it was started (so both are started by full path), and Wine's own
// accounting of another process's CPU time stays at what it had at start-up. So the
// process's own CPU times and resident memory are read where Linux keeps them, in /proc,
// seen under Z:.
std::string linuxProcessOf(const std::wstring& exe);
// The CPU time the Linux process has used so far, user and system, all its threads, in
// milliseconds (Linux counts in ticks of 10 ms).
double cpuMs(const std::string& dir);
double residentMiB(const std::string& dir);

struct Idle {
    bool found = false;     // the process was found in /proc
    double usedMs = 0;      // CPU used over the spell
    double cpuPercent = 0;  // of one core
    double residentMiB = 0;
};

// Watches the process that runs `exe` for `seconds` without touching it.
Idle measureIdle(const std::wstring& exe, int seconds);

// Posts WM_CLOSE and returns the milliseconds until the process has ended (-1: it did not
// within a minute, and was killed).
double closeMs(test::Child& child, HWND window);

// One installation of the program, as a user's: the exe with the stand-in beside it, a
// data folder with settings and the history `history` (downloads.json's bytes), and an
// inbox.
class Installation {
  public:
    Installation(const std::wstring& exe, const std::wstring& downloader, std::string history);

    // Starts the program on the saved history and returns the milliseconds until its
    // main window is shown (-1 when it never was).
    double start();
    // Writes a TXT file into the inbox.
    void putTXT(const std::wstring& name, const std::string& links);
    // Starts a pass (Download now) and waits until yt-dlp has been asked for `link`.
    bool startPass(const std::string& link);

    test::Child& child() { return *child_; }
    std::wstring exe() const { return app_ + L"\\tarrowind.exe"; }
    std::wstring historyFile() const { return data_ + L"\\downloads.json"; }
    // Where each record goes first (folded into historyFile now and then).
    std::wstring journalFile() const { return data_ + L"\\downloads.journal"; }
    HWND window() const { return window_; }

  private:
    test::TempDir dir_;
    std::wstring app_ = dir_.file(L"app");
    std::wstring local_ = dir_.file(L"local");
    std::wstring home_ = dir_.file(L"home");
    std::wstring data_ = local_ + L"\\Tarrowind";
    std::wstring inbox_ = dir_.file(L"inbox");
    std::string history_;
    std::unique_ptr<test::Child> child_;
    HWND window_ = nullptr;
};

}  // namespace tw::bench
