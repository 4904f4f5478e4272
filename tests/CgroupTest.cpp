// The memory check inside a real control group: each case makes groups
// below the process's own (cgroup v1 memory hierarchy, as root), runs a
// child process in them and checks what the memory check lets it have and
// that it is never killed for taking it. Skipped, with the reason, where no
// group can be made.
#include "Berechnungen.h"
#include "Memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Berechnungen;

constexpr std::uint64_t kMiB = 1ull << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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

// The folder of the process's own group in the v1 memory hierarchy; empty
// where there is none (cgroup v2 alone).
std::string OwnMemoryGroup() {
    std::istringstream lines(ReadText("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (second != std::string::npos && line.substr(first + 1, second - first - 1) == "memory")
            return "/sys/fs/cgroup/memory" + line.substr(second + 1);
    }
    return {};
}

// Ends the child: status 0 when `ok`, else 1 after telling why.
[[noreturn]] void Finish(bool ok, const std::string& why) {
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

// A group below the process's own with a group inside it, for the child to
// enter, both removed when the test ends; each test sets their limits.
class TestGroups : public testing::Test {
  protected:
    void SetUp() override {
        if (kSanitized)
            GTEST_SKIP() << "a sanitizer's shadow memory is charged to the group";
        const std::string own = OwnMemoryGroup();
        if (own.empty())
            GTEST_SKIP() << "no cgroup v1 memory hierarchy (cgroup v2 lets a process make "
                            "groups only where its manager delegated them)";
        outer_ = own + "/losomat-test-" + std::to_string(::getpid());
        if (::mkdir(outer_.c_str(), 0755) != 0) {
            const std::string reason = std::strerror(errno);
            outer_.clear();
            GTEST_SKIP() << "cannot make a memory group below " << own << ": " << reason;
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

    void LimitOuter(std::uint64_t bytes) {
        ASSERT_TRUE(WriteText(outer_ + "/memory.limit_in_bytes", std::to_string(bytes)));
    }
    void LimitInner(std::uint64_t bytes) {
        ASSERT_TRUE(WriteText(inner_ + "/memory.limit_in_bytes", std::to_string(bytes)));
    }

    // Called in the child: moves the process into the inner group.
    void Enter() const {
        if (!WriteText(inner_ + "/cgroup.procs", std::to_string(::getpid())))
            Finish(false, "cannot enter " + inner_);
    }

    std::string outer_;
    std::string inner_;
};

// A compute that either fits and is right, or is refused with the
// generator's German error; true when it is one of them.
bool ComputedOrRefused(std::int32_t k, std::int32_t n, std::int64_t draws, std::string& why) {
    TPrefInXofY_Result result;
    PrefInXofY(1, k, n, result);
    why = "1, " + std::to_string(k) + ", " + std::to_string(n) + ": error \"" + result.ErrorText +
          "\", " + std::to_string(result.Possibilities) + " draws";
    return result.ErrorText == kErrorGenerate ||
           (result.ErrorText.empty() && result.Possibilities == draws &&
            result.Probability == static_cast<double>(k) / n);
}

TEST_F(TestGroups, AParentsLimitHoldsInAnUnlimitedGroup) {
    // The limit on the outer group, the process in the unlimited inner one:
    // 7 of 49 (85,900,584 draws, some GB as a list) must be refused or
    // fit, never end in the kernel's kill.
    LimitOuter(600 * kMiB);
    EXPECT_EXIT(
        {
            Enter();
            const std::uint64_t available = rtl::AvailableMemory();
            if (available > 600 * kMiB)
                Finish(false, "available " + std::to_string(available >> 20) +
                                  " MiB under a parent's 600 MiB");
            std::string why;
            Finish(ComputedOrRefused(7, 49, 85900584, why), why);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TestGroups, ASmallGroupKeepsOnlyAShareOfItsRoomBack) {
    // The process's own group of 300 MiB: 6 of 35 (1,623,160 draws, some
    // 30 MB) fits well.
    LimitInner(300 * kMiB);
    EXPECT_EXIT(
        {
            Enter();
            const std::uint64_t available = rtl::AvailableMemory();
            if (available < 200 * kMiB)
                Finish(false, "available " + std::to_string(available >> 20) +
                                  " MiB of a group of 300 MiB");
            TPrefInXofY_Result result;
            PrefInXofY(1, 6, 35, result);
            Finish(result.ErrorText.empty() && result.Possibilities == 1623160,
                   "1, 6, 35: error \"" + result.ErrorText + "\"");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TestGroups, PageCacheChargedToTheGroupCountsAsFree) {
    // 160 MiB of a file written and synced in a group of 256 MiB: the
    // kernel drops that cache before it refuses the process memory.
    LimitInner(256 * kMiB);
    char name[] = "losomat-cache-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EXIT(
        {
            Enter();
            const int out = ::open(name, O_WRONLY | O_TRUNC);
            const std::vector<char> block(kMiB, 'x');
            for (int i = 0; i < 160; ++i)
                if (::write(out, block.data(), block.size()) != static_cast<ssize_t>(kMiB))
                    Finish(false, "cannot write the cache");
            ::fsync(out);
            ::close(out);
            const std::uint64_t available = rtl::AvailableMemory();
            if (available < 150 * kMiB)
                Finish(false, "available " + std::to_string(available >> 20) +
                                  " MiB beside 160 MiB of cache in 256 MiB");
            TPrefInXofY_Result result;
            PrefInXofY(1, 6, 35, result);
            Finish(result.ErrorText.empty() && result.Possibilities == 1623160,
                   "1, 6, 35: error \"" + result.ErrorText + "\"");
        },
        testing::ExitedWithCode(0), "");
    ::unlink(name);
}

TEST_F(TestGroups, MemoryAnEarlierWorkFreedCountsAsFree) {
    // 200 MiB in small blocks, freed again but for the last one: glibc
    // keeps those pages, charged to the group, until it is asked to give
    // them back. A request that fits once they are back is granted.
    LimitInner(300 * kMiB);
    EXPECT_EXIT(
        {
            Enter();
            std::vector<void*> blocks;
            for (std::uint64_t i = 0; i < 200 * kMiB / 1024; ++i) {
                void* block = std::malloc(1000);
                std::memset(block, 1, 1000);
                blocks.push_back(block);
            }
            for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
                std::free(blocks[i]);
            try {
                rtl::RequireMemory(150 * kMiB);
            } catch (const rtl::EOutOfMemory&) {
                Finish(false, "150 MiB refused beside 200 MiB freed, available " +
                                  std::to_string(rtl::AvailableMemory() >> 20) + " MiB");
            }
            Finish(true, "");
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
