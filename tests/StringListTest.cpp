#include "StringList.h"
#include "Exceptions.h"
#include "Memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rtl::TStringList;

std::vector<std::string> Texts(const TStringList& list) {
    std::vector<std::string> texts;
    list.ForEach([&](std::string_view t) { texts.emplace_back(t); });
    return texts;
}

// A budget for one test, restored however the test ends.
struct Budget {
    explicit Budget(std::uint64_t bytes) { rtl::SetMemoryBudget(bytes); }
    ~Budget() { rtl::SetMemoryBudget(std::nullopt); }
};

TEST(TStringList, KeepsOrderAndRepeatsAcrossManyBlocks) {
    TStringList list;
    std::vector<std::string> expected;
    // Texts of growing length, including empty ones and one larger than a
    // block, so that texts meet every kind of block boundary.
    for (int i = 0; i < 200000; ++i) {
        std::string text = std::to_string(i % 1000);
        if (i % 7 != 0)
            text.append(",x");
        if (i == 150000)
            text = std::string(20u << 20, 'y');
        if (i % 13 == 0)
            text.clear();
        expected.push_back(text);
        list.Add(text);
    }
    ASSERT_EQ(list.Count(), 200000);
    EXPECT_EQ(Texts(list), expected);
    for (int i : {0, 1, 4095, 77777, 149999, 150000, 150001, 199999})
        EXPECT_EQ(list[i], expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_THROW(list[-1], rtl::EArgumentError);
    EXPECT_THROW(list[200000], rtl::EArgumentError);
}

TEST(TStringList, AppendListJoinsInOrderAndEmptiesTheSource) {
    TStringList front, back;
    for (int i = 0; i < 5000; ++i)
        front.Add(std::string("a").append(std::to_string(i)));
    for (int i = 0; i < 7000; ++i)
        back.Add(std::string("b").append(std::to_string(i)));
    front.AppendList(std::move(back));
    EXPECT_EQ(back.Count(), 0);
    ASSERT_EQ(front.Count(), 12000);
    EXPECT_EQ(front[4999], "a4999");
    EXPECT_EQ(front[5000], "b0");
    EXPECT_EQ(front[11999], "b6999");
    front.Add("after");
    EXPECT_EQ(front[12000], "after");
}

TEST(TStringList, MemoryCheckRefusesGrowthAndGivesEverythingBack) {
    const std::uint64_t before = rtl::ClaimedMemory();
    {
        Budget budget(64u << 10);
        TStringList list;
        EXPECT_THROW(for (int i = 0; i < 100000; ++i) list.Add("1,2,3,4,5,6"), rtl::EOutOfMemory);
        const int kept = list.Count();
        EXPECT_GT(kept, 0);
        EXPECT_EQ(list[kept - 1], "1,2,3,4,5,6");
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

} // namespace
