// The pieces of the memory check's arithmetic, apart so that tests can check
// them against the system's own readings.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace rtl::detail {

// No limit applies.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Left free for the rest of the process and the system: the window, the
// libraries, and allocations that several threads make between two checks.
inline constexpr std::uint64_t kSafetyMargin = 256ull << 20;

// The room under a limit of `limit` bytes (kNoLimit: none) of which `used`
// are taken, less `reserve`: kNoLimit without a limit, 0 when nothing is left.
std::uint64_t RoomUnderLimit(std::uint64_t limit, std::uint64_t used,
                             std::uint64_t reserve) noexcept;

// The address space that the worker threads may take on top of what the
// process holds now: for each of `threads`, a stack of `stackBytes` and a
// malloc arena of `arenaBytes`. Saturates at kNoLimit.
std::uint64_t ThreadReserve(std::uint64_t threads, std::uint64_t stackBytes,
                            std::uint64_t arenaBytes) noexcept;

// The figure of the line "`key`:  <number> kB" of a /proc/<pid>/status text,
// in bytes; std::nullopt when there is no such line.
std::optional<std::uint64_t> StatusBytes(std::string_view status, std::string_view key);

// The room in the process's own address space now, less ThreadReserve for
// one worker per core: on Linux under RLIMIT_AS (less VmSize) and RLIMIT_DATA
// (less VmData) and, for a 32-bit process, in its 3 GiB; on Windows the
// virtual address space left to the process. kNoLimit when nothing limits it.
// Reads /proc/self/status only when a limit applies.
std::uint64_t ProcessRoom();

// What the machine can still give: on Linux the smaller of MemAvailable and
// the room under the cgroup's memory limits; on Windows the smaller of the
// physical memory available and the commit charge left. kNoLimit when the
// system does not tell.
std::uint64_t SystemRoom();

} // namespace rtl::detail
