#include "Memory.h"

#include "Exceptions.h"
#include "MemoryDetail.h"

#include <algorithm>
#include <atomic>

#ifdef _WIN32
#include "Win32.h"
#else
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#endif

namespace rtl {

namespace detail {

std::uint64_t RoomUnderLimit(std::uint64_t limit, std::uint64_t used,
                             std::uint64_t reserve) noexcept {
    if (limit == kNoLimit)
        return kNoLimit;
    if (used >= limit || reserve >= limit - used)
        return 0;
    return limit - used - reserve;
}

std::uint64_t ThreadReserve(std::uint64_t threads, std::uint64_t stackBytes,
                            std::uint64_t arenaBytes) noexcept {
    const std::uint64_t perThread =
        stackBytes > kNoLimit - arenaBytes ? kNoLimit : stackBytes + arenaBytes;
    if (threads != 0 && perThread > kNoLimit / threads)
        return kNoLimit;
    return threads * perThread;
}

std::uint64_t ReserveOfThreads(std::uint64_t threads, const TThreadCost& cost) noexcept {
    const std::uint64_t reusing = std::min(threads, cost.FreeArenas);
    const std::uint64_t stacks = ThreadReserve(reusing, cost.Stack, 0);
    const std::uint64_t making = ThreadReserve(threads - reusing, cost.Stack, cost.Arena);
    return stacks > kNoLimit - making ? kNoLimit : stacks + making;
}

std::uint64_t ThreadsInRoom(std::uint64_t threads, std::uint64_t room,
                            const TThreadCost& cost) noexcept {
    if (room == kNoLimit)
        return threads;
    // First the threads that reuse a free arena, then those that make one.
    const std::uint64_t reusing = std::min(threads, cost.FreeArenas);
    const std::uint64_t cheap = cost.Stack == 0 ? reusing : std::min(reusing, room / cost.Stack);
    if (cheap < reusing)
        return cheap;
    room -= cheap * cost.Stack;
    const std::uint64_t perThread =
        cost.Stack > kNoLimit - cost.Arena ? kNoLimit : cost.Stack + cost.Arena;
    const std::uint64_t rest = threads - cheap;
    return cheap + (perThread == 0 ? rest : std::min(rest, room / perThread));
}

std::uint64_t FreeArenas(std::uint64_t arenas, std::uint64_t threads) noexcept {
    const std::uint64_t others = threads > 0 ? threads - 1 : 0;
    return arenas > others ? arenas - others : 0;
}

namespace {

// The figure behind `key` and `separator` on the first line of `text` that
// starts so; blanks before the figure are skipped where `blanks` allows them.
// A figure beyond 64 bits reads as kNoLimit; a line without one as none.
std::optional<std::uint64_t> NumberAfter(std::string_view text, std::string_view key,
                                         char separator, bool blanks) {
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != separator)
            continue;
        std::size_t i = key.size() + 1;
        while (blanks && i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size() || line[i] < '0' || line[i] > '9')
            return std::nullopt;
        std::uint64_t value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (value > (kNoLimit - 9) / 10)
                return kNoLimit;
            value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
        }
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> StatusNumber(std::string_view status, std::string_view key) {
    return NumberAfter(status, key, ':', true);
}

std::optional<std::uint64_t> StatusBytes(std::string_view status, std::string_view key) {
    const std::optional<std::uint64_t> value = StatusNumber(status, key);
    // The kernel writes these figures in kB, that is KiB.
    if (value && *value > kNoLimit / 1024)
        return kNoLimit;
    return value ? std::optional(*value * 1024) : std::nullopt;
}

std::uint64_t MarginUnder(std::uint64_t limit) noexcept {
    return std::min(kSafetyMargin, limit / 8);
}

std::optional<std::uint64_t> StatNumber(std::string_view stat, std::string_view key) {
    return NumberAfter(stat, key, ' ', false);
}

std::uint64_t RoomInGroup(const TGroupMemory& group) noexcept {
    if (group.Limit == kNoLimit)
        return kNoLimit;
    // The cache that the kernel would drop is there to be had.
    const std::uint64_t used = group.Usage - std::min(group.Usage, group.Reclaimable);
    return RoomUnderLimit(group.Limit, used, MarginUnder(group.Limit));
}

std::uint64_t CgroupRoom(std::string_view membership, const std::string& mountRoot) {
    std::uint64_t room = kNoLimit;
    for (const TGroupDir& dir : MemoryGroupDirs(membership, mountRoot))
        room = std::min(room, RoomInGroup(ReadGroup(dir)));
    return room;
}

// The process's room and what a thread takes of it, from one reading; the
// cost only where a limit applies.
struct RoomAndCost {
    std::uint64_t room = kNoLimit;
    TThreadCost cost;
};
RoomAndCost ReadRoomAndCost();

#ifdef _WIN32

std::uint64_t SystemRoom() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // The call fails only when handed a wrong structure; going ahead blind
    // is what the check is there to prevent.
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    // Windows does not overcommit: what is committed beyond the commit
    // charge fails, and what is used beyond the physical memory pages.
    const std::uint64_t room = std::min(status.ullAvailPhys, status.ullAvailPageFile);
    const std::uint64_t margin = MarginUnder(status.ullTotalPhys);
    return room > margin ? room - margin : 0;
}

std::uint64_t ProcessRoom() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    // The figure matters for a 32-bit process, whose 2 GiB (4 GiB when large
    // address aware on 64-bit Windows) run out long before the machine does.
    return status.ullAvailVirtual;
}

TGroupMemory ReadGroup(const TGroupDir&) {
    return {};
}

bool KeepArenasWithinLimits() {
    return false;
}

bool AddressSpaceIsLimited() {
    // 64-bit Windows gives a process terabytes; a 32-bit one has 2 to 4 GiB.
    return sizeof(void*) < 8;
}

RoomAndCost ReadRoomAndCost() {
    // Each thread reserves the stack the program's header asks for (2 MiB
    // with MinGW's linker); the process heap has no arenas per thread.
    return {ProcessRoom(), TThreadCost{2ull << 20, 0, 0}};
}

#else

namespace {

std::uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max")
        return kNoLimit;
    try {
        return std::stoull(word);
    } catch (...) {
        return kNoLimit;
    }
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the machine has left, less the margin for the rest of it.
std::uint64_t MachineRoom() {
    const std::string meminfo = ReadText("/proc/meminfo");
    const std::optional<std::uint64_t> available = StatusBytes(meminfo, "MemAvailable");
    if (!available)
        return kNoLimit;
    const std::uint64_t total = StatusBytes(meminfo, "MemTotal").value_or(*available);
    const std::uint64_t margin = MarginUnder(total);
    return *available > margin ? *available - margin : 0;
}

} // namespace

TGroupMemory ReadGroup(const TGroupDir& dir) {
    const bool v1 = dir.Version == 1;
    TGroupMemory group;
    group.Limit = ReadNumber(dir.Path + (v1 ? "/memory.limit_in_bytes" : "/memory.max"));
    // v1 writes "no limit" as the largest multiple of the page size.
    if (group.Limit >= (1ull << 60))
        group.Limit = kNoLimit;
    if (group.Limit == kNoLimit)
        return group;
    const std::uint64_t usage =
        ReadNumber(dir.Path + (v1 ? "/memory.usage_in_bytes" : "/memory.current"));
    group.Usage = usage == kNoLimit ? 0 : usage;
    group.Reclaimable = StatNumber(ReadText(dir.Path + "/memory.stat"),
                                   v1 ? "total_inactive_file" : "inactive_file")
                            .value_or(0);
    return group;
}

namespace {

std::uint64_t SoftLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoLimit;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The malloc arenas besides the main one that exist now. glibc gives each
// new thread an arena of its own, up to 8 per core, and keeps it when the
// thread ends for the next thread to take; so arenas made by earlier
// threads already show in VmSize and need no room again.
std::uint64_t ArenasMade() {
#ifdef __GLIBC__
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr)
        return 0;
    const bool written = malloc_info(0, out) == 0;
    std::fclose(out);
    std::uint64_t heaps = 0;
    if (written)
        for (std::string_view rest(text, size);;) {
            const std::size_t at = rest.find("<heap nr=");
            if (at == std::string_view::npos)
                break;
            ++heaps;
            rest.remove_prefix(at + 1);
        }
    std::free(text);
    return heaps > 1 ? heaps - 1 : 0;
#else
    return 0;
#endif
}

std::string ProcessStatus() {
    return ReadText("/proc/self/status");
}

// Whether RLIMIT_AS, RLIMIT_DATA or a 32-bit address space bounds the
// process, and by how much.
struct ProcessLimits {
    std::uint64_t address = kNoLimit;
    std::uint64_t data = kNoLimit;
    bool Any() const { return address != kNoLimit || data != kNoLimit; }
};

ProcessLimits CurrentLimits() {
    // A 32-bit process has 3 GiB under a 32-bit kernel (4 GiB under a 64-bit
    // one); count the smaller.
    constexpr std::uint64_t k32BitAddressSpace = 3ull << 30;
    ProcessLimits limits{SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)};
    if constexpr (sizeof(void*) < 8)
        limits.address = std::min(limits.address, k32BitAddressSpace);
    return limits;
}

std::uint64_t RoomIn(const ProcessLimits& limits, const std::string& status) {
    return std::min(RoomUnderLimit(limits.address, StatusBytes(status, "VmSize").value_or(0), 0),
                    RoomUnderLimit(limits.data, StatusBytes(status, "VmData").value_or(0), 0));
}

// Whether KeepArenasWithinLimits took effect: new threads share the arenas
// that exist.
std::atomic<bool> g_arenasKept{false};

// A new thread's stack is as large as the soft stack limit (glibc), and with
// glibc its first allocation reserves an arena of its own: 64 MiB of address
// space on 64-bit, 1 MiB on 32-bit. Both count under RLIMIT_AS; what is
// touched of them under RLIMIT_DATA too. Every thread but the main one may
// hold an arena, so only the arenas beyond those are surely free.
TThreadCost CostIn(const std::string& status) {
    constexpr std::uint64_t kDefaultStack = 8ull << 20;
#ifdef __GLIBC__
    constexpr std::uint64_t kArena = sizeof(void*) >= 8 ? 64ull << 20 : 1ull << 20;
#else
    constexpr std::uint64_t kArena = 0;
#endif
    const std::uint64_t stack = SoftLimit(RLIMIT_STACK);
    if (g_arenasKept.load())
        return {stack == kNoLimit ? kDefaultStack : stack, 0, 0};
    return {stack == kNoLimit ? kDefaultStack : stack, kArena,
            FreeArenas(ArenasMade(), StatusNumber(status, "Threads").value_or(kNoLimit))};
}

} // namespace

std::uint64_t SystemRoom() {
    return std::min(MachineRoom(), CgroupRoom(ReadText("/proc/self/cgroup"), "/sys/fs/cgroup"));
}

std::uint64_t ProcessRoom() {
    const ProcessLimits limits = CurrentLimits();
    return limits.Any() ? RoomIn(limits, ProcessStatus()) : kNoLimit;
}

bool KeepArenasWithinLimits() {
#ifdef __GLIBC__
    static std::mutex mutex;
    static bool tried = false;
    const std::lock_guard lock(mutex);
    if (tried || !CurrentLimits().Any())
        return g_arenasKept.load();
    tried = true;
    // glibc settles the most arenas once, when the first thread finds none
    // free after more than 8 exist (2 on 32-bit), or the user set a most of
    // his own: after that a new most does not hold, and a user's is his.
    constexpr std::uint64_t kArenasBeforeSettling = sizeof(long) > 4 ? 8 : 2;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool settled = std::getenv("MALLOC_ARENA_MAX") != nullptr ||
                         (tunables != nullptr && std::strstr(tunables, "arena_max") != nullptr) ||
                         ArenasMade() + 1 > kArenasBeforeSettling;
    // Each arena reserves 64 MiB of address space and is never given back;
    // under a limit of some hundred MB a few threads would take the room of
    // the work and of the threads still to come. One arena serves them all:
    // the work allocates its large blocks apart, so they hardly contend.
    if (!settled && mallopt(M_ARENA_MAX, 1) == 1)
        g_arenasKept.store(true);
    return g_arenasKept.load();
#else
    return false;
#endif
}

bool AddressSpaceIsLimited() {
    return CurrentLimits().Any();
}

RoomAndCost ReadRoomAndCost() {
    const ProcessLimits limits = CurrentLimits();
    if (!limits.Any())
        return {kNoLimit, {}};
    KeepArenasWithinLimits();
    const std::string status = ProcessStatus();
    return {RoomIn(limits, status), CostIn(status)};
}

#endif

} // namespace detail

namespace {

using detail::kProcessMargin;
using detail::kSafetyMargin;

// `a` less `b`, 0 when b takes all of it.
std::uint64_t Less(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// Claimed without a new reading of the system's figures, per reading.
constexpr std::uint64_t kAllowance = 8ull << 20;

std::atomic<std::uint64_t> g_claimed{0};
std::atomic<std::uint64_t> g_allowance{0};
std::atomic<bool> g_hasBudget{false};
std::atomic<std::uint64_t> g_budget{0};

// Gives the heap's free memory back to the system (glibc keeps what the last
// work freed), so that a refusal depends on what is in use, not on what an
// earlier run left behind.
void TrimHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Whether `bytes` more can be had now: AvailableMemory, and where that is
// too little, AvailableMemory once more after TrimHeap. Returns what is
// available, or std::nullopt.
std::optional<std::uint64_t> RoomFor(std::uint64_t bytes) {
    std::uint64_t available = AvailableMemory();
    if (bytes > available && !g_hasBudget.load()) {
        TrimHeap();
        available = AvailableMemory();
    }
    return bytes > available ? std::nullopt : std::optional(available);
}

} // namespace

std::uint64_t AvailableMemory() {
    if (g_hasBudget.load()) {
        const std::uint64_t budget = g_budget.load();
        const std::uint64_t claimed = g_claimed.load();
        return budget > claimed ? budget - claimed : 0;
    }
    return std::min(detail::SystemRoom(), Less(detail::ProcessRoom(), kProcessMargin));
}

std::uint64_t ThreadsThatFit(std::uint64_t threads, std::uint64_t claim,
                             std::uint64_t claimPerThread) {
    if (g_hasBudget.load())
        return threads;
    detail::RoomAndCost now = detail::ReadRoomAndCost();
    if (now.room == detail::kNoLimit)
        return threads;
    // The work's share of each thread counts like a larger stack.
    now.cost.Stack = now.cost.Stack > detail::kNoLimit - claimPerThread
                         ? detail::kNoLimit
                         : now.cost.Stack + claimPerThread;
    return detail::ThreadsInRoom(threads, Less(Less(now.room, kProcessMargin), claim), now.cost);
}

void RequireMemory(std::uint64_t bytes) {
    if (!RoomFor(bytes))
        throw EOutOfMemory();
}

void ClaimMemory(std::uint64_t bytes) {
    if (g_hasBudget.load()) {
        // Claim atomically so that threads sharing a budget cannot overrun it.
        const std::uint64_t budget = g_budget.load();
        std::uint64_t claimed = g_claimed.load();
        do {
            if (claimed > budget || bytes > budget - claimed)
                throw EOutOfMemory();
        } while (!g_claimed.compare_exchange_weak(claimed, claimed + bytes));
        return;
    }
    // Reading the system's figures costs tens of microseconds, so small
    // claims draw on an allowance granted by the last reading. What several
    // threads may claim on their allowances together stays well inside the
    // safety margin.
    std::uint64_t allowance = g_allowance.load();
    while (allowance >= bytes) {
        if (g_allowance.compare_exchange_weak(allowance, allowance - bytes)) {
            g_claimed.fetch_add(bytes);
            return;
        }
    }
    const std::optional<std::uint64_t> available = RoomFor(bytes);
    if (!available)
        throw EOutOfMemory();
    g_allowance.store(std::min(*available - bytes, kAllowance));
    g_claimed.fetch_add(bytes);
}

void ReleaseMemory(std::uint64_t bytes) noexcept {
    g_claimed.fetch_sub(bytes);
}

std::uint64_t ClaimedMemory() {
    return g_claimed.load();
}

bool KeepHeapWithinLimits() {
    detail::KeepArenasWithinLimits();
    return detail::AddressSpaceIsLimited();
}

void SetMemoryBudget(std::optional<std::uint64_t> bytes) {
    g_allowance.store(0);
    g_budget.store(bytes.value_or(0));
    g_hasBudget.store(bytes.has_value());
}

} // namespace rtl
