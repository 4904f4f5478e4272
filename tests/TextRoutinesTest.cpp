/*
 * Checks the routines that split and test separated text, first against fixed tables of edge cases
 * and then against the slow versions in namespace reference. The tables pin down results for empty
 * text, missing separators and out-of-range indexes. The random test covers HasDuplicates,
 * FieldCount and ExtractField only, so PosOrLength and IsNumeric rest on their tables alone.
 */
#include "Berechnungen.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace Berechnungen;

// The result alone does not tell a hit from a miss: "12,3" gives 3 for the comma's place, "123"
// gives 3 for its length.
TEST(PosOrLength, PositionOfSeparatorOrLength) {
    EXPECT_EQ(PosOrLength(",", "12,3"), 3);
    EXPECT_EQ(PosOrLength(",", "123"), 3);
    EXPECT_EQ(PosOrLength(",", ",1"), 1);
    EXPECT_EQ(PosOrLength(",", ""), 0);
    EXPECT_EQ(PosOrLength("", "12"), 2);
    EXPECT_EQ(PosOrLength("::", "a::b"), 2);
}

TEST(FieldCount, CountsSingleCharacterSeparators) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"", ",", 1},         {"1,2,3", ",", 3}, {"7", ",", 1},  {",", ",", 2},
        {"1,,2", ",", 4 - 1}, {"a::b", "::", 1}, {"1,2", "", 1},
    };
    for (const auto& [s, sep, count] : cases)
        EXPECT_EQ(FieldCount(s, sep), count) << s << " / " << sep;
}

TEST(ExtractField, CutsTheIndexedField) {
    // Index 0 yields the first field when the separator occurs, but an empty string when it does
    // not.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"7", 1, "7"},     {"7", 2, ""},         {"1,2,3", 1, "1"},  {"1,2,3", 2, "2"},
        {"1,2,3", 3, "3"}, {"1,2,3", 4, ""},     {"10,11", 2, "11"}, {"", 1, ""},
        {",5", 1, ""},     {",5", 2, "5"},       {"5,", 2, ""},      {"1,2,3", 0, "1"},
        {"7", 0, ""},      {"1,2", 1000000, ""},
    };
    for (const auto& [s, index, field] : cases)
        EXPECT_EQ(ExtractField(s, ",", index), field) << s << " #" << index;
}

TEST(IsNumeric, OnlyNonEmptyDigitStrings) {
    for (const char* s : {"", "-5", "+5", " 5", "5 ", "5a", "1,2", "1.0"})
        EXPECT_FALSE(IsNumeric(s)) << '"' << s << '"';
    // Thirty digits pass although no 64-bit integer holds them, so the test must look at
    // characters and not convert.
    for (const char* s : {"05", "0", "123456789012345678901234567890"})
        EXPECT_TRUE(IsNumeric(s)) << s;
}

TEST(HasDuplicates, ComparesWholeFields) {
    // An empty field counts as a repeat even when it occurs once, hence true for "" and ",1"; "1"
    // and "01" differ as text.
    const std::pair<const char*, bool> cases[] = {
        {"1,2,3", false}, {"1,10", false},  {"2,2,3", true}, {"1,3,1", true},
        {"7", false},     {"", true},       {"1,,2", true},  {",1", true},
        {"1,01", false},  {"3,2,1", false}, {"b,a,b", true}, {"10,1", false},
    };
    for (const auto& [s, duplicates] : cases)
        EXPECT_EQ(HasDuplicates(s), duplicates) << '"' << s << '"';
}

// The one-scan routines against the copy-and-delete versions in Reference.h
// (ExtractField cutting the leading field off a copy round after round,
// HasDuplicates comparing each field with every earlier one), on random short
// texts over a small alphabet, so that separators, empty fields,
// leading zeros, repeats and odd separators all occur often.
TEST(TextRoutines, MatchThePlainRulesOnRandomTexts) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261222);
    const std::string alphabet = "0123,,:a";
    const std::string separators[] = {",", "::", ":", ""};
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            s += alphabet[random() % alphabet.size()];
        ASSERT_EQ(HasDuplicates(s), reference::HasDuplicates(s)) << '"' << s << '"';
        // With "::" only one character of the separator is cut: field 2 of "a::b" is ":b", while
        // FieldCount stays 1.
        for (const std::string& sep : separators) {
            ASSERT_EQ(FieldCount(s, sep), reference::FieldCount(s, sep)) << s << " / " << sep;
            for (int index = 0; index <= 6; ++index)
                ASSERT_EQ(ExtractField(s, sep, index), reference::ExtractField(s, sep, index))
                    << '"' << s << "\" / \"" << sep << "\" #" << index;
        }
    }
}

} // namespace
