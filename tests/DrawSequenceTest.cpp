/*
 * Compares the ranking of draws with slow, independent calculations: a rank must give the right
 * text, that text the same rank, and the characters before it must add up. Small cases are
 * enumerated completely. Where that would be too much, a walk or a closed sum carries the rank and
 * character total along and checks chosen ranks. The batch writer is read back through a helper
 * that cuts its buffer into texts, so it is held to the same expected draws. The last tests cover
 * refused sizes, texts that are no draw, and empty sequences.
 */
#include "DrawSequence.h"

#include "Reference.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Berechnungen::TDrawSequence;

using reference::DigitsUpTo;
using reference::NextDraw;
using reference::TextOfNumbers;

// Every draw of k out of n, plainly: the recursive odometer of the
// reference where it builds few tuples, else NextDraw from the first draw.
std::vector<std::string> PlainDraws(int k, int n) {
    // A double, since n to the power of k leaves every integer type: 98 of 100 gives 1e196. 2 of
    // 300 gives 90000 and takes the recursive reference, 3 of 101 gives 1030301 and takes the
    // walk.
    double tuples = 1;
    for (int i = 0; i < k; ++i)
        tuples *= n;
    if (tuples <= 2e5)
        return reference::Generate(k, n).kept;
    std::vector<std::string> texts;
    // Without this the walk would emit its starting draw 1 to k, which contains numbers above n.
    if (k > n)
        return texts;
    std::vector<int> draw(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        draw[static_cast<std::size_t>(i)] = i + 1;
    // The starting draw is itself a result, so its text is stored before the first step. With k =
    // n it is the only one.
    do
        texts.push_back(TextOfNumbers(draw));
    while (NextDraw(draw, n));
    return texts;
}

// The buffer has exactly MaxTextChars() characters, so that bound must hold for every rank; the
// returned length then cuts off the unused rest.
std::string TextOf(const TDrawSequence& draws, std::int64_t rank) {
    std::string text(draws.MaxTextChars(), '\0');
    text.resize(draws.TextOf(rank, text.data()));
    return text;
}

// The texts that a writer from `rank` writes, `count` of them, into a buffer
// of `capacity` characters, batch after batch.
std::vector<std::string> Written(const TDrawSequence& draws, std::int64_t rank, std::size_t count,
                                 std::size_t capacity) {
    TDrawSequence::TWriter writer(draws, rank);
    std::vector<char> chars(capacity);
    // Every text has at least one character, so a batch never needs more ends than the buffer has
    // characters.
    std::vector<std::uint32_t> ends(capacity);
    std::vector<std::string> texts;
    while (texts.size() < count) {
        const std::size_t written =
            writer.Write(count - texts.size(), chars.data(), chars.size(), ends.data());
        // Nothing written means no draw is left or none fits. The loop would otherwise never end,
        // and the caller sees a list shorter than `count`.
        if (written == 0)
            break;
        for (std::size_t i = 0; i < written; ++i) {
            // Ends count from the start of the batch and the texts lie side by side without a
            // separator. For 1 of 11 from rank 8 the buffer holds 91011 with ends 1, 3, 5, which
            // cut it into 9, 10 and 11.
            const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
            texts.emplace_back(chars.data() + begin, ends[i] - begin);
        }
    }
    return texts;
}

// k numbers drawn from 1 to n; n may also be zero or negative where an empty sequence is expected.
struct Case {
    int k, n;
};

// Numbers of one, two and three digits, the boundaries 9/10/11 and 99/100,
// k = n and k = 1.
const Case kSmallCases[] = {{1, 1},   {1, 9},  {1, 10},  {1, 11},  {1, 100}, {1, 1001}, {2, 2},
                            {2, 9},   {2, 10}, {2, 11},  {3, 10},  {3, 12},  {2, 99},   {2, 100},
                            {2, 101}, {4, 4},  {9, 9},   {10, 10}, {11, 11}, {5, 8},    {9, 11},
                            {10, 12}, {4, 13}, {3, 101}, {2, 300}, {3, 120}, {98, 100}};

TEST(DrawSequence, EveryRankOfSmallCasesAgreesWithThePlainEnumerator) {
    for (const Case c : kSmallCases) {
        SCOPED_TRACE(std::to_string(c.k) + " aus " + std::to_string(c.n));
        const std::vector<std::string> texts = PlainDraws(c.k, c.n);
        const TDrawSequence draws(c.k, c.n);
        ASSERT_EQ(draws.Count(), static_cast<std::int64_t>(texts.size()));
        // Sum of the text lengths before rank r, commas inside a text included but nothing between
        // texts.
        std::int64_t chars = 0;
        for (std::int64_t r = 0; r < draws.Count(); ++r) {
            const std::string& text = texts[static_cast<std::size_t>(r)];
            ASSERT_LE(text.size(), draws.MaxTextChars());
            ASSERT_EQ(draws.CharsBefore(r), chars) << "rank " << r;
            ASSERT_EQ(TextOf(draws, r), text) << "rank " << r;
            ASSERT_EQ(draws.RankOf(text), r) << text;
            chars += static_cast<std::int64_t>(text.size());
        }
        // The count itself is a valid argument, one past the last rank, and gives the total of all
        // texts.
        EXPECT_EQ(draws.CharsBefore(draws.Count()), chars);

        // All texts in one run through a buffer that holds few of them, and
        // a short run from each rank on, ending at the last draw.
        const std::size_t small = draws.MaxTextChars() + 64 + 7;
        EXPECT_EQ(Written(draws, 0, texts.size(), small), texts);
        // Limits the starting ranks in long cases: 3 of 120 has 280840 draws and advances by 561,
        // while anything below 1000 draws tries every rank.
        const std::int64_t step = std::max<std::int64_t>(1, draws.Count() / 500);
        // The end rank is included on purpose: a writer placed there must yield nothing, which
        // matches a `run` of 0.
        for (std::int64_t r = 0; r <= draws.Count(); r += step) {
            const auto from = static_cast<std::size_t>(r);
            const std::size_t run = std::min<std::size_t>(5, texts.size() - from);
            ASSERT_EQ(
                Written(draws, r, 5, 4096),
                std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(from),
                                         texts.begin() + static_cast<std::ptrdiff_t>(from + run)))
                << "rank " << r;
        }
    }
}

// The ranks where a number grows a digit or a first number changes, and
// those right beside them, are where a wrong count shows first.
TEST(DrawSequence, SampledRanksOfSixOfFortyNineAgreeWithAPlainWalk) {
    const TDrawSequence draws(6, 49);
    ASSERT_EQ(draws.Count(), 13983816);
    std::vector<int> draw{1, 2, 3, 4, 5, 6};
    std::int64_t chars = 0;
    std::int64_t rank = 0;
    // The draw one step back, which shows when the first or second number has just changed.
    std::vector<int> before = draw;
    do {
        const bool sample = rank < 3 || rank >= draws.Count() - 3 || draw[0] != before[0] ||
                            draw[1] != before[1] ||
                            (draw[5] >= 9 && draw[5] <= 11 && draw[4] < 9) || rank % 9973 == 0;
        if (sample) {
            const std::string text = TextOfNumbers(draw);
            ASSERT_EQ(draws.CharsBefore(rank), chars) << "rank " << rank;
            ASSERT_EQ(TextOf(draws, rank), text) << "rank " << rank;
            ASSERT_EQ(draws.RankOf(text), rank) << text;
        }
        // Added for every draw, sampled or not, and only after the check, so that `chars` covers
        // just the draws before `rank`. The first draw adds 6 digits and 5 commas, hence 11
        // characters before rank 1.
        for (std::size_t i = 0; i < draw.size(); ++i)
            chars += draw[i] < 10 ? 1 : 2;
        chars += 5;
        ++rank;
        before = draw;
    } while (NextDraw(draw, 49));
    EXPECT_EQ(rank, draws.Count());
    EXPECT_EQ(draws.CharsBefore(rank), chars);
    // Five texts are requested with two left, so the writer must stop at the last draw.
    EXPECT_EQ(Written(draws, rank - 2, 5, 4096),
              (std::vector<std::string>{"43,45,46,47,48,49", "44,45,46,47,48,49"}));
}

TEST(DrawSequence, SampledRanksOfOneOfTheLargestCountAgreeWithThePlainSum) {
    const TDrawSequence draws(1, 2147483647);
    ASSERT_EQ(draws.Count(), 2147483647);
    std::vector<std::int64_t> ranks{0, 1, 2, 2147483646, 2147483647, 1234567890};
    // Around each power of ten, low = 10 gives ranks 8 to 11 and thus the texts 9 to 12. `low`
    // needs 64 bits, as its final value is 10000000000.
    for (std::int64_t low = 10; low <= 1000000000; low *= 10)
        for (const std::int64_t r : {low - 2, low - 1, low, low + 1})
            ranks.push_back(r);
    for (const std::int64_t r : ranks) {
        SCOPED_TRACE("rank " + std::to_string(r));
        // Rank r holds the number r + 1, so the texts before it are the numbers 1 to r: at r = 10
        // that is 9 + 2 = 11 characters.
        EXPECT_EQ(draws.CharsBefore(r), DigitsUpTo(r));
        // Rank 2147483647 equals the count; it has a character total but no text.
        if (r < draws.Count()) {
            const std::string text = std::to_string(r + 1);
            EXPECT_EQ(TextOf(draws, r), text);
            EXPECT_EQ(draws.RankOf(text), r);
            const std::vector<std::string> run = Written(draws, r, 3, 4096);
            ASSERT_FALSE(run.empty());
            EXPECT_EQ(run.front(), text);
            EXPECT_EQ(run.size(),
                      static_cast<std::size_t>(std::min<std::int64_t>(3, draws.Count() - r)));
        }
    }
    EXPECT_EQ(TextOf(draws, 2147483646), "2147483647");
}

// Two out of thousands: a first number passes thousands of others. The
// plain rule walks the first numbers: a has the n - a draws a,b for b > a.
TEST(DrawSequence, SampledRanksOfTwoOfSixtyFiveThousandAgreeWithAPlainWalk) {
    // The largest n for pairs that is still accepted: 2147450880 draws, while 65537 would give
    // 2147516416.
    const int n = 65536;
    const TDrawSequence draws(2, n);
    // digits[v]: the characters of 1 to v.
    std::vector<std::int64_t> digits(n + 1, 0);
    for (int v = 1; v <= n; ++v)
        digits[static_cast<std::size_t>(v)] = digits[static_cast<std::size_t>(v) - 1] +
                                              static_cast<std::int64_t>(std::to_string(v).size());
    // At the top of each round both totals stand at the draw a,a+1, the first one beginning with
    // a.
    std::int64_t rank = 0;
    std::int64_t chars = 0;
    for (int a = 1; a < n; ++a) {
        const std::int64_t width = static_cast<std::int64_t>(std::to_string(a).size()) + 1;
        if (a < 12 || a % 97 == 0 || a > n - 12 || (a >= 9990 && a <= 10001)) {
            for (const int b : {a + 1, a + 2, (a + n) / 2, n - 1, n}) {
                // Near the end the candidates leave the range: for a = n - 1 only b = n remains.
                if (b <= a || b > n)
                    continue;
                const std::int64_t at = rank + (b - a - 1);
                // Each of the b - a - 1 draws passed has a and a comma, plus its own second number
                // from a + 1 to b - 1. For 1,11 that is 9 * 2 + (11 - 1) = 28 characters before
                // rank 9.
                const std::int64_t before = chars + width * (b - a - 1) +
                                            digits[static_cast<std::size_t>(b) - 1] -
                                            digits[static_cast<std::size_t>(a)];
                const std::string text = std::to_string(a) + "," + std::to_string(b);
                ASSERT_EQ(draws.CharsBefore(at), before) << text;
                ASSERT_EQ(TextOf(draws, at), text);
                ASSERT_EQ(draws.RankOf(text), at);
            }
        }
        rank += n - a;
        chars += width * (n - a) + digits[n] - digits[static_cast<std::size_t>(a)];
    }
    EXPECT_EQ(rank, draws.Count());
    EXPECT_EQ(draws.CharsBefore(rank), chars);
}

TEST(DrawSequence, RankOfTakesOnlyTheCanonicalTextOfADraw) {
    const TDrawSequence draws(3, 49);
    EXPECT_EQ(draws.RankOf("1,2,3"), 0);
    EXPECT_EQ(draws.RankOf("47,48,49"), draws.Count() - 1);
    // Only one spelling per draw may have a rank, or two texts would share one. 4294967299 is 2^32
    // + 3 and would pass for 3 if the number wrapped at 32 bits.
    for (const char* text : {"",
                             ",",
                             "1,2",
                             "1,2,3,4",
                             "3,2,1",
                             "1,1,2",
                             "1,3,2",
                             "01,2,3",
                             "1,02,3",
                             "0,1,2",
                             "1,2,50",
                             "1,2,0",
                             " 1,2,3",
                             "1, 2,3",
                             "1,2,3 ",
                             "1,2,3,",
                             ",1,2,3",
                             "1,,2,3",
                             "+1,2,3",
                             "1;2;3",
                             "1,2,3x",
                             "1,2,99999999999999999999",
                             "1,2,4294967299",
                             "a,b,c",
                             "1,2,3\n"}) {
        EXPECT_EQ(draws.RankOf(text), TDrawSequence::kNoRank) << '"' << text << '"';
    }

    const TDrawSequence ones(1, 2147483647);
    EXPECT_EQ(ones.RankOf("2147483647"), 2147483646);
    for (const char* text : {"2147483648", "4294967297", "0", "00", "1,2"})
        EXPECT_EQ(ones.RankOf(text), TDrawSequence::kNoRank) << text;
}

TEST(DrawSequence, RefusesWhatTheListRefuses) {
    for (const int k : {0, -3})
        EXPECT_EQ(testing_support::MessageOf<rtl::EArgumentError>([&] { TDrawSequence(k, 8); }),
                  "Es muss mindestens eine Zahl gezogen werden (gezogen: " + std::to_string(k) +
                      ")");
    EXPECT_EQ(TDrawSequence(9, 49).Count(), 2054455634);
    EXPECT_THROW(TDrawSequence(10, 49), rtl::EOutOfMemory);
    EXPECT_THROW(TDrawSequence(2, 65537), rtl::EOutOfMemory);
    // Two billion texts of two billion numbers each: no count of
    // characters holds them.
    EXPECT_THROW(TDrawSequence(2147483646, 2147483647), rtl::EOutOfMemory);
    const TDrawSequence one(2147483647, 2147483647);
    EXPECT_EQ(one.Count(), 1);
    // The single draw holds all numbers, with one comma fewer than numbers. Its length is computed
    // without ever building the text.
    EXPECT_EQ(one.CharsBefore(1), DigitsUpTo(2147483647) + 2147483646);
}

TEST(DrawSequence, MoreDrawnThanThereAreNumbersIsEmpty) {
    // Drawing too many is no error as long as k is at least 1, even with a negative n.
    for (const Case c : {Case{3, 2}, Case{1, 0}, Case{2, -5}}) {
        const TDrawSequence draws(c.k, c.n);
        EXPECT_EQ(draws.Count(), 0);
        EXPECT_EQ(draws.CharsBefore(0), 0);
        EXPECT_EQ(draws.RankOf("1,2,3"), TDrawSequence::kNoRank);
        EXPECT_TRUE(Written(draws, 0, 3, 4096).empty());
    }
}

} // namespace
