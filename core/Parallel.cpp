#include "Parallel.h"

#include "BerechnungenDetail.h"
#include "Cpus.h"
#include "Memory.h"

#include <algorithm>
#include <atomic>

namespace Berechnungen::detail {

namespace {

std::atomic<int> g_threads{0};
std::atomic<std::uint64_t> g_minDraws{TParallelism{}.MinDraws};
std::atomic<std::int64_t> g_pausePerBlock{0}; // microseconds
std::atomic<std::uint64_t> g_failAtDraw{kNoDraw};

} // namespace

void SetParallelism(const TParallelism& parallelism) {
    g_threads.store(parallelism.Threads);
    g_minDraws.store(parallelism.MinDraws);
}

int MostWorkersFor(std::uint64_t draws) {
    if (draws < g_minDraws.load() || draws < 2)
        return 1;
    int threads = g_threads.load();
    // More workers than the CPUs that the process may use, by its affinity
    // or its control group's quota, would only take turns on them.
    if (threads <= 0)
        threads = rtl::UsableCpus();
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), draws));
}

int WorkersFor(std::uint64_t draws, std::uint64_t claim, std::uint64_t claimPerWorker) {
    const auto workers = static_cast<std::uint64_t>(MostWorkersFor(draws));
    if (workers == 1)
        return 1;
    // Under a tight process limit the threads' stacks and arenas would take
    // the room that the work itself needs; the caller's thread takes none.
    return static_cast<int>(1 + rtl::ThreadsThatFit(workers - 1, claim, claimPerWorker));
}

void SetPausePerBlock(std::chrono::microseconds pause) {
    g_pausePerBlock.store(pause.count(), std::memory_order_relaxed);
}

std::chrono::microseconds PausePerBlock() {
    return std::chrono::microseconds(g_pausePerBlock.load(std::memory_order_relaxed));
}

void SetFailAtDraw(std::uint64_t rank) {
    g_failAtDraw.store(rank, std::memory_order_relaxed);
}

std::uint64_t FailAtDraw() {
    return g_failAtDraw.load(std::memory_order_relaxed);
}

void JoinSlices(std::vector<Slice>& slices, rtl::TStringList& results) {
    rtl::MapOutOfMemory([&] {
        for (Slice& slice : slices) {
            results.AppendList(std::move(slice.list));
            if (!slice.complete)
                break;
        }
    });
    // A slice ends early only when its worker failed or an earlier one did.
    for (const Slice& slice : slices)
        if (slice.failure)
            std::rethrow_exception(slice.failure);
}

std::vector<std::size_t> BlockRanges(const rtl::TStringList& list, int ranges) {
    const std::size_t blocks = list.BlockCount();
    std::vector<std::size_t> bounds(static_cast<std::size_t>(ranges) + 1, blocks);
    bounds[0] = 0;
    for (int r = 1; r < ranges; ++r) {
        const auto target = static_cast<int>(static_cast<std::int64_t>(list.Count()) * r / ranges);
        std::size_t b = bounds[static_cast<std::size_t>(r) - 1];
        while (b < blocks && list.FirstIndexOfBlock(b) < target)
            ++b;
        bounds[static_cast<std::size_t>(r)] = b;
    }
    return bounds;
}

} // namespace Berechnungen::detail
