// The memory check. On Linux a large allocation succeeds and the process is
// killed later, when its pages are touched and the machine has none left; a
// process under its own limits (ulimit -v, a 32-bit address space) meets
// std::bad_alloc in whatever code allocates next. So everything that grows
// with the size of a draw asks here first and fails with EOutOfMemory instead.
#pragma once

#include <cstdint>
#include <optional>

namespace rtl {

// What this process can still have, less a safety margin: the smallest of
// what the machine has free (Linux: MemAvailable and the room under the
// cgroup's limits; Windows: the physical memory available and the commit
// charge left) and the room in the process's own address space (Linux: under
// RLIMIT_AS and RLIMIT_DATA; a 32-bit process: what its address space has
// left), where room for the stacks and malloc arenas of one worker thread per
// core is kept. With a budget set, the budget less what is claimed.
// Reads a few small files or asks the system once; cost some microseconds.
std::uint64_t AvailableMemory();

// Raises EOutOfMemory unless `bytes` more can be had now. Counts nothing.
void RequireMemory(std::uint64_t bytes);

// Like RequireMemory, then counts `bytes` as claimed until ReleaseMemory.
// Thread-safe.
void ClaimMemory(std::uint64_t bytes);
void ReleaseMemory(std::uint64_t bytes) noexcept;

// Bytes claimed and not yet released, by every thread.
std::uint64_t ClaimedMemory();

// Replaces the machine's figure by a fixed budget for the claimed bytes, or
// restores it with std::nullopt. For tests; the program itself never sets it.
void SetMemoryBudget(std::optional<std::uint64_t> bytes);

} // namespace rtl
