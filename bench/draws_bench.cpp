// The list of all draws computed instead of held: the characters before a
// rank, the text of a rank and the rank of a text, per call at ranks all over
// the list; and the lines "Ergebnis i: text" written by the line source,
// in MB/s, beside the same lines written from a list held in memory, as the
// output area writes them today, and beside a plain copy of the same bytes.
//
//   build/bench/draws_bench --benchmark_counters_tabular=true
#include "DrawSequence.h"
#include "ListSource.h"

#include "Berechnungen.h"
#include "StringList.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Berechnungen::TDrawSequence;

// Ranks spread over the whole list, the same in every run.
std::vector<std::int64_t> SpreadRanks(std::int64_t count) {
    std::mt19937_64 random(42);
    std::vector<std::int64_t> ranks(1024);
    for (std::int64_t& r : ranks)
        r = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(count));
    return ranks;
}

// The time of one call, beside the items per second.
void PerCall(benchmark::State& state, std::size_t calls) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls));
    state.counters["s_per_call"] = benchmark::Counter(
        static_cast<double>(calls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CharsBefore(benchmark::State& state) {
    const TDrawSequence draws(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::int64_t> ranks = SpreadRanks(draws.Count());
    for (auto _ : state)
        for (const std::int64_t r : ranks)
            benchmark::DoNotOptimize(draws.CharsBefore(r));
    PerCall(state, ranks.size());
}

void BM_TextOf(benchmark::State& state) {
    const TDrawSequence draws(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<std::int64_t> ranks = SpreadRanks(draws.Count());
    std::vector<char> text(draws.MaxTextChars());
    for (auto _ : state)
        for (const std::int64_t r : ranks)
            benchmark::DoNotOptimize(draws.TextOf(r, text.data()));
    PerCall(state, ranks.size());
}

void BM_RankOf(benchmark::State& state) {
    const TDrawSequence draws(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::string> texts;
    std::vector<char> text(draws.MaxTextChars());
    for (const std::int64_t r : SpreadRanks(draws.Count()))
        texts.emplace_back(text.data(), draws.TextOf(r, text.data()));
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(draws.RankOf(t));
    PerCall(state, texts.size());
}

// A screen of lines at ranks all over the list, as painting asks for them.
void BM_ScreenOfLines(benchmark::State& state) {
    const TListSource source{
        TDrawSequence(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))};
    std::vector<std::int64_t> ranks = SpreadRanks(source.Count() - 60);
    ranks.resize(64);
    std::string out;
    for (auto _ : state)
        for (const std::int64_t r : ranks) {
            out.clear();
            source.AppendLines(r, 60, "\n", out);
            benchmark::DoNotOptimize(out.data());
        }
    PerCall(state, ranks.size());
}

// The lines written per call, and where they start: the middle of the list.
constexpr qint64 kLinesPerCall = 1 << 20;

std::int64_t MiddleStart(std::int64_t count) {
    return std::max<std::int64_t>(0, count / 2 - kLinesPerCall / 2);
}

void BM_AppendLines(benchmark::State& state) {
    const TListSource source{
        TDrawSequence(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))};
    const std::int64_t first = MiddleStart(source.Count());
    const std::int64_t count = std::min(kLinesPerCall, source.Count() - first);
    std::string out;
    for (auto _ : state) {
        out.clear();
        source.AppendLines(first, count, "\r\n", out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["lines"] = static_cast<double>(count);
}

// Today's way: the same lines from the list held in memory, each prefix
// written and each text copied.
void BM_AppendHeldList(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    rtl::TStringList list;
    Berechnungen::GeneratePossibilities(k, n, list);
    const std::int64_t first = MiddleStart(list.Count());
    const std::int64_t count = std::min<std::int64_t>(kLinesPerCall, list.Count() - first);
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (std::int64_t i = first; i < first + count; ++i) {
            char digits[24];
            out.append("Ergebnis ");
            out.append(digits, std::to_chars(digits, digits + sizeof digits, i + 1).ptr);
            out.append(": ");
            out.append(list[static_cast<int>(i)]);
            out.append("\r\n");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The floor: the same bytes copied from where they already stand.
void BM_CopyLines(benchmark::State& state) {
    const TListSource source{
        TDrawSequence(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))};
    const std::int64_t first = MiddleStart(source.Count());
    std::string lines;
    source.AppendLines(first, std::min(kLinesPerCall, source.Count() - first), "\r\n", lines);
    std::string out(lines.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), lines.data(), lines.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

// 6 of 49, 1 of 2^31 - 1, and 2 of 65536, whose first number may be any of
// thousands.
#define DRAWS(bm)                                                                                  \
    BENCHMARK(bm)->Args({6, 49})->Args({1, 2147483647})->Args({2, 65536})->Args({9, 49})

DRAWS(BM_CharsBefore);
DRAWS(BM_TextOf);
DRAWS(BM_RankOf);
DRAWS(BM_ScreenOfLines);
BENCHMARK(BM_AppendLines)->Args({6, 49})->Args({1, 2147483647})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendHeldList)->Args({6, 49})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLines)->Args({6, 49})->Args({1, 2147483647})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
