// The probability evaluation. Each text is read once and then only counted,
// so the evaluation never holds the list: every worker writes the texts of
// its ranges of draws in batches into a buffer of its own that stays in the
// core's cache, counts each batch and reuses the buffer. Its memory is that
// of the buffers, whatever the number of draws and the largest number.
#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "Parallel.h"

#include "Clock.h"
#include "Conversions.h"
#include "Memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

namespace Berechnungen {

using namespace detail;

namespace detail {

namespace {

// The decimal texts of 0 to 999, each in four characters: a number of the
// usual draws is copied in one move.
struct TSmallNumbers {
    std::array<std::array<char, 4>, 1000> text{};
    std::array<std::uint8_t, 1000> length{};
};

constexpr TSmallNumbers MakeSmallNumbers() {
    TSmallNumbers small;
    for (int x = 0; x < 1000; ++x) {
        const int digits = x < 10 ? 1 : x < 100 ? 2 : 3;
        int rest = x;
        for (int i = digits - 1; i >= 0; --i) {
            small.text[static_cast<std::size_t>(x)][static_cast<std::size_t>(i)] =
                static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        small.length[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(digits);
    }
    return small;
}

constexpr TSmallNumbers kSmallNumbers = MakeSmallNumbers();

std::size_t DecimalWidth(std::int64_t n) {
    std::size_t width = 1;
    for (; n >= 10; n /= 10)
        ++width;
    return width;
}

} // namespace

TDrawWriter::TDrawWriter(std::int32_t k, std::int32_t n) : k_(k), n_(n) {
    const std::uint64_t widest = static_cast<std::uint64_t>(k) * (DecimalWidth(n) + 1);
    // A text that the address space could never hold (a 32-bit one).
    if (widest > std::numeric_limits<std::size_t>::max() / 4)
        throw rtl::EOutOfMemory();
    widest_ = static_cast<std::size_t>(widest);
    rtl::MapOutOfMemory([&] {
        digits_.resize(static_cast<std::size_t>(k));
        // Room behind the numbers for a copy of 32 characters. Not cleared:
        // only what is written is read.
        text_.reset(new char[widest_ + 32]);
        starts_.resize(static_cast<std::size_t>(k));
    });
    for (std::int64_t i = 0; i < k_; ++i)
        digits_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i + 1);
    lastValue_ = k_;
    WriteFrom(0);
}

void TDrawWriter::Seek(std::uint64_t rank) {
    UnrankDraw(digits_.data(), static_cast<std::int32_t>(k_), static_cast<std::int32_t>(n_), rank);
    lastValue_ = digits_.back();
    WriteFrom(0);
}

// Writes the text of the numbers from digit `digit` on: the others' fields
// with their "," into text_, the last one into last_.
void TDrawWriter::WriteFrom(std::size_t digit) {
    const auto last = static_cast<std::size_t>(k_ - 1);
    std::size_t pos = digit == 0 ? 0 : starts_[digit];
    for (std::size_t i = digit; i < last; ++i) {
        starts_[i] = pos;
        const auto value = static_cast<std::uint32_t>(digits_[i]);
        if (value < 1000) {
            // text_ has room behind every number for the four characters.
            std::memcpy(&text_[pos], kSmallNumbers.text[value].data(), 4);
            pos += kSmallNumbers.length[value];
        } else {
            pos += static_cast<std::size_t>(rtl::FormatUnsigned(value, &text_[pos]));
        }
        text_[pos++] = ',';
    }
    prefix_ = pos;
    lastLength_ = static_cast<std::size_t>(
        rtl::FormatUnsigned(static_cast<std::uint32_t>(lastValue_), last_));
}

// From a draw whose last number has passed n: like an odometer, the last of
// the other digits that can still move moves on by one, and the digits after
// it restart right above it. False, changing nothing, after the last draw.
bool TDrawWriter::Next() {
    std::int64_t i = k_ - 2;
    while (i >= 0 && digits_[static_cast<std::size_t>(i)] == n_ - (k_ - 1 - i))
        --i;
    if (i < 0)
        return false;
    ++digits_[static_cast<std::size_t>(i)];
    for (std::int64_t j = i + 1; j < k_ - 1; ++j)
        digits_[static_cast<std::size_t>(j)] = digits_[static_cast<std::size_t>(j) - 1] + 1;
    lastValue_ = std::int64_t{digits_[static_cast<std::size_t>(k_) - 2]} + 1;
    WriteFrom(static_cast<std::size_t>(i));
    return true;
}

std::size_t TDrawWriter::Write(std::size_t count, char* chars, std::size_t capacity,
                               std::uint32_t* ends) {
    if (capacity < LeastCapacity())
        return 0;
    // Every text ends by `room`, so that behind it kSlack characters stay
    // for the fixed-size copies and the count's reading ahead.
    const std::size_t room = capacity - kSlack;
    const std::size_t each = widest_;
    std::size_t written = 0;
    std::size_t pos = 0;
    while (written < count && pos + each <= room) {
        if (lastValue_ > n_ && !Next())
            break;
        // The draws that differ from this one in the last number only.
        const std::size_t run = static_cast<std::size_t>(
            std::min<std::uint64_t>({static_cast<std::uint64_t>(n_ - lastValue_ + 1),
                                     count - written, (room - pos) / each}));
        char* out = chars + pos;
        std::uint32_t* end = ends + written;
        if (prefix_ <= 32 && n_ < 1000) {
            // The usual draws: the other numbers in one 32-character move,
            // the last from the table.
            char prefix[32];
            std::memcpy(prefix, text_.get(), 32);
            const std::size_t length = prefix_;
            auto x = static_cast<std::size_t>(lastValue_);
            lastValue_ += static_cast<std::int64_t>(run);
            // The next run's text is made now, before this run is written:
            // read right after its characters were stored, one by one, it
            // would wait for them.
            if (lastValue_ > n_)
                Next();
            std::size_t at = pos;
            for (std::size_t j = 0; j < run; ++j, ++x) {
                std::memcpy(chars + at, prefix, 32);
                std::memcpy(chars + at + length, kSmallNumbers.text[x].data(), 4);
                at += length + kSmallNumbers.length[x];
                end[j] = static_cast<std::uint32_t>(at);
            }
            pos = at;
        } else {
            // Larger numbers: the last one's text is counted on by one.
            // It is copied from two words held in registers, with its last
            // digit stored behind them, and last_ itself changes only where
            // a 9 carries, once in ten draws: a text read back right after
            // single characters were stored into it would wait for them.
            std::size_t length = lastLength_;
            std::uint64_t low, high;
            std::memcpy(&low, last_, 8);
            std::memcpy(&high, last_ + 8, 8);
            char digit = last_[length - 1];
            // The stores of the texts may alias anything: what the loop
            // reads of the writer is held in locals, and the loop is made
            // once for each way of copying the other numbers' text.
            const char* const prefixText = text_.get();
            const std::size_t prefixLength = prefix_;
            const auto writeRun = [&](auto copyPrefix) {
                for (std::size_t j = 0; j < run; ++j) {
                    copyPrefix(out);
                    char* const number = out + prefixLength;
                    std::memcpy(number, &low, 8);
                    std::memcpy(number + 8, &high, 8);
                    number[length - 1] = digit;
                    out = number + length;
                    end[j] = static_cast<std::uint32_t>(out - chars);
                    if (digit != '9') {
                        ++digit;
                        continue;
                    }
                    last_[length - 1] = '9';
                    std::size_t p = length;
                    while (p > 0 && last_[p - 1] == '9')
                        last_[--p] = '0';
                    if (p == 0) {
                        std::memmove(last_ + 1, last_, length);
                        last_[0] = '1';
                        ++length;
                    } else {
                        ++last_[p - 1];
                    }
                    std::memcpy(&low, last_, 8);
                    std::memcpy(&high, last_ + 8, 8);
                    digit = last_[length - 1];
                }
            };
            if (prefixLength == 0) // draws of one number
                writeRun([](char*) {});
            else if (prefixLength <= 32)
                writeRun([prefixText](char* to) { std::memcpy(to, prefixText, 32); });
            else
                writeRun([prefixText, prefixLength](char* to) {
                    std::memcpy(to, prefixText, prefixLength);
                });
            last_[length - 1] = digit;
            lastLength_ = length;
            lastValue_ += static_cast<std::int64_t>(run);
            pos = static_cast<std::size_t>(out - chars);
        }
        written += run;
    }
    // The table's path leaves last_ as it was: it is read only on the other
    // path, and which path a run takes changes only where Next() writes
    // last_ afresh.
    return written;
}

} // namespace detail

namespace {

// Bytes claimed through the memory check for as long as it lives.
class TClaim {
  public:
    TClaim() = default;
    ~TClaim() { rtl::ReleaseMemory(bytes_); }
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;

    // Raises EOutOfMemory, claiming nothing, when `bytes` cannot be had.
    void Claim(std::uint64_t bytes) {
        rtl::ClaimMemory(bytes);
        bytes_ += bytes;
    }

  private:
    std::uint64_t bytes_ = 0;
};

// The texts of one batch: a few thousand, so that the batch stays in the
// core's cache; one look at the watch per batch.
constexpr std::size_t kBatchTexts = 2048;
// A batch's characters, unless one text needs more.
constexpr std::size_t kBatchChars = std::size_t{128} << 10;
// The draws a worker takes at a time: enough that placing the writer costs
// nothing beside them, few enough that the workers finish together on a
// busy machine.
constexpr std::uint64_t kLeastChunk = std::uint64_t{1} << 16;
constexpr std::uint64_t kChunksPerWorker = 8;

// What the count of all draws of k out of n needs: per worker, its buffer
// and its writer.
struct TBatchShape {
    std::size_t chars = 0; // characters of a buffer
    std::uint64_t perWorker = 0;
};

TBatchShape ShapeOf(std::int32_t k, std::int32_t n) {
    const std::uint64_t width = std::to_string(n).size();
    const std::uint64_t widest = static_cast<std::uint64_t>(k) * (width + 1);
    TBatchShape shape;
    if (widest > std::numeric_limits<std::size_t>::max() / 4) {
        // Never granted: the memory check refuses it before anything is made.
        shape.perWorker = std::numeric_limits<std::uint64_t>::max();
        return shape;
    }
    const std::uint64_t least = widest + 64;
    shape.chars = static_cast<std::size_t>(std::max<std::uint64_t>(
        least, std::min<std::uint64_t>(kBatchTexts * widest + 64, kBatchChars)));
    shape.perWorker = shape.chars + kBatchTexts * sizeof(std::uint32_t) + widest + 32 +
                      static_cast<std::uint64_t>(k) * (sizeof(std::int32_t) + sizeof(std::size_t)) +
                      sizeof(std::thread) + 2 * sizeof(std::exception_ptr);
    return shape;
}

// How one worker ended, and how the count of all draws ended.
struct TCountOutcome {
    std::int64_t favourable = 0;
    std::exception_ptr generateFailure; // the writer failed
    std::exception_ptr countFailure;    // a text was at fault
    std::uint64_t countFailureRank = 0; // the first draw of the batch at fault
};

// The count of favourable draws among all `count` draws of k out of n, on
// `workers` workers: each takes chunks of draws by rank in turn, writes
// their texts in batches and counts them. Once cancelled or failed, every
// worker stops at its next batch. The outcome holds the writer's failure, if
// any, else the failure of the first text at fault by rank.
TCountOutcome CountAllDraws(std::int32_t k, std::int32_t n, std::uint64_t count, int workers,
                            std::size_t chars, const TFavourableCounter& counter,
                            TProgress* progress) {
    const auto shares = static_cast<std::uint64_t>(workers) * kChunksPerWorker;
    const std::uint64_t chunk = std::max(kLeastChunk, (count + shares - 1) / shares);
    const std::uint64_t chunks = (count + chunk - 1) / chunk;
    const std::uint64_t failAt = FailAtDraw();
    const std::chrono::microseconds pause = PausePerBlock();
    std::atomic<std::uint64_t> nextChunk{0};
    std::atomic<bool> stop{false};
    std::vector<TCountOutcome> results;
    TCountOutcome outcome;
    outcome.generateFailure =
        CaptureFailure([&] { results.resize(static_cast<std::size_t>(workers)); });
    if (outcome.generateFailure)
        return outcome;

    RunWorkers(workers, [&](int w) {
        TCountOutcome& result = results[static_cast<std::size_t>(w)];
        bool writing = true;
        const std::exception_ptr failure = CaptureFailure([&] {
            TDrawWriter writer(k, n);
            // Not cleared: the count reads the texts written and, behind
            // them, characters of no meaning.
            const std::unique_ptr<char[]> buffer(new char[chars]);
            std::vector<std::uint32_t> ends(kBatchTexts);
            std::uint64_t at = 0; // the writer's rank
            for (;;) {
                const std::uint64_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
                if (c >= chunks)
                    return;
                const std::uint64_t first = c * chunk;
                const std::uint64_t last = std::min(count, first + chunk);
                if (first != at)
                    writer.Seek(first);
                for (at = first; at < last;) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    std::uint64_t want = std::min<std::uint64_t>(kBatchTexts, last - at);
                    // The test hook's draw: the texts before it, then the failure.
                    const bool failHere = failAt >= at && failAt - at < want;
                    if (failHere)
                        want = failAt - at;
                    writing = true;
                    result.countFailureRank = at;
                    const std::size_t written = writer.Write(static_cast<std::size_t>(want),
                                                             buffer.get(), chars, ends.data());
                    // A buffer too small for one text would never move on.
                    if ((failHere && written == want) || written == 0)
                        throw rtl::EOutOfMemory();
                    writing = false;
                    result.favourable += counter.Count(buffer.get(), ends.data(), written);
                    at += written;
                    if (progress != nullptr)
                        progress->Add(w, written);
                    if (pause.count() > 0)
                        std::this_thread::sleep_for(pause);
                    if (progress != nullptr && progress->Cancelled())
                        stop.store(true, std::memory_order_relaxed);
                }
            }
        });
        if (failure) {
            (writing ? result.generateFailure : result.countFailure) = failure;
            stop.store(true, std::memory_order_relaxed);
        }
    });

    for (const TCountOutcome& result : results) {
        if (result.generateFailure && !outcome.generateFailure)
            outcome.generateFailure = result.generateFailure;
        if (result.countFailure &&
            (!outcome.countFailure || result.countFailureRank < outcome.countFailureRank)) {
            outcome.countFailure = result.countFailure;
            outcome.countFailureRank = result.countFailureRank;
        }
        outcome.favourable += result.favourable;
    }
    return outcome;
}

} // namespace

void PrefInXofY(std::int32_t a, std::int32_t k, std::int32_t n, TPrefInXofY_Result& R) {
    PrefInXofY(a, k, n, R, nullptr);
}

void PrefInXofY(std::int32_t a, std::int32_t k, std::int32_t n, TPrefInXofY_Result& R,
                TProgress* progress) {
    const std::uint32_t start = rtl::GetTickCount();
    const auto cancelled = [&] { R.ErrorText = rtl::EAbort().what(); };

    // The draws, as the generator would list them: fewer than one number is
    // no draw; none when n < k; more than 2^31 - 1 are more than a list
    // holds. A cancel before the start is seen after the first of these, as
    // the generator sees it.
    if (k < 1) {
        R.ErrorText = kErrorGenerate;
        return;
    }
    const std::uint64_t count = n < k ? 0 : CountDraws(k, n, kMaxCount);
    if (progress != nullptr) {
        // One step: each unit a draw written and counted.
        progress->BeginStep(TProgress::TStep::Generate, std::min(count, kMaxCount));
        if (progress->Cancelled()) {
            cancelled();
            return;
        }
    }
    if (count > kMaxCount) {
        R.ErrorText = kErrorGenerate;
        return;
    }

    // Entry x - 1 of the flags stands for the number x; a = n + 1 still fits.
    // The flags are true for 1 to a and for no other number, so the count
    // asks the bounds instead of an array, which for n = 2^31 - 1 would take
    // 256 MiB, more than a 32-bit process can be sure to have.
    const std::int64_t entries = std::max<std::int64_t>(0, std::int64_t{n} + 1);

    // The generator's memory: a buffer and a writer per worker, claimed
    // now. The workers started are those whose threads fit beside them.
    TClaim claim;
    const TBatchShape shape = ShapeOf(k, n);
    int workers = 1;
    if (count > 0) {
        try {
            workers = WorkersFor(count, shape.perWorker, shape.perWorker);
            const auto all = static_cast<std::uint64_t>(workers);
            if (shape.perWorker > std::numeric_limits<std::uint64_t>::max() / all)
                throw rtl::EOutOfMemory();
            claim.Claim(shape.perWorker * all);
        } catch (...) {
            R.ErrorText = kErrorGenerate;
            return;
        }
    }

    const std::int32_t possibilitiesBefore = R.Possibilities;
    R.Possibilities = static_cast<std::int32_t>(count);

    try {
        if (a > entries)
            throw rtl::EArgumentError("mehr günstige Ereignisse als Zahlen");
    } catch (...) {
        R.ErrorText = kErrorFlags;
        return;
    }

    TCountOutcome outcome;
    if (count > 0) {
        try {
            // A negative a marks no number, as a = 0 does.
            const TFavourableCounter counter(static_cast<std::uint64_t>(entries),
                                             static_cast<std::uint64_t>(std::max(a, 0)));
            outcome = CountAllDraws(k, n, count, workers, shape.chars, counter, progress);
        } catch (...) {
            R.ErrorText = kErrorCheck;
            return;
        }
    }
    if (progress != nullptr && progress->Cancelled()) {
        cancelled();
        return;
    }
    if (outcome.generateFailure) {
        // The texts could not be written: as when the list could not be made.
        R.Possibilities = possibilitiesBefore;
        R.ErrorText = kErrorGenerate;
        return;
    }
    if (outcome.countFailure) {
        try {
            std::rethrow_exception(outcome.countFailure);
        } catch (const ENotNumericField&) {
            R.ErrorText = kErrorNotNumeric;
        } catch (...) {
            R.ErrorText = kErrorCheck;
        }
        return;
    }
    const std::int64_t favourable = outcome.favourable;

    try {
        if (R.Possibilities == 0)
            R.Probability = -1;
        else
            R.Probability = static_cast<double>(static_cast<long double>(favourable) /
                                                static_cast<long double>(R.Possibilities));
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
