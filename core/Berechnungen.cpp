#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Parallel.h"

#include "Conversions.h"
#include "Memory.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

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
            pos += Format(static_cast<std::uint32_t>(digits[i].Value), &buffer_[pos]);
        }
        first_.Results->AddPadded(std::string_view(buffer_.data(), pos));
    }

  private:
    // The decimal form of `value` at `out`; returns its length. Numbers
    // below 100, all of them in the usual draws, in place, without a call.
    static std::size_t Format(std::uint32_t value, char* out) noexcept {
        if (value < 10) {
            out[0] = static_cast<char>('0' + value);
            return 1;
        }
        if (value < 100) {
            out[0] = static_cast<char>('0' + value / 10);
            out[1] = static_cast<char>('0' + value % 10);
            return 2;
        }
        return static_cast<std::size_t>(rtl::FormatUnsigned(value, out));
    }

    TPNumber& first_;
    std::size_t length_ = 0;
    std::vector<char> buffer_;
    std::vector<std::size_t> starts_; // where each digit's number begins, after its ','
};

} // namespace

namespace {

// The watch's look once per block: reports the block's draws, sleeps the
// test pause, and says whether to go on.
bool LookAtWatch(TWatch& watch, std::uint64_t draws) {
    if (watch.Progress != nullptr)
        watch.Progress->Add(watch.Worker, draws);
    const std::chrono::microseconds pause = PausePerBlock();
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    if (watch.Progress != nullptr && watch.Progress->Cancelled())
        return false;
    return watch.FirstFailed == nullptr ||
           watch.FirstFailed->load(std::memory_order_relaxed) >= watch.Worker;
}

} // namespace

bool EnumerateFrom(TPNumber& first, std::uint64_t count, TWatch* watch) {
    if (count == 0)
        return true;
    ChainText text(first);
    // The digits lie in one array, so digit i is (&first)[i].
    TPNumber* const digits = &first;
    const std::int64_t k = static_cast<std::int64_t>(text.Length());
    const std::int64_t n = first.MaxValue;
    // The test hook's draw, as a count of draws from here; never reached
    // when it lies outside this run.
    std::uint64_t failAt = kNoDraw;
    if (watch != nullptr) {
        const std::uint64_t rank = FailAtDraw();
        if (rank >= watch->FirstRank && rank - watch->FirstRank < count)
            failAt = rank - watch->FirstRank;
    }

    if (failAt == 0)
        throw rtl::EOutOfMemory();
    text.EmitCombination(0);
    std::uint64_t reported = 0;
    for (std::uint64_t emitted = 1; emitted < count; ++emitted) {
        if (watch != nullptr && emitted % kDrawsPerBlock == 0) {
            const bool goOn = LookAtWatch(*watch, emitted - reported);
            reported = emitted;
            if (!goOn)
                return false;
        }
        // Like an odometer: the last digit that can still move moves on by
        // one, and the digits after it restart right above it. Digit i can
        // show at most n - (k - 1 - i), so that the digits after it fit.
        std::int64_t i = k - 1;
        while (digits[i].Value == n - (k - 1 - i))
            --i;
        ++digits[i].Value;
        for (std::int64_t j = i + 1; j < k; ++j)
            digits[j].Value = digits[j - 1].Value + 1;
        if (emitted == failAt)
            throw rtl::EOutOfMemory();
        text.EmitCombination(static_cast<std::size_t>(i));
    }
    if (watch != nullptr && watch->Progress != nullptr)
        watch->Progress->Add(watch->Worker, count - reported);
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
    GeneratePossibilities(k, n, Results, nullptr);
}

void GeneratePossibilities(std::int32_t k, std::int32_t n, TStringList& Results,
                           TProgress* progress) {
    if (k < 1)
        throw EArgumentError(
            "Es muss mindestens eine Zahl gezogen werden (gezogen: " + rtl::IntToStr(k) + ")");
    const std::uint64_t count = n < k ? 0 : CountDraws(k, n, kMaxCount);
    if (progress != nullptr) {
        progress->BeginStep(TProgress::TStep::Generate, std::min(count, kMaxCount));
        progress->ThrowIfCancelled();
    }
    if (count == 0)
        return;

    // Fail at once, not after minutes of work, when the list cannot fit.
    if (count > kMaxCount - static_cast<std::uint64_t>(Results.Count()))
        throw EOutOfMemory();
    const std::uint64_t listBytes = TextBytesOfAllDraws(k, n) + count * sizeof(std::uint32_t);
    // Each worker's slice may end in a block that stands partly empty: the
    // workers started are those whose threads fit beside the list and that.
    const std::uint64_t slack = std::min<std::uint64_t>(listBytes, TStringList::kLargestBlockBytes);
    const int workers = WorkersFor(count, listBytes + slack, slack);
    // Per digit and worker: the digit, its widest number with its ',' in the
    // chain's text, and where that number starts.
    const std::uint64_t chainBytes = static_cast<std::uint64_t>(k) * workers *
                                     (sizeof(TPNumber) + kMaxNumberChars + 1 + sizeof(std::size_t));
    if (listBytes > std::numeric_limits<std::uint64_t>::max() - chainBytes)
        throw EOutOfMemory();
    rtl::RequireMemory(listBytes + chainBytes);

    // Equal ranges of draws by rank, each enumerated on its own chain into
    // its own slice of the list; the slices are then joined in order. One
    // worker is the same with one slice. The texts reach Results only at the
    // end, so that a cancel leaves it as it was.
    //
    // A failed worker stops the workers after it, whose texts one thread
    // would never have reached, but not those before it: they complete
    // their slices, so that the joined list is exactly what one thread would
    // have appended before the failure.
    std::vector<Slice> slices;
    rtl::MapOutOfMemory([&] { slices.resize(static_cast<std::size_t>(workers)); });
    std::atomic<int> firstFailed{workers};
    RunWorkers(workers, [&](int w) {
        Slice& slice = slices[static_cast<std::size_t>(w)];
        const RankRange ranks = RanksOfSlice(count, w, workers);
        slice.failure = CaptureFailure([&] {
            if (firstFailed.load(std::memory_order_relaxed) < w ||
                (progress != nullptr && progress->Cancelled()))
                return;
            std::vector<TPNumber> digits = MakeChain(k, n, &slice.list);
            // The chain starts at the first draw, 1 to k: the first slice
            // needs no unranking, which costs a binomial per digit.
            if (ranks.begin > 0)
                UnrankDraw(digits[0], ranks.begin);
            TWatch watch{ranks.begin, w, progress, &firstFailed};
            slice.complete = EnumerateFrom(digits[0], ranks.end - ranks.begin, &watch);
        });
        if (slice.failure) {
            int first = firstFailed.load(std::memory_order_relaxed);
            while (w < first && !firstFailed.compare_exchange_weak(first, w))
                ;
        } else if (!slice.complete) {
            // Stopped: these texts are never kept, so their memory goes back
            // now, for the workers still at work.
            slice.list.Clear();
        }
    });
    if (progress != nullptr && progress->Cancelled()) {
        slices.clear();
        throw rtl::EAbort();
    }
    JoinSlices(slices, Results);
}

} // namespace Berechnungen
