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

} // namespace testing_support
