/*
 * Converts UTF-8 text to Windows-1252 one character at a time: each sequence is decoded to its
 * code point, which ByteOf then maps to a single byte. The first malformed sequence or unmappable
 * character ends the conversion with std::nullopt, so a caller never gets partial text.
 */
#include "Encoding.h"

#include <cstdint>

namespace rtl {

namespace {

// The characters of bytes 0x80 to 0x9F; 0 where Windows-1252 has none.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Code points below 0x80 and from 0xA0 to 0xFF equal their byte. The rest are searched in the
// table, where the index plus 0x80 is the byte: 0x20AC at index 0 becomes 0x80.
std::optional<char> ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c && c != 0)
            return static_cast<char>(0x80 + i);
    return std::nullopt;
}

} // namespace

std::optional<std::string> ToWindows1252(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            // A continuation byte cannot start a character, and no sequence starts with 0xF8 or
            // above.
            return std::nullopt;
        }
        if (i + static_cast<std::size_t>(extra) >= utf8.size())
            return std::nullopt; // cut off in the middle of a character
        for (int j = 1; j <= extra; ++j) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(j)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
            // 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        const std::optional<char> byte = ByteOf(c);
        if (!byte)
            return std::nullopt;
        bytes += *byte;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return bytes;
}

} // namespace rtl
