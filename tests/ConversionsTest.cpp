#include "Conversions.h"
#include "Clock.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "Support.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <unistd.h>
#endif

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace rtl;

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(56), "56");
    EXPECT_EQ(IntToStr(-1), "-1");
    EXPECT_EQ(IntToStr(2147483647), "2147483647");
    EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
    char buffer[10];
    EXPECT_EQ(std::string(buffer, FormatUnsigned(4294967295u, buffer)), "4294967295");
    EXPECT_EQ(std::string(buffer, FormatUnsigned(0, buffer)), "0");
}

TEST(StrToInt, AcceptsSignedDecimalsInRange) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0},
        {"05", 5},
        {"-5", -5},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"0000000000012", 12},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(StrToInt, RejectsEverythingElseWithTheGermanMessage) {
    for (const char* text : {"", "-", "+", " 5", "5 ", "5a", "1.0", "2147483648", "-2147483649",
                             "99999999999999999999"}) {
        EXPECT_EQ(testing_support::MessageOf<EConvertError>([&] { StrToInt(text); }),
                  std::string("'") + text + "' ist kein gültiger Integerwert");
    }
}

struct FloatCase {
    double value;
    const char* withPoint;
};

// Every case with either separator; the table of the two tests below.
void ExpectGeneralFormat() {
    const FloatCase cases[] = {
        {0.0, "0"},
        {0.625, "0.625"},
        {-1.0, "-1"},
        {1.0 / 7.0, "0.142857142857143"},
        {5.0 / 6.0, "0.833333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {5e-5, "5E-5"},
        {1.0 / 20000.0, "5E-5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {999999999999999.9, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-2.5e-7, "-2.5E-7"},
        {0.016, "0.016"},
        {1.0, "1"},
        {100.0, "100"},
        {123.456, "123.456"},
        {1e300, "1E300"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const char separator : {'.', ','}) {
        const testing_support::DecimalSeparator scope(separator);
        for (const FloatCase& c : cases) {
            std::string expected = c.withPoint;
            for (char& ch : expected)
                if (ch == '.')
                    ch = separator;
            EXPECT_EQ(FloatToStr(c.value), expected) << c.withPoint << " with " << separator;
        }
    }
}

TEST(FloatToStr, GeneralFormatWith15SignificantDigits) {
    ExpectGeneralFormat();
}

#ifdef __linux__
// The window sets the C library's locale from the user's (LC_ALL, LC_NUMERIC,
// LANG), and in a German one printf writes "0,625": the texts must not
// follow it. The locale is made for the test, as a German system has it.
TEST(FloatToStr, TheCLibrarysLocaleDoesNotChangeTheDigits) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("losomat-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    const char* oldPath = std::getenv("LOCPATH");
    const std::string keptPath = oldPath ? oldPath : "";
    bool inForce = false;
    if (std::system(make.c_str()) == 0) {
        setenv("LOCPATH", dir.c_str(), 1);
        inForce = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    if (inForce) {
        char comma[8];
        std::snprintf(comma, sizeof comma, "%.1f", 0.5);
        EXPECT_STREQ(comma, "0,5"); // the German locale is really in force
        ExpectGeneralFormat();
        std::setlocale(LC_NUMERIC, "C");
    }
    if (oldPath)
        setenv("LOCPATH", keptPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    if (!inForce)
        GTEST_SKIP() << "no German locale could be made here (localedef, /usr/share/i18n)";
}
#endif

TEST(GetTickCount, IsMonotonicInMilliseconds) {
    const std::uint32_t first = GetTickCount();
    const std::uint32_t second = GetTickCount();
    EXPECT_LT(static_cast<std::int32_t>(second - first), 1000);
    EXPECT_GE(static_cast<std::int32_t>(second - first), 0);
}

} // namespace

namespace {

TEST(ToWindows1252, OneByteForEveryCharacterItHolds) {
    using rtl::ToWindows1252;
    EXPECT_EQ(ToWindows1252("Ergebnis 1: 1,2\r\n"), "Ergebnis 1: 1,2\r\n");
    EXPECT_EQ(ToWindows1252("M\xC3\xB6glichkeiten \xC3\x9F"), "M\xF6glichkeiten \xDF");
    EXPECT_EQ(ToWindows1252("\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C \xC5\xB8"),
              "\x80 \x84\x93 \x9F");
    EXPECT_EQ(ToWindows1252(""), "");
    // No place in the set: U+0081 (unassigned there), a check mark, an emoji.
    for (const char* text : {"\xC2\x81", "\xE2\x9C\x93", "\xF0\x9F\x98\x80"})
        EXPECT_EQ(ToWindows1252(text), std::nullopt) << text;
    // Not UTF-8 at all: a lone continuation byte, a cut-off character.
    for (const char* text : {"\x80", "a\xC3"})
        EXPECT_EQ(ToWindows1252(text), std::nullopt);
}

// UTF-8 of a code point below U+10000, written out by hand.
std::string Utf8Of(char32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// Bytes 0x80 to 0x9F, where Windows-1252 departs from Latin-1: 27 bytes
// stand for other characters, five (0 here) for none. No code point from
// U+0080 to U+009F has a place in the set, so a text holding one is saved
// in UTF-8.
TEST(ToWindows1252, TheBytesFrom80To9F) {
    const struct {
        unsigned char byte;
        char32_t character;
    } table[] = {
        {0x80, 0x20AC}, {0x81, 0},      {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E},
        {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030},
        {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8D, 0},      {0x8E, 0x017D},
        {0x8F, 0},      {0x90, 0},      {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C},
        {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC},
        {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0},
        {0x9E, 0x017E}, {0x9F, 0x0178},
    };
    std::string allCharacters, allBytes;
    int mapped = 0;
    for (const auto& row : table) {
        const std::string byte(1, static_cast<char>(row.byte));
        // The control character of the same number is not the byte.
        EXPECT_EQ(rtl::ToWindows1252(Utf8Of(row.byte)), std::nullopt)
            << "U+00" << std::hex << int{row.byte};
        const std::string inText = 'a' + Utf8Of(row.byte) + 'b';
        EXPECT_EQ(rtl::ToWindows1252(inText), std::nullopt)
            << "U+00" << std::hex << int{row.byte} << " in a text";
        if (row.character == 0)
            continue;
        ++mapped;
        EXPECT_EQ(rtl::ToWindows1252(Utf8Of(row.character)), byte)
            << "U+" << std::hex << static_cast<std::uint32_t>(row.character);
        allCharacters += Utf8Of(row.character);
        allBytes += byte;
    }
    EXPECT_EQ(mapped, 27); // the table itself
    EXPECT_EQ(rtl::ToWindows1252(allCharacters), allBytes);
}

} // namespace
