// The millisecond tick counter.
#pragma once

#include <cstdint>

namespace rtl {

// Milliseconds since an arbitrary fixed point, from a monotonic clock, as a
// 32-bit count that wraps around; the difference of two readings, taken in
// 32-bit arithmetic, is the time between them.
std::uint32_t GetTickCount();

} // namespace rtl
