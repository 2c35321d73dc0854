// The Downloads view's rows at histories of 0, 10,000 and 100,000 records: building them,
// one keystroke in the search box, one record written by a pass, a click on a column, the
// export, and what the rows cost in memory. Under Wine the list view itself adds about
// 40 ms to a new item count and repaint, so a keystroke should cost well under that here.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "desktop/downloads_model.h"
#include "engine/retry_wait.h"

namespace {

const int64_t kNow = *tw::unixSecondsFromStamp("2026-12-15T20:00:00Z");

std::string stampOf(int64_t seconds) {
    const int64_t sinceFirst = seconds - *tw::unixSecondsFromStamp("2026-11-01T00:00:00Z");
    const int64_t day = sinceFirst / 86400;
    char text[64];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:%02dZ", day < 30 ? 11 : 12,
                  static_cast<int>(day < 30 ? day + 1 : day - 29), static_cast<int>(sinceFirst % 86400 / 3600),
                  static_cast<int>(sinceFirst % 3600 / 60), static_cast<int>(sinceFirst % 60));
    return text;
}

// A history as a few months of use leave it: nine in ten completed, a third of the titles
// Chinese, the failures with yt-dlp's real texts, a few hundred topics in one video folder.
const tw::DownloadMap& history(size_t n) {
    static std::map<size_t, tw::DownloadMap> histories;
    auto it = histories.find(n);
    if (it != histories.end()) return it->second;
    std::mt19937 random(42);
    const char* titles[] = {"a fairly long video title here", "Street food tour, part 2",
                            "牛肉面的做法 超级好吃",          "今天去了海边 #旅行",
                            "Receita de bolo de cenoura",     "Cómo hacer tortillas"};
    const char* errors[] = {
        "ERROR: [TikTok] 7300000000000000000: Video not available, status code 100004",
        "ERROR: Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: Forbidden>)",
        "ERROR: [XiaoHongShu] 65a1b2c3d4e5f6a7b8c9d0e1: No video formats found!; please report this issue on  "
        "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you are on "
        "the latest version using  yt-dlp -U",
        "cancelled",
    };
    std::vector<std::pair<std::string, tw::DownloadRecord>> made;
    for (size_t i = 0; i < n; ++i) {
        std::string link;
        switch (i % 10) {
            case 0:
            case 1:
                link = "https://www.xiaohongshu.com/explore/65a1b2c3d4e5f6a7b8c" + std::to_string(100000 + i);
                break;
            case 2:
                link = "https://www.kwai.com/@creator" + std::to_string(i % 131) + "/video/" +
                       std::to_string(5200000000000 + i);
                break;
            default:
                link = "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" +
                       std::to_string(7300000000000000000 + i);
        }
        const std::string stamp = stampOf(kNow - static_cast<int64_t>(random() % (40 * 86400)));
        if (random() % 10 == 0) {
            made.emplace_back(link, tw::DownloadRecord{tw::kStatusFailed, "", errors[random() % 4], stamp});
        } else {
            const std::string topic =
                i % 3 == 0 ? "街头美食 " + std::to_string(i % 200) : "Topic " + std::to_string(i % 300);
            // Seven in ten know when their video was posted, up to a day before its download.
            const std::string posted =
                i % 10 < 7 ? stampOf(*tw::unixSecondsFromStamp(stamp) - 3600 * static_cast<int64_t>(i % 24)) : "";
            made.emplace_back(
                link, tw::DownloadRecord{tw::kStatusCompleted,
                                         "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\" + topic + "\\account" +
                                             std::to_string(i % 977) + "-" + std::to_string(7300000000000000000 + i) +
                                             "-" + titles[i % 6] + ".mp4",
                                         "", stamp, posted});
        }
    }
    // As the history's reader makes it: entries in the file's order, which is the links'
    // order, each with its texts allocated as it is read.
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tw::DownloadMap d;
    for (const auto& [link, record] : made) d.emplace_hint(d.end(), link, record);
    return histories.emplace(n, std::move(d)).first->second;
}

size_t heapInUse() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void BM_build(benchmark::State& state) {
    const tw::DownloadMap& d = history(static_cast<size_t>(state.range(0)));
    size_t modelBytes = 0, heapBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t before = heapInUse();
        {
            tw::DownloadsModel m;
            state.ResumeTiming();
            m.build(d, {}, kNow);
            state.PauseTiming();
            modelBytes = m.memoryBytes();
            heapBytes = heapInUse() - before;
        }
        state.ResumeTiming();
    }
    state.counters["model_MiB"] = static_cast<double>(modelBytes) / (1 << 20);
    state.counters["heap_MiB"] = static_cast<double>(heapBytes) / (1 << 20);
}
BENCHMARK(BM_build)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One keystroke that searches every row: two texts in turn, neither inside the other.
void keystrokes(benchmark::State& state, const char* one, const char* other) {
    tw::DownloadsModel m;
    m.build(history(static_cast<size_t>(state.range(0))), {}, kNow);
    bool flip = false;
    for (auto _ : state) {
        m.setFilter(flip ? one : other, tw::StateFilter::kAll);
        flip = !flip;
        benchmark::DoNotOptimize(m.shownCount());
    }
    state.counters["shown"] = static_cast<double>(m.shownCount());
}

void BM_filterFirstKeystroke(benchmark::State& state) {
    keystrokes(state, "c", "d");
}
BENCHMARK(BM_filterFirstKeystroke)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_filterNothingFound(benchmark::State& state) {
    keystrokes(state, "qqqq", "zzzz");
}
BENCHMARK(BM_filterNothingFound)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_filterChinese(benchmark::State& state) {
    keystrokes(state, "牛肉", "海边");
}
BENCHMARK(BM_filterChinese)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_filterCasedNonAscii(benchmark::State& state) {
    keystrokes(state, "CÓMO", "ΣΟΦΙΑ");
}
BENCHMARK(BM_filterCasedNonAscii)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Typing on: each further letter searches only the rows the last one left.
void BM_filterTypingOn(benchmark::State& state) {
    tw::DownloadsModel m;
    m.build(history(static_cast<size_t>(state.range(0))), {}, kNow);
    const std::string typed = "street food";
    for (auto _ : state) {
        for (size_t n = 1; n <= typed.size(); ++n) m.setFilter(typed.substr(0, n), tw::StateFilter::kAll);
        state.PauseTiming();
        m.setFilter("", tw::StateFilter::kAll);
        state.ResumeTiming();
    }
    state.counters["keystrokes"] = static_cast<double>(typed.size());
}
BENCHMARK(BM_filterTypingOn)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A pass writes one record: it fails, then completes, moving between the top and its place
// under a state filter and a search.
void BM_updateOneRecord(benchmark::State& state) {
    const tw::DownloadMap& d = history(static_cast<size_t>(state.range(0)));
    tw::DownloadsModel m;
    m.build(d, {}, kNow);
    m.setFilter("tiktok", tw::StateFilter::kFailedAndWaiting);
    const std::string link = "https://www.tiktok.com/@account9/video/7300000000000000009";
    const tw::DownloadRecord records[] = {
        {tw::kStatusFailed, "", "ERROR: Unable to download webpage: HTTP Error 403: Forbidden", "2026-12-15T20:00:00Z"},
        {tw::kStatusCompleted, "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Topic 9\\account9-1-title.mp4", "",
         "2026-12-15T20:00:01Z"},
    };
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(m.update(link, records[i++ % 2]));
}
BENCHMARK(BM_updateOneRecord)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_sortByTitle(benchmark::State& state) {
    tw::DownloadsModel m;
    m.build(history(static_cast<size_t>(state.range(0))), {}, kNow);
    for (auto _ : state) m.sortBy(tw::DownloadsColumn::kTitle);  // each click reverses
}
BENCHMARK(BM_sortByTitle)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_sortByPosted(benchmark::State& state) {
    tw::DownloadsModel m;
    m.build(history(static_cast<size_t>(state.range(0))), {}, kNow);
    for (auto _ : state) m.sortBy(tw::DownloadsColumn::kPosted);  // each click reverses
}
BENCHMARK(BM_sortByPosted)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_exportCsv(benchmark::State& state) {
    tw::DownloadsModel m;
    m.build(history(static_cast<size_t>(state.range(0))), {}, kNow);
    const tw::DownloadsCsvWords words = {
        {"State", "Topic", "Title", "Service", "Link", "Last attempt (UTC)", "Posted (UTC)", "Next try (UTC)", "Reason",
         "yt-dlp's message", "File"},
        {"Failed", "Waiting", "File missing", "Completed"},
        {"Kwai", "TikTok", "Xiaohongshu", ""},
    };
    size_t bytes = 0;
    for (auto _ : state) {
        std::string csv = m.csv(words);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv);
    }
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_exportCsv)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
