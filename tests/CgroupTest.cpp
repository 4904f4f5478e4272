// The memory check inside a real control group: each case makes groups
// below the process's own (cgroup v1 memory hierarchy, as root), runs a
// child process in them and checks what the memory check lets it have and
// that it is never killed for taking it. Skipped, with the reason, where no
// group can be made.
#include "Berechnungen.h"
#include "Memory.h"

#include "CgroupSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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

using testing_support::Finish;
using testing_support::WriteText;

// The groups of the v1 memory hierarchy; each test sets their limits.
class TestGroups : public testing_support::ChildGroups {
  protected:
    void SetUp() override {
        if (kSanitized)
            GTEST_SKIP() << "a sanitizer's shadow memory is charged to the group";
        MakeGroups("memory", "losomat-test-");
    }

    void LimitOuter(std::uint64_t bytes) {
        ASSERT_TRUE(WriteText(outer_ + "/memory.limit_in_bytes", std::to_string(bytes)));
    }
    void LimitInner(std::uint64_t bytes) {
        ASSERT_TRUE(WriteText(inner_ + "/memory.limit_in_bytes", std::to_string(bytes)));
    }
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
