// Timings of the Downloads view in the real tarrowind.exe under Wine, run by
// scripts/bench-view:
//   view_bench <tarrowind.exe> <stand-in yt-dlp.exe>
// For histories of 0, 10,000 and 100,000 records (seven in ten completed, the rest failed,
// some of those waiting): the time from Ctrl+F to the list holding its rows; each
// keystroke of a search typed letter by letter (the time the search box takes to answer
// its new text, which filters the list before it returns); how long a record a pass
// writes takes to reach the open list; the window's slowest answer to a message while
// that pass runs, with the view open and, for comparison, with the activity log shown;
// and the idle CPU and resident memory of the process before and after the view is
// opened. TW_BENCH_IDLE_SECONDS sets the idle spells (10 s by default).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine_process_win.h"
#include "common/win/strings_win.h"
#include "desktop/downloads_view_win.h"
#include "desktop/main_window_win.h"
#include "engine/config.h"
#include "engine/store_json.h"
#include "tests/support/window_driver_win.h"

namespace {

using namespace tw::bench;
using V = tw::DownloadsView;
using W = tw::MainWindow;

constexpr int kPassLinks = 10;

const char* const kTitles[] = {"红烧肉的做法",
                               "Sunset over the harbour",
                               "Como fazer pão de queijo",
                               "阳台种番茄的第三十天",
                               "How I pack for a week in a carry-on",
                               "Receta de tortilla"};

std::string stamp(int64_t seconds) {
    std::time_t at = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_s(&utc, &at);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string historyOf(int records) {
    tw::PersistentState s;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (int i = 0; i < records; ++i) {
        std::string link = "https://www.tiktok.com/@maker" + std::to_string(i % 977) + "/video/" +
                           std::to_string(7300000000000000000LL + i);
        const int64_t at = now - 600 - static_cast<int64_t>(i) * 60;
        if (i % 10 < 7) {
            s.Downloads[link] = {"COMPLETED",
                                 "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\topic " + std::to_string(i % 40) +
                                     "\\maker" + std::to_string(i % 977) + "-" + std::to_string(i) + "-" +
                                     kTitles[i % std::size(kTitles)] + ".mp4",
                                 "", stamp(at)};
        } else {
            // One failure in three from the last few hours: a scheduled check leaves it waiting.
            s.Downloads[link] = {"FAILED", "", "ERROR: unable to download video data: HTTP Error 403: Forbidden",
                                 stamp(i % 10 == 9 ? now - 3600 : at)};
        }
    }
    return tw::encodeState(s);
}

HWND viewControl(HWND main, V::Control c) {
    return ::GetDlgItem(main, V::kFirstControlID + c);
}

double roundTripMs(HWND window) {
    double start = nowMs();
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
    return nowMs() - start;
}

// Asks the window thread for an answer every 10 ms from a thread of its own, and keeps
// the slowest answer and how many took longer than 100 ms.
class Responsiveness {
  public:
    explicit Responsiveness(HWND window)
        : thread_([this, window] {
              while (!stop_) {
                  double took = roundTripMs(window);
                  slowest_ = std::max(slowest_.load(), took);
                  if (took > 100) ++stalls_;
                  ++asked_;
                  ::Sleep(10);
              }
          }) {}
    ~Responsiveness() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double slowest() const { return slowest_; }
    int stalls() const { return stalls_; }
    int asked() const { return asked_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<double> slowest_{0};
    std::atomic<int> stalls_{0};
    std::atomic<int> asked_{0};
    std::thread thread_;
};

ULONGLONG fileStamp(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

int itemCount(HWND list) {
    DWORD_PTR n = 0;
    ::SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_BLOCK, 10000, &n);
    return static_cast<int>(n);
}

struct PassFigures {
    double slowestArrival = -1;  // ms from a history write to the list showing its row
    double slowestAnswer = 0;    // ms, the window's slowest answer meanwhile
    int stalls = 0;
    int asked = 0;
};

// Runs a pass of kPassLinks new links and follows their records into the list (when
// `listShown`) while asking the window for answers.
PassFigures followAPass(Installation& inst, HWND main, bool listShown, int batch) {
    PassFigures figures;
    std::string links;
    // The three services, as a mixed list is: their queues run side by side.
    for (int i = 0; i < kPassLinks; ++i) {
        const std::string n = std::to_string(900000 + batch * 100 + i);
        switch (i % 3) {
            case 0:
                links += "https://www.tiktok.com/@ok/video/" + n + "\n";
                break;
            case 1:
                links += "https://www.xiaohongshu.com/explore/aa" + n + "?xsec_token=T\n";
                break;
            default:
                links += "https://www.kwai.com/@ok/video/" + n + "\n";
                break;
        }
    }
    inst.putTXT(L"batch" + std::to_wstring(batch) + L".txt", links);
    HWND list = viewControl(main, V::kList);
    const int before = itemCount(list);
    Responsiveness answers(main);
    // A record reaches the journal first; a fold rewrites downloads.json.
    auto historyStamp = [&] { return std::max(fileStamp(inst.historyFile()), fileStamp(inst.journalFile())); };
    ULONGLONG lastStamp = historyStamp();
    double lastWrite = -1;
    int seen = before;
    if (!inst.startPass("/video/" + std::to_string(900000 + batch * 100))) return figures;
    const double start = nowMs();
    while (nowMs() - start < 60000 && (listShown ? seen < before + kPassLinks : true)) {
        ULONGLONG stampNow = historyStamp();
        if (stampNow != lastStamp) {
            lastStamp = stampNow;
            lastWrite = nowMs();
        }
        if (listShown) {
            int count = itemCount(list);
            if (count > seen && lastWrite >= 0) {
                figures.slowestArrival = std::max(figures.slowestArrival, nowMs() - lastWrite);
                seen = count;
            }
        } else if (tw::test::statusBarText(::GetDlgItem(main, W::kFirstControlID + W::kStatusBar), tw::kProgressPart)
                       .empty() &&
                   nowMs() - start > 500) {
            break;  // the pass is over
        }
        ::Sleep(2);
    }
    // The pass's end, so that the next one can start.
    tw::test::waitUntil(
        [&] {
            return tw::test::statusBarText(::GetDlgItem(main, W::kFirstControlID + W::kStatusBar), tw::kProgressPart)
                .empty();
        },
        60000);
    answers.finish();
    figures.slowestAnswer = answers.slowest();
    figures.stalls = answers.stalls();
    figures.asked = answers.asked();
    return figures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::printf("usage: view_bench <tarrowind.exe> <stand-in yt-dlp.exe>\n");
        return 2;
    }
    int idleSeconds = 10;
    if (const char* s = std::getenv("TW_BENCH_IDLE_SECONDS"); s && std::atoi(s) > 0) idleSeconds = std::atoi(s);
    std::printf("idle spells %d s; a pass of %d new links per figure\n", idleSeconds, kPassLinks);
    std::fflush(stdout);
    ::SetCursorPos(0, 0);  // away from the windows (see app_bench)

    for (int records : {0, 10000, 100000}) {
        Installation inst(argv[1], argv[2], historyOf(records));
        if (inst.start() < 0) {
            std::printf("history %d: the window did not show\n", records);
            inst.child().kill();
            continue;
        }
        HWND main = inst.window();
        ::Sleep(2000);  // the start-up's own work (the version check) is over
        PassFigures logShown = followAPass(inst, main, false, 1);
        Idle without = measureIdle(inst.exe(), idleSeconds);

        // Ctrl+F: the view opens and reads the history.
        HWND count = viewControl(main, V::kCountLabel);
        const double asked = nowMs();
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(W::kFirstControlID + W::kViewTabs, 1), 0);
        const std::wstring total = L" of ";
        tw::test::waitUntil([&] { return tw::test::textOf(count).find(total) != std::wstring::npos; }, 60000);
        roundTripMs(main);  // what the window was doing when the rows arrived is done
        const double shown = nowMs() - asked;

        // A search typed letter by letter, then cleared.
        HWND search = viewControl(main, V::kSearchEdit);
        std::vector<double> keys;
        for (const std::wstring& text : {L"h", L"ha", L"har", L"harb", L"harbo", L"harbou", L"harbour", L"harbourx",
                                         L"", L"番", L"番茄", L"", L"7300000000000001234", L""}) {
            double start = nowMs();
            tw::test::setTextOf(search, text);
            keys.push_back(nowMs() - start);
        }
        std::vector<double> sorted = keys;
        std::sort(sorted.begin(), sorted.end());

        PassFigures viewShown = followAPass(inst, main, true, 2);
        Idle with = measureIdle(inst.exe(), idleSeconds);
        double close = closeMs(inst.child(), main);
        std::printf(
            "history %6d: view shown %.0f ms; keystroke median %.1f ms, slowest %.1f ms; record to list slowest %.0f "
            "ms; slowest answer during a pass %.0f ms with the view (%d of %d over 100 ms), %.0f ms with the log "
            "(%d of %d); idle CPU %.2f %% -> %.2f %% of one core; resident %.0f -> %.0f MiB; close %.0f ms\n",
            records, shown, sorted[sorted.size() / 2], sorted.back(), viewShown.slowestArrival, viewShown.slowestAnswer,
            viewShown.stalls, viewShown.asked, logShown.slowestAnswer, logShown.stalls, logShown.asked,
            without.cpuPercent, with.cpuPercent, without.residentMiB, with.residentMiB, close);
        std::fflush(stdout);
    }
    return 0;
}
