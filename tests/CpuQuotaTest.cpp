// The workers inside a real control group with a CPU quota: a group below
// the process's own in the cgroup v1 cpu hierarchy (as root) with a quota
// of two CPUs, a group inside it without one, and a child process in the
// inner group, whose workers must follow the outer group's quota. Skipped,
// with the reason, where no group can be made.
#include "BerechnungenDetail.h"
#include "Cpus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// The folder of the process's own group in the v1 cpu hierarchy; empty
// where there is none.
std::string OwnCpuGroup() {
    std::istringstream lines(ReadText("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::istringstream controllers(line.substr(first + 1, second - first - 1));
        for (std::string controller; std::getline(controllers, controller, ',');)
            if (controller == "cpu")
                return "/sys/fs/cgroup/cpu" + line.substr(second + 1);
    }
    return {};
}

[[noreturn]] void Finish(bool ok, const std::string& why) {
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

class CpuQuotaGroups : public testing::Test {
  protected:
    void SetUp() override {
        const std::string own = OwnCpuGroup();
        if (own.empty())
            GTEST_SKIP() << "no cgroup v1 cpu hierarchy (cgroup v2 lets a process make groups "
                            "only where its manager delegated them)";
        outer_ = own + "/losomat-cpu-test-" + std::to_string(::getpid());
        if (::mkdir(outer_.c_str(), 0755) != 0) {
            const std::string reason = std::strerror(errno);
            outer_.clear();
            GTEST_SKIP() << "cannot make a cpu group below " << own << ": " << reason;
        }
        inner_ = outer_ + "/inner";
        ASSERT_EQ(::mkdir(inner_.c_str(), 0755), 0) << std::strerror(errno);
    }
    void TearDown() override {
        if (!inner_.empty())
            ::rmdir(inner_.c_str());
        if (!outer_.empty())
            ::rmdir(outer_.c_str());
    }

    std::string outer_;
    std::string inner_;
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
            if (!WriteText(inner_ + "/cgroup.procs", std::to_string(::getpid())))
                Finish(false, "cannot enter " + inner_);
            const int usable = rtl::UsableCpus();
            const int workers = Berechnungen::detail::WorkersFor(1000000);
            Finish(usable == expected && workers == expected,
                   std::to_string(usable) + " CPUs and " + std::to_string(workers) +
                       " workers under a quota of 2");
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
