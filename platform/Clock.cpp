#include "Clock.h"

#include <chrono>
#include <utility>

namespace rtl {

namespace {

std::function<std::uint32_t()> g_source;

} // namespace

std::uint32_t GetTickCount() {
    if (g_source)
        return g_source();
    // steady_clock is the system's own monotonic counter on both systems:
    // CLOCK_MONOTONIC on Linux and, through MinGW-w64's POSIX threads
    // layer, QueryPerformanceCounter on Windows. It never steps with the
    // wall clock and resolves far below a millisecond, where Windows'
    // GetTickCount64 moves in steps of 10 to 16 ms.
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(now.count());
}

void SetTickSource(std::function<std::uint32_t()> source) {
    g_source = std::move(source);
}

} // namespace rtl
