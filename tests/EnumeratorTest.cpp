#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "CoreSupport.h"
#include "Memory.h"
#include "Reference.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

std::vector<std::string> Generate(int k, int n) {
    TStringList list;
    GeneratePossibilities(k, n, list);
    return testing_support::Texts(list);
}

TEST(GeneratePossibilities, ListsEveryDrawOnceInLexicographicOrder) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(Generate(2, 3), (Texts{"1,2", "1,3", "2,3"}));
    EXPECT_EQ(Generate(1, 3), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Generate(4, 4), (Texts{"1,2,3,4"}));
    EXPECT_EQ(Generate(1, 1), (Texts{"1"}));
    EXPECT_TRUE(Generate(3, 2).empty());
    EXPECT_TRUE(Generate(1, 0).empty());
    EXPECT_TRUE(Generate(2, -5).empty());

    const Texts eightFive = Generate(5, 8);
    ASSERT_EQ(eightFive.size(), 56u);
    EXPECT_EQ(eightFive.front(), "1,2,3,4,5");
    EXPECT_EQ(eightFive.back(), "4,5,6,7,8");

    const Texts tenTwo = Generate(2, 10);
    ASSERT_EQ(tenTwo.size(), 45u);
    EXPECT_EQ(tenTwo[7], "1,9");
    EXPECT_EQ(tenTwo[8], "1,10");
    EXPECT_EQ(tenTwo.back(), "9,10");
}

TEST(GeneratePossibilities, AppendsBehindWhatTheListHolds) {
    TStringList list;
    list.Add("vorher");
    GeneratePossibilities(1, 2, list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], "vorher");
    EXPECT_EQ(list[2], "2");
}

TEST(GeneratePossibilities, RejectsNoDrawnNumberInGerman) {
    for (const int k : {0, -3}) {
        TStringList list;
        EXPECT_EQ(testing_support::MessageOf<rtl::EArgumentError>(
                      [&] { GeneratePossibilities(k, 8, list); }),
                  "Es muss mindestens eine Zahl gezogen werden (gezogen: " + std::to_string(k) +
                      ")");
        EXPECT_EQ(list.Count(), 0);
    }
}

// The odometer that builds every tuple and drops repeats keeps, by its
// construction, each draw once in lexicographic order; the fast enumerator
// must keep the same texts in the same order for every small case.
TEST(GeneratePossibilities, MatchesTheStepByStepOdometer) {
    for (int n = 0; n <= 11; ++n) {
        for (int k = 0; k <= n + 1; ++k) {
            if (k == 0) {
                TStringList list;
                EXPECT_THROW(GeneratePossibilities(k, n, list), rtl::EArgumentError);
                continue;
            }
            const reference::Enumeration expected = reference::Generate(k, n);
            ASSERT_EQ(Generate(k, n), expected.kept) << "k = " << k << ", n = " << n;
        }
    }
    // The built-tuple counts show that the reference builds every tuple of
    // its recursive odometer.
    EXPECT_EQ(reference::Generate(5, 8).built, 751);
    EXPECT_EQ(reference::Generate(5, 10).built, 1953);
}

// Every draw of k out of n in lexicographic order, written with
// std::to_string: the plain form of the texts.
std::vector<std::string> PlainTexts(int k, int n) {
    std::vector<std::string> texts;
    std::vector<int> draw(static_cast<std::size_t>(k));
    const auto fill = [&](const auto& self, int i, int from) -> void {
        if (i == k) {
            std::string text;
            for (const int x : draw)
                text.append(text.empty() ? "" : ",").append(std::to_string(x));
            texts.push_back(text);
            return;
        }
        for (int x = from; x <= n - (k - 1 - i); ++x) {
            draw[static_cast<std::size_t>(i)] = x;
            self(self, i + 1, x + 1);
        }
    };
    fill(fill, 0, 1);
    return texts;
}

// The chain writes numbers below 100 in place and wider ones otherwise; the
// texts must be the plain ones across every change of width, also where a
// worker's slice starts mid-way.
TEST(GeneratePossibilities, WritesNumbersOfEveryWidthAsPlainText) {
    for (const int threads : {1, 7}) {
        const testing_support::Sharing sharing(threads);
        for (const auto& [k, n] : {std::pair{1, 12345}, {2, 130}, {3, 104}, {5, 13}}) {
            EXPECT_EQ(Generate(k, n), PlainTexts(k, n))
                << k << " of " << n << " on " << threads << " threads";
        }
    }

    // The widest numbers a draw can show: the last draws of 2 out of 2^31 - 1.
    constexpr std::int32_t m = 2147483647;
    std::vector<TPNumber> digits(2);
    TStringList list;
    digits[0] = {m - 3, m, &digits[1], nullptr, &list};
    digits[1] = {m - 2, m, nullptr, &digits[0], nullptr};
    EnumerateFrom(digits[0], 6);
    std::vector<std::string> expected;
    for (std::int64_t x = m - 3; x < m; ++x)
        for (std::int64_t y = x + 1; y <= m; ++y)
            expected.push_back(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(testing_support::Texts(list), expected);
}

TEST(GeneratePossibilities, LongChainsNeedNoDeepStack) {
    TStringList list;
    GeneratePossibilities(200000, 200000, list);
    ASSERT_EQ(list.Count(), 1);
    const std::string_view text = list[0];
    EXPECT_EQ(text.substr(0, 6), "1,2,3,");
    EXPECT_EQ(text.substr(text.size() - 14), ",199999,200000");
    EXPECT_EQ(FieldCount(text, ","), 200000);

    TStringList almost;
    GeneratePossibilities(2999, 3000, almost);
    ASSERT_EQ(almost.Count(), 3000);
    EXPECT_EQ(almost[0].substr(almost[0].size() - 10), ",2998,2999");
    EXPECT_EQ(almost[2999].substr(0, 4), "2,3,");
}

TEST(CountDraws, BinomialsWithSaturation) {
    EXPECT_EQ(CountDraws(6, 49, ~0ull), 13983816u);
    EXPECT_EQ(CountDraws(10, 20, ~0ull), 184756u);
    EXPECT_EQ(CountDraws(0, 0, ~0ull), 1u);
    EXPECT_EQ(CountDraws(3, 2, ~0ull), 0u);
    EXPECT_EQ(CountDraws(1000000, 1000000, ~0ull), 1u);
    EXPECT_EQ(CountDraws(15, 60, 2147483647), 2147483648u);
    EXPECT_EQ(CountDraws(1, 2147483647, 2147483647), 2147483647u);
    EXPECT_EQ(CountDraws(30, 100, ~0ull), ~0ull); // about 2.9 * 10^25
}

// Around the n where C(n, k) passes 2^64 - 1, for every k that has one
// (k = 2 at n of about 6 * 10^9, k = 34 at 68), and for the same draws
// counted from the other end (k' = n - k): every cap against exact
// arithmetic, so that an overflow check that fires too early or too late
// shows.
TEST(CountDraws, ExactAtTheSixtyFourBitEdge) {
    constexpr std::uint64_t kMax = ~0ull;
    for (std::int64_t k = 2; k <= 34; ++k) {
        const std::int64_t edge = reference::FirstPastSixtyFourBits(
            k, std::int64_t{1} << 40, [&](std::int64_t n) { return reference::Binomial(n, k); });
        for (std::int64_t n = std::max(k, edge - 2); n <= edge + 1; ++n) {
            const reference::Natural exact = reference::Binomial(n, k);
            const std::uint64_t fits = exact.Saturated();
            for (const std::uint64_t cap :
                 {kMax, kMax - 1, fits, fits - 1, fits == kMax ? fits : fits + 1,
                  std::uint64_t{2147483647}}) {
                const std::uint64_t expected =
                    reference::Natural(cap) < exact ? (cap == kMax ? kMax : cap + 1) : fits;
                ASSERT_EQ(CountDraws(k, n, cap), expected) << k << " of " << n << " cap " << cap;
                ASSERT_EQ(CountDraws(n - k, n, cap), expected)
                    << n - k << " of " << n << " cap " << cap;
            }
        }
    }
    EXPECT_EQ(CountDraws(1, INT64_MAX, ~0ull), static_cast<std::uint64_t>(INT64_MAX));
    EXPECT_EQ(CountDraws(2, INT64_MAX, ~0ull), ~0ull);
}

// Around the n where the bytes of all texts pass 2^64 - 1, for each k.
TEST(TextBytesOfAllDraws, ExactAtTheSixtyFourBitEdge) {
    for (std::int32_t k = 2; k <= 34; ++k) {
        const std::int64_t edge = reference::FirstPastSixtyFourBits(
            k, INT32_MAX, [&](std::int64_t n) { return reference::TextBytesOfAllDraws(k, n); });
        for (std::int64_t n = std::max<std::int64_t>(k, edge - 2);
             n <= std::min<std::int64_t>(edge + 1, INT32_MAX); ++n) {
            EXPECT_EQ(TextBytesOfAllDraws(k, static_cast<std::int32_t>(n)),
                      reference::TextBytesOfAllDraws(k, n).Saturated())
                << k << " of " << n;
        }
    }
}

// Chains whose draws just fit 64 bits, placed at ranks from the first draw
// to the last, against the rank rule in exact arithmetic.
TEST(UnrankDraw, ExactAtTheSixtyFourBitEdge) {
    for (std::int64_t k = 5; k <= 33; ++k) {
        const std::int64_t n =
            reference::FirstPastSixtyFourBits(
                k, INT32_MAX, [&](std::int64_t m) { return reference::Binomial(m, k); }) -
            1;
        const std::uint64_t all = reference::Binomial(n, k).Saturated();
        std::vector<TPNumber> digits(static_cast<std::size_t>(k));
        for (std::size_t i = 0; i < digits.size(); ++i) {
            digits[i].MaxValue = static_cast<std::int32_t>(n);
            digits[i].Next = i + 1 < digits.size() ? &digits[i + 1] : nullptr;
        }
        for (const std::uint64_t rank :
             {std::uint64_t{0}, std::uint64_t{1}, all / 3, all / 2, all - 2, all - 1}) {
            UnrankDraw(digits[0], rank);
            std::vector<std::int64_t> shown;
            for (const TPNumber& d : digits)
                shown.push_back(d.Value);
            ASSERT_EQ(shown, reference::UnrankDraw(k, n, rank))
                << k << " of " << n << " at " << rank;
        }
    }
}

TEST(TextBytesOfAllDraws, MatchesTheListedTexts) {
    for (const auto& [k, n] : {std::pair{1, 1}, {2, 3}, {5, 8}, {3, 12}, {2, 101}, {4, 15}}) {
        std::uint64_t bytes = 0;
        for (const std::string& text : Generate(k, n))
            bytes += text.size();
        EXPECT_EQ(TextBytesOfAllDraws(k, n), bytes) << k << " of " << n;
    }
}

TEST(UnrankDraw, StartsTheChainAtAnyRank) {
    for (const auto& [k, n] : {std::pair{1, 5}, {2, 6}, {3, 9}, {5, 5}, {4, 11}}) {
        const std::vector<std::string> all = Generate(k, n);
        for (std::size_t rank = 0; rank < all.size(); ++rank) {
            std::vector<TPNumber> digits(static_cast<std::size_t>(k));
            TStringList list;
            for (int i = 0; i < k; ++i) {
                digits[i].MaxValue = n;
                digits[i].Next = i + 1 < k ? &digits[i + 1] : nullptr;
                digits[i].First = i == 0 ? nullptr : &digits[0];
            }
            digits[0].Results = &list;
            UnrankDraw(digits[0], rank);
            EnumerateFrom(digits[0], all.size() - rank);
            ASSERT_EQ(list.Count(), static_cast<int>(all.size() - rank));
            EXPECT_EQ(list[0], all[rank]) << k << " of " << n << " at " << rank;
            EXPECT_EQ(list[list.Count() - 1], all.back());
        }
    }
}

TEST(GeneratePossibilities, TooLargeListsFailAtOnce) {
    // C(60, 15) passes the 32-bit count; the chain of 2^31 - 1 digits cannot
    // be had; 6 of 49 does not fit a budget of 1 MiB. Failing at once, the
    // list gets no text, on one worker as on many.
    for (const int threads : {1, 15}) {
        const testing_support::Sharing sharing(threads);
        TStringList list;
        EXPECT_THROW(GeneratePossibilities(15, 60, list), rtl::EOutOfMemory);
        EXPECT_THROW(GeneratePossibilities(2147483647, 2147483647, list), rtl::EOutOfMemory);
        {
            testing_support::MemoryBudget budget(1u << 20);
            EXPECT_THROW(GeneratePossibilities(6, 49, list), rtl::EOutOfMemory);
        }
        EXPECT_EQ(list.Count(), 0) << threads;
    }
}

// ---- The evaluation's writer ---------------------------------------------

// The texts that a TDrawWriter writes from the draw of `rank` on, `count` of
// them, at most `batch` per call into a buffer of `extra` characters more
// than the least it takes.
std::vector<std::string> Written(int k, int n, std::uint64_t rank, std::size_t count,
                                 std::size_t batch, std::size_t extra) {
    TDrawWriter writer(k, n);
    if (rank > 0)
        writer.Seek(rank);
    const std::size_t capacity = writer.LeastCapacity() + extra;
    std::vector<char> chars(capacity);
    std::vector<std::uint32_t> ends(batch);
    std::vector<std::string> texts;
    while (texts.size() < count) {
        const std::size_t written = writer.Write(std::min(batch, count - texts.size()),
                                                 chars.data(), capacity, ends.data());
        EXPECT_GE(written, 1u);
        if (written == 0)
            break;
        std::uint32_t begin = 0;
        for (std::size_t i = 0; i < written; ++i) {
            texts.emplace_back(chars.data() + begin, ends[i] - begin);
            begin = ends[i];
        }
    }
    return texts;
}

// The enumerator's texts, in batches of every size, in buffers from the
// least to a roomy one: the same texts in the same order. The cases hold
// numbers of one to four digits, a run of the last number cut by a batch,
// the others' text longer than 32 characters, and one text of 2000 numbers.
TEST(DrawWriter, WritesTheEnumeratorsTexts) {
    const std::pair<int, int> cases[] = {{2, 3},  {1, 7},   {4, 4},   {5, 8},    {3, 30},
                                         {6, 20}, {15, 20}, {2, 150}, {2, 1001}, {2000, 2000}};
    for (const auto& [k, n] : cases) {
        const std::vector<std::string> all = Generate(k, n);
        for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            for (const std::size_t extra : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 16})
                ASSERT_EQ(Written(k, n, 0, all.size(), batch, extra), all)
                    << k << " of " << n << ", batch " << batch << ", extra " << extra;
        }
        // From every few ranks on, as the workers take their chunks.
        for (std::size_t rank = 1; rank < all.size(); rank += all.size() / 7 + 1) {
            const std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(rank),
                                                all.end());
            ASSERT_EQ(Written(k, n, rank, rest.size(), 4096, 0), rest) << k << " of " << n;
        }
    }
}

// The texts of `count` draws from `draw` on, by the plain odometer.
std::vector<std::string> PlainTexts(std::vector<std::int64_t> draw, std::int64_t n,
                                    std::size_t count) {
    std::vector<std::string> texts;
    const auto k = static_cast<std::int64_t>(draw.size());
    for (std::size_t t = 0; t < count; ++t) {
        std::string text;
        for (const std::int64_t x : draw) {
            if (!text.empty())
                text += ',';
            text += std::to_string(x);
        }
        texts.push_back(text);
        std::int64_t i = k - 1;
        while (i >= 0 && draw[static_cast<std::size_t>(i)] == n - (k - 1 - i))
            --i;
        if (i < 0)
            break;
        ++draw[static_cast<std::size_t>(i)];
        for (std::int64_t j = i + 1; j < k; ++j)
            draw[static_cast<std::size_t>(j)] = draw[static_cast<std::size_t>(j) - 1] + 1;
    }
    return texts;
}

// Where the numbers grow by a digit and where the draws end, up to the
// largest n: the last number counted on in its text, 999,999,999 to
// 1,000,000,000 and up to 2,147,483,647, the last of 2^31 - 1 draws.
TEST(DrawWriter, CountsOnPastEveryWidthUpToTheLargestNumber) {
    struct Case {
        int k, n;
        std::uint64_t rank;
        std::size_t count;
    };
    const Case cases[] = {
        {1, 2147483647, 0, 12},
        {1, 2147483647, 99990, 20},
        {1, 2147483647, 999999990, 20},
        {1, 2147483647, 2147483647 - 25, 25},
        {2, 5000, 0, 6000},
        {2, 5000, 12497500 - 3000, 3000},
        {3, 1000000, 0, 1000},
        {3, 2147483647, 0, 100},
    };
    for (const Case& c : cases) {
        // One number: the draw of rank r is r + 1, found without a loop.
        const std::vector<std::int64_t> first =
            c.k == 1 ? std::vector<std::int64_t>{static_cast<std::int64_t>(c.rank) + 1}
                     : reference::UnrankDraw(c.k, c.n, c.rank);
        const std::vector<std::string> expected = PlainTexts(first, c.n, c.count);
        ASSERT_EQ(expected.size(), c.count);
        for (const std::size_t batch : {std::size_t{3}, std::size_t{4096}})
            EXPECT_EQ(Written(c.k, c.n, c.rank, c.count, batch, 0), expected)
                << c.k << " of " << c.n << " from " << c.rank;
    }
    std::int32_t last = 0;
    UnrankDraw(&last, 1, 2147483647, 2147483646);
    EXPECT_EQ(last, 2147483647);
}

} // namespace
