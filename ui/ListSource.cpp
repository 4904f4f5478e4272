#include "ListSource.h"

#include "Exceptions.h"
#include "Memory.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

using Berechnungen::TDrawSequence;
namespace {

// What stands before and after a line's number.
constexpr std::string_view kListHead = "Ergebnis ";
constexpr std::string_view kListColon = ": ";
// Their length together; a line is this, its number's digits and its draw.
constexpr qint64 kListPrefix = static_cast<qint64>(kListHead.size() + kListColon.size());

// Decimal digits of `value` (>= 0).
int Digits(qint64 value) {
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// Digits of all numbers from 1 to `value` - 1.
qint64 DigitsBelow(qint64 value) {
    qint64 total = 0;
    qint64 low = 1;
    for (int d = 1; low < value; ++d, low *= 10)
        total += static_cast<qint64>(d) * (std::min(value, low * 10) - low);
    return total;
}

// Digits of all numbers from `first` to `end` - 1 (1 <= first <= end).
qint64 DigitsOfRange(qint64 first, qint64 end) {
    return DigitsBelow(end) - DigitsBelow(first);
}

// The lines are put together by copies of a fixed size, which the compiler
// makes a few moves each: a prefix or a short text is copied as 32
// characters, a short separator as 8, each running past its own end by what
// the next copy overwrites. Behind the last line these characters are spare.
constexpr std::size_t kCopy = 32;
constexpr std::size_t kSeparatorCopy = 8;
constexpr std::size_t kSpare = 64;

// The texts a batch holds at most, and the characters of its buffer: small
// enough to stay in the core's cache while they are copied into the lines.
constexpr std::size_t kBatchTexts = 4096;
constexpr std::size_t kBatchChars = 64 * 1024;

// Appends above this many characters ask the memory check first.
constexpr qint64 kAskedChars = qint64{16} << 20;

// "Ergebnis n: " for n = the first number, then counted up in place, so that
// no number is converted but the first.
class TLinePrefix {
  public:
    explicit TLinePrefix(qint64 number) {
        std::memcpy(text_, kListHead.data(), kListHead.size());
        char* const end = std::to_chars(text_ + kListHead.size(), text_ + kDigitsEnd, number).ptr;
        digitsEnd_ = static_cast<std::size_t>(end - text_);
        std::memcpy(end, kListColon.data(), kListColon.size());
    }

    // The prefix, with kCopy characters readable.
    const char* Text() const noexcept { return text_; }
    std::size_t Length() const noexcept { return digitsEnd_ + kListColon.size(); }

    // The next number: the last digit counted up, with its carry; a run of
    // nines becomes a 1 and one more 0.
    void Next() noexcept {
        std::size_t p = digitsEnd_;
        // The blank of the head is no digit, so the walk stops there.
        while (text_[p - 1] == '9')
            text_[--p] = '0';
        if (p != kListHead.size()) {
            ++text_[p - 1];
            return;
        }
        text_[p] = '1';
        text_[digitsEnd_++] = '0';
        std::memcpy(text_ + digitsEnd_, kListColon.data(), kListColon.size());
    }

  private:
    static constexpr std::size_t kDigitsEnd = 32; // 19 digits and more fit before it
    char text_[kDigitsEnd + kCopy] = {};
    std::size_t digitsEnd_ = 0;
};

} // namespace

TListSource::TListSource(const TDrawSequence& draws, qint64 firstNumber)
    : draws_(draws), firstNumber_(firstNumber) {}

qint64 TListSource::Count() const {
    return draws_.Count();
}

qint64 TListSource::LongestLine() const {
    // The last line's number has the most digits; no draw is longer than
    // the longest text.
    return kListPrefix + Digits(firstNumber_ + std::max<qint64>(Count() - 1, 0)) +
           static_cast<qint64>(draws_.MaxTextChars());
}

qint64 TListSource::CharsBefore(qint64 line) const {
    // Every line: the head and the colon, its number's digits, its draw.
    return line * kListPrefix + DigitsOfRange(firstNumber_, firstNumber_ + line) +
           draws_.CharsBefore(line);
}

void TListSource::AppendLines(qint64 first, qint64 count, std::string_view separator,
                              std::string& out) const {
    if (count <= 0)
        return;
    const std::size_t start = out.size();
    try {
        // The lines' exact length, so that the text is grown once.
        const qint64 chars = CharsBefore(first + count) - CharsBefore(first) +
                             count * static_cast<qint64>(separator.size());
        // Lines of many megabytes (a draw of millions of numbers is one
        // line) are asked of the memory check first, so that they are
        // refused rather than written into memory the system does not have.
        if (chars > kAskedChars)
            rtl::RequireMemory(static_cast<std::uint64_t>(chars));
        out.resize(start + static_cast<std::size_t>(chars) + kSpare);

        TDrawSequence::TWriter writer(draws_, first);
        const std::size_t least = writer.LeastCapacity();
        const std::size_t capacity = std::max(
            least,
            static_cast<std::size_t>(std::min<qint64>(
                kBatchChars, count * static_cast<qint64>(draws_.MaxTextChars()) + qint64{kSpare})));
        const std::unique_ptr<char[]> texts(new char[capacity]);
        std::vector<std::uint32_t> ends(
            static_cast<std::size_t>(std::min<qint64>(count, kBatchTexts)));
        char shortSeparator[kSeparatorCopy] = {};
        const bool copyShort = separator.size() <= kSeparatorCopy;
        // An empty separator may have no characters at all (a null pointer),
        // which memcpy must not be handed.
        if (copyShort && !separator.empty())
            std::memcpy(shortSeparator, separator.data(), separator.size());

        TLinePrefix prefix(firstNumber_ + first);
        qint64 number = firstNumber_ + first;
        std::size_t at = start;
        for (qint64 left = count; left > 0;) {
            const std::size_t written =
                writer.Write(static_cast<std::size_t>(std::min<qint64>(left, kBatchTexts)),
                             texts.get(), capacity, ends.data());
            if (written == 0)
                break; // past the last line: nothing more to write
            // The batch's lines, exactly; more room only if the count above
            // were short, so that no copy ever runs outside the text.
            const auto batch = static_cast<qint64>(written);
            const std::size_t need =
                ends[written - 1] +
                static_cast<std::size_t>(batch *
                                             (kListPrefix + static_cast<qint64>(separator.size())) +
                                         DigitsOfRange(number, number + batch)) +
                kSpare;
            if (out.size() - at < need)
                out.resize(at + need);

            char* line = out.data() + at;
            std::uint32_t begin = 0;
            for (std::size_t i = 0; i < written; ++i) {
                std::memcpy(line, prefix.Text(), kCopy);
                line += prefix.Length();
                prefix.Next();
                const std::size_t length = ends[i] - begin;
                // A text has kSpare readable characters behind it.
                if (length <= kCopy)
                    std::memcpy(line, texts.get() + begin, kCopy);
                else
                    std::memcpy(line, texts.get() + begin, length);
                line += length;
                begin = ends[i];
                if (copyShort)
                    std::memcpy(line, shortSeparator, kSeparatorCopy);
                else
                    std::memcpy(line, separator.data(), separator.size());
                line += separator.size();
            }
            at = static_cast<std::size_t>(line - out.data());
            number += batch;
            left -= batch;
        }
        out.resize(at);
    } catch (const std::bad_alloc&) {
        out.resize(start);
        throw rtl::EOutOfMemory();
    } catch (...) {
        out.resize(start);
        throw;
    }
}

qint64 TListSource::LineOfKey(std::string_view key) const {
    const std::int64_t rank = draws_.RankOf(key);
    return rank == TDrawSequence::kNoRank ? -1 : rank;
}
