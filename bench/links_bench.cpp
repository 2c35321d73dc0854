// Link extraction throughput on a large, realistic TXT link file.
//
//   links_bench --write-sample=PATH   writes the 64 MiB sample file and exits
//   links_bench --sample=PATH [benchmark flags]
//                                     measures on that file (without --sample, on the
//                                     same sample generated in memory)

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include "engine/links.h"
#include "engine/patterns.h"

namespace {

constexpr size_t kSampleBytes = size_t{64} << 20;

// A fixed-seed generator, so that every run and every machine measures the same bytes.
class Random {
  public:
    // The state is stepped once before the first draw, so that close seeds, such as the 0 to
    // 39,999 that acceptedLink uses, don't hand out a value taken straight from the seed.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 0x5eed) { next(); }
    // A linear congruential step modulo 2^64, where unsigned overflow is the intended wraparound.
    // The low bits of such a state repeat after short cycles, so only the top 31 are returned: 0
    // to 2^31 - 1.
    uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    // `n` must not be 0. The result lies in 0 to n - 1.
    size_t below(size_t n) { return next() % n; }
    // N comes from the array itself, so a table can grow without a change here. Entries are
    // equally likely, and one listed twice is drawn twice as often.
    template <size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

  private:
    uint64_t state_;
};

const char* const kEnglish[] = {
    "Saved these for the street food compilation we are cutting next week",
    "Owner confirmed by email that we may reuse the clip with credit",
    "Good lighting, keep the first ten seconds",
    "Check audio levels before publishing; the second half is quiet",
    "These came from the creator's own channel list",
    "Notes from Tuesday's review meeting",
};
// UTF-8 bytes written as escapes. The break inside the French line is needed: a hex escape takes
// every hex digit that follows, so the plain "e" would otherwise join \xA9.
const char* const kOtherScripts[] = {
    "\xE8\xA1\x97\xE5\xA4\xB4\xE5\xB0\x8F\xE5\x90\x83\xE5\x90\x88\xE9\x9B\x86\xEF\xBC\x8C"
    "\xE5\xB7\xB2\xE8\x8E\xB7\xE5\xBE\x97\xE4\xBD\x9C\xE8\x80\x85\xE6\x8E\x88\xE6\x9D\x83",
    "\xE3\x81\x8A\xE3\x81\x84\xE3\x81\x97\xE3\x81\x84\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\xA1\xE3\x83\xB3"
    "\xE3\x81\xAE\xE5\x8B\x95\xE7\x94\xBB",
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e \xE2\x80\x94 tr\xC3\xA8s bon, \xC3\xA0 revoir",
    "\xD0\x9B\xD1\x83\xD1\x87\xD1\x88\xD0\xB8\xD0\xB5 \xD1\x80\xD0\xB5\xD1\x86\xD0\xB5\xD0\xBF\xD1\x82\xD1\x8B "
    "\xF0\x9F\x8D\x9C\xF0\x9F\x94\xA5",
};
const char* const kAccounts[] = {"chef_anna",      "streetfood.daily", "mama.lin",
                                 "nightmarket_tw", "kai.cooks",        "\xE5\xB0\x8F\xE5\x90\x83\xE5\xBA\x97"};
const char* const kQueries[] = {"", "?is_from_webapp=1&sender_device=pc", "?lang=en",
                                "?xsec_token=ABbM7wQ5zZpLr_3kq0&xsec_source=pc_search",
                                "?utm_source=copy_link&utm_medium=android#comments"};
// The two empty entries of seven leave 2 links in 7 with nothing after them.
const char* const kTrailing[] = {"", "", ".", ",", ")", ");", "]"};
const char* const kOtherLinks[] = {
    "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
    "https://vm.tiktok.com/ZMabc123/",
    "https://m.tiktok.com/v/7234567890123456789.html",
    "https://www.instagram.com/reel/Cx1y2z3A4b5/?igsh=abc",
    "https://xhslink.com/a/8Xk2mQ",
    "https://p16-sign-va.tiktokcdn.com/obj/tos-maliva-p-0068/abc123~tplv-resize:1080:1920.jpeg",
    "https://example.org/blog/2024/05/street-food-guide.html",
    "https://www.tiktok.com/@chef_anna",
};

// `digits` must be at least 1, because the first character is written unconditionally. The number
// is built as text since 19 digits can exceed what int64_t holds.
std::string number(Random& random, int digits) {
    std::string s(static_cast<size_t>(digits), '0');
    for (auto& c : s) c = static_cast<char>('0' + random.below(10));
    // Drawn again from 1 to 9, so that the number keeps its full length without a leading zero.
    s[0] = static_cast<char>('1' + random.below(9));
    return s;
}

// One accepted link, drawn from a limited pool of videos so that files repeat links.
std::string acceptedLink(Random& random) {
    // One draw from `random` seeds a second generator that settles service, account and id, so an
    // equal draw gives the same video again. The query comes from `random` instead, so a repeated
    // video can turn up with another query. At most 40,000 different videos result.
    Random pool(random.below(40'000));
    switch (pool.below(4)) {
        // Two of the four cases are TikTok: half the pool on average, with a quarter for each of
        // the other two services.
        case 0:
        case 1:
            return std::string("https://www.tiktok.com/@") + pool.pick(kAccounts) + "/video/" + number(pool, 19) +
                   random.pick(kQueries);
        case 2: {
            std::string id;
            for (int i = 0; i < 24; ++i) id += "0123456789abcdef"[pool.below(16)];
            return "https://www.xiaohongshu.com/explore/" + id + random.pick(kQueries);
        }
        default:
            return "https://www.kwai.com/@" + std::string(pool.pick(kAccounts)) + "/video/" + number(pool, 16) +
                   random.pick(kQueries);
    }
}

std::string prose(Random& random) {
    return random.below(3) == 0 ? random.pick(kOtherScripts) : random.pick(kEnglish);
}

// The weights are in tenths: four lines in ten carry an accepted link (cases 1 to 4), one has only
// another link, and five are text alone (cases 0 and 6 to 9). The caller adds the newline.
std::string sampleLine(Random& random) {
    switch (random.below(10)) {
        case 0:
            return "# Topic: " + prose(random);
        case 1:
        case 2:
            // The punctuation touches the link without a space, as in "?lang=en);", so extraction
            // has to find where the link ends.
            return acceptedLink(random) + random.pick(kTrailing);
        case 3:
            return prose(random) + ": " + acceptedLink(random) + random.pick(kTrailing) + " " + prose(random);
        case 4:
            return "<li><a href=\"" + acceptedLink(random) + "\" class=\"video\">" + prose(random) + "</a> <img src='" +
                   random.pick(kOtherLinks) + "' alt=\"\"></li>";
        case 5:
            return std::string(random.pick(kOtherLinks)) + " " + prose(random);
        default:
            return prose(random) + ". " + prose(random) + ".";
    }
}

// A TXT link file as people keep them: mostly short lines of links and notes in several
// scripts, HTML pasted from a web page, and now and then one line of tens of kilobytes.
std::string makeSample() {
    Random random(1);
    std::string sample;
    // The spare 64 KiB takes the overshoot of the last line, so the string doesn't reallocate: a
    // long line stops growing by 59,999 bytes plus one piece.
    sample.reserve(kSampleBytes + 65536);
    while (sample.size() < kSampleBytes) {
        if (random.below(50'000) == 0) {
            // The limit is drawn anew before each piece is added, so a long line has at least
            // 20,000 bytes and tends to end well before 60,000.
            std::string longLine;
            while (longLine.size() < 20'000 + random.below(40'000)) longLine += sampleLine(random) + " ";
            sample += longLine;
        } else {
            sample += sampleLine(random);
        }
        sample += '\n';
    }
    // Cuts to the exact size, which may end the sample in the middle of a link or of a UTF-8
    // character.
    sample.resize(kSampleBytes);
    return sample;
}

// The measured bytes: the file given with --sample, or else the sample made in memory.
std::string sampleBytes;

const std::string& sample() {
    // Empty means "not loaded yet", so the sample is made once, by the first benchmark that asks.
    // The benchmarks call this before their timed loop, which keeps the generation out of the
    // figures.
    if (sampleBytes.empty()) sampleBytes = makeSample();
    return sampleBytes;
}

void BM_linksFromData(benchmark::State& state) {
    const std::string& data = sample();
    size_t links = 0;
    for (auto _ : state) {
        auto found = tw::linksFromData(data);
        // Overwritten each round, not summed: the counter reports the links of one pass over the
        // data.
        links = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_linksFromData)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// What reading a manifest costs: the same links, each with the link to give yt-dlp.
void BM_fileLinksFromData(benchmark::State& state) {
    const std::string& data = sample();
    size_t tokened = 0;
    for (auto _ : state) {
        auto found = tw::fileLinksFromData(data);
        tokened = 0;
        // The two vectors run in parallel by index. A link counts when the form for the downloader
        // differs from the plain one; this comparison is part of the timed round.
        for (size_t i = 0; i < found.links.size(); ++i) tokened += found.forDownloader[i] != found.links[i];
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["with_token"] = static_cast<double>(tokened);
}
BENCHMARK(BM_fileLinksFromData)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The share links alone: the second scan over the whole text that reading a manifest adds.
void BM_shareLinksFromData(benchmark::State& state) {
    const std::string& data = sample();
    size_t links = 0;
    for (auto _ : state) {
        auto found = tw::shareLinksFromData(data);
        links = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["share_links"] = static_cast<double>(links);
}
BENCHMARK(BM_shareLinksFromData)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The candidate pattern alone, searched unanchored from left to right: what finding the
// candidates costs with nothing but the regex engine, before any validation.
void BM_candidatePatternScan(benchmark::State& state) {
    const std::string& data = sample();
    // A view into `data`, not a copy; the offsets below are computed against its start.
    const re2::StringPiece text(data);
    size_t candidates = 0;
    for (auto _ : state) {
        candidates = 0;
        re2::StringPiece match;
        size_t pos = 0;
        // The whole text is passed with a start position, not a shortened view, so the pattern
        // still sees the character before `pos` for any boundary check.
        while (tw::linkCandidatePattern().Match(text, pos, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
            ++candidates;
            // Continues right after the match: one at offset 100 with 50 bytes moves `pos` to 150.
            // An empty match would leave `pos` in place, so the loop relies on the pattern
            // consuming at least one byte.
            pos = static_cast<size_t>(match.data() - text.data()) + match.size();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_candidatePatternScan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Validation alone, on typical candidates: accepted with a query, another host, a path of
// another shape.
void BM_validVideoURL(benchmark::State& state) {
    const std::vector<std::string> inputs = {
        "https://www.tiktok.com/@chef_anna/video/7234567890123456789?is_from_webapp=1&sender_device=pc).",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
        "https://www.xiaohongshu.com/user/profile/5f1a2b3c4d5e6f7a8b9c0d1e",
    };
    for (auto _ : state) {
        for (const auto& input : inputs) benchmark::DoNotOptimize(tw::validVideoURL(input));
    }
    // One iteration validates all three inputs, so the time shown is for three and the item rate
    // is per URL.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
}
BENCHMARK(BM_validVideoURL);

// Opening at the end makes tellg() the file size. Binary mode keeps that size equal to the bytes
// read where text mode would translate line ends. A short read returns false; an empty file
// returns true with `out` empty.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

}  // namespace

int main(int argc, char** argv) {
    // Collects what the benchmark library should parse, the program name first, as it expects.
    // This program's own flags are left out, or they would be reported as unrecognized.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 15) == "--write-sample=") {
            std::string path(arg.substr(15));
            std::ofstream out(path, std::ios::binary);
            out << makeSample();
            // Flushing here brings out a late write error, such as a full disk, while the exit
            // code can still report it.
            if (!out.flush()) {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
            return 0;
        }
        if (arg.substr(0, 9) == "--sample=") {
            std::string path(arg.substr(9));
            // An empty file is refused too, since sample() would take empty bytes as "not loaded"
            // and measure the generated sample instead.
            if (!readFile(path, sampleBytes) || sampleBytes.empty()) {
                std::cerr << "cannot read " << path << "\n";
                return 1;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    // Must come before the benchmarks run, as they use the compiled patterns.
    if (!tw::compilePatterns()) return 1;
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    // Initialize has removed the flags it knows and lowered the count, so anything left besides
    // the program name is a mistyped flag and stops the run.
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
