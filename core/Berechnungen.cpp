#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Parallel.h"

#include "Clock.h"
#include "Conversions.h"
#include "Memory.h"

#include <algorithm>
#include <limits>

namespace Berechnungen {

using namespace detail;
using rtl::EArgumentError;
using rtl::EOutOfMemory;

// ---- Text routines -----------------------------------------------------

namespace {

// 0-based offset of Sep in S, or npos; the empty Sep is never found.
std::size_t Find(std::string_view S, std::string_view Sep, std::size_t from = 0) {
    return Sep.empty() ? std::string_view::npos : S.find(Sep, from);
}

} // namespace

int PosOrLength(std::string_view Sep, std::string_view S) {
    const std::size_t at = Find(S, Sep);
    return static_cast<int>(at == std::string_view::npos ? S.size() : at + 1);
}

int FieldCount(std::string_view S, std::string_view Sep) {
    if (Sep.size() != 1)
        return 1;
    return 1 + static_cast<int>(std::count(S.begin(), S.end(), Sep[0]));
}

std::string ExtractField(std::string_view S, std::string_view Sep, int Index) {
    if (Find(S, Sep) == std::string_view::npos)
        return Index == 1 ? std::string(S) : std::string();
    // Each round drops the leading field and the first character of the
    // separator behind it, or everything when no separator is left. T is a
    // view, so the rounds together scan S once.
    std::string_view T = S;
    for (int round = 1; round < Index && !T.empty(); ++round) {
        const std::size_t at = Find(T, Sep);
        T.remove_prefix(at == std::string_view::npos ? T.size() : at + 1);
    }
    const std::size_t at = Find(T, Sep);
    return std::string(at == std::string_view::npos ? T : T.substr(0, at));
}

bool IsNumeric(std::string_view S) {
    return !S.empty() && S.find_first_not_of(Digits) == std::string_view::npos;
}

bool HasDuplicates(std::string_view S) {
    // The fields are compared with all earlier ones as whole texts. Every
    // empty field counts as a repeat, the empty text included: the earlier
    // fields are collected behind a leading separator, whose empty first
    // field equals any empty field.
    //
    // Fast path: fields that are numbers in strictly ascending order are all
    // different texts, since equal texts show equal numbers.
    bool ascending = true;
    bool first = true;
    std::uint64_t previous = 0;
    const bool noEmptyField = ScanFields(S, [&](const TField& field) {
        if (field.Text.empty())
            return false;
        if (ascending) {
            ascending =
                field.DigitsOnly && field.Value <= kMaxCount && (first || field.Value > previous);
            previous = field.Value;
            first = false;
        }
        return true;
    });
    if (!noEmptyField)
        return true;
    if (ascending)
        return false;

    std::vector<std::string_view> fields;
    fields.reserve(static_cast<std::size_t>(FieldCount(S, ",")));
    ScanFields(S, [&](const TField& field) {
        fields.push_back(field.Text);
        return true;
    });
    std::sort(fields.begin(), fields.end());
    return std::adjacent_find(fields.begin(), fields.end()) != fields.end();
}

// ---- Enumerator --------------------------------------------------------

namespace detail {

namespace {

// Writes the chain out as a combination text. The text of the last draw is
// kept, so that a step that changes only the last digits rewrites only their
// fields.
class ChainText {
  public:
    explicit ChainText(TPNumber& first) : first_(first) {
        for (TPNumber* d = &first; d != nullptr; d = d->Next)
            ++length_;
        // Room behind the longest text for the list's fixed-size copy.
        buffer_.resize(length_ * (kMaxNumberChars + 1) + TStringList::kPaddedCopy);
        starts_.resize(length_);
    }

    std::size_t Length() const { return length_; }

    // Rewrites the fields from digit `from` on and appends the text to
    // first.Results. The chain shows strictly ascending numbers, so no number
    // repeats and every text is kept.
    void EmitCombination(std::size_t from) {
        std::size_t pos = starts_[from];
        const TPNumber* digits = &first_;
        for (std::size_t i = from; i < length_; ++i) {
            if (i > from)
                buffer_[pos++] = ',';
            starts_[i] = pos;
            pos += static_cast<std::size_t>(
                rtl::FormatUnsigned(static_cast<std::uint32_t>(digits[i].Value), &buffer_[pos]));
        }
        first_.Results->AddPadded(std::string_view(buffer_.data(), pos));
    }

  private:
    TPNumber& first_;
    std::size_t length_ = 0;
    std::vector<char> buffer_;
    std::vector<std::size_t> starts_; // where each digit's number begins, after its ','
};

} // namespace

bool EnumerateFrom(TPNumber& first, std::uint64_t count, const std::atomic<bool>* stop) {
    if (count == 0)
        return true;
    ChainText text(first);
    // The digits lie in one array, so digit i is (&first)[i].
    TPNumber* const digits = &first;
    const std::int64_t k = static_cast<std::int64_t>(text.Length());
    const std::int64_t n = first.MaxValue;

    text.EmitCombination(0);
    for (std::uint64_t emitted = 1; emitted < count; ++emitted) {
        if (stop != nullptr && emitted % 4096 == 0 && stop->load(std::memory_order_relaxed))
            return false;
        // Like an odometer: the last digit that can still move moves on by
        // one, and the digits after it restart right above it. Digit i can
        // show at most n - (k - 1 - i), so that the digits after it fit.
        std::int64_t i = k - 1;
        while (digits[i].Value == n - (k - 1 - i))
            --i;
        ++digits[i].Value;
        for (std::int64_t j = i + 1; j < k; ++j)
            digits[j].Value = digits[j - 1].Value + 1;
        text.EmitCombination(static_cast<std::size_t>(i));
    }
    return true;
}

} // namespace detail

namespace {

// A chain of k digits showing 1 to k, whose kept texts go to `results`.
std::vector<TPNumber> MakeChain(std::int32_t k, std::int32_t n, TStringList* results) {
    std::vector<TPNumber> digits;
    rtl::MapOutOfMemory([&] { digits.resize(static_cast<std::size_t>(k)); });
    for (std::int32_t i = 0; i < k; ++i) {
        TPNumber& d = digits[static_cast<std::size_t>(i)];
        d.Value = i + 1;
        d.MaxValue = n;
        d.Next = i + 1 < k ? &digits[static_cast<std::size_t>(i) + 1] : nullptr;
        d.First = i == 0 ? nullptr : &digits[0];
        d.Results = i == 0 ? results : nullptr;
    }
    return digits;
}

} // namespace

void GeneratePossibilities(std::int32_t k, std::int32_t n, TStringList& Results) {
    if (k < 1)
        throw EArgumentError(
            "Es muss mindestens eine Zahl gezogen werden (gezogen: " + rtl::IntToStr(k) + ")");
    if (n < k)
        return;

    // Fail at once, not after minutes of work, when the list cannot fit.
    const std::uint64_t count = CountDraws(k, n, kMaxCount);
    if (count > kMaxCount - static_cast<std::uint64_t>(Results.Count()))
        throw EOutOfMemory();
    const int workers = WorkersFor(count);
    // Per digit and worker: the digit, its widest number with its ',' in the
    // chain's text, and where that number starts.
    const std::uint64_t chainBytes = static_cast<std::uint64_t>(k) * workers *
                                     (sizeof(TPNumber) + kMaxNumberChars + 1 + sizeof(std::size_t));
    const std::uint64_t listBytes = TextBytesOfAllDraws(k, n) + count * sizeof(std::uint32_t);
    if (listBytes > std::numeric_limits<std::uint64_t>::max() - chainBytes)
        throw EOutOfMemory();
    rtl::RequireMemory(listBytes + chainBytes);

    if (workers == 1) {
        std::vector<TPNumber> digits = MakeChain(k, n, &Results);
        rtl::MapOutOfMemory([&] { EnumerateFrom(digits[0], count); });
        return;
    }

    // Equal ranges of draws by rank, each enumerated on its own chain into
    // its own slice of the list; the slices are then joined in order.
    std::vector<Slice> slices(static_cast<std::size_t>(workers));
    std::atomic<bool> stop{false};
    RunWorkers(workers, [&](int w) {
        Slice& slice = slices[static_cast<std::size_t>(w)];
        const RankRange ranks = RanksOfSlice(count, w, workers);
        slice.failure = CaptureFailure([&] {
            if (stop.load())
                return;
            std::vector<TPNumber> digits = MakeChain(k, n, &slice.list);
            UnrankDraw(digits[0], ranks.begin);
            slice.complete = EnumerateFrom(digits[0], ranks.end - ranks.begin, &stop);
        });
        if (slice.failure)
            stop.store(true);
    });
    JoinSlices(slices, Results);
}

// ---- Probability evaluation --------------------------------------------

void PrefInXofY(std::int32_t a, std::int32_t k, std::int32_t n, TPrefInXofY_Result& R) {
    const std::uint32_t start = rtl::GetTickCount();
    TStringList list;

    try {
        GeneratePossibilities(k, n, list);
    } catch (...) {
        R.ErrorText = kErrorGenerate;
        return;
    }

    R.Possibilities = list.Count();

    std::vector<bool> flags;
    try {
        // Entry x - 1 stands for the number x; a = n + 1 still fits.
        const std::int64_t entries = std::max<std::int64_t>(0, std::int64_t{n} + 1);
        if (a > entries)
            throw EArgumentError("mehr günstige Ereignisse als Zahlen");
        rtl::RequireMemory(static_cast<std::uint64_t>(entries) / 8);
        flags.assign(static_cast<std::size_t>(entries), false);
        for (std::int64_t i = 0; i < a; ++i)
            flags[static_cast<std::size_t>(i)] = true;
    } catch (...) {
        R.ErrorText = kErrorFlags;
        return;
    }

    std::int64_t favourable = 0;
    try {
        favourable = CountFavourable(list, flags);
    } catch (const ENotNumericField&) {
        R.ErrorText = kErrorNotNumeric;
        return;
    } catch (...) {
        R.ErrorText = kErrorCheck;
        return;
    }

    try {
        if (R.Possibilities == 0)
            R.Probability = -1;
        else
            R.Probability = static_cast<double>(static_cast<long double>(favourable) /
                                                static_cast<long double>(list.Count()));
        list.Clear();
    } catch (...) {
        R.ErrorText = kErrorDivision;
        return;
    }

    try {
        const auto elapsed = static_cast<std::int32_t>(rtl::GetTickCount() - start);
        R.Duration = elapsed / 1000.0;
    } catch (...) {
        R.ErrorText = kErrorDuration;
        return;
    }
}

} // namespace Berechnungen
