// Folder-name assignment for one large pass: 10,000 TXT files against a history that
// already holds 10,000 content folders.
//
//   folder_names_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "engine/folder_names.h"

namespace {

constexpr int kManifests = 10'000;
constexpr int kPersisted = 10'000;

const char* const kTopics[] = {
    "Street food",
    "Cats & Dogs",
    "Home workouts",
    "\xE8\xA1\x97\xE5\xA4\xB4\xE5\xB0\x8F\xE5\x90\x83",  // a Chinese topic
    "Caf\xC3\xA9 cr\xC3\xA8me",
    "\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\xA1\xE3\x83\xB3 \xF0\x9F\x8D\x9C",  // Japanese and an emoji
};

std::string topic(int i) {
    return std::string(kTopics[i % 6]) + " " + std::to_string(i);
}

// The history of earlier passes: names made by the same rules, as a real history holds.
std::map<std::string, std::string> makePersisted() {
    std::map<std::string, std::string> persisted;
    for (int i = 0; i < kPersisted; ++i) {
        std::string label = topic(i);
        persisted.emplace(tw::semanticContentKey(label), tw::contentFolderName(label));
    }
    return persisted;
}

// Half the files repeat a known topic in another spelling; the other half bring new
// topics, a tenth of which collide by name with a known folder ("Street food 7!" against
// "Street-food-7") and need a hash suffix.
std::vector<tw::txtManifest> makeManifests() {
    std::vector<tw::txtManifest> manifests;
    manifests.reserve(kManifests);
    for (int i = 0; i < kManifests; ++i) {
        std::string label;
        if (i % 2 == 0) {
            label = "  " + tw::toUpperSimple(topic(i)) + " ";
        } else if (i % 10 == 1) {
            label = topic(i) + "!";
        } else {
            label = topic(kPersisted + i) + " new";
        }
        manifests.push_back({"C:\\Users\\Kim\\Downloads\\Tarrowind TXT\\list-" + std::to_string(i) + ".txt",
                             std::move(label),
                             "",
                             {"https://www.tiktok.com/@owner/video/" + std::to_string(7'000'000'000 + i)}});
    }
    return manifests;
}

void BM_assignContentFolderNames(benchmark::State& state) {
    const auto persisted = makePersisted();
    const auto input = makeManifests();
    // Declared outside the loop so that freeing the previous round's values happens while
    // the timer is paused.
    std::vector<tw::txtManifest> manifests;
    std::map<std::string, std::string> assigned;
    for (auto _ : state) {
        state.PauseTiming();
        manifests = input;
        assigned.clear();
        state.ResumeTiming();
        assigned = tw::assignContentFolderNames(manifests, &persisted);
        benchmark::DoNotOptimize(assigned);
        benchmark::DoNotOptimize(manifests);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kManifests);
    state.counters["entries"] = static_cast<double>(assigned.size());
}
BENCHMARK(BM_assignContentFolderNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
