// The run-time layer's readings of the system: the memory check, also under
// the process's own limits and in a 32-bit address space, and the clock.
#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Clock.h"
#include "CoreSupport.h"
#include "Cpus.h"
#include "Memory.h"
#include "MemoryDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#ifndef _WIN32
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <vector>
#endif

// Sanitizers reserve terabytes of address space for their shadow memory, so
// a process under them cannot live under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LOSOMAT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LOSOMAT_SANITIZED 1
#endif
#endif

namespace {

using namespace Berechnungen;
using rtl::detail::kNoLimit;

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

// ---- The memory check's arithmetic -----------------------------------------

TEST(MemoryCheck, RoomUnderALimitIsTheLimitLessUseAndReserve) {
    using rtl::detail::RoomUnderLimit;
    struct Case {
        std::uint64_t limit, used, reserve, room;
    };
    const Case cases[] = {
        {kNoLimit, 5 * kGiB, kGiB, kNoLimit}, // no limit: no figure, however much is used
        {3 * kGiB, kGiB, 512 * kMiB, 1536 * kMiB},
        {3 * kGiB, kGiB, 2 * kGiB, 0}, // the reserve takes the rest
        {3 * kGiB, kGiB, 3 * kGiB, 0},
        {3 * kGiB, 3 * kGiB, 0, 0},
        {3 * kGiB, 4 * kGiB, 0, 0}, // already above a lowered limit
        {kNoLimit - 1, 0, kNoLimit, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomUnderLimit(c.limit, c.used, c.reserve), c.room)
            << c.limit << " " << c.used << " " << c.reserve;
}

TEST(MemoryCheck, ThreadReserveIsStackAndArenaPerThreadSaturating) {
    using rtl::detail::ThreadReserve;
    EXPECT_EQ(ThreadReserve(4, 8 * kMiB, 64 * kMiB), 288 * kMiB);
    EXPECT_EQ(ThreadReserve(1, 2 * kMiB, 0), 2 * kMiB);
    EXPECT_EQ(ThreadReserve(0, 8 * kMiB, 64 * kMiB), 0u);
    EXPECT_EQ(ThreadReserve(kNoLimit / 2, 8 * kMiB, 64 * kMiB), kNoLimit);
    EXPECT_EQ(ThreadReserve(2, kNoLimit, 1), kNoLimit);
}

TEST(MemoryCheck, ThreadsTakeFreeArenasFirstThenMakeTheirOwn) {
    using rtl::detail::ReserveOfThreads;
    using rtl::detail::ThreadsInRoom;
    using rtl::detail::TThreadCost;
    struct Case {
        std::uint64_t threads;
        TThreadCost cost;
        std::uint64_t room, fit;
    };
    const TThreadCost glibc{8 * kMiB, 64 * kMiB, 0};
    const TThreadCost twoFree{8 * kMiB, 64 * kMiB, 2};
    const Case cases[] = {
        {14, glibc, kNoLimit, 14},       // no limit: all of them
        {14, glibc, 14 * 72 * kMiB, 14}, // exactly enough
        {14, glibc, 14 * 72 * kMiB - 1, 13},
        {14, glibc, 86 * kMiB, 1}, // a tight limit leaves room for one
        {14, glibc, 71 * kMiB, 0}, // too little for any: the caller's thread alone
        {14, glibc, 0, 0},
        {14, twoFree, 16 * kMiB, 2},             // two reuse a free arena
        {14, twoFree, 16 * kMiB + 72 * kMiB, 3}, // then one makes its own
        {14, twoFree, 15 * kMiB, 1},
        {1, twoFree, kGiB, 1},
        {0, glibc, kGiB, 0},
        {5, TThreadCost{2 * kMiB, 0, 0}, 7 * kMiB, 3}, // Windows: stacks only
        {5, TThreadCost{0, 0, 0}, 0, 5},               // nothing to reserve
    };
    for (const Case& c : cases) {
        const std::uint64_t fit = ThreadsInRoom(c.threads, c.room, c.cost);
        EXPECT_EQ(fit, c.fit) << c.threads << " threads, " << c.cost.FreeArenas
                              << " free arenas, room " << c.room;
        // The plain rule: the most threads whose reserve fits.
        if (c.room != kNoLimit) {
            EXPECT_LE(ReserveOfThreads(fit, c.cost), c.room);
            if (fit < c.threads) {
                EXPECT_GT(ReserveOfThreads(fit + 1, c.cost), c.room);
            }
        }
    }
    EXPECT_EQ(ReserveOfThreads(3, twoFree), 88 * kMiB);
    EXPECT_EQ(ReserveOfThreads(kNoLimit, glibc), kNoLimit);

    // Every running thread but the main one may hold an arena of its own.
    using rtl::detail::FreeArenas;
    EXPECT_EQ(FreeArenas(14, 1), 14u); // the workers of an earlier run have ended
    EXPECT_EQ(FreeArenas(14, 4), 11u);
    EXPECT_EQ(FreeArenas(2, 5), 0u);
    EXPECT_EQ(FreeArenas(3, 0), 3u);
}

TEST(MemoryCheck, StatusBytesReadsTheKibibyteFigureOfItsOwnLine) {
    using rtl::detail::StatusBytes;
    const std::string status = "Name:\tcore_tests\n"
                               "VmPeak:\t  130000 kB\n"
                               "VmSize:\t  120456 kB\n"
                               "VmData:\t    8000 kB\n"
                               "Threads:\t1\n"
                               "VmSwap:\t       0 kB";
    EXPECT_EQ(StatusBytes(status, "VmSize"), 120456u * 1024);
    EXPECT_EQ(StatusBytes(status, "VmData"), 8000u * 1024);
    EXPECT_EQ(StatusBytes(status, "VmSwap"), 0u);       // the last line, without a line end
    EXPECT_EQ(StatusBytes(status, "Vm"), std::nullopt); // a prefix of keys is no key
    EXPECT_EQ(StatusBytes(status, "VmSiz"), std::nullopt);
    EXPECT_EQ(StatusBytes(status, "VmRSS"), std::nullopt); // not there
    EXPECT_EQ(StatusBytes(status, "Name"), std::nullopt);  // not a figure
    EXPECT_EQ(StatusBytes("", "VmSize"), std::nullopt);
    EXPECT_EQ(StatusBytes("VmSize: 99999999999999999999 kB\n", "VmSize"), kNoLimit);
    EXPECT_EQ(rtl::detail::StatusNumber(status, "Threads"), 1u); // a plain number
    EXPECT_EQ(rtl::detail::StatusNumber(status, "VmData"), 8000u);
}

// ---- Control groups ---------------------------------------------------------

TEST(MemoryCheck, TheMarginIsAnEighthOfTheLimitAtMost256MiB) {
    using rtl::detail::MarginUnder;
    EXPECT_EQ(MarginUnder(300 * kMiB), 300 * kMiB / 8); // a small group keeps most of its room
    EXPECT_EQ(MarginUnder(2 * kGiB), 256 * kMiB);
    EXPECT_EQ(MarginUnder(24 * kGiB), 256 * kMiB);
    EXPECT_EQ(MarginUnder(0), 0u);
    EXPECT_EQ(MarginUnder(kNoLimit), 256 * kMiB);
}

TEST(MemoryCheck, AGroupsRoomCountsItsInactiveCacheAsFree) {
    using rtl::detail::RoomInGroup;
    using rtl::detail::TGroupMemory;
    struct Case {
        TGroupMemory group;
        std::uint64_t room;
    };
    const Case cases[] = {
        {{kNoLimit, 5 * kGiB, 0}, kNoLimit},
        {{kGiB, 100 * kMiB, 0}, kGiB - 100 * kMiB - 128 * kMiB},
        // 598 MiB of cache the kernel would drop: as good as free.
        {{kGiB, 700 * kMiB, 598 * kMiB}, kGiB - 102 * kMiB - 128 * kMiB},
        {{300 * kMiB, 20 * kMiB, 0}, 280 * kMiB - 300 * kMiB / 8},
        {{300 * kMiB, 290 * kMiB, 0}, 0},
        {{300 * kMiB, 400 * kMiB, 0}, 0},                                  // above a lowered limit
        {{300 * kMiB, 10 * kMiB, 20 * kMiB}, 300 * kMiB - 300 * kMiB / 8}, // figures read apart
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoomInGroup(c.group), c.room)
            << c.group.Limit << " " << c.group.Usage << " " << c.group.Reclaimable;
}

TEST(MemoryCheck, StatNumberReadsTheFigureOfItsOwnKey) {
    using rtl::detail::StatNumber;
    const std::string stat = "cache 72245248\n"
                             "inactive_file 61722624\n"
                             "total_inactive_file 61722625\n"
                             "active_file 10522624";
    EXPECT_EQ(StatNumber(stat, "inactive_file"), 61722624u);
    EXPECT_EQ(StatNumber(stat, "total_inactive_file"), 61722625u);
    EXPECT_EQ(StatNumber(stat, "active_file"), 10522624u); // the last line
    EXPECT_EQ(StatNumber(stat, "file"), std::nullopt);
    EXPECT_EQ(StatNumber(stat, "cach"), std::nullopt);
    EXPECT_EQ(StatNumber("", "cache"), std::nullopt);
    EXPECT_EQ(StatNumber("cache x\n", "cache"), std::nullopt);
    EXPECT_EQ(StatNumber("cache 99999999999999999999\n", "cache"), kNoLimit);
}

TEST(MemoryCheck, TheGroupsAreEveryFolderFromTheOwnGroupUpToTheRoot) {
    using rtl::detail::MemoryGroupDirs;
    using rtl::detail::TGroupDir;
    using Dirs = std::vector<TGroupDir>;
    struct Case {
        const char* membership;
        Dirs dirs;
    };
    const Case cases[] = {
        {"0::/user.slice/app.scope\n",
         Dirs{{"R/user.slice/app.scope", 2}, {"R/user.slice", 2}, {"R", 2}}},
        {"0::/\n", Dirs{{"R", 2}}},
        // v1: the memory hierarchy alone, also where it shares a mount.
        {"12:pids:/a\n4:memory:/a/b\n0::/\n",
         Dirs{{"R/memory/a/b", 1}, {"R/memory/a", 1}, {"R/memory", 1}, {"R", 2}}},
        {"3:cpu,memory:/a/\n", Dirs{{"R/memory/a", 1}, {"R/memory", 1}}},
        {"3:memoryx:/a\n2:cpu:/b\n", Dirs{}},
        {"garbage\n\n4:memory:/\n", Dirs{{"R/memory", 1}}},
        // A path from no root has no way up: passed over, not walked forever.
        {"0::a/b\n4:memory:c\n0::/d\n", Dirs{{"R/d", 2}, {"R", 2}}},
        {"", Dirs{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryGroupDirs(c.membership, "R"), c.dirs) << c.membership;
}

#ifndef _WIN32

// A folder of files for as long as it lives.
class TempTree {
  public:
    TempTree() {
        char name[] = "/tmp/losomat-cgroup-XXXXXX";
        if (mkdtemp(name) != nullptr)
            root_ = name;
    }
    ~TempTree() {
        if (!root_.empty())
            std::filesystem::remove_all(root_);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    const std::string& Root() const { return root_; }
    // Writes `text` to `path` below the root, making its folders.
    void Write(const std::string& path, const std::string& text) const {
        const std::filesystem::path file = root_ + "/" + path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

  private:
    std::string root_;
};

TEST(MemoryCheck, ALimitOfAParentGroupHoldsForTheProcess) {
    // v1: the process in an unlimited group below one of 600 MiB (the
    // kernel's figure for "no limit" is the largest multiple of the page
    // size); v2 likewise, its root holding no limit file at all.
    TempTree tree;
    ASSERT_FALSE(tree.Root().empty());
    const std::string unlimited = "9223372036854771712\n";
    tree.Write("memory/memory.limit_in_bytes", unlimited);
    tree.Write("memory/memory.usage_in_bytes", "8000000000\n");
    tree.Write("memory/a/memory.limit_in_bytes", std::to_string(600 * kMiB) + "\n");
    tree.Write("memory/a/memory.usage_in_bytes", std::to_string(300 * kMiB) + "\n");
    tree.Write("memory/a/memory.stat",
               "inactive_file 0\ntotal_inactive_file " + std::to_string(100 * kMiB) + "\n");
    tree.Write("memory/a/b/memory.limit_in_bytes", unlimited);
    tree.Write("memory/a/b/memory.usage_in_bytes", std::to_string(250 * kMiB) + "\n");
    const std::uint64_t room = 600 * kMiB - 200 * kMiB - 600 * kMiB / 8;
    EXPECT_EQ(rtl::detail::CgroupRoom("4:memory:/a/b\n", tree.Root()), room);
    // The own group's tighter limit wins, with its own margin.
    tree.Write("memory/a/b/memory.limit_in_bytes", std::to_string(400 * kMiB) + "\n");
    EXPECT_EQ(rtl::detail::CgroupRoom("4:memory:/a/b\n", tree.Root()),
              400 * kMiB - 250 * kMiB - 400 * kMiB / 8);

    tree.Write("user.slice/memory.max", std::to_string(kGiB) + "\n");
    tree.Write("user.slice/memory.current", std::to_string(900 * kMiB) + "\n");
    tree.Write("user.slice/memory.stat",
               "file 700000000\ninactive_file " + std::to_string(598 * kMiB) + "\n");
    tree.Write("user.slice/app.scope/memory.max", "max\n");
    tree.Write("user.slice/app.scope/memory.current", std::to_string(800 * kMiB) + "\n");
    EXPECT_EQ(rtl::detail::CgroupRoom("0::/user.slice/app.scope\n", tree.Root()),
              kGiB - 302 * kMiB - 128 * kMiB);
    // Both hierarchies at once: the least room of all.
    EXPECT_EQ(rtl::detail::CgroupRoom("4:memory:/a/b\n0::/user.slice/app.scope\n", tree.Root()),
              400 * kMiB - 250 * kMiB - 400 * kMiB / 8);
    // A group the container does not show, and no groups at all.
    EXPECT_EQ(rtl::detail::CgroupRoom("4:memory:/elsewhere/x\n", tree.Root()), kNoLimit);
    EXPECT_EQ(rtl::detail::CgroupRoom("", tree.Root()), kNoLimit);
}

#endif

// ---- Lists that cannot fit fail at once, with the German error --------------

// The bytes of the list of all draws of k out of n: texts and offsets.
std::uint64_t ListBytes(std::int32_t k, std::int32_t n) {
    return detail::TextBytesOfAllDraws(k, n) +
           detail::CountDraws(k, n, kNoLimit - 1) * sizeof(std::uint32_t);
}

// Fails with EOutOfMemory before appending anything, never with a crash.
// (The evaluation holds no list: it is not refused for the list's size.)
void ExpectRefusedAtOnce(std::int32_t k, std::int32_t n) {
    TStringList list;
    EXPECT_THROW(GeneratePossibilities(k, n, list), rtl::EOutOfMemory) << k << " of " << n;
    EXPECT_EQ(list.Count(), 0) << k << " of " << n;
}

TEST(MemoryCheck, ListsBeyondTheMachinesMemoryAreRefusedAtOnce) {
    // 2^31 - 1 draws of one number (about 29 GB) and C(42, 32), about
    // 1.5 billion texts of some 90 bytes each.
    const std::int32_t cases[][2] = {{1, 2147483647}, {32, 42}};
    for (const auto& c : cases) {
        if (ListBytes(c[0], c[1]) <= rtl::AvailableMemory())
            GTEST_SKIP() << "this machine could hold " << c[0] << " of " << c[1];
        ExpectRefusedAtOnce(c[0], c[1]);
    }
}

TEST(MemoryCheck, A32BitProcessCountsItsAddressSpace) {
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "not a 32-bit process";
    // However much the machine has, no more than 4 GiB can ever be mapped.
    EXPECT_LT(rtl::AvailableMemory(), 4 * kGiB);
    // 7 of 60: 386,206,920 texts, about 9 GB; fewer than 2^31 draws, so only
    // the memory check stands in the way.
    ASSERT_GT(ListBytes(7, 60), 4 * kGiB);
    ExpectRefusedAtOnce(7, 60);
    // 4 of 40 (91,390 texts, about 1 MB) still fits.
    TPrefInXofY_Result result;
    PrefInXofY(1, 4, 40, result);
    EXPECT_EQ(result.ErrorText, "");
    EXPECT_EQ(result.Possibilities, 91390);
    EXPECT_DOUBLE_EQ(result.Probability, 0.1);
}

// ---- The same under the process's own limits (Linux) ------------------------

#ifndef _WIN32

// The figure of `key` in /proc/self/status.
std::uint64_t StatusFigure(const char* key) {
    std::ifstream in("/proc/self/status");
    std::ostringstream text;
    text << in.rdbuf();
    return rtl::detail::StatusBytes(text.str(), key).value_or(0);
}

// The figure that `resource` limits.
std::uint64_t InUse(int resource) {
    return StatusFigure(resource == RLIMIT_AS ? "VmSize" : "VmData");
}

void SetSoftLimit(int resource, std::uint64_t bytes) {
    rlimit limit{};
    getrlimit(resource, &limit);
    limit.rlim_cur = bytes;
    if (setrlimit(resource, &limit) != 0) {
        std::perror("setrlimit");
        std::_Exit(2);
    }
}

// Ends the child process of a death test: status 0 when `ok`, else 1 after
// telling why.
[[noreturn]] void Finish(bool ok, const std::string& why) {
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

const char* NameOf(int resource) {
    return resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA";
}

// Enough above the use for a small list, the safety margin and the stacks
// and arenas of a worker per core.
std::uint64_t AmpleHeadroom() {
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return 512 * kMiB + rtl::detail::kSafetyMargin + cores * 80 * kMiB;
}

class UnderProcessLimit : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
#ifdef LOSOMAT_SANITIZED
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
        // Each case must fit the machine, so that only the limit refuses it.
        if (rtl::detail::SystemRoom() < 2 * kGiB)
            GTEST_SKIP() << "too little memory on this machine to tell the limit's part";
    }
};

TEST_P(UnderProcessLimit, TheMemoryCheckTakesTheRoomLeftUnderTheLimit) {
    const int resource = GetParam();
    EXPECT_EXIT(
        {
            // 16 GiB above the use, then 256 MiB more: the room grows by
            // exactly what the limit grew by, and stays below the limit
            // less what the process uses.
            // No reserve for threads that may never start is kept.
            const std::uint64_t used = InUse(resource);
            SetSoftLimit(resource, used + 16 * kGiB);
            const std::uint64_t room = rtl::detail::ProcessRoom();
            if (room < 16 * kGiB - 8 * kMiB)
                Finish(false, "room " + std::to_string(room) + " under 16 GiB");
            SetSoftLimit(resource, used + 16 * kGiB + 256 * kMiB);
            const std::uint64_t grown = rtl::detail::ProcessRoom();
            const std::int64_t growth =
                static_cast<std::int64_t>(grown) - static_cast<std::int64_t>(room);
            if (room == 0 || room > 16 * kGiB || growth < static_cast<std::int64_t>(255 * kMiB) ||
                growth > static_cast<std::int64_t>(257 * kMiB))
                Finish(false, "room " + std::to_string(room) + ", then " + std::to_string(grown));
            // Too little above the use for the margin: nothing can be had.
            SetSoftLimit(resource, InUse(resource) + rtl::detail::kProcessMargin / 2);
            Finish(rtl::AvailableMemory() == 0, "available " +
                                                    std::to_string(rtl::AvailableMemory()) +
                                                    " under half the margin");
        },
        testing::ExitedWithCode(0), "");
}

// Ends a child with whether 6 of 49, some 280 MB, is refused as a list,
// which gets no text and claims nothing, and answered as an evaluation,
// which holds no list.
[[noreturn]] void FinishWithSixOf49Refused() {
    const std::uint64_t claimed = rtl::ClaimedMemory();
    TStringList list;
    try {
        GeneratePossibilities(6, 49, list);
        Finish(false, "6 of 49 was listed");
    } catch (const rtl::EOutOfMemory&) {
    }
    TPrefInXofY_Result result;
    PrefInXofY(1, 6, 49, result);
    Finish(list.Count() == 0 && rtl::ClaimedMemory() == claimed && result.ErrorText.empty() &&
               result.Possibilities == 13983816 && result.Probability == 6.0 / 49.0,
           "6 of 49: list of " + std::to_string(list.Count()) + ", " +
               std::to_string(rtl::ClaimedMemory()) + " bytes claimed (" + std::to_string(claimed) +
               " before), error \"" + result.ErrorText + "\"");
}

TEST_P(UnderProcessLimit, ListsThatCannotFitTheLimitFailWithTheGermanError) {
    const int resource = GetParam();
    // 6 of 49: 13,983,816 texts, about 280 MB, which fits the machine, under
    // 200 MiB above what the process uses.
    EXPECT_EXIT(
        {
            SetSoftLimit(resource, InUse(resource) + 200 * kMiB);
            FinishWithSixOf49Refused();
        },
        testing::ExitedWithCode(0), "");
}

// Whether the lists hold the same texts in the same order.
bool SameTexts(const TStringList& a, const TStringList& b) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The child of SmallDrawsFitATightLimitOnFewerWorkers.
[[noreturn]] void ComputeUnderATightLimit(int resource) {
    SetSoftLimit(resource, InUse(resource) + 150 * kMiB);
    const int cores = rtl::UsableCpus();
    const int workers = detail::WorkersFor(142506);
    if (workers < std::min(2, cores) || workers > cores)
        Finish(false, std::to_string(workers) + " workers for 5 of 30");
    // A work that takes nearly all the room leaves none for threads.
    if (detail::WorkersFor(142506, 100 * kMiB) != 1)
        Finish(false, "threads beside a claim of 100 MiB");
    if (detail::WorkersFor(142506, 0, 100 * kMiB) != 1)
        Finish(false, "threads that each claim 100 MiB more");

    // 5 of 30 on the workers that fit, the same as on one thread.
    TStringList shared;
    GeneratePossibilities(5, 30, shared);
    TStringList single;
    {
        const testing_support::Sharing one(1);
        GeneratePossibilities(5, 30, single);
    }
    if (shared.Count() != 142506 || !SameTexts(shared, single))
        Finish(false, "5 of 30 listed " + std::to_string(shared.Count()) +
                          " texts, not those of one thread");
    shared.Clear();
    single.Clear();

    const struct { std::int32_t k, n, possibilities; } fitting[] = {{5, 8, 56}, {5, 30, 142506}};
    for (const auto& c : fitting) {
        TPrefInXofY_Result result;
        PrefInXofY(1, c.k, c.n, result);
        if (!result.ErrorText.empty() || result.Possibilities != c.possibilities ||
            result.Probability != static_cast<double>(c.k) / c.n)
            Finish(false, "1, " + std::to_string(c.k) + ", " + std::to_string(c.n) + ": error \"" +
                              result.ErrorText + "\", " + std::to_string(result.Probability));
    }

    // 6 of 49, some 280 MB, is refused before anything is listed.
    FinishWithSixOf49Refused();
}

TEST_P(UnderProcessLimit, SmallDrawsFitATightLimitOnFewerWorkers) {
    // 150 MiB above the use: room for the margin, a small list and the
    // stacks of a few threads (which share one malloc arena under the
    // limit), where a thread per core would take 1 GiB on a machine of 15
    // cores.
    EXPECT_EXIT(ComputeUnderATightLimit(GetParam()), testing::ExitedWithCode(0), "");
}

TEST_P(UnderProcessLimit, AListThatTakesMostOfTheRoomStartsOnlyTheThreadsBesideIt) {
    // 5 of 60, some 100 MB of texts and offsets, under 250 MiB of headroom:
    // the threads' stacks and arenas that would push the list out are not
    // started, and the list is made on the workers that still fit.
    EXPECT_EXIT(
        {
            SetSoftLimit(GetParam(), InUse(GetParam()) + 250 * kMiB);
            TStringList list;
            try {
                GeneratePossibilities(5, 60, list);
            } catch (const rtl::EOutOfMemory&) {
                Finish(false, "5 of 60 was refused");
            }
            Finish(list.Count() == 5461512, "list of " + std::to_string(list.Count()));
        },
        testing::ExitedWithCode(0), "");
}

TEST_P(UnderProcessLimit, ListsThatFitTheLimitAreListedOnEveryWorker) {
    const int resource = GetParam();
    // 5 of 30: 142,506 texts, enough for a worker per core; listed once, then
    // again for the evaluation, with the first run's malloc arenas still
    // mapped.
    EXPECT_EXIT(
        {
            SetSoftLimit(resource, InUse(resource) + AmpleHeadroom());
            const int cores = rtl::UsableCpus();
            if (const int workers = detail::WorkersFor(142506); workers != cores)
                Finish(false, std::to_string(workers) + " workers of " + std::to_string(cores));
            TStringList list;
            GeneratePossibilities(5, 30, list);
            TPrefInXofY_Result result;
            PrefInXofY(1, 5, 30, result);
            Finish(list.Count() == 142506 && result.ErrorText.empty() &&
                       result.Possibilities == 142506 && result.Probability == 5.0 / 30.0,
                   "list of " + std::to_string(list.Count()) + ", error \"" + result.ErrorText +
                       "\"");
        },
        testing::ExitedWithCode(0), "");
}

TEST_P(UnderProcessLimit, WorkersLeaveNoArenasBehind) {
    // Under the limit each worker thread would reserve a malloc arena of
    // 64 MiB, never given back: after a few lists the room for the next
    // small one would be gone. The threads share the arenas there are.
    EXPECT_EXIT(
        {
            SetSoftLimit(GetParam(), InUse(GetParam()) + AmpleHeadroom());
            if (detail::WorkersFor(142506) < 3)
                Finish(true, ""); // too few cores for the arenas to show
            const std::uint64_t before = StatusFigure("VmSize");
            for (int run = 0; run < 3; ++run) {
                TStringList list;
                GeneratePossibilities(5, 30, list);
            }
            // What stays: glibc's cache of ended threads' stacks (40 MiB at
            // most) and the heap's own growth.
            const std::uint64_t grown = StatusFigure("VmSize") - before;
            Finish(grown < 64 * kMiB, "VmSize grew by " + std::to_string(grown >> 20) + " MiB");
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, UnderProcessLimit, testing::Values(RLIMIT_AS, RLIMIT_DATA),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(NameOf(info.param));
                         });

#endif

// ---- The clock --------------------------------------------------------------

TEST(GetTickCount, AdvancesAcrossASleep) {
    const std::uint32_t before = rtl::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto elapsed = static_cast<std::int32_t>(rtl::GetTickCount() - before);
    EXPECT_GE(elapsed, 15);
    EXPECT_LT(elapsed, 60000);
}

// A tick source for as long as it lives; the real clock afterwards.
class FakeTicks {
  public:
    // The first reading gives `start`, every later one start + `step`.
    FakeTicks(std::uint32_t start, std::uint32_t step) {
        rtl::SetTickSource([this, start, step] {
            const std::uint32_t ticks = readings_ == 0 ? start : start + step;
            ++readings_;
            return ticks;
        });
    }
    ~FakeTicks() { rtl::SetTickSource({}); }
    FakeTicks(const FakeTicks&) = delete;
    FakeTicks& operator=(const FakeTicks&) = delete;

  private:
    int readings_ = 0;
};

TEST(GetTickCount, ATickSourceSetsTheDurationOfARun) {
    struct Case {
        std::uint32_t start, step;
        double seconds;
    };
    const Case cases[] = {
        {0, 1000, 1.0},
        {123456789, 1500, 1.5},
        {0xFFFFFFFFu - 499, 1000, 1.0}, // the count wraps around during the run
        {77, 0, 0.0},
    };
    for (const Case& c : cases) {
        FakeTicks ticks(c.start, c.step);
        TPrefInXofY_Result result;
        PrefInXofY(1, 2, 5, result);
        EXPECT_EQ(result.ErrorText, "");
        EXPECT_EQ(result.Duration, c.seconds) << c.start << " + " << c.step;
    }
    // The real clock is back: it moves again.
    const std::uint32_t before = rtl::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(static_cast<std::int32_t>(rtl::GetTickCount() - before), 15);
}

} // namespace
