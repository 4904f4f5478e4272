// The count of PrefInXofY: how many texts of the list hold a favourable
// number.
//
// A fast scan decides every text that is plain, fields of 1 to 8 digits with
// numbers in range, as the list's blocks hold them; any other text, and
// every failure, is left to the rule itself, one field at a time. So the
// counts and the failures are those of the rule.
#include "BerechnungenDetail.h"
#include "Parallel.h"

#include "Conversions.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LOSOMAT_COUNT_SSE2 1
#endif

namespace Berechnungen::detail {

namespace {

// Whether `text` holds a favourable number, by the rule: field by field up to
// the first favourable number; a faulty field before it raises the failure
// that CountFavourable names.
bool FavourableText(std::string_view text, const std::vector<bool>& flags) {
    bool favourable = false;
    ScanFields(text, [&](const TField& field) {
        if (!field.DigitsOnly)
            throw ENotNumericField(std::string(kErrorNotNumeric));
        if (field.Value > kMaxCount)
            rtl::StrToInt(field.Text); // raises its own failure
        if (field.Value == 0 || field.Value > flags.size())
            throw rtl::EArgumentError("Zahl außerhalb der Ereignisse: " +
                                      rtl::IntToStr(static_cast<std::int64_t>(field.Value)));
        favourable = flags[field.Value - 1];
        return !favourable;
    });
    return favourable;
}

// The flags for the fast scan, one byte per number: kFavourable or 0 for the
// numbers 1 to Last(), kOutside for 0 and for Last() + 1, on which every
// larger number is mapped. One look-up answers both questions, and the
// answers for all fields of a text can be or-ed together.
constexpr std::uint8_t kFavourable = 1;
constexpr std::uint8_t kOutside = 2;

class FlagTable {
  public:
    // Larger numbers go to the rule: a larger table would cost more memory
    // than it saves time.
    static constexpr std::size_t kMaxLast = std::size_t{1} << 24;

    explicit FlagTable(const std::vector<bool>& flags)
        : last_(static_cast<std::uint32_t>(std::min(flags.size(), kMaxLast))),
          bytes_(rtl::MapOutOfMemory(
              [&] { return std::vector<std::uint8_t>(std::size_t{last_} + 2, 0); })) {
        bytes_[0] = kOutside;
        bytes_[std::size_t{last_} + 1] = kOutside;
        for (std::uint32_t x = 1; x <= last_; ++x)
            bytes_[x] = flags[x - 1] ? kFavourable : 0;
    }
    // kFavourable, 0 or kOutside for any number x.
    std::uint8_t Look(std::uint32_t x) const noexcept { return bytes_[std::min(x, last_ + 1)]; }

  private:
    std::uint32_t last_;
    std::vector<std::uint8_t> bytes_;
};

// The number of the field of `length` digits (1 to 8) at `p`, from one load
// of 8 characters: the digits go to the top of a word, behind leading zeros,
// and are combined pairwise. Other lengths or characters give some number,
// which the caller does not use.
std::uint32_t EightDigits(const char* p, std::size_t length) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w -= 0x3030303030303030ull;
    w <<= (8 * (8 - length)) & 63;
    w = w * 10 + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

constexpr std::uint32_t kUnsure = 2;

// Where the characters of digits and commas lie among the 16 at `p`.
struct TMasks {
    std::uint32_t digits, commas;
};

TMasks Classify16(const char* p) noexcept {
#ifdef LOSOMAT_COUNT_SSE2
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i nine = _mm_set1_epi8(9);
    // c - '0' at most 9, unsigned, is a digit.
    const __m128i offset = _mm_sub_epi8(window, _mm_set1_epi8('0'));
    return {
        static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(offset, nine), nine))),
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(','))))};
#else
    TMasks masks{0, 0};
    for (unsigned i = 0; i < 16; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        masks.digits |= static_cast<std::uint32_t>(c - '0' <= 9u) << i;
        masks.commas |= static_cast<std::uint32_t>(c == ',') << i;
    }
    return masks;
#endif
}

// The fast verdict on a text: 1 favourable, 0 not, or kUnsure for a text that
// is anything but fields of 1 to 8 digits with numbers in the table's range
// up to its first favourable one. Reads up to 15 characters behind the text.
// The fields are found 16 characters at a time: a branch per field and per
// 16 characters, none per character.
std::uint32_t QuickVerdict(const char* text, std::size_t length, const FlagTable& flags) noexcept {
    std::uint32_t seen = 0;  // the look-ups of all fields so far, or-ed
    std::uint32_t stray = 0; // characters other than digits and commas
    std::size_t start = 0;
    const auto field = [&](std::size_t end) {
        const std::size_t digits = end - start;
        // Fields of 0 or more than 8 digits are looked up as 0: kOutside.
        const std::uint32_t x = digits - 1 > 7 ? 0 : EightDigits(text + start, digits);
        seen |= flags.Look(x);
        start = end + 1;
    };
    for (std::size_t pos = 0; pos < length; pos += 16) {
        const TMasks masks = Classify16(text + pos);
        const std::uint32_t inside = length - pos >= 16 ? 0xFFFFu : (1u << (length - pos)) - 1;
        std::uint32_t commas = masks.commas & inside;
        stray |= ~(masks.digits | commas) & inside;
        while (commas != 0) {
            field(pos + static_cast<std::size_t>(std::countr_zero(commas)));
            commas &= commas - 1;
        }
        // Everything up to a favourable field was plain: the rule stops
        // there too.
        if (seen == kFavourable && stray == 0)
            return 1;
    }
    field(length);
    if (stray != 0 || (seen & kOutside) != 0)
        return kUnsure;
    return seen;
}

static_assert(TStringList::kReadAhead >= 16, "the fast scan reads 15 characters ahead");

// Texts counted between two looks at `progress`.
constexpr std::size_t kTextsPerStep = std::size_t{1} << 15;

// The count of CountFavourable over the texts of blocks `first` to `last` - 1,
// on worker `worker`.
std::int64_t CountFavourableInBlocks(const TStringList& list, std::size_t first, std::size_t last,
                                     const std::vector<bool>& flags, const FlagTable& table,
                                     TProgress* progress, int worker, TStringList* release) {
    std::int64_t favourable = 0;
    for (std::size_t b = first; b < last; ++b) {
        const TStringList::TBlockTexts block = list.BlockTexts(b);
        std::uint32_t begin = 0;
        for (std::size_t step = 0; step < block.count; step += kTextsPerStep) {
            if (progress != nullptr)
                progress->ThrowIfCancelled();
            const std::size_t stepEnd = std::min(block.count, step + kTextsPerStep);
            for (std::size_t i = step; i < stepEnd; ++i) {
                const std::uint32_t end = block.End(i);
                // The list lets the scan read ahead behind every text.
                std::uint32_t verdict = QuickVerdict(block.chars + begin, end - begin, table);
                if (verdict == kUnsure)
                    verdict =
                        FavourableText(std::string_view(block.chars + begin, end - begin), flags);
                favourable += verdict;
                begin = end;
            }
            if (progress != nullptr)
                progress->Add(worker, stepEnd - step);
        }
    }
    if (release != nullptr)
        release->ReleaseBlocks(first, last);
    return favourable;
}

// CountFavourable, which then also gives back the memory of every block on
// the worker that counted it, where `release` is the list itself.
std::int64_t CountAndRelease(const TStringList& list, const std::vector<bool>& flags,
                             TProgress* progress, TStringList* release) {
    if (list.Count() == 0)
        return 0;
    const FlagTable table(flags);
    const std::size_t blocks = list.BlockCount();
    const int workers = static_cast<int>(
        std::min<std::uint64_t>(WorkersFor(static_cast<std::uint64_t>(list.Count())), blocks));
    if (workers <= 1)
        return CountFavourableInBlocks(list, 0, blocks, flags, table, progress, 0, release);

    const std::vector<std::size_t> bounds = BlockRanges(list, workers);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(workers), 0);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    RunWorkers(workers, [&](int w) {
        const auto i = static_cast<std::size_t>(w);
        failures[i] = CaptureFailure([&] {
            counts[i] = CountFavourableInBlocks(list, bounds[i], bounds[i + 1], flags, table,
                                                progress, w, release);
        });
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

} // namespace

std::uint64_t FlagTableBytes(std::uint64_t flagCount) {
    return std::min<std::uint64_t>(flagCount, FlagTable::kMaxLast) + 2;
}

std::int64_t CountFavourable(const TStringList& list, const std::vector<bool>& flags,
                             TProgress* progress) {
    return CountAndRelease(list, flags, progress, nullptr);
}

std::int64_t CountFavourable(TStringList&& list, const std::vector<bool>& flags,
                             TProgress* progress) {
    struct Cleared {
        TStringList& list;
        ~Cleared() { list.Clear(); }
    } cleared{list};
    return CountAndRelease(list, flags, progress, &list);
}

} // namespace Berechnungen::detail
