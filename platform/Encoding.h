// The 8-bit character set of saved files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// The UTF-8 text `utf8` in Windows-1252, one byte per character, or nothing
// when a character has no place in that set (or the text is not valid UTF-8).
std::optional<std::string> ToWindows1252(std::string_view utf8);

} // namespace rtl
