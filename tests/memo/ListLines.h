// A line source for the output area's tests: "Ergebnis i: " and the i-th
// text of a list held in memory, every figure counted the plain way (the
// characters before each line summed one by one), so that the area's use of
// a source is held against obviously right answers.
#pragma once

#include "MemoLineSource.h"
#include "MemoModel.h"
#include "StringList.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class TListLines : public TMemoLineSource {
  public:
    // The texts of `list` as lines numbered from `firstNumber`.
    explicit TListLines(rtl::TStringList&& list, qint64 firstNumber = 1)
        : list_(std::move(list)), firstNumber_(firstNumber) {
        before_.push_back(0);
        for (int i = 0; i < list_.Count(); ++i) {
            const qint64 length = static_cast<qint64>(Line(i).size());
            before_.push_back(before_.back() + length);
            longest_ = std::max(longest_, length);
        }
    }

    qint64 Count() const override { return list_.Count(); }
    qint64 CharsBefore(qint64 line) const override {
        return before_[static_cast<std::size_t>(line)];
    }
    void AppendLines(qint64 first, qint64 count, std::string_view separator,
                     std::string& out) const override {
        for (qint64 i = first; i < first + count; ++i) {
            out += Line(static_cast<int>(i));
            out += separator;
        }
    }
    qint64 LongestLine() const override { return longest_; }
    // A key is a text of the list: the first line that holds it.
    qint64 LineOfKey(std::string_view key) const override {
        for (int i = 0; i < list_.Count(); ++i)
            if (list_[i] == key)
                return i;
        return -1;
    }

    // Line i as the plain text would read it.
    std::string Line(int i) const {
        return "Ergebnis " + std::to_string(firstNumber_ + i) + ": " + std::string(list_[i]);
    }

  private:
    rtl::TStringList list_;
    qint64 firstNumber_;
    std::vector<qint64> before_;
    qint64 longest_ = 0;
};

inline std::shared_ptr<const TListLines> ListLines(rtl::TStringList&& list,
                                                   qint64 firstNumber = 1) {
    return std::make_shared<const TListLines>(std::move(list), firstNumber);
}

// The heading line, then the lines of `list`, each followed by a break.
inline TMemoFragment ListFragment(const QString& heading, rtl::TStringList&& list,
                                  qint64 firstNumber = 1, const TMemoLimits& limits = {}) {
    TMemoFragment fragment =
        TMemoModel::SourceFragment(ListLines(std::move(list), firstNumber), limits);
    fragment.first = heading;
    return fragment;
}

// A source of `count` lines (up to 2^31 - 1), line i reading "Zeile " and
// i + 1, every figure in closed form: the area's reach over a range far
// larger than any text it could hold.
class THugeLines : public TMemoLineSource {
  public:
    explicit THugeLines(qint64 count) : count_(count) {}
    qint64 Count() const override { return count_; }
    qint64 CharsBefore(qint64 line) const override {
        // "Zeile " and the digits of 1 .. line.
        qint64 chars = 6 * line, low = 1;
        for (int d = 1; low <= line; ++d, low *= 10)
            chars += d * (std::min(line, low * 10 - 1) - low + 1);
        return chars;
    }
    void AppendLines(qint64 first, qint64 count, std::string_view separator,
                     std::string& out) const override {
        for (qint64 i = first; i < first + count; ++i)
            out += "Zeile " + std::to_string(i + 1) + std::string(separator);
    }
    qint64 LongestLine() const override { return 6 + 19; }
    qint64 LineOfKey(std::string_view key) const override {
        qint64 number = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
        return error == std::errc() && end == key.data() + key.size() && number >= 1 &&
                       number <= count_
                   ? number - 1
                   : -1;
    }

  private:
    qint64 count_;
};

} // namespace testing_support
