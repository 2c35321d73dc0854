// Reading downloads.json: a history of 100,000 records with 1,000 share links, read as
// written (the history's own reader) and with its maps in another order (which only the
// general decoder reads), to show what each costs; and writing it, also with every
// record's publish time known.
#include <string>

#include <benchmark/benchmark.h>

#include "engine/store_json.h"

namespace {

const tw::PersistentState& history() {
    static const tw::PersistentState state = [] {
        tw::PersistentState s;
        for (int i = 0; i < 100000; ++i) {
            std::string link = "https://www.tiktok.com/@account" + std::to_string(i % 977) + "/video/" +
                               std::to_string(7000000000 + i);
            s.Downloads[link] = {"COMPLETED",
                                 "C:\\Users\\Kim\\Videos\\Tarrowind Videos\\Street-food\\account-" +
                                     std::to_string(i) + "-a fairly long video title here.mp4",
                                 "", "2026-12-15T08:00:00Z"};
            if (i % 100 == 0) s.ShareLinks["https://vm.tiktok.com/ZM" + std::to_string(100000 + i) + "/"] = link;
        }
        return s;
    }();
    return state;
}

void decodeBench(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        tw::PersistentState s;
        if (auto err = tw::decodeState(bytes, s)) state.SkipWithError(err.message().c_str());
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_readHistoryAsWritten(benchmark::State& state) {
    decodeBench(state, tw::encodeState(history()));
}
BENCHMARK(BM_readHistoryAsWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_readHistoryGeneralDecoder(benchmark::State& state) {
    // The same maps, "share_links" first: a layout only the general decoder takes.
    tw::PersistentState shares;
    shares.ShareLinks = history().ShareLinks;
    std::string first = tw::encodeState(shares);  // {"downloads": {}, "share_links": {...}}
    std::string rest = tw::encodeState(tw::PersistentState{history().Downloads, {}, {}});
    std::string bytes = "{" + first.substr(first.find("\"share_links\"")) ;
    bytes.pop_back();  // its closing brace
    bytes += "," + rest.substr(1);
    decodeBench(state, bytes);
}
BENCHMARK(BM_readHistoryGeneralDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing it, as the fold into downloads.json does: into the buffer of the last write,
// which the Engine keeps.
void BM_writeHistory(benchmark::State& state) {
    std::string out;
    tw::encodeStateInto(history(), out);
    for (auto _ : state) {
        tw::encodeStateInto(history(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_writeHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same history with every record's publish time known, the most it can hold.
const tw::PersistentState& historyWithPublishTimes() {
    static const tw::PersistentState state = [] {
        tw::PersistentState s = history();
        for (auto& [link, record] : s.Downloads) record.PostedAt = "2026-12-14T21:30:00Z";
        return s;
    }();
    return state;
}

void BM_readHistoryWithPublishTimes(benchmark::State& state) {
    decodeBench(state, tw::encodeState(historyWithPublishTimes()));
}
BENCHMARK(BM_readHistoryWithPublishTimes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_writeHistoryWithPublishTimes(benchmark::State& state) {
    std::string out;
    tw::encodeStateInto(historyWithPublishTimes(), out);
    for (auto _ : state) {
        tw::encodeStateInto(historyWithPublishTimes(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_writeHistoryWithPublishTimes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
