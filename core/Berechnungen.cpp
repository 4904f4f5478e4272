#include "Berechnungen.h"

#include "Clock.h"
#include "Conversions.h"
#include "Memory.h"

#include <algorithm>
#include <limits>
#include <new>
#include <thread>

namespace Berechnungen {

using rtl::EArgumentError;
using rtl::EOutOfMemory;

// ---- Text routines -----------------------------------------------------

namespace {

// 0-based offset of Sep in S, or npos; the empty Sep is never found.
std::size_t Find(std::string_view S, std::string_view Sep, std::size_t from = 0) {
    return Sep.empty() ? std::string_view::npos : S.find(Sep, from);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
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
    return !S.empty() && std::all_of(S.begin(), S.end(), IsDigit);
}

bool HasDuplicates(std::string_view S) {
    // The fields are compared with all earlier ones as whole texts. Every
    // empty field counts as a repeat, the empty text included: the earlier
    // fields are collected behind a leading separator, whose empty first
    // field equals any empty field.
    //
    // Fast path: fields that are canonical decimal numbers (no leading zero)
    // in strictly ascending order are all different texts.
    std::uint64_t previous = 0;
    bool first = true;
    bool ascending = true;
    for (std::size_t begin = 0;;) {
        std::size_t end = S.find(',', begin);
        if (end == std::string_view::npos)
            end = S.size();
        const std::string_view field = S.substr(begin, end - begin);
        if (field.empty())
            return true;
        if (ascending) {
            if (field.size() > 18 || (field.size() > 1 && field[0] == '0') ||
                !std::all_of(field.begin(), field.end(), IsDigit)) {
                ascending = false;
            } else {
                std::uint64_t value = 0;
                for (const char c : field)
                    value = value * 10 + static_cast<std::uint64_t>(c - '0');
                ascending = first || value > previous;
                previous = value;
                first = false;
            }
        }
        if (end == S.size())
            break;
        begin = end + 1;
    }
    if (ascending)
        return false;

    std::vector<std::string_view> fields;
    fields.reserve(static_cast<std::size_t>(FieldCount(S, ",")));
    for (std::size_t begin = 0;;) {
        std::size_t end = S.find(',', begin);
        if (end == std::string_view::npos)
            end = S.size();
        fields.push_back(S.substr(begin, end - begin));
        if (end == S.size())
            break;
        begin = end + 1;
    }
    std::sort(fields.begin(), fields.end());
    return std::adjacent_find(fields.begin(), fields.end()) != fields.end();
}

// ---- Enumerator --------------------------------------------------------

std::uint64_t CountDraws(std::int64_t k, std::int64_t n, std::uint64_t cap) {
    if (k < 0 || n < 0 || k > n)
        return 0;
    const std::int64_t m = std::min(k, n - k);
    // C(n, i) = C(n, i - 1) * (n - m + i) / i stays exact; the product fits
    // 128 bits while the running value is at most cap.
    unsigned __int128 c = 1;
    for (std::int64_t i = 1; i <= m; ++i) {
        c = c * static_cast<unsigned __int128>(n - m + i) / static_cast<unsigned __int128>(i);
        if (c > cap)
            return cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
    }
    return static_cast<std::uint64_t>(c);
}

std::uint64_t TextBytesOfAllDraws(std::int32_t k, std::int32_t n) {
    if (k < 1 || n < k)
        return 0;
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t all = CountDraws(k, n, kSaturated - 1);
    if (all >= kSaturated)
        return kSaturated;
    // Each number appears in C(n - 1, k - 1) = C(n, k) * k / n draws.
    unsigned __int128 digits = 0;
    std::int64_t low = 1;
    for (int width = 1; low <= n; ++width, low *= 10) {
        const std::int64_t high = std::min<std::int64_t>(n, low * 10 - 1);
        digits += static_cast<unsigned __int128>(high - low + 1) * static_cast<unsigned>(width);
    }
    const unsigned __int128 perNumber = static_cast<unsigned __int128>(all) * k / n;
    const unsigned __int128 total =
        perNumber * digits + static_cast<unsigned __int128>(all) * static_cast<unsigned>(k - 1);
    return total > kSaturated ? kSaturated : static_cast<std::uint64_t>(total);
}

namespace {

// Writes the chain out as a combination text. The text of the last draw is
// kept, so that a step that changes only the last digits rewrites only their
// fields.
class ChainText {
  public:
    explicit ChainText(TPNumber& first) : first_(first) {
        for (TPNumber* d = &first; d != nullptr; d = d->Next)
            ++length_;
        buffer_.resize(length_ * 11);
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
        used_ = pos;
        first_.Results->Add(std::string_view(buffer_.data(), used_));
    }

  private:
    TPNumber& first_;
    std::size_t length_ = 0;
    std::vector<char> buffer_;
    std::vector<std::size_t> starts_; // where each digit's number begins, after its ','
    std::size_t used_ = 0;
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

void UnrankDraw(TPNumber& first, std::uint64_t rank) {
    TPNumber* const digits = &first;
    std::int64_t k = 0;
    for (TPNumber* d = &first; d != nullptr; d = d->Next)
        ++k;
    const std::int64_t n = first.MaxValue;
    std::int64_t x = 1;
    for (std::int64_t i = 0; i < k; ++i, ++x) {
        // Draws whose digit i is x: the rest is k - 1 - i numbers above x.
        const std::int64_t rest = k - 1 - i;
        std::uint64_t block = CountDraws(rest, n - x, std::numeric_limits<std::uint64_t>::max());
        while (rank >= block) {
            rank -= block;
            // C(m - 1, r) = C(m, r) * (m - r) / m with m = n - x.
            const std::int64_t m = n - x;
            block = static_cast<std::uint64_t>(static_cast<unsigned __int128>(block) *
                                               static_cast<std::uint64_t>(m - rest) /
                                               static_cast<std::uint64_t>(m));
            ++x;
        }
        digits[i].Value = static_cast<std::int32_t>(x);
    }
}

namespace {

std::atomic<int> g_threads{0};
std::atomic<std::uint64_t> g_minDraws{50000};

// A chain of k digits showing 1 to k, whose kept texts go to `results`.
std::vector<TPNumber> MakeChain(std::int32_t k, std::int32_t n, TStringList* results) {
    std::vector<TPNumber> digits;
    try {
        digits.resize(static_cast<std::size_t>(k));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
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

// The failure of a worker, as one thread would have raised it.
std::exception_ptr CurrentFailure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(EOutOfMemory());
    } catch (...) {
        return std::current_exception();
    }
}

// Runs work(w) for w = 0 .. workers - 1, on workers - 1 new threads and the
// caller's, and returns when all are done. A thread that cannot be started
// leaves its share to the caller's thread.
template <class Work> void RunWorkers(int workers, Work&& work) {
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    int started = 1;
    try {
        for (; started < workers; ++started)
            threads.emplace_back(work, started);
    } catch (...) {
        // Too few threads to be had: do the rest here.
    }
    work(0);
    for (int w = started; w < workers; ++w)
        work(w);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

void SetParallelism(const TParallelism& parallelism) {
    g_threads.store(parallelism.Threads);
    g_minDraws.store(parallelism.MinDraws);
}

TParallelism Parallelism() {
    return {g_threads.load(), g_minDraws.load()};
}

int WorkersFor(std::uint64_t draws) {
    int threads = g_threads.load();
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (draws < g_minDraws.load() || draws < 2)
        return 1;
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), draws));
}

void GeneratePossibilities(std::int32_t k, std::int32_t n, TStringList& Results) {
    if (k < 1)
        throw EArgumentError(
            "Es muss mindestens eine Zahl gezogen werden (gezogen: " + rtl::IntToStr(k) + ")");
    if (n < k)
        return;

    // Fail at once, not after minutes of work, when the list cannot fit.
    constexpr std::uint64_t kMaxCount = 2147483647;
    const std::uint64_t count = CountDraws(k, n, kMaxCount);
    if (count > kMaxCount - static_cast<std::uint64_t>(Results.Count()))
        throw EOutOfMemory();
    const int workers = WorkersFor(count);
    const std::uint64_t chainBytes =
        static_cast<std::uint64_t>(k) * workers * (sizeof(TPNumber) + 11 + sizeof(std::size_t));
    const std::uint64_t listBytes = TextBytesOfAllDraws(k, n) + count * sizeof(std::uint32_t);
    if (listBytes > std::numeric_limits<std::uint64_t>::max() - chainBytes)
        throw EOutOfMemory();
    rtl::RequireMemory(listBytes + chainBytes);

    if (workers == 1) {
        std::vector<TPNumber> digits = MakeChain(k, n, &Results);
        try {
            EnumerateFrom(digits[0], count);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        return;
    }

    // Equal ranges of draws by rank, each enumerated on its own chain into
    // its own part of the list; the parts are then joined in order.
    struct Part {
        TStringList list;
        bool complete = false;
        std::exception_ptr failure;
    };
    std::vector<Part> parts(static_cast<std::size_t>(workers));
    std::atomic<bool> stop{false};
    RunWorkers(workers, [&](int w) {
        Part& part = parts[static_cast<std::size_t>(w)];
        const std::uint64_t begin = count * static_cast<std::uint64_t>(w) / workers;
        const std::uint64_t end = count * static_cast<std::uint64_t>(w + 1) / workers;
        try {
            if (stop.load())
                return;
            std::vector<TPNumber> digits = MakeChain(k, n, &part.list);
            UnrankDraw(digits[0], begin);
            part.complete = EnumerateFrom(digits[0], end - begin, &stop);
        } catch (...) {
            part.failure = CurrentFailure();
            stop.store(true);
        }
    });

    // What the parts hold up to the first gap is what one thread would have
    // appended before the failure.
    try {
        for (Part& part : parts) {
            Results.AppendList(std::move(part.list));
            if (!part.complete)
                break;
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    // A part ends early only when a worker failed and stopped the others.
    for (const Part& part : parts)
        if (part.failure)
            std::rethrow_exception(part.failure);
}

// ---- Probability evaluation --------------------------------------------

namespace {

// The count of CountFavourable over the texts of blocks `first` to `last` - 1.
std::int64_t CountFavourableInBlocks(const TStringList& list, std::size_t first, std::size_t last,
                                     const std::vector<bool>& flags) {
    std::int64_t favourable = 0;
    const std::uint64_t flagCount = flags.size();
    list.ForEachInBlocks(first, last, [&](std::string_view text) {
        // One pass over the text, field by field, up to its first favourable
        // number; fields behind that one are not examined.
        std::size_t i = 0;
        for (;;) {
            std::uint64_t value = 0;
            bool digitsOnly = true;
            const std::size_t begin = i;
            for (; i < text.size() && text[i] != ','; ++i) {
                const char c = text[i];
                if (!IsDigit(c))
                    digitsOnly = false;
                else if (value <= 2147483647)
                    value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (!digitsOnly || i == begin)
                throw ENotNumericField(std::string(kErrorNotNumeric));
            if (value > 2147483647)
                rtl::StrToInt(text.substr(begin, i - begin)); // raises its own failure
            if (value == 0 || value > flagCount)
                throw EArgumentError("Zahl außerhalb der Ereignisse: " +
                                     rtl::IntToStr(static_cast<std::int64_t>(value)));
            if (flags[value - 1]) {
                ++favourable;
                return;
            }
            if (i == text.size())
                return;
            ++i;
        }
    });
    return favourable;
}

} // namespace

std::int64_t CountFavourable(const TStringList& list, const std::vector<bool>& flags) {
    const std::size_t blocks = list.BlockCount();
    const int workers = static_cast<int>(
        std::min<std::uint64_t>(WorkersFor(static_cast<std::uint64_t>(list.Count())), blocks));
    if (workers <= 1)
        return CountFavourableInBlocks(list, 0, blocks, flags);

    // Ranges of whole blocks with about the same number of texts each.
    std::vector<std::size_t> bounds(static_cast<std::size_t>(workers) + 1, blocks);
    bounds[0] = 0;
    for (int w = 1; w < workers; ++w) {
        const auto target = static_cast<int>(static_cast<std::int64_t>(list.Count()) * w / workers);
        std::size_t b = bounds[static_cast<std::size_t>(w) - 1];
        while (b < blocks && list.FirstIndexOfBlock(b) < target)
            ++b;
        bounds[static_cast<std::size_t>(w)] = b;
    }
    std::vector<std::int64_t> counts(static_cast<std::size_t>(workers), 0);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    RunWorkers(workers, [&](int w) {
        const auto i = static_cast<std::size_t>(w);
        try {
            counts[i] = CountFavourableInBlocks(list, bounds[i], bounds[i + 1], flags);
        } catch (...) {
            failures[i] = CurrentFailure();
        }
    });
    // The failure of the earliest range is the one one thread meets first.
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    std::int64_t favourable = 0;
    for (const std::int64_t c : counts)
        favourable += c;
    return favourable;
}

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
