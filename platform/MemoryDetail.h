// The pieces of the memory check's arithmetic, apart so that tests can check
// them against the system's own readings.
#pragma once

#include "CgroupDetail.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl::detail {

// No limit applies.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Left free for the rest of the machine: other programs, the window, the
// libraries, and allocations that several threads make between two checks.
// The most of it: under a smaller limit the margin is a share of the limit.
inline constexpr std::uint64_t kSafetyMargin = 256ull << 20;

// The margin left free under a limit of `limit` bytes (the machine's memory
// or a control group's limit): an eighth of it, at most kSafetyMargin. A
// group of 300 MB keeps back 37.5 MB, not most of what it gives.
std::uint64_t MarginUnder(std::uint64_t limit) noexcept;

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

// The number of the line "`key` <number>" of a control group's memory.stat
// text; std::nullopt when there is no such line. Saturates at kNoLimit.
std::optional<std::uint64_t> StatNumber(std::string_view stat, std::string_view key);

// What one control group tells of its memory: its limit, what is charged
// to it and its children, and of that the page cache that the kernel drops
// before it fails an allocation (the inactive file pages).
struct TGroupMemory {
    std::uint64_t Limit = kNoLimit;
    std::uint64_t Usage = 0;
    std::uint64_t Reclaimable = 0;
};

// What the group can still give, less MarginUnder(Limit): kNoLimit without
// a limit, 0 when nothing is left.
std::uint64_t RoomInGroup(const TGroupMemory& group) noexcept;

// The folders of every group whose memory limit holds for the process, from
// its own group up to the root of the hierarchy (GroupDirs for "memory"):
// `membership` is the text of /proc/self/cgroup, `mountRoot` where the
// hierarchies are mounted (/sys/fs/cgroup; v2 there, the v1 memory
// hierarchy in its "memory" folder).
inline std::vector<TGroupDir> MemoryGroupDirs(std::string_view membership,
                                              const std::string& mountRoot) {
    return GroupDirs(membership, mountRoot, "memory");
}

// Reads the limit, usage and reclaimable cache of the group in `dir` (v1:
// memory.limit_in_bytes, memory.usage_in_bytes, memory.stat
// total_inactive_file; v2: memory.max, memory.current, memory.stat
// inactive_file). A file that is missing or unreadable counts as no limit.
TGroupMemory ReadGroup(const TGroupDir& dir);

// The least room, less margins, of the groups that MemoryGroupDirs names;
// kNoLimit when none is limited. Reads some small files per group.
std::uint64_t CgroupRoom(std::string_view membership, const std::string& mountRoot);

// Where a limit bounds the process's address space (Linux with glibc):
// makes malloc serve every thread from the arenas it has, instead of
// reserving 64 MiB of address space for each new thread. Idempotent; does
// nothing without a limit. Returns whether new threads now make no arena of
// their own, which holds only when it was first called before malloc had
// settled its number of arenas (a fresh process with few threads).
bool KeepArenasWithinLimits();

// Whether a limit bounds the process's own address space: on Linux
// RLIMIT_AS or RLIMIT_DATA, anywhere a 32-bit address space.
bool AddressSpaceIsLimited();

// The room in the process's own address space now: on Linux under
// RLIMIT_AS (less VmSize) and RLIMIT_DATA (less VmData) and, for a 32-bit
// process, in its 3 GiB; on Windows the virtual address space left to the
// process. kNoLimit when nothing limits it. Reads /proc/self/status only
// when a limit applies.
std::uint64_t ProcessRoom();

// What the machine can still give, less the margins: on Linux the smaller of
// MemAvailable less MarginUnder(MemTotal) and CgroupRoom of the process's
// groups; on Windows the smaller of the physical memory available and the
// commit charge left, less kSafetyMargin. kNoLimit when the system does not
// tell.
std::uint64_t SystemRoom();

} // namespace rtl::detail
