// The machinery behind Berechnungen.h, open to the core's own files, the
// tests and the benchmarks: counting draws, running the chain from any draw,
// writing the evaluation's texts in batches, the field scan of the count,
// and how the work is shared among threads.
#pragma once

#include "Berechnungen.h"
#include "Progress.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Berechnungen::detail {

// The most texts a list holds and the largest number a field may show:
// 2^31 - 1, the range of the list's count and of the numbers' type.
inline constexpr std::uint64_t kMaxCount = 2147483647;

// The widest number text of a draw: 10 digits, the width of a 32-bit
// unsigned number. The chain's text buffer and the memory estimate of the
// chain both reserve this plus one character for the ",".
inline constexpr std::size_t kMaxNumberChars = 10;

// ---- Counting draws --------------------------------------------------------

// The number of draws of k out of n, C(n, k), or `cap` + 1 when it exceeds
// `cap` (UINT64_MAX when that is `cap`); 0 when k < 0, n < 0 or k > n.
// Cost O(m log n) at most, m = min(k, n - k).
std::uint64_t CountDraws(std::int64_t k, std::int64_t n, std::uint64_t cap);

// The bytes that the texts of all draws of k out of n take, without
// separators between texts (exact); saturates at UINT64_MAX.
std::uint64_t TextBytesOfAllDraws(std::int32_t k, std::int32_t n);

// ---- The chain -------------------------------------------------------------

// The enumeration looks at its watch once every kDrawsPerBlock draws.
inline constexpr std::uint64_t kDrawsPerBlock = 4096;

// What one worker's enumeration reports to and looks at, once per block of
// draws: the progress (draws enumerated; cancel), and the first failed worker
// of its call, which stops every worker after it.
struct TWatch {
    std::uint64_t FirstRank = 0;                   // rank of the chain's draw at the start
    int Worker = 0;                                // this worker's number
    TProgress* Progress = nullptr;                 // none: nothing reported, no cancel
    const std::atomic<int>* FirstFailed = nullptr; // stop once it is below Worker
};

// Runs the chain whose first digit is `first`, whose digits show a strictly
// ascending draw, for `count` draws: this one and the count - 1 that follow it
// in lexicographic order, each appended to first.Results. Requires that many
// draws to exist. With a watch: reports every block and at the end, and
// returns false when it stopped early for a cancel or an earlier worker's
// failure. Raises EOutOfMemory when the list refuses a text (the texts before
// it stay), and at the draw of rank SetFailAtDraw.
bool EnumerateFrom(TPNumber& first, std::uint64_t count, TWatch* watch = nullptr);

// Sets the digits of the chain starting at `first` to the draw at 0-based
// `rank` in lexicographic order of all draws of the chain's length out of
// 1 to MaxValue. Requires rank < C(MaxValue, length).
void UnrankDraw(TPNumber& first, std::uint64_t rank);
// The same for the k numbers at `values`, draws of k out of 1 to n.
void UnrankDraw(std::int32_t* values, std::int32_t k, std::int32_t n, std::uint64_t rank);

// ---- Texts in batches ------------------------------------------------------

// Writes the combination texts of consecutive draws into a buffer, batch
// after batch, for the evaluation, which counts each batch and then reuses
// the buffer: the same texts, in the same order, as the chain writes into
// the list.
class TDrawWriter {
  public:
    // Texts of draws of k out of 1 to n, from the first draw, 1 to k, on.
    // Requires 1 <= k <= n. Raises EOutOfMemory. Memory: the text of one
    // draw, O(k).
    TDrawWriter(std::int32_t k, std::int32_t n);

    // Goes to the draw of 0-based `rank` in lexicographic order. Requires
    // rank < C(n, k). Cost: UnrankDraw's.
    void Seek(std::uint64_t rank);

    // The characters that a buffer must have for one text at least: the
    // widest text and the room behind it that Write fills and that the count
    // reads (TStringList::kReadAhead).
    std::size_t LeastCapacity() const noexcept { return widest_ + kSlack; }

    // Writes the texts of up to `count` draws from the current one on, one
    // behind the other at `chars`, text i ending at offset ends[i], as many
    // as fit in `capacity` characters with the room behind them; then goes
    // on to the draw after the last one written, and returns how many it
    // wrote: at least one when count >= 1 and capacity >= LeastCapacity().
    // Requires that `count` draws follow from the current one on. Cost:
    // linear in the characters written; a run of draws that differ in the
    // last number only costs a copy of the others' text each.
    std::size_t Write(std::size_t count, char* chars, std::size_t capacity, std::uint32_t* ends);

  private:
    static constexpr std::size_t kSlack = 64;

    bool Next();
    void WriteFrom(std::size_t digit);

    std::int64_t k_, n_;
    std::vector<std::int32_t> digits_; // the draw shown; its last number as of the last Seek
    std::int64_t lastValue_ = 0;       // the last number of the draw shown
    std::unique_ptr<char[]> text_;     // the text of every number but the last, each with its ","
    std::vector<std::size_t> starts_;  // where each number's text starts in text_
    std::size_t prefix_ = 0;           // the characters in text_
    char last_[16] = {};               // the last number's text, counted on by one per draw
    std::size_t lastLength_ = 0;
    std::size_t widest_ = 0; // the characters of the widest text
};

// ---- Sharing the cores -----------------------------------------------------

// How GeneratePossibilities and the count of PrefInXofY share the cores:
// Threads workers (0: one per CPU that the process may use, rtl::UsableCpus()),
// and one thread for fewer than MinDraws draws, where threads cost more than
// they save. Either way the results are those of one thread, and the calls
// return when all the work is done. Set by tests and benchmarks; set it only
// while no evaluation runs.
struct TParallelism {
    int Threads = 0;
    std::uint64_t MinDraws = 50000;
};
void SetParallelism(const TParallelism& parallelism);

// The number of workers for `draws` draws under the current setting, fewer
// where the process's own address space cannot take the stacks and malloc
// arenas of their threads beside the `claim` bytes that the work will still
// take and the `claimPerWorker` more that it takes for each worker beyond the
// first (rtl::ThreadsThatFit); one, the caller's thread, needs none. Reads
// the memory check once when more than one worker is set; cost some ten
// microseconds.
int WorkersFor(std::uint64_t draws, std::uint64_t claim = 0, std::uint64_t claimPerWorker = 0);

// The most workers that WorkersFor can give for `draws` draws: the setting's
// share, before the memory check is asked. With the setting 0 and enough
// draws to share, reads the CPUs that the process may use (rtl::UsableCpus,
// some ten microseconds); cost O(1) otherwise.
int MostWorkersFor(std::uint64_t draws);

// ---- Test hooks ----------------------------------------------------------
// For tests only; the program never sets them. Any thread, any time.

// Every watched worker sleeps `pause` once per block of draws (the
// evaluation's workers: once per batch), where it also looks for a cancel,
// so that a small case runs long without memory. Zero,
// the default, sleeps never.
void SetPausePerBlock(std::chrono::microseconds pause);
std::chrono::microseconds PausePerBlock();

// A watched enumeration raises EOutOfMemory instead of appending the draw of
// 0-based rank `rank`, as if memory ran out there; so does the evaluation's
// writer instead of writing it. kNoDraw, the default,
// turns it off.
inline constexpr std::uint64_t kNoDraw = UINT64_MAX;
void SetFailAtDraw(std::uint64_t rank);
std::uint64_t FailAtDraw();

// ---- The count -------------------------------------------------------------

// One field of a text split at ",", as ScanFields hands it over.
struct TField {
    std::string_view Text;   // the field's characters
    bool DigitsOnly = false; // not empty, and only characters of Digits
    std::uint64_t Value = 0; // with DigitsOnly: its number, or above kMaxCount when it
                             // passes kMaxCount (then not exact); otherwise meaningless
};

// Calls visit(field) for every field of S split at ",", in order, while
// visit returns true; the empty text has one empty field. Returns false when
// visit stopped the scan. One pass over S, no allocation.
template <class Visit> bool ScanFields(std::string_view S, Visit&& visit) {
    std::size_t i = 0;
    for (;;) {
        const std::size_t begin = i;
        std::uint64_t value = 0;
        bool digitsOnly = true;
        for (; i < S.size() && S[i] != ','; ++i) {
            const char c = S[i];
            if (c < '0' || c > '9')
                digitsOnly = false;
            else if (value <= kMaxCount) // then value * 10 + 9 stays far inside 64 bits
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        const TField field{std::string_view(S.data() + begin, i - begin), digitsOnly && i > begin,
                           value};
        if (!visit(field))
            return false;
        if (i == S.size())
            return true;
        ++i;
    }
}

// A field of a combination text that is not a plain digit string.
class ENotNumericField : public rtl::Exception {
  public:
    using Exception::Exception;
};

// The rule of the evaluation's count: the number of texts in `list` that hold a number x with
// 1 <= x <= flagCount and flags[x - 1]. Scans each text once and stops at its
// first favourable number. Raises ENotNumericField for a field that is not
// a digit string (kErrorNotNumeric in PrefInXofY), EConvertError for a
// number beyond 32 bits and EArgumentError for one outside 1 to flagCount;
// with several texts at fault, for the first of them, as one thread would.
// Parallel over the list's blocks where the list is large. With `progress`,
// reports the texts counted per worker every few ten thousand texts, and
// raises rtl::EAbort once it is cancelled. Cost: one pass over the texts, no
// branch per character; a table of flags.size() + 2 bytes (at most 16 MiB).
std::int64_t CountFavourable(const TStringList& list, const std::vector<bool>& flags,
                             TProgress* progress = nullptr);

// The count of CountFavourable for texts that lie one after another in a
// buffer, as the evaluation writes them in batches; what it knows of the
// flags is made once and shared by every thread.
class TFavourableCounter {
  public:
    // Counts by `flags`, kept by reference: they must outlive the counter.
    // Raises EOutOfMemory for its table of min(flags.size(), 2^24) + 2
    // bytes. Cost: O(min(flags.size(), 2^24)).
    explicit TFavourableCounter(const std::vector<bool>& flags);

    // Counts by flags of `entries` entries that are true for the first
    // `favourable` of them and for no other, as the evaluation marks them,
    // without an array of flags: a number x is in range when
    // 1 <= x <= entries and favourable when x <= favourable. Requires
    // favourable <= entries. Raises nothing; O(1) time and memory.
    TFavourableCounter(std::uint64_t entries, std::uint64_t favourable) noexcept;

    // The favourable texts among the `count` texts at `chars`, text i being
    // chars[ends[i - 1] .. ends[i]) with ends[-1] = 0, and
    // TStringList::kReadAhead characters readable behind the last. Raises as
    // CountFavourable, for the first text at fault. Cost: one pass over the
    // texts, no branch per character.
    std::int64_t Count(const char* chars, const std::uint32_t* ends, std::size_t count) const;

    // The same for texts of a list's block, whose offsets count from
    // `offset`.
    std::int64_t Count(const TStringList::TBlockTexts& block, std::uint32_t offset) const;

    // Whether entry x - 1 of the flags is true, for 1 <= x <= Entries().
    bool Favourable(std::uint64_t x) const {
        return flags_ != nullptr ? (*flags_)[static_cast<std::size_t>(x - 1)] : x <= favourable_;
    }
    std::uint64_t Entries() const noexcept { return entries_; }

  private:
    template <class EndOf>
    std::int64_t CountTexts(const char* chars, std::size_t count, EndOf endOf) const;

    const std::vector<bool>* flags_ = nullptr; // none: true for 1 to favourable_ only
    std::uint64_t entries_ = 0;                // numbers 1 to entries_ are in range
    std::uint64_t favourable_ = 0;             // without flags_: the favourable numbers
    std::uint32_t last_ = 0; // min(entries_, 2^24); with flags_ numbers 1 to last_ are in table_
    std::vector<std::uint8_t> table_; // kFavourable, 0 or kOutside per number 0 to last_ + 1
    std::uint8_t prefix_ = 0;         // with a short prefix table: the favourable numbers
    bool prefixTable_ = false;        // flags true for 1 to prefix_ only, last_ below 100
};

} // namespace Berechnungen::detail
