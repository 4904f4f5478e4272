#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "CoreSupport.h"
#include "Memory.h"
#include "Reference.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

TPrefInXofY_Result Evaluate(int a, int k, int n) {
    TPrefInXofY_Result r;
    PrefInXofY(a, k, n, r);
    return r;
}

struct Case {
    int a, k, n;
    int possibilities;
    double probability;
};

TEST(PrefInXofY, CountsAndDivides) {
    const Case cases[] = {
        {1, 5, 8, 56, 0.625},                        // the window's initial values: 35 of 56
        {2, 2, 4, 6, 5.0 / 6.0},                     // all but 3,4
        {0, 3, 7, 35, 0.0},                          // no favourable number
        {7, 3, 7, 35, 1.0},                          // a = n
        {8, 3, 7, 35, 1.0},                          // a = n + 1 fits too
        {1, 1, 8, 8, 0.125},     {1, 3, 2, 0, -1.0}, // k > n: no draw at all
        {0, 1, 0, 0, -1.0},      {5, 4, 4, 1, 1.0},
    };
    for (const Case& c : cases) {
        const TPrefInXofY_Result r = Evaluate(c.a, c.k, c.n);
        EXPECT_EQ(r.ErrorText, "") << c.a << "," << c.k << "," << c.n;
        EXPECT_EQ(r.Possibilities, c.possibilities) << c.a << "," << c.k << "," << c.n;
        EXPECT_EQ(r.Probability, c.probability) << c.a << "," << c.k << "," << c.n;
        EXPECT_GE(r.Duration, 0.0);
    }
}

// One-number draws, each decided by its number alone, for a at its edges
// and past them, on one worker and on fifteen: min(a, n) of n, to the bit.
TEST(PrefInXofY, OneNumberDrawsWithAAtItsEdges) {
    for (const int n : {1, 9, 10, 99, 100, 1000, 3000000}) {
        for (const int a : {0, 1, n / 3, n - 1, n, n + 1}) {
            if (a < 0)
                continue;
            const double expected = static_cast<double>(static_cast<long double>(std::min(a, n)) /
                                                        static_cast<long double>(n));
            for (const int threads : {1, 15}) {
                const testing_support::Sharing sharing(threads);
                const TPrefInXofY_Result r = Evaluate(a, 1, n);
                EXPECT_EQ(r.ErrorText, "");
                EXPECT_EQ(r.Possibilities, n);
                EXPECT_EQ(r.Probability, expected) << a << ",1," << n << " on " << threads;
            }
        }
        EXPECT_EQ(Evaluate(n + 2, 1, n).ErrorText, kErrorFlags);
    }
}

TEST(PrefInXofY, ReportsEachFailingStep) {
    EXPECT_EQ(Evaluate(1, 0, 8).ErrorText, kErrorGenerate);
    EXPECT_EQ(Evaluate(1, -2, 8).ErrorText, kErrorGenerate);
    EXPECT_EQ(Evaluate(1, 15, 60).ErrorText, kErrorGenerate); // beyond the 32-bit count

    const TPrefInXofY_Result tooMany = Evaluate(10, 3, 8); // a = n + 2
    EXPECT_EQ(tooMany.ErrorText, kErrorFlags);
    EXPECT_EQ(tooMany.Possibilities, 56);
    EXPECT_EQ(Evaluate(1, 3, -1).ErrorText, kErrorFlags);
}

// The evaluation holds no list: what it claims is its workers' batches,
// the flags and the count's table, whatever the number of draws. 6 of 35,
// whose list takes some 32 MB, is answered within a few MB on one worker
// and on fifteen, and every claim goes back.
TEST(PrefInXofY, AnswersDrawsWhoseListWouldNotFit) {
    const std::uint64_t before = rtl::ClaimedMemory();
    for (const int threads : {1, 15}) {
        const testing_support::Sharing sharing(threads);
        TPrefInXofY_Result r;
        {
            testing_support::MemoryBudget budget(before + (4u << 20));
            r = Evaluate(1, 6, 35);
        }
        EXPECT_EQ(r.ErrorText, "") << threads;
        EXPECT_EQ(r.Possibilities, 1623160);
        EXPECT_EQ(r.Probability, 6.0 / 35.0);
        EXPECT_EQ(rtl::ClaimedMemory(), before);
    }
}

// The generator's batches are the only memory that the evaluation claims:
// refused, they report the generator's error and leave the number of draws
// as it was. The favourable numbers take none, whatever n: no draws of
// 2^31 - 1 numbers, or 1 of 2^24 under a budget of a few batches, are
// answered, as a 32-bit process must answer them.
TEST(PrefInXofY, MemoryRefusedForTheBatchesAndNoneTakenForTheFlags) {
    const std::uint64_t before = rtl::ClaimedMemory();
    const testing_support::Sharing sharing(1);
    struct Case {
        int a, k, n;
        std::uint64_t budget;
        std::string_view error;
        int possibilities;
        double probability;
    };
    const Case cases[] = {
        {1, 6, 49, 1024, kErrorGenerate, 77, 0.5},
        {0, 2147483647, 2147483646, 0, "", 0, -1},
        {2147483647, 2147483647, 2147483646, 0, "", 0, -1},
        {10, 1, 8, 1u << 20, kErrorFlags, 8, 0.5},
        {1, 1, 16777216, 1u << 20, "", 16777216, 1.0 / 16777216},
    };
    for (const Case& c : cases) {
        TPrefInXofY_Result r;
        r.Possibilities = 77;
        r.Probability = 0.5;
        {
            testing_support::MemoryBudget budget(before + c.budget);
            PrefInXofY(c.a, c.k, c.n, r);
        }
        EXPECT_EQ(r.ErrorText, c.error) << c.a << "," << c.k << "," << c.n;
        EXPECT_EQ(r.Possibilities, c.possibilities) << c.a << "," << c.k << "," << c.n;
        EXPECT_EQ(r.Probability, c.probability) << c.a << "," << c.k << "," << c.n;
        EXPECT_EQ(rtl::ClaimedMemory(), before);
    }
}

// Probabilities to the bit: the favourable draws counted by the plain rule
// on the listed texts, divided by their number, on one worker and on
// fifteen. The cases pass the edges of the fast scan (numbers of one, two
// and three digits, texts of 16 and 17 characters, the last entry n + 1),
// of the batches and of the workers' chunks of draws.
TEST(PrefInXofY, EqualsThePlainCountOfTheListedTexts) {
    const std::tuple<int, int, int> cases[] = {
        {1, 5, 8},    {3, 2, 9},    {10, 2, 9},     {0, 4, 10}, {2, 6, 17},   {5, 5, 30},
        {50, 4, 49},  {1, 3, 98},   {99, 3, 98},    {7, 3, 99}, {100, 2, 99}, {1, 3, 100},
        {40, 2, 120}, {1, 1, 1000}, {500, 1, 1001}, {3, 8, 20}, {1, 12, 18},  {4, 2, 400},
    };
    for (const auto& [a, k, n] : cases) {
        TStringList list;
        GeneratePossibilities(k, n, list);
        const std::vector<std::string> texts = testing_support::Texts(list);
        std::vector<bool> flags(static_cast<std::size_t>(n) + 1, false);
        for (int i = 0; i < a; ++i)
            flags[static_cast<std::size_t>(i)] = true;
        const long long favourable = reference::CountFavourable(texts, flags);
        ASSERT_GE(favourable, 0);
        const double expected = static_cast<double>(static_cast<long double>(favourable) /
                                                    static_cast<long double>(texts.size()));
        for (const int threads : {1, 15}) {
            const testing_support::Sharing sharing(threads);
            const TPrefInXofY_Result r = Evaluate(a, k, n);
            EXPECT_EQ(r.ErrorText, "");
            EXPECT_EQ(r.Possibilities, static_cast<int>(texts.size()));
            EXPECT_EQ(r.Probability, expected) << a << "," << k << "," << n << " on " << threads;
        }
    }
}

// 1 - C(n - a, k) / C(n, k): the share of draws that miss every favourable
// number, taken from one.
double ClosedForm(int a, int k, int n) {
    const double all = static_cast<double>(CountDraws(k, n, ~0ull));
    const double miss = static_cast<double>(CountDraws(k, n - std::min(a, n), ~0ull));
    return 1.0 - miss / all;
}

TEST(PrefInXofY, AgreesWithTheClosedForm) {
    const std::tuple<int, int, int> cases[] = {
        {1, 6, 49},   {6, 6, 49},    {3, 10, 20}, {1, 5, 30}, {12, 4, 60},
        {0, 2, 1000}, {1, 1, 20000}, {40, 3, 90}, {2, 7, 25},
    };
    for (const auto& [a, k, n] : cases) {
        const TPrefInXofY_Result r = Evaluate(a, k, n);
        ASSERT_EQ(r.ErrorText, "");
        EXPECT_EQ(r.Possibilities, static_cast<int>(CountDraws(k, n, ~0ull)));
        EXPECT_NEAR(r.Probability, ClosedForm(a, k, n), 1e-12) << a << "," << k << "," << n;
    }
    EXPECT_EQ(Evaluate(1, 1, 20000).Probability, 5e-5);
}

TEST(PrefInXofY, OneDrawOfAMillionNumbers) {
    const TPrefInXofY_Result r = Evaluate(0, 1000000, 1000000);
    EXPECT_EQ(r.ErrorText, "");
    EXPECT_EQ(r.Possibilities, 1);
    EXPECT_EQ(r.Probability, 0.0);
}

// The one-pass count against the count that splits each text with
// FieldCount/ExtractField and converts every field with StrToInt, on texts
// that the enumerator never writes: foreign fields must give the same errors.
TEST(CountFavourable, MatchesThePlainRuleOnAnyText) {
    const std::vector<std::vector<std::string>> lists = {
        {"1,2,3", "4,5,6", "2,9"},
        {"3,1", "05,7", "9"},
        {"4,x", "1,x"}, // fields behind a favourable one are not examined
        {"1,x", "4,x"},
        {""},
        {"4,,1"},
        {"4,0"},           // no entry for 0
        {"4,11"},          // 11 is one past the last entry
        {"4,10"},          // entry 9 is the last one (n + 1)
        {"4,99999999999"}, // beyond 32 bits
        {"1,99999999999"},
        {"4,-1"},
        {"4, 1"},
    };
    std::vector<bool> flags(10, false); // n = 9, a = 3
    flags[0] = flags[1] = flags[2] = true;
    for (const auto& texts : lists) {
        TStringList list;
        for (const std::string& t : texts)
            list.Add(t);
        long long fast = 0;
        try {
            fast = CountFavourable(list, flags);
        } catch (const ENotNumericField&) {
            fast = -1;
        } catch (const rtl::Exception&) {
            fast = -2;
        }
        EXPECT_EQ(fast, reference::CountFavourable(texts, flags)) << texts.front();
    }
}

TEST(CountFavourable, MatchesThePlainRuleOnEveryDraw) {
    for (const auto& [k, n] : {std::pair{3, 9}, {5, 11}, {1, 4}}) {
        TStringList list;
        GeneratePossibilities(k, n, list);
        const std::vector<std::string> texts = testing_support::Texts(list);
        for (int a = 0; a <= n + 1; ++a) {
            std::vector<bool> flags(static_cast<std::size_t>(n + 1), false);
            for (int i = 0; i < a; ++i)
                flags[static_cast<std::size_t>(i)] = true;
            EXPECT_EQ(CountFavourable(list, flags), reference::CountFavourable(texts, flags));
        }
    }
}

} // namespace
