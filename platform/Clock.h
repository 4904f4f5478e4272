// The millisecond tick counter.
#pragma once

#include <cstdint>
#include <functional>

namespace rtl {

// Milliseconds since an arbitrary fixed point, from a monotonic clock, as a
// 32-bit count that wraps around; the difference of two readings, taken in
// 32-bit arithmetic, is the time between them. Thread-safe while no tick
// source is being set. Cost: one read of the system's monotonic clock.
std::uint32_t GetTickCount();

// Makes GetTickCount return what `source` returns, or restores the real
// clock with an empty function. For tests, so that a run lasts an exact
// time; set it only while nothing reads the clock.
void SetTickSource(std::function<std::uint32_t()> source);

} // namespace rtl
