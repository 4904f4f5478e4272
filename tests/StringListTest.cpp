#include "StringList.h"
#include "Exceptions.h"
#include "Memory.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using rtl::TStringList;
using testing_support::MemoryBudget;
using testing_support::Texts;

// The texts as the block views show them, block by block.
std::vector<std::string> TextsByBlocks(const TStringList& list) {
    std::vector<std::string> texts;
    for (std::size_t b = 0; b < list.BlockCount(); ++b) {
        const TStringList::TBlockTexts block = list.BlockTexts(b);
        EXPECT_EQ(list.FirstIndexOfBlock(b), static_cast<int>(texts.size())) << b;
        for (std::size_t i = 0; i < block.count; ++i)
            texts.emplace_back(block.chars + block.Begin(i), block.End(i) - block.Begin(i));
    }
    EXPECT_EQ(list.FirstIndexOfBlock(list.BlockCount()), list.Count());
    return texts;
}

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
    EXPECT_EQ(TextsByBlocks(list), expected);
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
        MemoryBudget budget(64u << 10);
        TStringList list;
        EXPECT_THROW(for (int i = 0; i < 100000; ++i) list.Add("1,2,3,4,5,6"), rtl::EOutOfMemory);
        const int kept = list.Count();
        EXPECT_GT(kept, 0);
        EXPECT_EQ(list[kept - 1], "1,2,3,4,5,6");
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

// Millions of texts fill blocks of several MiB, which lie in pages of their
// own; the texts stay exact across every boundary, with moves and joins, and
// every claim goes back when the lists go.
TEST(TStringList, LargeBlocksKeepTextsAndGiveTheirClaimsBack) {
    const std::uint64_t before = rtl::ClaimedMemory();
    {
        std::vector<std::string> expected;
        TStringList front, back;
        for (int i = 0; i < 3000000; ++i) {
            // Lengths from 0 to 19, so that texts end at every offset of a block.
            std::string text =
                std::to_string(i * 7919u).substr(0, static_cast<std::size_t>(i % 20));
            if (i % 11 == 0)
                text.append(",");
            expected.push_back(text);
            (i < 1000000 ? front : back).Add(text);
        }
        EXPECT_GT(front.BlockCount(), 5u);
        EXPECT_GT(rtl::ClaimedMemory() - before, front.UsedBytes() + back.UsedBytes());
        TStringList moved(std::move(front));
        EXPECT_EQ(front.Count(), 0);
        moved.AppendList(std::move(back));
        ASSERT_EQ(moved.Count(), 3000000);
        EXPECT_EQ(TextsByBlocks(moved), expected);
        for (int i : {0, 999999, 1000000, 1000001, 2999999})
            EXPECT_EQ(moved[i], expected[static_cast<std::size_t>(i)]) << i;
        moved.Add("tail");
        EXPECT_EQ(moved[3000000], "tail");

        moved.Clear();
        EXPECT_EQ(moved.Count(), 0);
        EXPECT_EQ(rtl::ClaimedMemory(), before);
        moved.Add("again");
        EXPECT_EQ(Texts(moved), std::vector<std::string>{"again"});
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

// Threads give back disjoint ranges of blocks at once, small and mapped
// blocks alike; the claims of those blocks go back at once, the rest with
// Clear, and the list is then as good as new.
TEST(TStringList, ThreadsReleaseDisjointBlocksAndClearGivesTheRestBack) {
    const std::uint64_t before = rtl::ClaimedMemory();
    TStringList list;
    for (int i = 0; i < 2000000; ++i)
        list.Add(std::to_string(i));
    const std::size_t blocks = list.BlockCount();
    ASSERT_GT(blocks, 8u);
    const std::uint64_t claimed = rtl::ClaimedMemory() - before;

    // Every block but the last, in ranges of different sizes, one thread each.
    const std::vector<std::size_t> bounds = {0, 1, 2, blocks / 2, blocks - 1};
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r + 1 < bounds.size(); ++r)
        threads.emplace_back([&, r] { list.ReleaseBlocks(bounds[r], bounds[r + 1]); });
    for (std::thread& t : threads)
        t.join();
    const std::uint64_t left = rtl::ClaimedMemory() - before;
    EXPECT_LT(left, claimed);
    EXPECT_GT(left, 0u); // the last block

    list.ReleaseBlocks(0, blocks); // released blocks are skipped
    EXPECT_EQ(rtl::ClaimedMemory(), before);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(rtl::ClaimedMemory(), before);
    list.Add("again");
    EXPECT_EQ(Texts(list), std::vector<std::string>{"again"});
    list.Clear();
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

// Empty texts take only their offsets; a block then fills with offsets alone.
TEST(TStringList, EmptyTextsFillBlocksWithOffsets) {
    TStringList list;
    for (int i = 0; i < 100000; ++i)
        list.Add(i % 1000 == 999 ? "x" : "");
    EXPECT_GT(list.BlockCount(), 1u);
    EXPECT_EQ(list.UsedBytes(), 100u + 100000u * sizeof(std::uint32_t));
    EXPECT_EQ(list[998], "");
    EXPECT_EQ(list[999], "x");
    EXPECT_EQ(TextsByBlocks(list), Texts(list));
}

} // namespace
