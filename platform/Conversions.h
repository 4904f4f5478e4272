// Conversions between numbers and texts, as the program's reports write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// The decimal separator that FloatToStr writes. The program's start-up sets it
// from the user's locale; it is '.' until then. Set it before any other thread
// reads it.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// Plain decimal form of `value`: a leading '-' for negative values, no leading
// zeros, no spaces.
std::string IntToStr(std::int64_t value);

// Writes the decimal form of a non-negative `value` to `out` (at least 10
// bytes) and returns the number of characters written. No allocation.
int FormatUnsigned(std::uint32_t value, char* out);

// The number that `text` denotes: an optional '+' or '-' followed by decimal
// digits, nothing else, within the signed 32-bit range. Raises EConvertError
// with "'<text>' ist kein gültiger Integerwert" for anything else.
std::int32_t StrToInt(std::string_view text);

// The general format with 15 significant digits: the value rounded to 15
// significant digits, trailing zeros dropped; fixed notation when the rounded
// value is 0 or 0.0001 <= |x| < 10^15, otherwise a mantissa with one digit
// before the separator, "E", an optional '-' and the exponent without leading
// zeros (5E-5, 1E15). NaN and infinities are written NAN, INF and -INF.
std::string FloatToStr(double value);

} // namespace rtl
