#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "CoreSupport.h"
#include "Memory.h"
#include "Reference.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

TEST(PrefInXofY, ReportsEachFailingStep) {
    EXPECT_EQ(Evaluate(1, 0, 8).ErrorText, kErrorGenerate);
    EXPECT_EQ(Evaluate(1, -2, 8).ErrorText, kErrorGenerate);
    EXPECT_EQ(Evaluate(1, 15, 60).ErrorText, kErrorGenerate); // beyond the 32-bit count

    const TPrefInXofY_Result tooMany = Evaluate(10, 3, 8); // a = n + 2
    EXPECT_EQ(tooMany.ErrorText, kErrorFlags);
    EXPECT_EQ(tooMany.Possibilities, 56);
    EXPECT_EQ(Evaluate(1, 3, -1).ErrorText, kErrorFlags);
}

TEST(PrefInXofY, MemoryExhaustionIsAnErrorTextAndLeaksNothing) {
    const std::uint64_t before = rtl::ClaimedMemory();
    TPrefInXofY_Result r;
    {
        testing_support::MemoryBudget budget(1u << 20);
        r = Evaluate(1, 6, 49);
    }
    EXPECT_EQ(r.ErrorText, kErrorGenerate);
    EXPECT_EQ(rtl::ClaimedMemory(), before);
}

// Once the generator is granted the list, the steps after it are not refused:
// with the least budget that the evaluation needs it succeeds, with any less
// it fails at the generator, never at the flags. 1 of 20,000 has flags of
// 2.5 KB beside a list of about 180 KB.
TEST(PrefInXofY, StepsAfterAGrantedListAreNotRefused) {
    const std::uint64_t before = rtl::ClaimedMemory();
    for (const int threads : {1, 15}) {
        const testing_support::Sharing sharing(threads);
        auto underBudget = [](std::uint64_t bytes) {
            testing_support::MemoryBudget budget(bytes);
            return Evaluate(1, 1, 20000).ErrorText;
        };
        std::uint64_t refused = 0;
        std::uint64_t enough = 64ull << 20;
        ASSERT_EQ(underBudget(enough), "");
        while (enough - refused > 1) {
            const std::uint64_t middle = refused + (enough - refused) / 2;
            (underBudget(middle).empty() ? enough : refused) = middle;
        }
        // The least budget holds the list's blocks and the flags.
        std::uint64_t listClaim = 0;
        {
            TStringList list;
            GeneratePossibilities(1, 20000, list);
            listClaim = rtl::ClaimedMemory() - before;
        }
        EXPECT_GE(enough, listClaim + 20001 / 8) << threads;
        EXPECT_EQ(underBudget(enough), "") << threads;
        EXPECT_EQ(underBudget(enough - 1), kErrorGenerate) << threads;
        for (std::uint64_t less = 1; less <= 8000 && less <= enough; less += 397)
            ASSERT_EQ(underBudget(enough - less), kErrorGenerate) << less << " on " << threads;
    }
    EXPECT_EQ(rtl::ClaimedMemory(), before);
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
