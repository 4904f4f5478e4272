// The evaluation beside its floor: programs that do the same work as
// directly as they can. Every measurement runs in a fresh process, as a
// user's click does, and the rounds take turns, so that all of them see the
// same machine load:
//
// - own floor: written here, every draw's text written in batches of 2048
//   into a small buffer per thread and counted there, without any check;
// - the floor programs of LOSOMAT_FLOOR_BIN, when that names a folder that
//   holds the executables `floor` (the whole list in huge pages, then
//   counted) and `stream_floor` (batches, as here), and for one-number
//   draws `floor1` (the numbers' texts written by a digit odometer, each
//   decided by its value);
// - the evaluation, PrefInXofY, as the compute command calls it.
//
// The ratio is the evaluation's median over the best floor's median,
// ratio_best the best round of the evaluation over the best round of any
// floor. Rows with cpus 1 run every process on CPU 0 alone, cpus 4 on CPUs
// 0 to 3 (the evaluation with its default setting, as a click under taskset
// would); threads 0 means the evaluation's own choice and a floor thread
// per CPU of the row. The evaluation's peak memory is the largest of its
// processes'.
//
//   LOSOMAT_FLOOR_BIN=/tmp build/bench/floor_bench --benchmark_counters_tabular=true
#include "Berechnungen.h"
#include "BerechnungenDetail.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <emmintrin.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

// ---- The own floor, run in a child process ---------------------------------

// The decimal texts of 0 to 999, four characters each.
struct Numbers {
    char text[1000][4];
    int length[1000];
    Numbers() {
        for (int x = 0; x < 1000; ++x) {
            const std::string s = std::to_string(x);
            std::memcpy(text[x], s.data(), s.size());
            length[x] = static_cast<int>(s.size());
        }
    }
};

// Texts of up to 32 characters with numbers below 100: a text holds a
// favourable number when a field of one or two digits is 1 to a.
std::uint64_t CountBatch(const char* chars, const std::uint32_t* ends, std::size_t count, int a) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i comma = _mm_set1_epi8(',');
    // v + 127 < a + 128, signed, is 1 <= v <= a.
    const __m128i top = _mm_set1_epi8(static_cast<char>(a - 128));
    const __m128i bias = _mm_set1_epi8(127);
    const auto half = [&](const char* p, std::uint32_t& commas, std::uint32_t& one,
                          std::uint32_t& two) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i d = _mm_sub_epi8(x, zero);
        const __m128i e =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), zero);
        const __m128i d2 = _mm_add_epi8(d, d);
        const __m128i d8 = _mm_add_epi8(_mm_add_epi8(d2, d2), _mm_add_epi8(d2, d2));
        const __m128i v2 = _mm_add_epi8(_mm_add_epi8(d8, d2), _mm_add_epi8(e, bias));
        commas = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, comma)));
        one = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpgt_epi8(top, _mm_add_epi8(d, bias))));
        two = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(top, v2)));
    };
    std::uint64_t favourable = 0;
    std::uint32_t begin = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t end = ends[t];
        const std::uint32_t length = end - begin;
        const char* p = chars + begin;
        std::uint32_t c, o, w;
        half(p, c, o, w);
        if (length > 16) {
            std::uint32_t c1, o1, w1;
            half(p + 16, c1, o1, w1);
            c |= c1 << 16;
            o |= o1 << 16;
            w |= w1 << 16;
        }
        const std::uint32_t inText = length >= 32 ? ~0u : (1u << length) - 1;
        c &= inText;
        const std::uint32_t starts = ((c << 1) | 1) & inText;
        // A field's second digit: the next character is neither a comma nor
        // behind the text.
        const std::uint32_t twoDigits = ~(c >> 1) & (inText >> 1);
        favourable += ((o & starts & ~twoDigits) | (w & starts & twoDigits)) != 0;
        begin = end;
    }
    return favourable;
}

// The own floor: a k n on `threads` threads, each an equal range of ranks
// written and counted in batches. Prints its wall time in seconds and the
// probability.
int RunOwnFloor(int a, int k, int n, int threads) {
    static const Numbers numbers;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t count = CountDraws(k, n, ~0ull);
    std::vector<std::uint64_t> favourable(static_cast<std::size_t>(threads));
    constexpr std::size_t kBatch = 2048;
    const auto work = [&](int t) {
        const std::uint64_t first = count * static_cast<std::uint64_t>(t) / threads;
        const std::uint64_t last = count * static_cast<std::uint64_t>(t + 1) / threads;
        std::vector<std::int32_t> v(static_cast<std::size_t>(k));
        UnrankDraw(v.data(), k, n, first);
        std::vector<char> chars(kBatch * 64 + 64);
        std::vector<std::uint32_t> ends(kBatch);
        std::uint64_t fav = 0;
        for (std::uint64_t left = last - first; left > 0;) {
            std::size_t made = 0;
            std::uint32_t pos = 0;
            while (made < kBatch && left > 0) {
                char prefix[64];
                int length = 0;
                for (int i = 0; i + 1 < k; ++i) {
                    std::memcpy(prefix + length, numbers.text[v[static_cast<std::size_t>(i)]], 4);
                    length += numbers.length[v[static_cast<std::size_t>(i)]];
                    prefix[length++] = ',';
                }
                int x = v[static_cast<std::size_t>(k) - 1];
                const std::uint64_t run = std::min<std::uint64_t>(
                    {static_cast<std::uint64_t>(n - x + 1), kBatch - made, left});
                for (std::uint64_t j = 0; j < run; ++j, ++x) {
                    std::memcpy(chars.data() + pos, prefix, 32);
                    std::memcpy(chars.data() + pos + length, numbers.text[x], 4);
                    pos += static_cast<std::uint32_t>(length + numbers.length[x]);
                    ends[made++] = pos;
                }
                left -= run;
                v[static_cast<std::size_t>(k) - 1] = x;
                if (x <= n || left == 0)
                    continue;
                int i = k - 2;
                while (v[static_cast<std::size_t>(i)] == n - (k - 1 - i))
                    --i;
                ++v[static_cast<std::size_t>(i)];
                for (int j = i + 1; j < k; ++j)
                    v[static_cast<std::size_t>(j)] = v[static_cast<std::size_t>(j) - 1] + 1;
            }
            fav += CountBatch(chars.data(), ends.data(), made, a);
        }
        favourable[static_cast<std::size_t>(t)] = fav;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (std::thread& t : pool)
        t.join();
    std::uint64_t total = 0;
    for (const std::uint64_t f : favourable)
        total += f;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("wall=%.6f p=%.17g\n", wall,
                static_cast<double>(static_cast<long double>(total) / count));
    return 0;
}

// The evaluation in this process, with `threads` workers (0: the default).
int RunEvaluation(int a, int k, int n, int threads) {
    if (threads > 0)
        SetParallelism({threads, TParallelism{}.MinDraws});
    TPrefInXofY_Result r;
    const auto start = std::chrono::steady_clock::now();
    PrefInXofY(a, k, n, r);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("wall=%.6f p=%.17g possibilities=%d peak_MB=%.1f error=%s\n", wall, r.Probability,
                r.Possibilities, static_cast<double>(usage.ru_maxrss) / 1024.0,
                r.ErrorText.empty() ? "-" : r.ErrorText.c_str());
    return 0;
}

// ---- The rounds --------------------------------------------------------------

std::string g_self;

struct Run {
    double wall = 0;
    double probability = 0;
    double peakMB = 0;
    bool ok = false;
};

// The figure behind `key=` in `line`.
std::optional<double> Figure(const std::string& line, const char* key) {
    const std::string k = std::string(" ") + key + "=";
    const std::size_t at = (" " + line).find(k);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(line.c_str() + at + k.size() - 1, nullptr);
}

// Runs `command` in a fresh process, on the CPUs `cpus` alone when given
// (a taskset list such as "0" or "0-3"), and reads its first line that
// reports a wall time.
Run RunProcess(const std::string& command, const std::string& cpus) {
    const std::string line = (cpus.empty() ? "" : "taskset -c " + cpus + " ") + command + " 2>&1";
    Run run;
    FILE* out = popen(line.c_str(), "r");
    if (out == nullptr)
        return run;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), out) != nullptr) {
        const std::string text(buffer.data());
        if (run.ok)
            continue;
        if (const auto wall = Figure(text, "wall")) {
            run.wall = *wall;
            run.probability = Figure(text, "p").value_or(-2);
            run.peakMB = Figure(text, "peak_MB").value_or(0);
            run.ok = text.find("error=-") != std::string::npos ||
                     text.find("error=") == std::string::npos;
        }
    }
    run.ok = pclose(out) == 0 && run.ok;
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Best(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

std::string FloorFolder() {
    const char* folder = std::getenv("LOSOMAT_FLOOR_BIN");
    return folder != nullptr ? folder : "";
}

bool Executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Seconds per draw of the evaluation on every core, by case, for the rows
// that compare with another case of the same run.
std::map<std::string, double> g_perDraw;

std::string Args(int a, int k, int n, int threads) {
    return std::to_string(a) + " " + std::to_string(k) + " " + std::to_string(n) + " " +
           std::to_string(threads);
}

// The CPUs of a row: every one, CPU 0 alone, or CPUs 0 to 3.
std::string CpuList(std::int64_t cpus) {
    return cpus == 0 ? "" : cpus == 1 ? "0" : "0-" + std::to_string(cpus - 1);
}

// Args: a, k, n, threads (0: the evaluation's own choice, the floors one per
// CPU of the row), cpus (0: every CPU; 1: CPU 0; 4: CPUs 0 to 3), rounds.
void BM_EvaluationBesideFloors(benchmark::State& state) {
    const auto a = static_cast<int>(state.range(0));
    const auto k = static_cast<int>(state.range(1));
    const auto n = static_cast<int>(state.range(2));
    const std::string cpus = CpuList(state.range(4));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int rowCpus = state.range(4) == 0 ? cores : static_cast<int>(state.range(4));
    const int threads = state.range(3) == 0 ? rowCpus : static_cast<int>(state.range(3));
    const auto rounds = static_cast<int>(state.range(5));
    const std::string folder = FloorFolder();
    const bool shared = n < 200 && !folder.empty() && Executable(folder + "/floor") &&
                        Executable(folder + "/stream_floor");
    const bool single = k == 1 && !folder.empty() && Executable(folder + "/floor1");
    // The own floor takes texts of up to 32 characters, numbers below 100.
    const bool own = n < 100 && k * (n < 10 ? 2 : 3) - 1 <= 32;
    std::vector<double> evaluation, peak, ownFloor, listFloor, streamFloor, singleFloor;
    const std::string args = Args(a, k, n, threads);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // The evaluation with its own setting; with the given number of
            // workers otherwise.
            const Run e = RunProcess(g_self + " --child evaluate " +
                                         Args(a, k, n, state.range(3) == 0 ? 0 : threads),
                                     cpus);
            if (!e.ok) {
                state.SkipWithError("the evaluation failed");
                return;
            }
            evaluation.push_back(e.wall);
            peak.push_back(e.peakMB);
            if (own) {
                const Run f = RunProcess(g_self + " --child floor " + args, cpus);
                if (!f.ok || f.probability != e.probability) {
                    state.SkipWithError("own floor and evaluation disagree");
                    return;
                }
                ownFloor.push_back(f.wall);
            }
            if (shared) {
                const Run l = RunProcess(folder + "/floor " + args + " thp 1", cpus);
                const Run s = RunProcess(folder + "/stream_floor " + args + " 2048 1", cpus);
                if (l.ok)
                    listFloor.push_back(l.wall);
                if (s.ok)
                    streamFloor.push_back(s.wall);
            }
            if (single) {
                const Run f = RunProcess(folder + "/floor1 " + std::to_string(a) + " " +
                                             std::to_string(n) + " " + std::to_string(threads),
                                         cpus);
                // floor1 prints 15 digits.
                if (!f.ok || std::abs(f.probability - e.probability) > 1e-13 * e.probability) {
                    state.SkipWithError("floor1 and evaluation disagree");
                    return;
                }
                singleFloor.push_back(f.wall);
            }
        }
    }
    const double e = Median(evaluation);
    state.counters["threads"] = threads;
    state.counters["evaluate_ms"] = e * 1e3;
    state.counters["evaluate_best_ms"] = Best(evaluation) * 1e3;
    state.counters["peak_MB"] = *std::max_element(peak.begin(), peak.end());
    double best = 0, bestOfBest = 0;
    for (const std::vector<double>* floor : {&ownFloor, &listFloor, &streamFloor, &singleFloor}) {
        const double m = Median(*floor);
        if (m > 0 && (best == 0 || m < best))
            best = m;
        const double b = Best(*floor);
        if (b > 0 && (bestOfBest == 0 || b < bestOfBest))
            bestOfBest = b;
    }
    if (own)
        state.counters["own_floor_ms"] = Median(ownFloor) * 1e3;
    if (shared) {
        state.counters["floor_ms"] = Median(listFloor) * 1e3;
        state.counters["stream_floor_ms"] = Median(streamFloor) * 1e3;
    }
    if (single)
        state.counters["floor1_ms"] = Median(singleFloor) * 1e3;
    if (best > 0)
        state.counters["ratio"] = e / best;
    // Best of the rounds against the best floor's best.
    if (bestOfBest > 0)
        state.counters["ratio_best"] = Best(evaluation) / bestOfBest;
    const double draws = static_cast<double>(CountDraws(k, n, ~0ull));
    state.counters["ns_per_draw"] = e / draws * 1e9;
    if (state.range(3) == 0 && state.range(4) == 0)
        g_perDraw[std::to_string(k) + "/" + std::to_string(n)] = e / draws;
    // Against 6 of 49 on every core, measured before in this run.
    if (const auto it = g_perDraw.find("6/49"); it != g_perDraw.end() && !(k == 6 && n == 49))
        state.counters["per_draw_vs_6_49"] = e / draws / it->second;
}

BENCHMARK(BM_EvaluationBesideFloors)
    ->ArgNames({"a", "k", "n", "threads", "cpus", "rounds"})
    ->Args({1, 6, 49, 0, 0, 15})
    ->Args({1, 7, 49, 0, 0, 7})
    ->Args({1, 8, 40, 0, 0, 7})
    ->Args({1, 6, 49, 0, 1, 5})
    ->Args({1, 6, 49, 1, 1, 5})
    ->Args({1, 7, 49, 0, 1, 5})
    ->Args({1, 8, 40, 0, 1, 5})
    ->Args({1, 10, 20, 0, 0, 15})
    ->Args({0, 1000000, 1000000, 0, 0, 7})
    ->Args({1, 1, 2147483647, 0, 0, 5})
    ->Args({1, 1, 2147483647, 0, 4, 5})
    ->Args({1, 1, 2147483647, 0, 1, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    g_self = argv[0];
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
        const int a = std::atoi(argv[3]), k = std::atoi(argv[4]), n = std::atoi(argv[5]),
                  threads = std::atoi(argv[6]);
        if (std::strcmp(argv[2], "floor") == 0)
            return RunOwnFloor(a, k, n, threads);
        return RunEvaluation(a, k, n, threads);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
