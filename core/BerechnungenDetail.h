// The machinery behind Berechnungen.h, open to the core's own files, the
// tests and the benchmarks: counting draws, running the chain from any draw,
// the field scan of the count, and how the work is shared among threads.
#pragma once

#include "Berechnungen.h"
#include "Progress.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// ---- Sharing the cores -----------------------------------------------------

// How GeneratePossibilities and the count of PrefInXofY share the cores:
// Threads workers (0: one per core, std::thread::hardware_concurrency()),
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
// the memory check once when more than one worker is set; cost some
// microseconds.
int WorkersFor(std::uint64_t draws, std::uint64_t claim = 0, std::uint64_t claimPerWorker = 0);

// The most workers that WorkersFor can give for `draws` draws: the setting's
// share, before the memory check is asked. No system reading; cost O(1).
int MostWorkersFor(std::uint64_t draws);

// ---- Test hooks ----------------------------------------------------------
// For tests only; the program never sets them. Any thread, any time.

// Every watched worker sleeps `pause` once per block of draws, where it also
// looks for a cancel, so that a small case runs long without memory. Zero,
// the default, sleeps never.
void SetPausePerBlock(std::chrono::microseconds pause);
std::chrono::microseconds PausePerBlock();

// A watched enumeration raises EOutOfMemory instead of appending the draw of
// 0-based rank `rank`, as if memory ran out there. kNoDraw, the default,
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

// Step of PrefInXofY: the number of texts in `list` that hold a number x with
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
// The same, giving the list's memory back as it goes: each worker releases
// the blocks it counted. The list is empty on return, and when it raises.
std::int64_t CountFavourable(TStringList&& list, const std::vector<bool>& flags,
                             TProgress* progress = nullptr);

// The bytes of the table that CountFavourable makes for `flagCount` flags.
std::uint64_t FlagTableBytes(std::uint64_t flagCount);

} // namespace Berechnungen::detail
