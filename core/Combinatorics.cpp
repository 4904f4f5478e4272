// Counting draws and placing the chain at any draw, in 64-bit arithmetic that
// checks every step that could overflow, so that it is exact on every target.
#include "BerechnungenDetail.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace Berechnungen::detail {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// value * numerator / denominator, for a product that the denominator is
// known to divide; false when the quotient passes 64 bits. The gcd is taken
// out first, so the product is formed only of factors of the quotient.
bool MulDivExact(std::uint64_t value, std::uint64_t numerator, std::uint64_t denominator,
                 std::uint64_t& quotient) {
    const std::uint64_t g = std::gcd(value, denominator);
    // value / g and denominator / g share no factor, so denominator / g
    // divides numerator.
    return !__builtin_mul_overflow(value / g, numerator / (denominator / g), &quotient);
}

} // namespace

std::uint64_t CountDraws(std::int64_t k, std::int64_t n, std::uint64_t cap) {
    if (k < 0 || n < 0 || k > n)
        return 0;
    const std::int64_t m = std::min(k, n - k);
    const std::uint64_t over = cap == kSaturated ? cap : cap + 1;
    // C(n, i) = C(n, i - 1) * (n - m + i) / i stays exact.
    std::uint64_t c = 1;
    for (std::int64_t i = 1; i <= m; ++i) {
        if (!MulDivExact(c, static_cast<std::uint64_t>(n - m + i), static_cast<std::uint64_t>(i),
                         c) ||
            c > cap)
            return over;
    }
    return c;
}

std::uint64_t TextBytesOfAllDraws(std::int32_t k, std::int32_t n) {
    if (k < 1 || n < k)
        return 0;
    const std::uint64_t all = CountDraws(k, n, kSaturated - 1);
    if (all >= kSaturated)
        return kSaturated;
    // The digits of 1 to n: at most 10 * 2^31, far inside 64 bits.
    std::uint64_t digits = 0;
    std::int64_t low = 1;
    for (std::uint64_t width = 1; low <= n; ++width, low *= 10) {
        const std::int64_t high = std::min<std::int64_t>(n, low * 10 - 1);
        digits += static_cast<std::uint64_t>(high - low + 1) * width;
    }
    // Each number appears in C(n - 1, k - 1) = C(n, k) * k / n draws, which
    // is at most C(n, k).
    std::uint64_t perNumber = 0;
    MulDivExact(all, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(n), perNumber);
    std::uint64_t numberBytes = 0;
    std::uint64_t separatorBytes = 0;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(perNumber, digits, &numberBytes) ||
        __builtin_mul_overflow(all, static_cast<std::uint64_t>(k - 1), &separatorBytes) ||
        __builtin_add_overflow(numberBytes, separatorBytes, &total))
        return kSaturated;
    return total;
}

namespace {

// Blocks that Unrank passes one by one before it searches.
constexpr int kStepsOneByOne = 64;

// The draw at `rank`, number i written by set(i, value). Cost per digit: at
// most kStepsOneByOne steps, then a binary search over its numbers, each
// step a count of draws.
template <class Set> void Unrank(std::int64_t k, std::int64_t n, std::uint64_t rank, Set set) {
    std::int64_t x = 1;
    for (std::int64_t i = 0; i < k; ++i, ++x) {
        // Draws whose number i is x: the rest is k - 1 - i numbers above x.
        const std::int64_t rest = k - 1 - i;
        if (rest == 0) {
            // One draw for each x: the last number is reached at once.
            set(i, x + static_cast<std::int64_t>(rank));
            return;
        }
        std::uint64_t block = CountDraws(rest, n - x, kSaturated);
        // The usual draws pass a few numbers per digit: those one by one.
        for (int step = 0; rank >= block && step < kStepsOneByOne; ++step) {
            rank -= block;
            // C(m - 1, r) = C(m, r) * (m - r) / m with m = n - x; it is at
            // most C(m, r), so it fits.
            const std::int64_t m = n - x;
            MulDivExact(block, static_cast<std::uint64_t>(m - rest), static_cast<std::uint64_t>(m),
                        block);
            ++x;
        }
        if (rank >= block) {
            // Many numbers to pass, as for two out of thousands: a binary
            // search for the number whose block holds the rank. The draws
            // whose number i is y or more are C(n - y + 1, rest + 1), at
            // most those of number x or more, so every count fits.
            const std::uint64_t fromX = CountDraws(rest + 1, n - x + 1, kSaturated);
            const auto before = [&](std::int64_t y) {
                return fromX - CountDraws(rest + 1, n - y + 1, kSaturated);
            };
            std::int64_t low = x;         // before(low) <= rank
            std::int64_t high = n - rest; // the largest number digit i can show
            while (low < high) {
                const std::int64_t middle = low + (high - low + 1) / 2;
                if (before(middle) <= rank)
                    low = middle;
                else
                    high = middle - 1;
            }
            rank -= before(low);
            x = low;
        }
        set(i, x);
    }
}

} // namespace

void UnrankDraw(TPNumber& first, std::uint64_t rank) {
    TPNumber* const digits = &first;
    std::int64_t k = 0;
    for (TPNumber* d = &first; d != nullptr; d = d->Next)
        ++k;
    Unrank(k, first.MaxValue, rank, [digits](std::int64_t i, std::int64_t value) {
        digits[i].Value = static_cast<std::int32_t>(value);
    });
}

void UnrankDraw(std::int32_t* values, std::int32_t k, std::int32_t n, std::uint64_t rank) {
    Unrank(k, n, rank, [values](std::int64_t i, std::int64_t value) {
        values[i] = static_cast<std::int32_t>(value);
    });
}

} // namespace Berechnungen::detail
