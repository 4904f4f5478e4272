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

// Left free for the rest of the machine: other programs, the window, the
// libraries, and allocations that several threads make between two checks.
inline constexpr std::uint64_t kSafetyMargin = 256ull << 20;

// Left free in the process's own address space: what the window, the
// libraries and the threads allocate without asking, between two checks.
// Smaller than kSafetyMargin, as nothing else lives there: under a tight
// process limit a small draw must still fit.
inline constexpr std::uint64_t kProcessMargin = 64ull << 20;

// The room under a limit of `limit` bytes (kNoLimit: none) of which `used`
// are taken, less `reserve`: kNoLimit without a limit, 0 when nothing is left.
std::uint64_t RoomUnderLimit(std::uint64_t limit, std::uint64_t used,
                             std::uint64_t reserve) noexcept;

// The address space of `threads` new threads, each with a stack of
// `stackBytes` and a malloc arena of `arenaBytes`. Saturates at kNoLimit.
std::uint64_t ThreadReserve(std::uint64_t threads, std::uint64_t stackBytes,
                            std::uint64_t arenaBytes) noexcept;

// What a new thread takes of the address space: its stack and, once it
// allocates, a malloc arena of its own, unless one is free to be reused.
struct TThreadCost {
    std::uint64_t Stack = 0;
    std::uint64_t Arena = 0;
    std::uint64_t FreeArenas = 0; // arenas left by ended threads, taken first
};

// The address space of `threads` new threads started one after the other:
// the first FreeArenas take a free arena, the rest make one. Saturates.
std::uint64_t ReserveOfThreads(std::uint64_t threads, const TThreadCost& cost) noexcept;

// The most new threads, at most `threads`, whose ReserveOfThreads fits into
// `room` bytes (kNoLimit: all of them). Cost O(1).
std::uint64_t ThreadsInRoom(std::uint64_t threads, std::uint64_t room,
                            const TThreadCost& cost) noexcept;

// The free malloc arenas, at least: of the `arenas` made besides the main
// one, each of the `threads` running threads but one (the main thread keeps
// the main arena) may hold one.
std::uint64_t FreeArenas(std::uint64_t arenas, std::uint64_t threads) noexcept;

// The number of the line "`key`:  <number>" of a /proc/<pid>/status text;
// std::nullopt when there is no such line. Saturates at kNoLimit.
std::optional<std::uint64_t> StatusNumber(std::string_view status, std::string_view key);

// The figure of the line "`key`:  <number> kB" of a /proc/<pid>/status text,
// in bytes; std::nullopt when there is no such line.
std::optional<std::uint64_t> StatusBytes(std::string_view status, std::string_view key);

// The room in the process's own address space now: on Linux under
// RLIMIT_AS (less VmSize) and RLIMIT_DATA (less VmData) and, for a 32-bit
// process, in its 3 GiB; on Windows the virtual address space left to the
// process. kNoLimit when nothing limits it. Reads /proc/self/status only
// when a limit applies.
std::uint64_t ProcessRoom();

// What the machine can still give: on Linux the smaller of MemAvailable and
// the room under the cgroup's memory limits; on Windows the smaller of the
// physical memory available and the commit charge left. kNoLimit when the
// system does not tell.
std::uint64_t SystemRoom();

} // namespace rtl::detail
