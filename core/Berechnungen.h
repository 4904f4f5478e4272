// The calculation core: combination texts, the enumerator of all draws and
// the probability evaluation. Standard C++ only; it knows nothing of the
// window. The machinery behind it (counting draws, running the chain from a
// given draw, sharing the work among threads) is in BerechnungenDetail.h.
//
// A combination text is one draw of k numbers out of 1 to n: the numbers in
// ascending order, in plain decimal, joined by "," (for example 1,2,5).
#pragma once

#include "StringList.h"

#include "Exceptions.h"
#include "Progress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Berechnungen {

using rtl::TStringList;

// The characters that count as digits.
inline constexpr std::string_view Digits = "0123456789";

// ---- Text routines -------------------------------------------------------
// Texts are byte strings; positions and indices are 1-based.

// The position of the first occurrence of Sep in S; the length of S when Sep
// does not occur in S.
int PosOrLength(std::string_view Sep, std::string_view S);

// 1 plus the number of characters of S that equal Sep. A Sep of other than one
// character never matches, so the count is then 1; the empty text has one field.
int FieldCount(std::string_view S, std::string_view Sep);

// The Index-th field (1-based) of S split at Sep; the empty text when S has no
// such field. Without Sep in S: S itself for Index 1. One scan of S.
std::string ExtractField(std::string_view S, std::string_view Sep, int Index);

// True when S is not empty and consists of characters of Digits only.
bool IsNumeric(std::string_view S);

// True when some field of S, split at ",", equals an earlier field as a whole
// text. One scan when the fields are strictly ascending numbers (every text of
// the enumerator); O(f log f) for f fields otherwise.
bool HasDuplicates(std::string_view S);

// ---- Enumerator ------------------------------------------------------------

// One digit of the odometer chain that the enumerator runs. The chain's digits
// live in one array that does not change while the chain is in use.
class TPNumber {
  public:
    std::int32_t Value = 0;         // the number this digit currently shows
    std::int32_t MaxValue = 0;      // the largest number, n, on every digit
    TPNumber* Next = nullptr;       // the digit after this one; none on the last
    TPNumber* First = nullptr;      // the chain's first digit; none on the first itself
    TStringList* Results = nullptr; // where draws are appended; first digit only
};

// Appends to Results every combination text of k numbers out of 1 to n, each
// selection exactly once, in lexicographic order of the number sequences
// (1,9 before 1,10). Nothing is appended, and nothing fails, when n < k or
// n <= 0. Raises EArgumentError for k < 1; EOutOfMemory when C(n, k) passes
// 2^31 - 1 or the memory check shows in advance that the list or the chain
// cannot fit, and when memory runs out on the way: the list then keeps
// exactly the draws before the one that failed, as one thread keeps them.
// Cost: linear in the bytes of the texts; no recursion. Uses every core for
// large lists, with the result of one thread.
void GeneratePossibilities(std::int32_t k, std::int32_t n, TStringList& Results);

// The same, watched through `progress` when it is given: the step Generate
// with C(n, k) units, the draws enumerated, reported every few thousand
// draws. Once progress->Cancel() is called the workers stop at their next
// report, everything this call appended is removed again (the texts Results
// held before stay) and it raises rtl::EAbort.
void GeneratePossibilities(std::int32_t k, std::int32_t n, TStringList& Results,
                           TProgress* progress);

// ---- Probability evaluation ------------------------------------------------

// The evaluation's result, filled by PrefInXofY.
struct TPrefInXofY_Result {
    double Probability = 0;         // favourable draws / all draws; -1 without draws
    std::int32_t Possibilities = 0; // the number of draws
    double Duration = 0;            // seconds the whole evaluation took
    std::string ErrorText;          // empty on success
};

// The error texts of the evaluation's steps.
inline constexpr std::string_view kErrorGenerate = "Fehler beim Erzeugen der Möglichkeiten";
inline constexpr std::string_view kErrorFlags = "Fehler beim Festlegen der günstigen Ereignisse";
inline constexpr std::string_view kErrorNotNumeric =
    "Eine der Möglichkeiten ergab keine ganze Zahl";
inline constexpr std::string_view kErrorCheck = "Fehler beim Überprüfen der Ereignisse";
inline constexpr std::string_view kErrorDivision =
    "Fehler beim Berechnen der Wahrscheinlichkeit (Division durch 0?)";
inline constexpr std::string_view kErrorDuration = "Fehler beim Erzeugen der Berechnungsdauer";

// When k numbers are drawn from 1 to n, the share of draws that hold at least
// one of the favourable numbers 1 to a. Writes the text of every draw,
// counts those that hold a favourable number by the rule of the list's
// texts, divides and measures the time taken. The texts are written and
// counted in batches of a few thousand per worker, so that the memory taken
// (some hundred KB per worker) grows neither with the number of draws nor
// with n: the favourable numbers are known by their bounds, 1 to a among 1
// to n + 1, not by an array of flags. A failure of a step is reported in
// R.ErrorText, the earliest step's: k < 1, more than 2^31 - 1 draws or too
// little memory for the batches gives kErrorGenerate (R untouched but for
// the text); then R.Possibilities is set, and a > n + 1 gives kErrorFlags.
// Raises nothing. Cost: linear in the characters of all texts, shared among
// the cores.
void PrefInXofY(std::int32_t a, std::int32_t k, std::int32_t n, TPrefInXofY_Result& R);

// The same, watched through `progress` when it is given: one step, Generate,
// with C(n, k) units, the draws written and counted, reported per batch.
// Once progress->Cancel() is called the workers stop at their next batch
// and the evaluation ends with R.ErrorText "Berechnung abgebrochen".
void PrefInXofY(std::int32_t a, std::int32_t k, std::int32_t n, TPrefInXofY_Result& R,
                TProgress* progress);

} // namespace Berechnungen
