#include "MemoListLines.h"

#include "Memory.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace memo_detail {

TListData::~TListData() {
    rtl::ReleaseMemory(claimed);
}

qint64 TListData::TextStart(int index) const {
    const int s = index / every;
    qint64 chars = sample[static_cast<std::size_t>(s)];
    for (int i = s * every; i < index; ++i)
        chars += static_cast<qint64>(list[i].size());
    return chars;
}

namespace {

// Digits of all numbers from 1 to `value` - 1.
qint64 DigitsBelow(qint64 value) {
    qint64 total = 0;
    qint64 low = 1;
    for (int d = 1; low < value; ++d, low *= 10)
        total += static_cast<qint64>(d) * (std::min(value, low * 10) - low);
    return total;
}

} // namespace

qint64 DigitsOfRange(qint64 first, qint64 end) {
    return DigitsBelow(end) - DigitsBelow(first);
}

void AppendListPrefix(qint64 number, std::string& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(kListHead);
    out.append(digits, end);
    out.append(kListColon);
}

void AppendListLine(qint64 number, std::string_view text, qint64 from, qint64 count, QString& out,
                    std::string& scratch) {
    scratch.clear();
    AppendListPrefix(number, scratch);
    const auto prefix = static_cast<qint64>(scratch.size());
    if (from < prefix) {
        scratch.append(text.substr(0, static_cast<std::size_t>(std::max<qint64>(0, count))));
        out += QLatin1StringView(scratch).mid(from, count);
        return;
    }
    out += QLatin1StringView(
        text.substr(static_cast<std::size_t>(from - prefix), static_cast<std::size_t>(count)));
}

TListNumber::TListNumber(qint64 first)
    : end_(std::to_chars(digits_, digits_ + sizeof digits_, first).ptr) {}

void TListNumber::Next() {
    char* digit = end_;
    while (digit != digits_ && *(digit - 1) == '9')
        *--digit = '0';
    if (digit == digits_) {
        std::memmove(digits_ + 1, digits_, static_cast<std::size_t>(end_ - digits_));
        digits_[0] = '1';
        ++end_;
    } else {
        ++*(digit - 1);
    }
}

} // namespace memo_detail
