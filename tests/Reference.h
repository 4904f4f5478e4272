// Plain, step-by-step versions of the core's rules, written for clarity and
// not for speed. The fast routines are checked against them.
#pragma once

#include "Conversions.h"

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

// Copies and deletes, round after round, as the rule is written.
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

// The odometer as first designed: a recursive run over every tuple, each
// written out and dropped when a number repeats.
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

// Counting as first designed: split each text with FieldCount/ExtractField,
// test and convert each field. Returns -1 for a field that is not a digit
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

} // namespace reference
