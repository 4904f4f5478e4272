/*
 * Converts numbers to report text and text to 32-bit integers. FloatToStr is the only conversion
 * that depends on shared state: it reads the atomic decimal separator once per call. StrToInt
 * raises EConvertError for text that it does not accept, and FormatUnsigned fills the caller's
 * buffer instead of building a string.
 */
#include "Conversions.h"

#include "Exceptions.h"

#include <atomic>
#include <charconv>
#include <cmath>

namespace rtl {

namespace {
std::atomic<char> g_decimalSeparator{'.'};
} // namespace

void SetDecimalSeparator(char separator) {
    g_decimalSeparator.store(separator);
}
char DecimalSeparator() {
    return g_decimalSeparator.load(std::memory_order_relaxed);
}

// The digits come out lowest first, so they are gathered in reverse and then copied back: 305 is
// collected as 5, 0, 3. The loop body runs before its test, which gives 0 its one digit. Ten
// places hold the largest value, 4294967295; no terminating null is written.
int FormatUnsigned(std::uint32_t value, char* out) {
    char reversed[10];
    int length = 0;
    do {
        reversed[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < length; ++i)
        out[i] = reversed[length - 1 - i];
    return length;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

std::int32_t StrToInt(std::string_view text) {
    auto fail = [&]() -> std::int32_t {
        throw EConvertError("'" + std::string(text) + "' ist kein gültiger Integerwert");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return fail();
    // Accumulate as a negative number so that the most negative value fits.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return fail();
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the value at or below ten times the limit plus 9, so it
        // cannot overflow 64 bits however long the text is.
        if (magnitude > limit)
            return fail();
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string FloatToStr(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Takes in -0.0 as well, which compares equal to 0.0 and so loses its sign.
    if (value == 0.0)
        return "0";

    // Scientific with 14 decimals rounds to exactly 15 significant digits and
    // gives the exponent of the rounded value, which decides between fixed and
    // scientific form. to_chars, unlike printf, writes '.' whatever the C
    // locale says, so the digits below are found on every system.
    char buffer[32];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14).ptr;
    const std::string_view formatted(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t ePos = formatted.find('e');
    int exponent = 0;
    const char* exponentText = buffer + ePos + 1;
    // from_chars accepts a '-' but not the '+' that to_chars writes for exponents from 0 up.
    if (*exponentText == '+')
        ++exponentText;
    std::from_chars(exponentText, end, exponent);
    const bool negative = buffer[0] == '-';

    std::string digits; // the 15 significant digits
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (buffer[i] != '.')
            digits += buffer[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    std::string result = negative ? "-" : "";
    // The exponent belongs to the rounded value: 999999999999999.9 rounds to 1.00000000000000e+15
    // and is written as 1E15.
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            result += '0';
            result += separator;
            // 0.00012 has exponent -4 and digits 12, so three zeros follow the separator.
            result.append(static_cast<std::size_t>(-exponent - 1), '0');
            result += digits;
        } else {
            const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
            // 1200 has exponent 3 and digits 12, so the two trimmed zeros are put back; 1234.5 has
            // five digits for four integer places and is split after the 4.
            if (digits.size() <= integerDigits) {
                result += digits;
                result.append(integerDigits - digits.size(), '0');
            } else {
                result.append(digits, 0, integerDigits);
                result += separator;
                result.append(digits, integerDigits);
            }
        }
    } else {
        result += digits[0];
        if (digits.size() > 1) {
            result += separator;
            result.append(digits, 1);
        }
        result += 'E';
        result += std::to_string(exponent);
    }
    return result;
}

} // namespace rtl
