// The lines of a list as the output area shows them: "Ergebnis n: " and the
// n-th text of a list the area shares with no copy of its texts. The index
// here finds a text's place among the list's characters quickly.
#pragma once

#include "StringList.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memo_detail {

// What stands before and after a list line's number.
constexpr std::string_view kListHead = "Ergebnis ";
constexpr std::string_view kListColon = ": ";
// Their length together; a list line is this, its number's digits and its text.
constexpr qint64 kListPrefix = static_cast<qint64>(kListHead.size() + kListColon.size());

// A list taken over by the area, with its index. Releases the index's claim
// on the memory check when the last piece that shares it goes.
struct TListData {
    rtl::TStringList list;
    // Every `every`-th text's start among the list's characters, so that a
    // position inside a list piece is found by a binary search and a short
    // walk: sample[s] holds the characters of the texts before text s * every.
    std::vector<qint64> sample;
    int every = 64;
    std::uint64_t claimed = 0;

    TListData() = default;
    TListData(const TListData&) = delete;
    TListData& operator=(const TListData&) = delete;
    ~TListData();

    // Characters of the texts before text `index`. Cost: at most `every` texts.
    qint64 TextStart(int index) const;
    // Characters of text `index`. O(1).
    qint64 TextLength(int index) const { return static_cast<qint64>(list[index].size()); }
};

// Decimal digits of `value` (>= 0).
inline int Digits(qint64 value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}
// Digits of all numbers from `first` to `end` - 1 (1 <= first <= end). O(digits).
qint64 DigitsOfRange(qint64 first, qint64 end);

// Length of the line "Ergebnis `number`: " + a text of `textLength` chars.
inline qint64 ListLineLength(qint64 number, qint64 textLength) {
    return kListPrefix + Digits(number) + textLength;
}

// Appends "Ergebnis `number`: " to `out`.
void AppendListPrefix(qint64 number, std::string& out);

// Appends the characters [from, from + count) of the line "Ergebnis
// `number`: " + `text` to `out`; `scratch` is working room the caller may
// reuse. Cost: the characters appended, plus the prefix.
void AppendListLine(qint64 number, std::string_view text, qint64 from, qint64 count, QString& out,
                    std::string& scratch);

// A line number written as decimal digits and counted up in place, so that
// a long walk over a list writes its numbers without converting each.
class TListNumber {
  public:
    explicit TListNumber(qint64 first);
    std::string_view Digits() const { return {digits_, static_cast<std::size_t>(end_ - digits_)}; }
    // The next number: the last digit counted up, with its carry.
    void Next();

  private:
    char digits_[24];
    char* end_;
};

} // namespace memo_detail
