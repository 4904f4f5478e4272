// The sequence of all draws, computed from (k, n). The draws before a given
// one fall into blocks: for each position i, those that share its first i
// numbers and show a smaller number at position i, with any numbers after it.
// A block's draws, and the numbers of a given width in them, are counted by
// sums of binomials that collapse by the hockey-stick identity
// sum_{m=p..q} C(m, j) = C(q + 1, j + 1) - C(p, j + 1), so no draw is visited.
#include "DrawSequence.h"

#include "Conversions.h"
#include "Memory.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace Berechnungen {

using namespace detail;

namespace {

constexpr std::uint64_t kUncapped = std::numeric_limits<std::uint64_t>::max();

// C(m, j): 0 when j < 0, m < 0 or j > m. Every binomial taken here counts
// draws of the sequence or numbers in them, so it stays far inside 64 bits.
std::uint64_t Choose(std::int64_t m, std::int64_t j) {
    return CountDraws(j, m, kUncapped);
}

// The most characters all texts together may have, so that a caller can add
// its own few characters per text and still count in 64 bits. Only draws
// whose every text takes gigabytes come near it.
constexpr std::uint64_t kMaxAllChars = std::uint64_t{1} << 62;

std::size_t DecimalWidth(std::int64_t n) {
    std::size_t width = 1;
    for (; n >= 10; n /= 10)
        ++width;
    return width;
}

// Asks the memory check before an array that is large: a draw of millions of
// numbers is refused with EOutOfMemory, not written into memory the system
// does not have.
void RequireLarge(std::uint64_t bytes) {
    if (bytes > (std::uint64_t{1} << 20))
        rtl::RequireMemory(bytes);
}

// The draw's numbers: on the stack for the usual draws.
class TValues {
  public:
    explicit TValues(std::int32_t k) {
        if (static_cast<std::size_t>(k) <= small_.size())
            return;
        RequireLarge(static_cast<std::uint64_t>(k) * sizeof(std::int32_t));
        rtl::MapOutOfMemory([&] { large_.resize(static_cast<std::size_t>(k)); });
    }
    std::int32_t* Data() noexcept { return large_.empty() ? small_.data() : large_.data(); }

  private:
    std::array<std::int32_t, 32> small_;
    std::vector<std::int32_t> large_;
};

// The numbers at most `x` (x < n) counted over the draws before the draw `c`
// of k out of 1 to n, each draw's numbers counted one by one.
std::uint64_t NumbersUpTo(std::int64_t x, const std::int32_t* c, std::int64_t k, std::int64_t n) {
    std::uint64_t total = 0;
    std::uint64_t prefixHits = 0; // the numbers <= x among c[0 .. i)
    std::int64_t previous = 0;
    for (std::int64_t i = 0; i < k; ++i) {
        const std::int64_t a = previous + 1; // the block: number i from a to b,
        const std::int64_t b = c[i] - 1;     // j numbers after it
        const std::int64_t j = k - 1 - i;
        if (a <= b) {
            // Draws in the block: sum_{v=a..b} C(n - v, j).
            const std::uint64_t draws = Choose(n - a + 1, j + 1) - Choose(n - b, j + 1);
            total += prefixHits * draws;
            const std::int64_t top = std::min(b, x);
            if (a <= top) {
                // Those whose number i, v, is at most x ...
                const std::uint64_t low = Choose(n - a + 1, j + 1) - Choose(n - top, j + 1);
                total += low;
                // ... and the numbers v + 1 to x among the j after it, each in
                // C(n - v - 1, j - 1) of them: sum_{v=a..top} (x - v) C(n - v - 1, j - 1),
                // with (x - v) = (u + 1) - (n - x) for u = n - v - 1 and
                // (u + 1) C(u, j - 1) = j C(u + 1, j).
                if (j > 0) {
                    const std::uint64_t tail = Choose(n - a, j) - Choose(n - top - 1, j);
                    total += static_cast<std::uint64_t>(j) * low -
                             static_cast<std::uint64_t>(n - x) * tail;
                }
            }
        }
        if (c[i] <= x)
            ++prefixHits;
        previous = c[i];
    }
    return total;
}

} // namespace

TDrawSequence::TDrawSequence(std::int32_t k, std::int32_t n) : k_(k), n_(n) {
    if (k < 1)
        throw rtl::EArgumentError(
            "Es muss mindestens eine Zahl gezogen werden (gezogen: " + rtl::IntToStr(k) + ")");
    const std::uint64_t count = n < k ? 0 : CountDraws(k, n, kMaxCount);
    // The list's own limits: its count, and texts that no count of
    // characters could hold.
    if (count > kMaxCount || TextBytesOfAllDraws(k, n) > kMaxAllChars)
        throw rtl::EOutOfMemory();
    count_ = static_cast<std::int64_t>(count);
    const std::uint64_t widest = static_cast<std::uint64_t>(k) * (DecimalWidth(n) + 1);
    maxTextChars_ = static_cast<std::size_t>(
        std::min<std::uint64_t>(widest, std::numeric_limits<std::size_t>::max()));
}

std::size_t TDrawSequence::TextOf(std::int64_t rank, char* out) const {
    TValues values(k_);
    std::int32_t* const c = values.Data();
    UnrankDraw(c, k_, n_, static_cast<std::uint64_t>(rank));
    std::size_t length = 0;
    for (std::int32_t i = 0; i < k_; ++i) {
        if (i > 0)
            out[length++] = ',';
        length += static_cast<std::size_t>(
            rtl::FormatUnsigned(static_cast<std::uint32_t>(c[i]), out + length));
    }
    return length;
}

std::int64_t TDrawSequence::CharsBefore(std::int64_t rank) const {
    if (rank <= 0)
        return 0;
    if (rank >= count_)
        return static_cast<std::int64_t>(TextBytesOfAllDraws(k_, n_));
    TValues values(k_);
    std::int32_t* const c = values.Data();
    UnrankDraw(c, k_, n_, static_cast<std::uint64_t>(rank));
    const auto r = static_cast<std::uint64_t>(rank);
    const auto numbers = static_cast<std::uint64_t>(k_) * r;
    // A number of d digits is at least 10^(d - 1): the characters of the
    // numbers are, summed over the widths w = 1, 2, ..., the numbers that
    // are at least 10^(w - 1). Every number has a first digit.
    std::uint64_t chars = numbers;
    for (std::int64_t low = 10; low <= n_; low *= 10)
        chars += numbers - NumbersUpTo(low - 1, c, k_, n_);
    // A "," between each two numbers of a text.
    chars += static_cast<std::uint64_t>(k_ - 1) * r;
    return static_cast<std::int64_t>(chars);
}

std::int64_t TDrawSequence::RankOf(std::string_view text) const {
    if (count_ == 0)
        return kNoRank;
    const std::int64_t k = k_;
    const std::int64_t n = n_;
    std::uint64_t rank = 0;
    std::int64_t previous = 0;
    std::int64_t i = 0; // the number being read
    std::size_t at = 0;
    for (;;) {
        if (i == k)
            return kNoRank;
        // One number: digits, the first not 0, its value at most n.
        const std::size_t begin = at;
        std::int64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + (text[at] - '0');
            if (value > n)
                return kNoRank;
        }
        if (at == begin || text[begin] == '0' || value <= previous)
            return kNoRank;
        // The draws before it in its block: number i from previous + 1 to
        // value - 1, k - 1 - i numbers after it.
        rank += Choose(n - previous, k - i) - Choose(n - value + 1, k - i);
        previous = value;
        ++i;
        if (at == text.size())
            break;
        if (text[at] != ',')
            return kNoRank;
        ++at;
    }
    return i == k ? static_cast<std::int64_t>(rank) : kNoRank;
}

namespace {

// The writer's k, once the memory check lets what the writer holds be had:
// the draw's numbers, where each one's text starts, the text of one draw.
std::int32_t WriterK(const TDrawSequence& sequence) {
    const auto k = static_cast<std::uint64_t>(sequence.K());
    RequireLarge(k * (sizeof(std::int32_t) + sizeof(std::size_t)) + sequence.MaxTextChars());
    return sequence.K();
}

} // namespace

// An empty sequence has no draw to start from; its writer is made for the
// first draw of k out of k and never writes.
TDrawSequence::TWriter::TWriter(const TDrawSequence& sequence, std::int64_t rank)
    : writer_(WriterK(sequence), std::max(sequence.n_, sequence.k_)), rank_(rank),
      end_(sequence.count_) {
    if (rank > 0 && rank < end_)
        writer_.Seek(static_cast<std::uint64_t>(rank));
}

std::size_t TDrawSequence::TWriter::Write(std::size_t count, char* chars, std::size_t capacity,
                                          std::uint32_t* ends) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(Remaining())));
    if (wanted == 0)
        return 0;
    const std::size_t written = writer_.Write(wanted, chars, capacity, ends);
    rank_ += static_cast<std::int64_t>(written);
    return written;
}

} // namespace Berechnungen
