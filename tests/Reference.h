// Plain, step-by-step versions of the core's rules, written for clarity and
// not for speed. The fast routines are checked against them.
#pragma once

#include "Conversions.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace reference {

// 1-based position of Sep in S, 0 when absent (the empty Sep is never found).
inline std::size_t Pos(const std::string& Sep, const std::string& S) {
    if (Sep.empty())
        return 0;
    const auto at = S.find(Sep);
    return at == std::string::npos ? 0 : at + 1;
}

inline int FieldCount(const std::string& S, const std::string& Sep) {
    int count = 1;
    for (const char c : S)
        if (Sep.size() == 1 && c == Sep[0])
            ++count;
    return count;
}

// Cuts the leading field and its separator off a copy of S, round after
// round, until the wanted field leads.
inline std::string ExtractField(const std::string& S, const std::string& Sep, int Index) {
    if (Pos(Sep, S) == 0)
        return Index == 1 ? S : std::string();
    std::string T = S;
    for (int i = 1; i <= Index - 1; ++i) {
        const std::size_t p = Pos(Sep, T);
        T.erase(0, p == 0 ? T.size() : p);
    }
    const std::size_t p = Pos(Sep, T);
    return p == 0 ? T : T.substr(0, p - 1);
}

// Collects the fields seen so far behind a separator each and cuts every one
// out again for each comparison.
inline bool HasDuplicates(const std::string& S) {
    std::string A;
    bool result = false;
    for (int i = 1; i <= FieldCount(S, ","); ++i) {
        const std::string F = ExtractField(S, ",", i);
        for (int j = 1; j <= FieldCount(A, ","); ++j) {
            if (ExtractField(A, ",", j) == F) {
                result = true;
                break;
            }
        }
        A.append(",").append(F);
    }
    return result;
}

// The odometer that builds every tuple and drops repeats: a recursive run
// over every tuple of digits, each written out and dropped when a number
// repeats (HasDuplicates above).
struct Digit {
    int Value = 0;
    int MaxValue = 0;
    Digit* Next = nullptr;
    Digit* First = nullptr;
    std::vector<std::string>* Results = nullptr;
};

struct Enumeration {
    std::vector<std::string> kept;
    long long built = 0;
};

inline void Emit(Digit* first, long long& built) {
    std::string text = std::to_string(first->Value);
    for (Digit* d = first->Next; d != nullptr; d = d->Next)
        text.append(",").append(std::to_string(d->Value));
    ++built;
    if (!HasDuplicates(text))
        first->Results->push_back(text);
}

inline void EnumerateFrom(Digit* d, long long& built) {
    for (;;) {
        const bool isFirst = d->First == nullptr;
        if (isFirst ? !(d->Value <= d->MaxValue) : !(d->Value < d->MaxValue))
            return;
        long long v = d->Value;
        for (Digit* e = d->Next; e != nullptr; e = e->Next) {
            if (v > d->MaxValue)
                return;
            e->Value = static_cast<int>(v);
            ++v;
        }
        if (d->Next != nullptr)
            EnumerateFrom(d->Next, built);
        Emit(isFirst ? d : d->First, built);
        ++d->Value;
    }
}

// Requires k >= 1.
inline Enumeration Generate(int k, int n) {
    Enumeration result;
    std::vector<Digit> digits(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
        Digit& d = digits[static_cast<std::size_t>(i)];
        d.Value = i + 1;
        d.MaxValue = n;
        d.Next = i + 1 < k ? &digits[static_cast<std::size_t>(i + 1)] : nullptr;
        d.First = i == 0 ? nullptr : &digits[0];
        d.Results = i == 0 ? &result.kept : nullptr;
    }
    EnumerateFrom(&digits[0], result.built);
    return result;
}

// The draw after `draw` among those of draw.size() numbers out of 1 to n in
// lexicographic order: the last number that can still grow grown by one and
// those after it right above it. False, and `draw` unchanged, after the last.
inline bool NextDraw(std::vector<int>& draw, int n) {
    const int k = static_cast<int>(draw.size());
    int i = k - 1;
    while (i >= 0 && draw[static_cast<std::size_t>(i)] == n - (k - 1 - i))
        --i;
    if (i < 0)
        return false;
    ++draw[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < k; ++j)
        draw[static_cast<std::size_t>(j)] = draw[static_cast<std::size_t>(j) - 1] + 1;
    return true;
}

// The text of a draw as the list writes it: its numbers, comma-separated.
inline std::string TextOfNumbers(const std::vector<int>& draw) {
    std::string text;
    for (const int x : draw)
        text.append(text.empty() ? "" : ",").append(std::to_string(x));
    return text;
}

// The characters of the numbers 1 to r written one after the other, counted
// by their widths.
inline std::int64_t DigitsUpTo(std::int64_t r) {
    std::int64_t chars = 0;
    for (std::int64_t low = 1, width = 1; low <= r; low *= 10, ++width)
        chars += width * (std::min(r, low * 10 - 1) - low + 1);
    return chars;
}

// The count that splits each text with FieldCount/ExtractField and tests
// and converts every field with StrToInt. Returns -1 for a field that is not a digit
// string and -2 for any other failure.
inline long long CountFavourable(const std::vector<std::string>& texts,
                                 const std::vector<bool>& flags) {
    long long count = 0;
    for (const std::string& text : texts) {
        for (int j = 1; j <= FieldCount(text, ","); ++j) {
            const std::string F = ExtractField(text, ",", j);
            if (F.empty() || F.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            long long x = 0;
            try {
                x = rtl::StrToInt(F);
            } catch (...) {
                return -2;
            }
            if (x - 1 < 0 || x - 1 >= static_cast<long long>(flags.size()))
                return -2;
            if (flags[static_cast<std::size_t>(x - 1)]) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// A natural number of any size in digits of base 2^16, lowest first: just
// enough exact arithmetic to check the 64-bit counting of draws at its edge.
class Natural {
  public:
    explicit Natural(std::uint64_t value = 0) {
        for (; value != 0; value >>= 16)
            digits_.push_back(value & 0xFFFF);
    }

    // Requires factor < 2^47, so that no step passes 64 bits.
    Natural& operator*=(std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (std::uint64_t& d : digits_) {
            const std::uint64_t p = d * factor + carry;
            d = p & 0xFFFF;
            carry = p >> 16;
        }
        for (; carry != 0; carry >>= 16)
            digits_.push_back(carry & 0xFFFF);
        Trim();
        return *this;
    }

    // Divides by divisor, 0 < divisor < 2^47, and returns the remainder.
    std::uint64_t DivideBy(std::uint64_t divisor) {
        std::uint64_t rest = 0;
        for (auto d = digits_.rbegin(); d != digits_.rend(); ++d) {
            rest = (rest << 16) | *d;
            *d = rest / divisor;
            rest %= divisor;
        }
        Trim();
        return rest;
    }

    Natural& operator+=(const Natural& other) {
        digits_.resize(std::max(digits_.size(), other.digits_.size()) + 1, 0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < digits_.size(); ++i) {
            const std::uint64_t sum =
                digits_[i] + (i < other.digits_.size() ? other.digits_[i] : 0) + carry;
            digits_[i] = sum & 0xFFFF;
            carry = sum >> 16;
        }
        Trim();
        return *this;
    }

    friend bool operator<(const Natural& a, const Natural& b) {
        if (a.digits_.size() != b.digits_.size())
            return a.digits_.size() < b.digits_.size();
        return std::lexicographical_compare(a.digits_.rbegin(), a.digits_.rend(),
                                            b.digits_.rbegin(), b.digits_.rend());
    }

    // The number, or UINT64_MAX when it is larger.
    std::uint64_t Saturated() const {
        if (digits_.size() > 4)
            return std::numeric_limits<std::uint64_t>::max();
        std::uint64_t value = 0;
        for (auto d = digits_.rbegin(); d != digits_.rend(); ++d)
            value = (value << 16) | *d;
        return value;
    }

  private:
    void Trim() {
        while (!digits_.empty() && digits_.back() == 0)
            digits_.pop_back();
    }
    std::vector<std::uint64_t> digits_;
};

// C(n, k) exactly, as the product (n - k + 1) ... n / k!, one factor at a
// time; 0 when k < 0 or k > n. Requires n < 2^47.
inline Natural Binomial(std::int64_t n, std::int64_t k) {
    if (k < 0 || k > n)
        return Natural(0);
    k = std::min(k, n - k); // C(n, k) = C(n, n - k)
    Natural c(1);
    for (std::int64_t i = 1; i <= k; ++i) {
        c *= static_cast<std::uint64_t>(n - k + i);
        c.DivideBy(static_cast<std::uint64_t>(i)); // exact: c is now C(n - k + i, i)
    }
    return c;
}

// The bytes of the texts of all draws of k out of n, exactly: every number x
// stands in C(n - 1, k - 1) draws with its decimal width, and each draw has
// k - 1 separators.
inline Natural TextBytesOfAllDraws(std::int64_t k, std::int64_t n) {
    Natural numbers = Binomial(n - 1, k - 1);
    numbers *= static_cast<std::uint64_t>(DigitsUpTo(n));
    Natural separators = Binomial(n, k);
    separators *= static_cast<std::uint64_t>(k - 1);
    numbers += separators;
    return numbers;
}

// The draw of k out of 1 to n at 0-based `rank` in lexicographic order: each
// number in turn is the smallest x such that the draws that start so and
// carry x next still reach past the rank. Requires rank < C(n, k).
inline std::vector<std::int64_t> UnrankDraw(std::int64_t k, std::int64_t n, std::uint64_t rank) {
    std::vector<std::int64_t> draw;
    std::int64_t x = 1;
    for (std::int64_t i = 0; i < k; ++i, ++x) {
        for (;; ++x) {
            const Natural block = Binomial(n - x, k - 1 - i);
            if (Natural(rank) < block)
                break;
            rank -= block.Saturated();
        }
        draw.push_back(x);
    }
    return draw;
}

// The smallest n >= k, up to `limit`, for which value(n) passes 2^64 - 1,
// where value grows with n; limit + 1 when none does.
template <class Value>
std::int64_t FirstPastSixtyFourBits(std::int64_t k, std::int64_t limit, Value value) {
    const Natural max(std::numeric_limits<std::uint64_t>::max());
    if (!(max < value(limit)))
        return limit + 1;
    std::int64_t low = k, high = limit;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (max < value(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

} // namespace reference
