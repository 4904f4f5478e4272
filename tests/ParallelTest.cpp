#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "CoreSupport.h"
#include "Cpus.h"
#include "Memory.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;
using testing_support::Sharing;
using testing_support::Texts;

std::vector<std::string> Generate(int k, int n, TParallelism p) {
    Sharing sharing(p);
    TStringList list;
    GeneratePossibilities(k, n, list);
    return Texts(list);
}

TEST(Parallel, ListsAndResultsEqualThoseOfOneThread) {
    // 2 of 317 and 2 of 318 are 49,928 and 50,403 draws: either side of the
    // threshold.
    const std::pair<int, int> cases[] = {
        {2, 3},     {5, 8},   {1, 7},   {4, 4},   {7, 7},  {3, 30},     {6, 20},
        {1, 50000}, {2, 317}, {2, 318}, {10, 20}, {5, 40}, {1, 200000}, {1999, 2000},
    };
    for (const auto& [k, n] : cases) {
        const std::vector<std::string> one = Generate(k, n, {1, 0});
        for (const TParallelism p : {TParallelism{}, TParallelism{3, 0}, TParallelism{15, 0}}) {
            ASSERT_EQ(Generate(k, n, p), one)
                << k << " of " << n << " on " << p.Threads << " threads";
        }
        for (const int a : {0, 1, 3}) {
            TPrefInXofY_Result single, shared;
            {
                Sharing sharing({1, 0});
                PrefInXofY(a, k, n, single);
            }
            {
                Sharing sharing({15, 0});
                PrefInXofY(a, k, n, shared);
            }
            EXPECT_EQ(shared.ErrorText, single.ErrorText);
            EXPECT_EQ(shared.Possibilities, single.Possibilities);
            EXPECT_EQ(shared.Probability, single.Probability) << a << ", " << k << " of " << n;
        }
    }
}

// The setting decides the workers; a memory budget, which counts claims
// only, never takes any away, however large the work's claim, so that the
// budget tests of the workers' failures keep running on several threads.
TEST(Parallel, WorkersFollowTheSettingUnderABudget) {
    struct Case {
        TParallelism parallelism;
        std::uint64_t draws;
        int workers;
    };
    const Case cases[] = {
        {{4, 0}, 1000000, 4},   {{4, 0}, 3, 3},         // never more workers than draws
        {{4, 0}, 1, 1},         {{4, 50000}, 49999, 1}, // too few draws to share
        {{4, 50000}, 50000, 4}, {{1, 0}, 1000000, 1},   {{15, 0}, kMaxCount + 1, 15},
    };
    testing_support::MemoryBudget limited(1 << 20);
    for (const Case& c : cases) {
        Sharing sharing(c.parallelism);
        for (const std::uint64_t claim : {0ull, 1ull << 40})
            EXPECT_EQ(WorkersFor(c.draws, claim), c.workers)
                << c.parallelism.Threads << " threads, " << c.draws << " draws, claim " << claim;
    }
}

// Raises EOutOfMemory at the draw of the given rank for as long as it
// lives.
class FailAt {
  public:
    explicit FailAt(std::uint64_t rank) { SetFailAtDraw(rank); }
    ~FailAt() { SetFailAtDraw(kNoDraw); }
    FailAt(const FailAt&) = delete;
    FailAt& operator=(const FailAt&) = delete;
};

// A worker that fails keeps what it appended, and the workers before it
// complete their slices: the list holds exactly the draws before the failing
// one, behind the texts it held before, on any number of workers.
TEST(Parallel, WorkerFailureKeepsWhatOneThreadKept) {
    // 6 of 20 is 38,760 draws; on 3 workers the slices start at ranks 12,920
    // and 25,840, on 15 every 2,584 draws.
    const std::vector<std::string> all = Generate(6, 20, {1, 0});
    const std::uint64_t before = rtl::ClaimedMemory();
    for (const std::uint64_t rank :
         {0ull, 1ull, 4095ull, 4096ull, 12919ull, 12920ull, 25841ull, 38759ull}) {
        for (const int threads : {1, 3, 15}) {
            Sharing sharing({threads, 0});
            FailAt fail(rank);
            TStringList list;
            list.Add("vorher");
            EXPECT_THROW(GeneratePossibilities(6, 20, list), rtl::EOutOfMemory);
            std::vector<std::string> expected{"vorher"};
            expected.insert(expected.end(), all.begin(),
                            all.begin() + static_cast<std::ptrdiff_t>(rank));
            ASSERT_EQ(Texts(list), expected) << "rank " << rank << " on " << threads;

            TPrefInXofY_Result r;
            PrefInXofY(1, 6, 20, r);
            EXPECT_EQ(r.ErrorText, kErrorGenerate);
        }
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

TEST(Parallel, RunningOutOfMemoryKeepsAStartOfTheList) {
    const std::uint64_t before = rtl::ClaimedMemory();
    for (const std::uint64_t budget : {1ull << 16, 1ull << 20, 32000000ull}) {
        // 6 of 35 needs about 31.6 MB: the check in advance passes for 32 MB,
        // the workers' blocks then run out of it.
        TStringList list;
        {
            Sharing sharing({8, 0});
            testing_support::MemoryBudget limited(budget);
            EXPECT_THROW(GeneratePossibilities(6, 35, list), rtl::EOutOfMemory) << budget;
        }
        // What was appended is the start of the whole list.
        const std::vector<std::string> kept = Texts(list);
        const std::vector<std::string> all = Generate(6, 35, {1, 0});
        ASSERT_LT(kept.size(), all.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

// With faulty texts in several places, the parallel count raises what one
// thread meets first.
TEST(Parallel, CountReportsTheFirstFaultyText) {
    std::vector<bool> flags(10, false);
    flags[0] = true;
    const std::pair<const char*, const char*> faults[] = {{"4,x", "4,0"}, {"4,0", "4,x"}};
    for (const auto& [early, late] : faults) {
        TStringList list;
        for (int i = 0; i < 300000; ++i)
            list.Add(i == 90000 ? early : i == 250000 ? late : "2,3");
        auto outcome = [&](TParallelism p) {
            Sharing sharing(p);
            try {
                return std::to_string(CountFavourable(list, flags));
            } catch (const ENotNumericField&) {
                return std::string("not numeric");
            } catch (const rtl::Exception&) {
                return std::string("other");
            }
        };
        EXPECT_EQ(outcome({15, 0}), outcome({1, 0})) << early;
    }
}

// The CPUs that a control group's quota grants, from the texts its files
// hold: whole CPUs rounded up, none for no limit or a text the kernel never
// writes.
TEST(UsableCpus, QuotaTextsGrantWholeCpus) {
    using rtl::detail::CpusOfCfs;
    using rtl::detail::CpusOfCpuMax;
    const std::pair<const char*, std::optional<std::uint64_t>> cpuMax[] = {
        {"max 100000\n", std::nullopt},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2}, // a share of a CPU still needs one
        {"50000 100000\n", 1},
        {"1000 100000\n", 1},
        {"400000 50000\n", 8},
        {"300000\n", 3}, // the default period
        {"", std::nullopt},
        {"max", std::nullopt},
        {"-1 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"1e5 100000", std::nullopt},
        {"100000 100000 1", std::nullopt},
    };
    for (const auto& [text, cpus] : cpuMax)
        EXPECT_EQ(CpusOfCpuMax(text), cpus) << '"' << text << '"';
    const std::tuple<const char*, const char*, std::optional<std::uint64_t>> cfs[] = {
        {"-1\n", "100000\n", std::nullopt}, {"400000\n", "100000\n", 4},
        {"25000\n", "100000\n", 1},         {"250000\n", "100000\n", 3},
        {"100000\n", "0\n", std::nullopt},  {"", "100000\n", std::nullopt},
    };
    for (const auto& [quota, period, cpus] : cfs)
        EXPECT_EQ(CpusOfCfs(quota, period), cpus) << '"' << quota << "\" over \"" << period << '"';
}

// The least quota of the process's groups and of every group above them,
// on a tree of files made up for it: v2, v1 in its "cpu" folder beside
// other controllers, both at once, and a container's own group that shows
// as a path missing inside it.
TEST(UsableCpus, TheLeastQuotaOfTheGroupsAboveHolds) {
    const std::map<std::string, std::string> files = {
        {"/cg/cpu.max", "max 100000\n"},
        {"/cg/user.slice/cpu.max", "300000 100000\n"},
        {"/cg/user.slice/app.scope/cpu.max", "max 100000\n"},
        {"/cg/tight/cpu.max", "max 100000\n"},
        {"/cg/tight/inner/cpu.max", "100000 100000\n"},
        {"/cg/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/cg/cpu/cpu.cfs_period_us", "100000\n"},
        {"/cg/cpu/docker/cpu.cfs_quota_us", "200000\n"},
        {"/cg/cpu/docker/cpu.cfs_period_us", "100000\n"},
        {"/cg/cpu/docker/abc/cpu.cfs_quota_us", "-1\n"},
        {"/cg/cpu/docker/abc/cpu.cfs_period_us", "100000\n"},
    };
    const rtl::detail::TReadFile read = [&files](const std::string& path) {
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0::/user.slice/app.scope\n", 3},
        {"0::/tight/inner\n", 1},
        {"0::/\n", std::nullopt},
        {"0::/gone/from/here\n", std::nullopt}, // no files up to the root
        {"4:cpu,cpuacct:/docker/abc\n0::/\n", 2},
        {"2:cpuacct:/docker/abc\n1:cpu:/\n", std::nullopt}, // cpuacct is not cpu
        {"4:cpu:/docker/abc\n0::/tight/inner\n", 1},
        {"4:memory:/docker/abc\n", std::nullopt},
        {"garbage\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [membership, cpus] : cases)
        EXPECT_EQ(rtl::detail::CgroupCpus(membership, "/cg", read), cpus) << membership;
}

#ifdef __linux__
// The CPUs of the thread's affinity, narrowed to one and to two of them in
// a thread of its own: the workers follow them unless set, and the
// evaluation there gives the same result.
TEST(UsableCpus, FollowTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            allowed.push_back(cpu);
    EXPECT_LE(rtl::UsableCpus(), static_cast<int>(allowed.size()));
    TPrefInXofY_Result everywhere;
    PrefInXofY(3, 4, 40, everywhere);
    for (const std::size_t narrowed : {std::size_t{1}, std::size_t{2}}) {
        if (narrowed > allowed.size())
            continue;
        int usable = 0, workers = 0, set = 0;
        TPrefInXofY_Result there;
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < narrowed; ++i)
                CPU_SET(allowed[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0)
                return;
            usable = rtl::UsableCpus();
            workers = WorkersFor(1000000);
            {
                Sharing sharing({5, 0});
                set = WorkersFor(1000000);
            }
            PrefInXofY(3, 4, 40, there);
        }).join();
        EXPECT_GE(usable, 1);
        EXPECT_LE(usable, static_cast<int>(narrowed));
        EXPECT_EQ(workers, usable);
        EXPECT_EQ(set, 5); // a setting of its own is kept
        EXPECT_EQ(there.ErrorText, "");
        EXPECT_EQ(there.Probability, everywhere.Probability);
    }
}
#endif

} // namespace
