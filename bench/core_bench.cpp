// Speed and memory of the evaluation and the enumerator, beside a plain loop
// that writes the same texts into a std::vector<std::string>.
//
//   build/bench/core_bench --benchmark_counters_tabular=true
#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Cpus.h"
#include "Memory.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

double PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// The whole evaluation, as the compute command runs it (on every core).
void BM_Evaluate(benchmark::State& state) {
    const auto a = static_cast<int>(state.range(0));
    const auto k = static_cast<int>(state.range(1));
    const auto n = static_cast<int>(state.range(2));
    TPrefInXofY_Result r;
    for (auto _ : state) {
        r = TPrefInXofY_Result{};
        PrefInXofY(a, k, n, r);
        benchmark::DoNotOptimize(r.Probability);
    }
    if (!r.ErrorText.empty())
        state.SkipWithError(r.ErrorText.c_str());
    state.SetItemsProcessed(state.iterations() * r.Possibilities);
    state.counters["draws"] = r.Possibilities;
    state.counters["peak_rss_MB"] = PeakResidentBytes() / 1e6;
}

// The list alone, and what it holds per draw.
void BM_Generate(benchmark::State& state) {
    const auto k = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    double bytesPerDraw = 0;
    double claimedPerDraw = 0;
    int draws = 0;
    for (auto _ : state) {
        const std::uint64_t before = rtl::ClaimedMemory();
        TStringList list;
        GeneratePossibilities(k, n, list);
        draws = list.Count();
        bytesPerDraw = static_cast<double>(list.UsedBytes()) / draws;
        claimedPerDraw = static_cast<double>(rtl::ClaimedMemory() - before) / draws;
    }
    state.SetItemsProcessed(state.iterations() * draws);
    state.counters["bytes_per_draw"] = bytesPerDraw;
    // Includes the untouched end of the last block, which takes no pages.
    state.counters["claimed_per_draw"] = claimedPerDraw;
    state.counters["text_bytes_per_draw"] = static_cast<double>(TextBytesOfAllDraws(k, n)) / draws;
}

// The plain way: every draw formatted into its own std::string.
void BM_PlainVectorOfStrings(benchmark::State& state) {
    const auto k = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    std::size_t draws = 0;
    double bytesPerDraw = 0;
    for (auto _ : state) {
        std::vector<std::string> texts;
        std::vector<int> v(static_cast<std::size_t>(k));
        for (int i = 0; i < k; ++i)
            v[static_cast<std::size_t>(i)] = i + 1;
        for (;;) {
            std::string text = std::to_string(v[0]);
            for (int i = 1; i < k; ++i) {
                text += ',';
                text += std::to_string(v[static_cast<std::size_t>(i)]);
            }
            texts.push_back(std::move(text));
            int i = k - 1;
            while (i >= 0 && v[static_cast<std::size_t>(i)] == n - (k - 1 - i))
                --i;
            if (i < 0)
                break;
            ++v[static_cast<std::size_t>(i)];
            for (int j = i + 1; j < k; ++j)
                v[static_cast<std::size_t>(j)] = v[static_cast<std::size_t>(j) - 1] + 1;
        }
        draws = texts.size();
        std::size_t heap = texts.capacity() * sizeof(std::string);
        for (const std::string& t : texts)
            heap += t.capacity() > 15 ? t.capacity() + 1 : 0;
        bytesPerDraw = static_cast<double>(heap) / static_cast<double>(draws);
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(draws));
    state.counters["bytes_per_draw"] = bytesPerDraw;
}

// The same evaluation on one thread and on every core, in one run.
void BM_SpeedUp(benchmark::State& state) {
    const auto k = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    const auto timed = [&](int threads) {
        SetParallelism({threads, TParallelism{}.MinDraws});
        TPrefInXofY_Result r;
        const auto start = std::chrono::steady_clock::now();
        PrefInXofY(1, k, n, r);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!r.ErrorText.empty())
            state.SkipWithError(r.ErrorText.c_str());
        return took.count();
    };
    double one = 0, all = 0;
    for (auto _ : state) {
        one = timed(1);
        all = timed(0);
    }
    SetParallelism(TParallelism{});
    state.counters["cores"] = rtl::UsableCpus();
    state.counters["one_thread_s"] = one;
    state.counters["all_cores_s"] = all;
    state.counters["speed_up"] = one / all;
}

// What choosing the workers costs an evaluation: the CPUs that the process
// may use, by its affinity and its control groups' quota, beside the
// machine's count of them.
void BM_UsableCpus(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::UsableCpus());
    state.counters["cpus"] = rtl::UsableCpus();
}
void BM_HardwareConcurrency(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::thread::hardware_concurrency());
    state.counters["cpus"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_UsableCpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HardwareConcurrency)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Evaluate)
    ->Args({1, 6, 49})
    ->Args({1, 10, 20})
    ->Args({1, 5, 90})
    ->Args({0, 1000000, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Generate)->Args({6, 49})->Args({10, 20})->Args({5, 90})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainVectorOfStrings)
    ->Args({6, 49})
    ->Args({10, 20})
    ->Args({5, 90})
    ->Unit(benchmark::kMillisecond);

// Where threads start to pay: small evaluations on one thread and on every
// core with no threshold, the best of several runs each.
void BM_Threshold(benchmark::State& state) {
    const auto k = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    const auto best = [&](int threads) {
        SetParallelism({threads, 0});
        double fastest = 1e9;
        for (int run = 0; run < 20; ++run) {
            TPrefInXofY_Result r;
            const auto start = std::chrono::steady_clock::now();
            PrefInXofY(1, k, n, r);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            fastest = std::min(fastest, took.count());
        }
        return fastest;
    };
    double one = 0, all = 0;
    for (auto _ : state) {
        one = best(1);
        all = best(0);
    }
    SetParallelism(TParallelism{});
    state.counters["draws"] = static_cast<double>(CountDraws(k, n, ~0ull));
    state.counters["one_thread_ms"] = one;
    state.counters["all_cores_ms"] = all;
    state.counters["speed_up"] = one / all;
}

BENCHMARK(BM_Threshold)
    ->Args({2, 100})
    ->Args({3, 50})
    ->Args({2, 317})
    ->Args({4, 40})
    ->Args({3, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Last, since 7 of 49 raises the peak memory that the others report.
BENCHMARK(BM_SpeedUp)->Args({6, 49})->Args({7, 49})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
