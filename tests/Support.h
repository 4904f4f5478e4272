// What the tests share: the texts of a list, settings that restore
// themselves however a test ends, and the check that a call fails with a
// given German message.
#pragma once

#include "Conversions.h"
#include "Memory.h"
#include "StringList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Every text of `list`, in order.
inline std::vector<std::string> Texts(const rtl::TStringList& list) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(list.Count()));
    list.ForEach([&](std::string_view text) { texts.emplace_back(text); });
    return texts;
}

// A memory budget of `bytes` for as long as it lives; the machine's own
// figure is back afterwards, also when a failed check ends the test early.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t bytes) { rtl::SetMemoryBudget(bytes); }
    ~MemoryBudget() { rtl::SetMemoryBudget(std::nullopt); }
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
};

// The decimal separator `separator` for as long as it lives, then the one
// that was set before.
class DecimalSeparator {
  public:
    explicit DecimalSeparator(char separator) : previous_(rtl::DecimalSeparator()) {
        rtl::SetDecimalSeparator(separator);
    }
    ~DecimalSeparator() { rtl::SetDecimalSeparator(previous_); }
    DecimalSeparator(const DecimalSeparator&) = delete;
    DecimalSeparator& operator=(const DecimalSeparator&) = delete;

  private:
    char previous_;
};

// The message of the failure of type E that `call` raises; "<no failure>"
// when it raises none. A failure of another type passes through, so that the
// test fails on it.
template <class E, class Call> std::string MessageOf(Call&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "<no failure>";
}

} // namespace testing_support
