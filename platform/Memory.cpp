#include "Memory.h"

#include "Exceptions.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <string>

namespace rtl {

namespace {

// Left free for the rest of the process and the system: the window, the
// libraries, and allocations that several threads make between two checks.
constexpr std::uint64_t kSafetyMargin = 256ull << 20;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Claimed without a new reading of the system's figures, per reading.
constexpr std::uint64_t kAllowance = 8ull << 20;

std::atomic<std::uint64_t> g_claimed{0};
std::atomic<std::uint64_t> g_allowance{0};
std::atomic<bool> g_hasBudget{false};
std::atomic<std::uint64_t> g_budget{0};

std::uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max")
        return kUnlimited;
    try {
        return std::stoull(word);
    } catch (...) {
        return kUnlimited;
    }
}

std::uint64_t MemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return kUnlimited;
}

// Room under the memory limits of the cgroup this process runs in and of its
// parents (v2), or of its v1 memory cgroup.
std::uint64_t CgroupRoom() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::uint64_t room = kUnlimited;
    auto consider = [&room](const std::string& limitFile, const std::string& usageFile) {
        const std::uint64_t limit = ReadNumber(limitFile);
        if (limit >= (1ull << 60))
            return;
        const std::uint64_t usage = ReadNumber(usageFile);
        const std::uint64_t used = usage == kUnlimited ? 0 : usage;
        room = std::min(room, limit > used ? limit - used : 0);
    };
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // v2: walk from the process's own group up to the root.
            for (;;) {
                const std::string dir = "/sys/fs/cgroup" + path;
                consider(dir + "/memory.max", dir + "/memory.current");
                if (path.empty() || path == "/")
                    break;
                path.resize(path.rfind('/'));
            }
        } else if (controllers.find("memory") != std::string::npos) {
            // v1: the group may be shown under its path or, inside a
            // container, as the mount's root.
            for (const std::string& dir :
                 {"/sys/fs/cgroup/memory" + path, std::string("/sys/fs/cgroup/memory")})
                consider(dir + "/memory.limit_in_bytes", dir + "/memory.usage_in_bytes");
        }
    }
    return room;
}

} // namespace

std::uint64_t AvailableMemory() {
    if (g_hasBudget.load()) {
        const std::uint64_t budget = g_budget.load();
        const std::uint64_t claimed = g_claimed.load();
        return budget > claimed ? budget - claimed : 0;
    }
    const std::uint64_t room = std::min(MemAvailable(), CgroupRoom());
    return room > kSafetyMargin ? room - kSafetyMargin : 0;
}

void RequireMemory(std::uint64_t bytes) {
    if (bytes > AvailableMemory())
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
    const std::uint64_t available = AvailableMemory();
    if (bytes > available)
        throw EOutOfMemory();
    g_allowance.store(std::min(available - bytes, kAllowance));
    g_claimed.fetch_add(bytes);
}

void ReleaseMemory(std::uint64_t bytes) noexcept {
    g_claimed.fetch_sub(bytes);
}

std::uint64_t ClaimedMemory() {
    return g_claimed.load();
}

void SetMemoryBudget(std::optional<std::uint64_t> bytes) {
    g_allowance.store(0);
    g_budget.store(bytes.value_or(0));
    g_hasBudget.store(bytes.has_value());
}

} // namespace rtl
