// The memory check. On Linux a large allocation succeeds and the process is
// killed later, when its pages are touched and the machine has none left, so
// std::bad_alloc alone does not protect the user's work. Everything that grows
// with the size of a draw asks here first and fails with EOutOfMemory instead.
#pragma once

#include <cstdint>
#include <optional>

namespace rtl {

// What the machine can still give this process: the smaller of MemAvailable
// (/proc/meminfo) and the room left under the cgroup's memory limit, if any,
// less a safety margin. With a budget set, the budget less what is claimed.
// Reads a few small files; cost some microseconds.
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
