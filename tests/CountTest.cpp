// The count of favourable texts against a plain field-by-field rule, on
// texts of every shape: the fast scan must give the same count, and on a
// faulty text the same failure, with the same message, for the same text.
#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Conversions.h"
#include "CoreSupport.h"
#include "Memory.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;

using testing_support::Sharing;

// The flags as the rule reads them: `entries` entries, entry x - 1 for the
// number x true when favourable(x).
struct PlainFlags {
    std::uint64_t entries;
    std::function<bool(std::uint64_t)> favourable;
};

// The rule, one field at a time: split at ",", every field must be a digit
// string with a number from 1 to flags.entries; the text is favourable at
// its first favourable number, and nothing behind it is looked at. Returns
// the count, or the failure of the first faulty text as "<type>: <message>".
std::string PlainOutcome(const std::vector<std::string>& texts, const PlainFlags& flags) {
    long long count = 0;
    for (const std::string& text : texts) {
        std::size_t begin = 0;
        for (;;) {
            std::size_t end = text.find(',', begin);
            if (end == std::string::npos)
                end = text.size();
            const std::string field = text.substr(begin, end - begin);
            if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
                return "ENotNumericField: " + std::string(kErrorNotNumeric);
            long long x = 0;
            try {
                x = rtl::StrToInt(field);
            } catch (const rtl::EConvertError& e) {
                return std::string("EConvertError: ") + e.what();
            }
            if (x < 1 || static_cast<std::uint64_t>(x) > flags.entries)
                return "EArgumentError: Zahl außerhalb der Ereignisse: " + std::to_string(x);
            if (flags.favourable(static_cast<std::uint64_t>(x))) {
                ++count;
                break;
            }
            if (end == text.size())
                break;
            begin = end + 1;
        }
    }
    return std::to_string(count);
}

std::string PlainOutcome(const std::vector<std::string>& texts, const std::vector<bool>& flags) {
    return PlainOutcome(texts, {flags.size(), [&flags](std::uint64_t x) { return flags[x - 1]; }});
}

// Flags true for the first `favourable` of `entries` entries only, as the
// evaluation marks them.
PlainFlags FirstOf(std::uint64_t entries, std::uint64_t favourable) {
    return {entries, [favourable](std::uint64_t x) { return x <= favourable; }};
}

std::string Outcome(const TStringList& list, const std::vector<bool>& flags) {
    try {
        return std::to_string(CountFavourable(list, flags));
    } catch (const ENotNumericField& e) {
        return std::string("ENotNumericField: ") + e.what();
    } catch (const rtl::EConvertError& e) {
        return std::string("EConvertError: ") + e.what();
    } catch (const rtl::EArgumentError& e) {
        return std::string("EArgumentError: ") + e.what();
    }
}

TStringList ListOf(const std::vector<std::string>& texts) {
    TStringList list;
    for (const std::string& text : texts)
        list.Add(text);
    return list;
}

std::vector<bool> FirstFavourable(std::size_t entries, std::size_t favourable) {
    std::vector<bool> flags(entries, false);
    for (std::size_t i = 0; i < favourable && i < entries; ++i)
        flags[i] = true;
    return flags;
}

// Texts where a scan that reads 8 or 16 characters at a time could slip:
// fields of 8 and 9 digits, fields across a 16-character step, the largest
// and the first too large number, and characters next to the digits.
TEST(CountFavourable, EdgesOfTheFastScanFollowThePlainRule) {
    const std::vector<std::vector<std::string>> cases = {
        {"00000001", "000000001", "0000000000000000000000000000009"},
        {"9,9,9,9,9,9,9,9,9", "9,9,9,9,9,9,9,9,1"}, // the favourable field 17th character
        {"1234567,12345678,3", "12345678,9,9,9,9,2"},
        {"9,10", "9,11"},               // n + 1 is the last entry, n + 2 none
        {"9,2147483647", "2"},          // the largest 32-bit number, out of range
        {"9,2147483648"},               // one beyond 32 bits
        {"9,99999999999999999999"},     // far beyond 64 bits
        {"9,/"},                        // the characters before '0' and after '9'
        {"9,:"},                        //
        {"9,1\xff", "9,\x80"},          // bytes above 127
        {"1,x", "2,,", "3,-1,0"},       // faults behind a favourable field are not looked at
        {"9,", ",1", "", "9,,1"},       // empty fields
        {"9,0", "+1", " 1", "1 "},      // zero, sign, spaces
        {std::string(5000, '9') + ",1"} // a very long field
    };
    const std::vector<bool> flags = FirstFavourable(10, 3); // n = 9, a = 3
    for (const std::vector<std::string>& texts : cases) {
        const TStringList list = ListOf(texts);
        EXPECT_EQ(Outcome(list, flags), PlainOutcome(texts, flags)) << texts.front();
    }
}

// Short texts, each counted on its own so that no fault hides another: the
// scan that decides texts of up to 32 characters of draws below 100 by
// comparisons alone, beside the rule, for texts of random digits, commas
// and other characters of every length around its windows, under flags of
// the evaluation's shape on either side of 100 numbers, and flags that are
// not of that shape.
TEST(CountFavourable, ShortTextsFollowThePlainRuleOneByOne) {
    std::mt19937 random(20261222);
    const std::string alphabet = "0123456789012345678901234567890123456789,,,,,,,,x";
    std::vector<std::vector<bool>> flagSets;
    for (const std::size_t n : {9, 49, 98, 99})
        for (const std::size_t a : {std::size_t{0}, std::size_t{1}, n / 2, n, n + 1})
            flagSets.push_back(FirstFavourable(n + 1, a));
    std::vector<bool> scattered(50, false); // favourable 3 and 40 only
    scattered[2] = scattered[39] = true;
    flagSets.push_back(scattered);
    for (int t = 0; t < 3000; ++t) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 34)(random);
        std::string text;
        // Mostly draws of numbers below 100 with a fault here and there.
        std::bernoulli_distribution fault(0.08);
        std::uniform_int_distribution<int> number(0, 101);
        std::uniform_int_distribution<std::size_t> character(0, alphabet.size() - 1);
        while (text.size() < length) {
            if (!text.empty())
                text += ',';
            text += fault(random) ? std::string(1, alphabet[character(random)])
                                  : std::to_string(number(random));
        }
        text.resize(length);
        for (const std::vector<bool>& flags : flagSets) {
            ASSERT_EQ(Outcome(ListOf({text}), flags), PlainOutcome({text}, flags))
                << '"' << text << "\" of " << flags.size() - 1;
        }
    }
}

// The count of one text as the evaluation's batches hold it.
std::string BatchOutcome(const TFavourableCounter& counter, const std::string& text) {
    std::vector<char> chars(text.begin(), text.end());
    chars.resize(text.size() + TStringList::kReadAhead, '7');
    const std::uint32_t end = static_cast<std::uint32_t>(text.size());
    try {
        return std::to_string(counter.Count(chars.data(), &end, 1));
    } catch (const ENotNumericField& e) {
        return std::string("ENotNumericField: ") + e.what();
    } catch (const rtl::EConvertError& e) {
        return std::string("EConvertError: ") + e.what();
    } catch (const rtl::EArgumentError& e) {
        return std::string("EArgumentError: ") + e.what();
    }
}

// The count by bounds, flags true for 1 to a of n + 1 numbers without an
// array, as the evaluation counts, for a at its edges (0, 1, n, n + 1) and
// n up to the largest, 2^31 - 1, whose texts have 10 digits: the numbers
// around a and around the last entry, fields of 8, 9 and 10 digits, the
// largest 32-bit number and the first past it, leading zeros, other
// characters, several fields, and the bytes behind the text (here digits)
// never read as part of it. Each text alone, and the plain texts together
// in one batch.
TEST(CountFavourable, CountByBoundsFollowsThePlainRule) {
    const std::vector<std::string> fixed = {
        "16777216",    "16777217",   "33554432",   "99999999",   "100000000",   "999999999",
        "1000000000",  "2147483647", "2147483648", "4294967295", "4294967296",  "4294967297",
        "99999999999", "000000003",  "0033554433", "0000000000", "0",           "1",
        "2",           "9",          "10",         "2,33554433", "5,100000000", "16777217,x",
        "1,x",         "",           "+1",         "1 ",         "12345678901", "9999999999",
    };
    for (const std::uint64_t n :
         {std::uint64_t{9}, std::uint64_t{99}, std::uint64_t{100}, std::uint64_t{999999},
          std::uint64_t{33554432}, std::uint64_t{2147483646}, std::uint64_t{2147483647}}) {
        const std::uint64_t entries = n + 1;
        for (const std::uint64_t a :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, n / 2, n, n + 1}) {
            std::vector<std::string> texts = fixed;
            for (const std::uint64_t x : {a - 1, a, a + 1, n - 1, n, n + 1, n + 2})
                texts.push_back(std::to_string(x));
            texts.push_back("0" + std::to_string(n));
            texts.push_back(std::to_string(a) + "," + std::to_string(n + 1));
            texts.push_back(std::to_string(n) + "," + std::to_string(a));
            const TFavourableCounter counter(entries, a);
            const PlainFlags flags = FirstOf(entries, a);
            std::string batch;
            std::vector<std::uint32_t> ends;
            std::vector<std::string> plain;
            for (const std::string& text : texts) {
                const std::string expected = PlainOutcome({text}, flags);
                ASSERT_EQ(BatchOutcome(counter, text), expected)
                    << '"' << text << "\" with a = " << a << ", n = " << n;
                if (expected == "0" || expected == "1") {
                    batch += text;
                    ends.push_back(static_cast<std::uint32_t>(batch.size()));
                    plain.push_back(text);
                }
            }
            batch.append(TStringList::kReadAhead, '7');
            EXPECT_EQ(std::to_string(counter.Count(batch.data(), ends.data(), ends.size())),
                      PlainOutcome(plain, flags))
                << "a = " << a << ", n = " << n;
        }
    }
}

// The evaluation's own batches of one-number draws where their texts are
// widest and where they grow by a digit, up to 2,147,483,647, counted by
// bounds with a at its edges and inside the batch: the plain rule's count.
TEST(CountFavourable, WidestBatchesFollowThePlainRule) {
    constexpr std::int32_t n = 2147483647;
    const PlainFlags none = FirstOf(std::uint64_t{n} + 1, 0);
    for (const std::uint64_t rank : {std::uint64_t{0}, std::uint64_t{999999990},
                                     std::uint64_t{1999999000}, std::uint64_t{n} - 3000}) {
        TDrawWriter writer(1, n);
        writer.Seek(rank);
        const std::size_t capacity = 3000 * 11 + writer.LeastCapacity();
        std::vector<char> chars(capacity);
        std::vector<std::uint32_t> ends(3000);
        const std::size_t written = writer.Write(3000, chars.data(), capacity, ends.data());
        ASSERT_EQ(written, 3000u);
        std::vector<std::string> texts;
        for (std::size_t i = 0, begin = 0; i < written; begin = ends[i++])
            texts.emplace_back(chars.data() + begin, ends[i] - begin);
        ASSERT_EQ(PlainOutcome(texts, none), "0");
        for (const std::uint64_t a : {std::uint64_t{0}, std::uint64_t{1}, rank + 1, rank + 1500,
                                      rank + 2999, std::uint64_t{n}, std::uint64_t{n} + 1}) {
            const TFavourableCounter counter(std::uint64_t{n} + 1, a);
            EXPECT_EQ(std::to_string(counter.Count(chars.data(), ends.data(), written)),
                      PlainOutcome(texts, FirstOf(std::uint64_t{n} + 1, a)))
                << "from " << texts.front() << ", a = " << a;
        }
    }
}

// Random lists of many blocks, mostly plain draws with a few odd or faulty
// fields at random places, counted on one thread and on several.
TEST(CountFavourable, RandomTextsFollowThePlainRule) {
    const std::vector<std::string> odd = {
        "0",  "",   "x", "007", "000000001", "4294967297",  "2147483648", "2147483647", "-1", "+1",
        " 1", "1a", "/", ":",   "\xff",      "99999999999", "12345678",   "123456789",
    };
    std::mt19937 random(20240601);
    for (int round = 0; round < 48; ++round) {
        const int n = std::vector<int>{9, 49, 99, 1000000}[round % 4];
        const double oddShare = std::vector<double>{0, 0.0002, 0.01, 0.2}[(round / 4) % 4];
        const std::size_t favourable =
            std::vector<std::size_t>{0, 1, static_cast<std::size_t>(n / 2),
                                     static_cast<std::size_t>(n)}[(round / 16) % 3 + (round % 2)];
        const std::vector<bool> flags =
            FirstFavourable(static_cast<std::size_t>(n) + 1, favourable);
        const int count = std::uniform_int_distribution<int>(1, 30000)(random);
        const int fields = std::uniform_int_distribution<int>(1, round % 5 == 0 ? 60 : 10)(random);
        std::uniform_int_distribution<int> number(1, n + 1);
        std::uniform_int_distribution<std::size_t> pick(0, odd.size() - 1);
        std::bernoulli_distribution isOdd(oddShare);

        std::vector<std::string> texts;
        for (int t = 0; t < count; ++t) {
            std::string text;
            for (int f = 0; f < fields; ++f) {
                if (f > 0)
                    text += ',';
                text += isOdd(random) ? odd[pick(random)] : std::to_string(number(random));
            }
            texts.push_back(text);
        }
        const TStringList list = ListOf(texts);
        const std::string expected = PlainOutcome(texts, flags);
        for (const TParallelism p : {TParallelism{1, 0}, TParallelism{4, 0}, TParallelism{15, 0}}) {
            Sharing sharing(p);
            EXPECT_EQ(Outcome(list, flags), expected)
                << "round " << round << " on " << p.Threads << " threads";
        }
    }
}

// Every draw of the enumerator, where the fast scan does all the work, and a
// single text of many fields.
TEST(CountFavourable, DrawsFollowThePlainRule) {
    for (const auto& [k, n] : {std::pair{4, 30}, {9, 18}, {2000, 2000}}) {
        TStringList list;
        GeneratePossibilities(k, n, list);
        const std::vector<std::string> texts = testing_support::Texts(list);
        for (const int a : {0, 1, 7, n, n + 1}) {
            const std::vector<bool> flags =
                FirstFavourable(static_cast<std::size_t>(n) + 1, static_cast<std::size_t>(a));
            EXPECT_EQ(Outcome(list, flags), PlainOutcome(texts, flags))
                << a << "," << k << "," << n;
        }
    }
    const TStringList empty;
    EXPECT_EQ(Outcome(empty, {}), "0");
    EXPECT_EQ(Outcome(ListOf({"1"}), {}), "EArgumentError: Zahl außerhalb der Ereignisse: 1");
}

// The count reports every text it counted, on one thread and on several,
// and stops with EAbort once cancelled.
TEST(CountFavourable, ReportsProgressAndStopsWhenCancelled) {
    TStringList list;
    GeneratePossibilities(4, 40, list);
    const std::vector<bool> flags = FirstFavourable(41, 1);
    for (const TParallelism p : {TParallelism{1, 0}, TParallelism{4, 0}}) {
        Sharing sharing(p);
        TProgress progress;
        progress.BeginStep(TProgress::TStep::Count, static_cast<std::uint64_t>(list.Count()));
        EXPECT_EQ(CountFavourable(list, flags, &progress), CountFavourable(list, flags));
        EXPECT_EQ(progress.Done(), static_cast<std::uint64_t>(list.Count()));
        progress.Cancel();
        EXPECT_THROW(CountFavourable(list, flags, &progress), rtl::EAbort);
    }
}

} // namespace
