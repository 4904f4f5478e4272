// The memory check. On Linux a large allocation succeeds and the process is
// killed later, when its pages are touched and the machine has none left; a
// process under its own limits (ulimit -v, a 32-bit address space) meets
// std::bad_alloc in whatever code allocates next. So everything that grows
// with the size of a draw asks here first and fails with EOutOfMemory instead.
#pragma once

#include <cstdint>
#include <optional>

namespace rtl {

// What this process can still have: the smaller of what the machine has free
// (Linux: MemAvailable, and the room under the memory limit of every control
// group from the process's own up to the root, the page cache the kernel
// would drop counted as free; Windows: the physical memory available and the
// commit charge left), each less a safety margin that scales with the limit
// (an eighth, at most 256 MiB), and the room in the process's own address space (Linux: under
// RLIMIT_AS and RLIMIT_DATA; a 32-bit process: what its address space has
// left) less a smaller margin. Threads about to start are not counted: their
// starter asks ThreadsThatFit. With a budget set, the budget less what is
// claimed. Reads a few small files or asks the system once; cost some
// microseconds.
std::uint64_t AvailableMemory();

// How many of `threads` new threads can be started now so that the process's
// own address space still has room for `claim` more bytes of the work, and
// for each thread its stack, with glibc a malloc arena of its own unless an
// ended thread left one free or KeepHeapWithinLimits took effect, and
// `claimPerThread` more of the work
// (what the work claims on top for each thread that shares it), and the
// margin. All of them when no process limit applies or a budget is set (a
// budget counts claims only); the caller's own thread needs no reserve.
// Cost: like AvailableMemory.
std::uint64_t ThreadsThatFit(std::uint64_t threads, std::uint64_t claim,
                             std::uint64_t claimPerThread = 0);

// Raises EOutOfMemory unless `bytes` more can be had now; before it refuses,
// the heap gives its free memory back to the system and the figures are read
// again, so that what earlier work left free does not count as used. Counts
// nothing.
void RequireMemory(std::uint64_t bytes);

// Like RequireMemory, then counts `bytes` as claimed until ReleaseMemory.
// Thread-safe.
void ClaimMemory(std::uint64_t bytes);
void ReleaseMemory(std::uint64_t bytes) noexcept;

// Bytes claimed and not yet released, by every thread.
std::uint64_t ClaimedMemory();

// Where a limit bounds the process's own address space (ulimit -v,
// RLIMIT_DATA, a 32-bit process), keeps malloc (glibc) from reserving 64 MiB
// of it for each new thread: the threads share the arenas there are. Call it
// first thing in main, before any thread starts (glibc settles its arenas
// early); ThreadsThatFit calls it, too. Returns whether such a limit applies.
// Cost: like AvailableMemory, the first time.
bool KeepHeapWithinLimits();

// Replaces the machine's figure by a fixed budget for the claimed bytes, or
// restores it with std::nullopt. For tests; the program itself never sets it.
void SetMemoryBudget(std::optional<std::uint64_t> bytes);

} // namespace rtl
