// The workers inside a real control group with a CPU quota: a group below
// the process's own in the cgroup v1 cpu hierarchy (as root) with a quota
// of two CPUs, a group inside it without one, and a child process in the
// inner group, whose workers must follow the outer group's quota. Skipped,
// with the reason, where no group can be made.
#include "BerechnungenDetail.h"
#include "Cpus.h"

#include "CgroupSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

using testing_support::Finish;
using testing_support::WriteText;

class CpuQuotaGroups : public testing_support::ChildGroups {
  protected:
    void SetUp() override { MakeGroups("cpu", "losomat-cpu-test-"); }
};

TEST_F(CpuQuotaGroups, AParentsQuotaHoldsInAGroupWithoutOne) {
    ASSERT_TRUE(WriteText(outer_ + "/cpu.cfs_period_us", "100000"));
    ASSERT_TRUE(WriteText(outer_ + "/cpu.cfs_quota_us", "200000"));
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int expected = std::min(2, CPU_COUNT(&all));
    EXPECT_EXIT(
        {
            Enter();
            const int usable = rtl::UsableCpus();
            const int workers = Berechnungen::detail::WorkersFor(1000000);
            Finish(usable == expected && workers == expected,
                   std::to_string(usable) + " CPUs and " + std::to_string(workers) +
                       " workers under a quota of 2");
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
