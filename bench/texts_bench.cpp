// What a log line costs read from the text tables, against the string sums the lines
// were made of before the tables.
#include <benchmark/benchmark.h>

#include <string>

#include "common/texts.h"

namespace tw {
namespace {

const std::string kLink = "https://www.xiaohongshu.com/explore/64b0c0f2000000001f03a1b2";
const std::string kShare = "https://xhslink.com/a/ErpbmK";

void BM_lineFromTable(benchmark::State& state) {
    setTextLanguage(static_cast<Language>(state.range(0)));
    for (auto _ : state) {
        std::string line = uiText(TextId::kDownloadedSharedLine, {kLink, kShare});
        benchmark::DoNotOptimize(line);
    }
    setTextLanguage(Language::kEnglish);
}
BENCHMARK(BM_lineFromTable)
    ->Arg(static_cast<int>(Language::kEnglish))
    ->Arg(static_cast<int>(Language::kChineseSimplified));

void BM_lineFromStringSum(benchmark::State& state) {
    for (auto _ : state) {
        std::string line = "Downloaded: " + kLink + " (shared as " + kShare + ")";
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_lineFromStringSum);

void BM_countText(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        std::string line = uiCountText(++n % 3, TextId::kNoticeFailedOne, TextId::kNoticeFailedMany);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_countText);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
