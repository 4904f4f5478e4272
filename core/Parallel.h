// How the core shares its work among threads: workers started on new threads
// and the caller's, a worker's failure taken back to the caller as one thread
// would have raised it, the list written in slices and joined in order, and
// the count split into ranges of whole blocks.
#pragma once

#include "StringList.h"

#include "Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace Berechnungen::detail {

// Runs work(w) for w = 0 .. workers - 1, on workers - 1 new threads and the
// caller's, and returns when all are done. A thread that cannot be started
// leaves its share to the caller's thread. work must not raise: wrap its
// body in CaptureFailure.
template <class Work> void RunWorkers(int workers, Work&& work) {
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    int started = 1;
    try {
        for (; started < workers; ++started)
            threads.emplace_back(work, started);
    } catch (...) {
        // Too few threads to be had: do the rest here.
    }
    work(0);
    for (int w = started; w < workers; ++w)
        work(w);
    for (std::thread& t : threads)
        t.join();
}

// Runs work() and returns its failure, a std::bad_alloc as EOutOfMemory, for
// the caller to raise later; null when work() succeeded. Taking the failure
// allocates nothing (EOutOfMemory has a fixed message, and the raised object
// comes from the runtime's emergency pool when the heap is exhausted), so it
// works when memory has run out.
template <class Work> std::exception_ptr CaptureFailure(Work&& work) noexcept {
    try {
        rtl::MapOutOfMemory(work);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// One worker's share of the list: the draws of one range of ranks, written
// into a list of its own.
struct Slice {
    rtl::TStringList list;
    bool complete = false;      // the whole range was written
    std::exception_ptr failure; // why the worker stopped, if it failed
};

// The ranks [begin, end) of slice `slice` of `slices` equal slices of
// `count` draws.
struct RankRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};
inline RankRange RanksOfSlice(std::uint64_t count, int slice, int slices) {
    const auto s = static_cast<std::uint64_t>(slice);
    const auto all = static_cast<std::uint64_t>(slices);
    return {count * s / all, count * (s + 1) / all};
}

// Appends the slices to `results` in order, up to and including the first
// one that is not complete: what one thread would have appended before it
// stopped. Then raises the failure of the earliest failed slice, if any.
// Raises EOutOfMemory when the list cannot take the slices.
void JoinSlices(std::vector<Slice>& slices, rtl::TStringList& results);

// Bounds of `ranges` ranges of whole blocks of `list` with about the same
// number of texts each: range r is blocks bounds[r] to bounds[r + 1] - 1.
// Requires 1 <= ranges <= list.BlockCount(). Cost O(blocks).
std::vector<std::size_t> BlockRanges(const rtl::TStringList& list, int ranges);

} // namespace Berechnungen::detail
