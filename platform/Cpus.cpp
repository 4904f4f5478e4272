/*
 * Works out how many CPUs the process may use. UsableCpus starts from the affinity count, which
 * falls back to the machine's count when the system does not answer, and on systems other than
 * Windows lowers it to the smallest control group quota. CgroupCpus finds that quota by reading
 * the files of each folder from GroupDirs through a passed-in reader. The parsers return
 * std::nullopt for text that sets no usable limit, and such a group leaves the result unchanged.
 */
#include "Cpus.h"

#include "CgroupDetail.h"

#include <algorithm>
#include <bit>
#include <thread>

#ifdef _WIN32
#include "Win32.h"
#else
#include <cerrno>
#include <fstream>
#include <sched.h>
#include <sstream>
#endif

namespace rtl {

namespace detail {

namespace {

// The words of `text` split at blanks and line ends.
std::vector<std::string_view> Words(std::string_view text) {
    // The words are views into the caller's text, which must outlive them.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        if (i == text.size())
            return words;
        const std::size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        words.push_back(text.substr(begin, i - begin));
    }
}

// The number that `word` shows in decimal digits only; none for any other
// word and for one beyond 64 bits.
std::optional<std::uint64_t> Number(std::string_view word) {
    if (word.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : word) {
        // Testing the value before it is multiplied keeps value * 10 + 9 within 64 bits, so the
        // sum below cannot wrap around to a small, plausible number.
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The kernel's period when cpu.max names none.
constexpr std::uint64_t kDefaultPeriod = 100000;

} // namespace

std::optional<std::uint64_t> CpusOfQuota(std::uint64_t quota, std::uint64_t period) {
    if (period == 0)
        return std::nullopt;
    // 150000 over 100000 gives 1 plus 1 for the remainder, so 2 CPUs. Adding the remainder's share
    // separately avoids the overflow that quota + period - 1 could cause with a huge quota. A
    // quota of 0 still yields 1.
    return std::max<std::uint64_t>(1, quota / period + (quota % period != 0 ? 1 : 0));
}

std::optional<std::uint64_t> CpusOfCpuMax(std::string_view cpuMax) {
    const std::vector<std::string_view> words = Words(cpuMax);
    if (words.empty() || words.size() > 2)
        return std::nullopt;
    const std::optional<std::uint64_t> quota = Number(words[0]);
    const std::optional<std::uint64_t> period =
        words.size() == 2 ? Number(words[1]) : std::optional(kDefaultPeriod);
    if (!quota || !period)
        return std::nullopt; // "max", or not what the kernel writes
    return CpusOfQuota(*quota, *period);
}

std::optional<std::uint64_t> CpusOfCfs(std::string_view quota, std::string_view period) {
    const std::vector<std::string_view> q = Words(quota);
    const std::vector<std::string_view> p = Words(period);
    if (q.size() != 1 || p.size() != 1)
        return std::nullopt;
    // -1, no limit, is no number here.
    const std::optional<std::uint64_t> microseconds = Number(q[0]);
    const std::optional<std::uint64_t> per = Number(p[0]);
    if (!microseconds || !per)
        return std::nullopt;
    return CpusOfQuota(*microseconds, *per);
}

std::optional<std::uint64_t> CgroupCpus(std::string_view membership, const std::string& mountRoot,
                                        const TReadFile& read) {
    std::optional<std::uint64_t> cpus;
    // Keeps the smallest grant seen so far: 4 from the own group and 2 from its parent give 2. A
    // missing grant means no limit from that group, so it must not count as 0.
    const auto take = [&cpus](std::optional<std::uint64_t> granted) {
        if (granted && (!cpus || *granted < *cpus))
            cpus = granted;
    };
    for (const TGroupDir& dir : GroupDirs(membership, mountRoot, "cpu")) {
        if (dir.Version == 2) {
            if (const std::optional<std::string> text = read(dir.Path + "/cpu.max"))
                take(CpusOfCpuMax(*text));
        } else {
            const std::optional<std::string> quota = read(dir.Path + "/cpu.cfs_quota_us");
            const std::optional<std::string> period = read(dir.Path + "/cpu.cfs_period_us");
            // Neither text means anything without the other, so a group with only one readable
            // file is skipped.
            if (quota && period)
                take(CpusOfCfs(*quota, *period));
        }
    }
    return cpus;
}

} // namespace detail

namespace {

int MachineCpus() {
    // hardware_concurrency() returns 0 when the number is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

#ifdef _WIN32

int AffinityCpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // An empty mask names no CPU, so it is treated like a failed call.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return MachineCpus();
    return std::popcount(static_cast<std::uint64_t>(process));
}

#else

int AffinityCpus() {
    // The set grows until it holds every CPU that the kernel knows of.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        // The kernel answers EINVAL when the set is smaller than its own CPU mask; the size then
        // doubles from 1024 up to 1048576. Another error would not go away with a larger set, so
        // it ends the search. Each set is freed before the result is looked at, so no path out of
        // the loop leaks it.
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read)
            return std::max(1, count);
        if (errno != EINVAL)
            break;
    }
    return MachineCpus();
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Copies up to the end of the stream without asking for a size, since files under /proc report
    // a length of 0.
    text << in.rdbuf();
    return text.str();
}

#endif

} // namespace

int UsableCpus() {
    int cpus = AffinityCpus();
#ifndef _WIN32
    const std::optional<std::string> membership = ReadFile("/proc/self/cgroup");
    // A quota can only lower the affinity count: 8 CPUs with a grant of 3 give 3, with a grant of
    // 16 they stay 8. The minimum is taken in 64 bits, so the result fits an int however large the
    // grant is.
    if (membership)
        if (const std::optional<std::uint64_t> granted =
                detail::CgroupCpus(*membership, "/sys/fs/cgroup", ReadFile))
            cpus = static_cast<int>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(cpus), *granted));
#endif
    return std::max(1, cpus);
}

} // namespace rtl
