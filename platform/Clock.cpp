#include "Clock.h"

#include <chrono>

namespace rtl {

std::uint32_t GetTickCount() {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(now.count());
}

} // namespace rtl
