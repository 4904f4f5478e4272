// The evaluation beside its floor: a program that does the same work as
// directly as it can. It writes every combination text with a 4-byte end
// offset into memory mapped in advance (with transparent huge pages where
// the system offers them), counts the favourable texts and frees the memory,
// on every core or on one thread. The evaluation runs in the same benchmark,
// alternately with the floor, so that both see the same machine load.
//
//   build/bench/floor_bench --benchmark_counters_tabular=true
#include "Berechnungen.h"
#include "BerechnungenDetail.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <emmintrin.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

// Memory for one worker's texts, mapped on first use by the kernel.
class Mapping {
  public:
    explicit Mapping(std::size_t bytes) : bytes_(std::max<std::size_t>(bytes, 1)) {
#ifdef __linux__
        // 2 MiB-aligned, so that every part of it can lie in huge pages.
        constexpr std::size_t kHuge = 2u << 20;
        bytes_ = (bytes_ + kHuge - 1) / kHuge * kHuge;
        void* p = mmap(nullptr, bytes_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        const auto raw = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t aligned = (raw + kHuge - 1) / kHuge * kHuge;
        if (aligned > raw)
            munmap(p, aligned - raw);
        if (aligned + bytes_ < raw + bytes_ + kHuge)
            munmap(reinterpret_cast<void*>(aligned + bytes_), raw + kHuge - aligned);
        data_ = reinterpret_cast<char*>(aligned);
        madvise(data_, bytes_, MADV_HUGEPAGE);
#else
        data_ = new char[bytes_];
#endif
    }
    ~Mapping() {
#ifdef __linux__
        if (data_ != nullptr)
            munmap(data_, bytes_);
#else
        delete[] data_;
#endif
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    char* Data() const {
        return data_;
    }

  private:
    std::size_t bytes_;
    char* data_ = nullptr;
};

int Format(std::uint32_t value, char* out) {
    char digits[10];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < length; ++i)
        out[i] = digits[length - 1 - i];
    return length;
}

// The draw at `rank` in lexicographic order.
void Unrank(std::vector<std::int32_t>& v, std::int64_t n, std::uint64_t rank) {
    const auto k = static_cast<std::int64_t>(v.size());
    std::int64_t x = 1;
    for (std::int64_t i = 0; i < k; ++i, ++x) {
        for (;;) {
            const std::uint64_t block = CountDraws(k - 1 - i, n - x, ~0ull);
            if (rank < block)
                break;
            rank -= block;
            ++x;
        }
        v[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(x);
    }
}

// One worker's share: draws [begin, end) written, then counted, then freed.
struct Share {
    std::uint64_t begin = 0, end = 0;
    std::vector<char> text;
    std::vector<std::size_t> starts;
    Mapping* chars = nullptr;
    Mapping* ends = nullptr;
    std::int64_t favourable = 0;
};

void Write(Share& s, int k, int n) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(k));
    Unrank(v, n, s.begin);
    char* const text = s.text.data();
    std::size_t* const starts = s.starts.data();
    char* out = s.chars->Data();
    char* const base = out;
    auto* ends = reinterpret_cast<std::uint32_t*>(s.ends->Data());
    std::size_t length = 0;
    std::size_t from = 0;
    for (std::uint64_t d = s.begin; d < s.end; ++d) {
        std::size_t pos = starts[from];
        for (std::size_t i = from; i < v.size(); ++i) {
            if (i > from)
                text[pos++] = ',';
            starts[i] = pos;
            pos += static_cast<std::size_t>(Format(static_cast<std::uint32_t>(v[i]), text + pos));
        }
        length = pos;
        // Short texts go as one fixed-size copy (the buffer and the mapping
        // have room behind the text).
        if (length <= 32)
            std::memcpy(out, text, 32);
        else
            std::memcpy(out, text, length);
        out += length;
        *ends++ = static_cast<std::uint32_t>(out - base);
        if (d + 1 == s.end)
            break;
        std::int64_t i = k - 1;
        while (v[static_cast<std::size_t>(i)] == n - (k - 1 - i))
            --i;
        ++v[static_cast<std::size_t>(i)];
        for (std::int64_t j = i + 1; j < k; ++j)
            v[static_cast<std::size_t>(j)] = v[static_cast<std::size_t>(j) - 1] + 1;
        from = static_cast<std::size_t>(i);
    }
}

// The number that the field of `length` (1 to 8) digits at `p` shows; reads
// 8 bytes. The digits are placed in one word and combined pairwise.
std::uint32_t Parse(const char* p, std::size_t length) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w -= 0x3030303030303030ull;
    w <<= 8 * (8 - length);
    w = w * 10 + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

// Every field of every text looked up in the flags; the fields are found
// 16 characters at a time.
void Count(Share& s, const std::vector<std::uint8_t>& flags) {
    const char* const chars = s.chars->Data();
    const auto* const ends = reinterpret_cast<const std::uint32_t*>(s.ends->Data());
    const std::uint8_t* const flag = flags.data();
    const __m128i comma = _mm_set1_epi8(',');
    std::int64_t favourable = 0;
    std::uint32_t begin = 0;
    for (std::uint64_t t = 0; t < s.end - s.begin; ++t) {
        const std::uint32_t end = ends[t];
        const char* const text = chars + begin;
        const std::size_t length = end - begin;
        std::uint32_t hit = 0;
        std::size_t start = 0;
        for (std::size_t pos = 0; pos < length; pos += 16) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
            auto commas =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, comma)));
            if (length - pos < 16)
                commas &= (1u << (length - pos)) - 1;
            while (commas != 0) {
                const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(commas));
                commas &= commas - 1;
                hit |= flag[Parse(text + start, at - start)];
                start = at + 1;
            }
        }
        hit |= flag[Parse(text + start, length - start)];
        favourable += hit;
        begin = end;
    }
    s.favourable = favourable;
}

// The floor's answer for a of k out of n on `threads` threads: favourable
// texts out of all, in seconds.
double Floor(int a, int k, int n, int threads, std::int64_t* favourable) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t count = CountDraws(k, n, ~0ull);
    threads = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, count)));
    int width = 1;
    for (int x = n; x >= 10; x /= 10)
        ++width;
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(n) + 1, 0);
    for (int x = 1; x <= std::min(a, n); ++x)
        flags[static_cast<std::size_t>(x)] = 1;

    std::vector<Share> shares(static_cast<std::size_t>(threads));
    std::barrier written(threads);
    auto work = [&](int w) {
        Share& s = shares[static_cast<std::size_t>(w)];
        s.begin = count * static_cast<std::uint64_t>(w) / threads;
        s.end = count * static_cast<std::uint64_t>(w + 1) / threads;
        s.text.resize(static_cast<std::size_t>(k) * (width + 1) + 32);
        s.starts.resize(static_cast<std::size_t>(k));
        Mapping chars((s.end - s.begin) * static_cast<std::size_t>(k) * (width + 1) + 64);
        Mapping ends((s.end - s.begin) * sizeof(std::uint32_t));
        s.chars = &chars;
        s.ends = &ends;
        Write(s, k, n);
        written.arrive_and_wait();
        Count(s, flags);
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < threads; ++w)
        pool.emplace_back(work, w);
    work(0);
    for (std::thread& t : pool)
        t.join();
    *favourable = 0;
    for (const Share& s : shares)
        *favourable += s.favourable;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Evaluation(int a, int k, int n, int threads, TPrefInXofY_Result& r) {
    SetParallelism({threads, TParallelism{}.MinDraws});
    r = TPrefInXofY_Result{};
    const auto start = std::chrono::steady_clock::now();
    PrefInXofY(a, k, n, r);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetParallelism(TParallelism{});
    return took;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Args: a, k, n, threads (0: every core), rounds. Each round runs the floor
// and the evaluation once; the counters are the medians.
void BM_FloorAndEvaluation(benchmark::State& state) {
    const auto a = static_cast<int>(state.range(0));
    const auto k = static_cast<int>(state.range(1));
    const auto n = static_cast<int>(state.range(2));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = state.range(3) == 0 ? cores : static_cast<int>(state.range(3));
    const auto rounds = static_cast<int>(state.range(4));
    std::vector<double> floors, evaluations;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::int64_t favourable = 0;
            floors.push_back(Floor(a, k, n, threads, &favourable));
            TPrefInXofY_Result r;
            evaluations.push_back(Evaluation(a, k, n, state.range(3) == 0 ? 0 : threads, r));
            const double expected =
                r.Possibilities == 0
                    ? -1.0
                    : static_cast<double>(static_cast<long double>(favourable) / r.Possibilities);
            if (!r.ErrorText.empty() || r.Probability != expected)
                state.SkipWithError("evaluation and floor disagree");
        }
    }
    const double floor = Median(floors);
    const double evaluation = Median(evaluations);
    state.counters["threads"] = threads;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["evaluate_ms"] = evaluation * 1e3;
    state.counters["ratio"] = evaluation / floor;
}

BENCHMARK(BM_FloorAndEvaluation)
    ->ArgNames({"a", "k", "n", "threads", "rounds"})
    ->Args({1, 6, 49, 0, 15})
    ->Args({1, 6, 49, 1, 3})
    ->Args({1, 7, 49, 0, 5})
    ->Args({1, 7, 49, 1, 3})
    ->Args({1, 10, 20, 0, 31})
    ->Args({1, 10, 20, 1, 31})
    ->Args({0, 1000000, 1000000, 0, 5})
    ->Args({0, 1000000, 1000000, 1, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
