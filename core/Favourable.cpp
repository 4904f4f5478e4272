// The count of PrefInXofY: how many texts of the list hold a favourable
// number.
//
// A fast scan decides every text that is plain, fields of 1 to 10 digits
// with numbers in range, as the list's blocks and the evaluation's batches
// hold them; any other text, and every failure, is left to the rule itself,
// one field at a time. So the counts and the failures are those of the rule.
// The flags are an array, or, as the evaluation marks them, true for 1 to a
// only and known by that bound alone.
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

constexpr std::uint32_t kUnsure = 2;

// Whether `text` holds a favourable number, by the rule: field by field up to
// the first favourable number; a faulty field before it raises the failure
// that CountFavourable names.
bool FavourableText(std::string_view text, const TFavourableCounter& flags) {
    bool favourable = false;
    ScanFields(text, [&](const TField& field) {
        if (!field.DigitsOnly)
            throw ENotNumericField(std::string(kErrorNotNumeric));
        if (field.Value > kMaxCount)
            rtl::StrToInt(field.Text); // raises its own failure
        if (field.Value == 0 || field.Value > flags.Entries())
            throw rtl::EArgumentError("Zahl außerhalb der Ereignisse: " +
                                      rtl::IntToStr(static_cast<std::int64_t>(field.Value)));
        favourable = flags.Favourable(field.Value);
        return !favourable;
    });
    return favourable;
}

// The flags for the fast scan, one byte per number: kFavourable or 0 for the
// numbers 1 to last, kOutside for 0 and for last + 1, on which every larger
// number is mapped. One look-up answers both questions, and the answers for
// all fields of a text can be or-ed together.
constexpr std::uint8_t kFavourable = 1;
constexpr std::uint8_t kOutside = 2;

// Larger numbers go to the rule: a larger table would cost more memory than
// it saves time.
constexpr std::size_t kMaxLast = std::size_t{1} << 24;

// The look-up of the fast scan for any flags: numbers beyond the table go
// to the rule.
struct FlagTable {
    const std::uint8_t* bytes;
    std::uint32_t last;
    // kFavourable, 0 or kOutside for any number x.
    std::uint8_t Look(std::uint64_t x) const noexcept { return x > last ? kOutside : bytes[x]; }
};

// The look-up for flags true for 1 to `favourable` of `entries` and no
// other, by two comparisons: 0 wraps round to the largest number, which
// no range holds. Requires favourable <= entries.
struct PrefixLook {
    std::uint64_t favourable;
    std::uint64_t entries;
    std::uint8_t Look(std::uint64_t x) const noexcept {
        return static_cast<std::uint8_t>((x - 1 < favourable ? kFavourable : 0) |
                                         (x - 1 >= entries ? kOutside : 0));
    }
};

// The number of the field of `length` digits (1 to 8) at `p`, from one load
// of 8 characters: the digits go to the top of a word, behind leading zeros,
// and are combined pairwise. Other lengths or characters give some number,
// which the caller does not use.
[[gnu::always_inline]] inline std::uint32_t EightDigits(const char* p,
                                                        std::size_t length) noexcept {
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

// The number of the field of `length` digits (1 to 10) at `p`: a number of
// up to 8 digits from one load, a wider one from two.
[[gnu::always_inline]] inline std::uint64_t TenDigits(const char* p, std::size_t length) noexcept {
    if (length <= 8)
        return EightDigits(p, length);
    return EightDigits(p, length - 8) * std::uint64_t{100000000} + EightDigits(p + length - 8, 8);
}

// Where the characters of digits and commas lie among the 16 at `p`.
struct TMasks {
    std::uint32_t digits, commas;
};

[[gnu::always_inline]] inline TMasks Classify16(const char* p) noexcept {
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
        const auto c = static_cast<std::uint32_t>(static_cast<unsigned char>(p[i]));
        masks.digits |= static_cast<std::uint32_t>(c - '0' <= 9u) << i;
        masks.commas |= static_cast<std::uint32_t>(c == ',') << i;
    }
    return masks;
#endif
}

// The fast verdict on a text: 1 favourable, 0 not, or kUnsure for a text that
// is anything but fields of 1 to 10 digits with numbers in the table's range
// up to its first favourable one. Reads up to 15 characters behind the text.
// The fields are found 16 characters at a time: a branch per field and per
// 16 characters, none per character.
template <class Flags>
std::uint32_t QuickVerdict(const char* text, std::size_t length, const Flags& flags) noexcept {
    std::uint32_t seen = 0;  // the look-ups of all fields so far, or-ed
    std::uint32_t stray = 0; // characters other than digits and commas
    std::size_t start = 0;
    const auto field = [&](std::size_t end) {
        const std::size_t digits = end - start;
        // Fields of 0 or more than 10 digits are looked up as 0: kOutside.
        const std::uint64_t x = digits - 1 < 10 ? TenDigits(text + start, digits) : 0;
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

#ifdef LOSOMAT_COUNT_SSE2
// The verdict on a text of 1 to 32 characters where the flags are true for
// 1 to `favourable` only and `last` is below 100 (every draw of up to 98
// numbers): 1 or 0 for a text of fields of one or two digits with numbers
// in 1 to `last`, kUnsure for any other text. Each window of 16 characters
// gives four masks: digits, commas, and at each digit whether the number
// that starts there is favourable and whether it is in range. Reads up to
// 16 characters behind the text.
[[gnu::always_inline]] inline std::uint32_t ShortVerdict(const char* text, std::size_t length,
                                                         std::uint8_t favourable,
                                                         std::uint8_t last) noexcept {
    // The numbers are compared as signed bytes v + 127: 1 <= v <= top is
    // v + 127 < top + 128, and no top at all (favourable 0) is never true.
    const __m128i favourableTop = _mm_set1_epi8(static_cast<char>(favourable - 128));
    const __m128i lastTop = _mm_set1_epi8(static_cast<char>(last - 128));
    const __m128i bias = _mm_set1_epi8(127);
    const auto mask = [](__m128i m) { return static_cast<std::uint32_t>(_mm_movemask_epi8(m)); };
    struct Masks {
        std::uint32_t nextIsDigit, commas, favourable, inRange;
    };
    // The window at `offset`: the number at a digit is that digit alone, or
    // with the next character when that is a digit (wrong only at the
    // text's last character, whose next one lies behind the text).
    const auto window = [&](std::size_t offset) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset + 1));
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
        // y - '0' <= 9, unsigned, as y + 80 <= -119, signed.
        const __m128i e = _mm_add_epi8(y, _mm_set1_epi8(80));
        const __m128i nextIsDigit = _mm_cmpgt_epi8(_mm_set1_epi8(-118), e);
        // 10 d + (y - '0') + 127 = 10 d + e - 1.
        const __m128i d2 = _mm_add_epi8(d, d);
        const __m128i d8 = _mm_add_epi8(_mm_add_epi8(d2, d2), _mm_add_epi8(d2, d2));
        const __m128i two = _mm_add_epi8(_mm_add_epi8(d8, d2), _mm_add_epi8(e, _mm_set1_epi8(-1)));
        const __m128i one = _mm_add_epi8(d, bias);
        const __m128i value =
            _mm_or_si128(_mm_and_si128(nextIsDigit, two), _mm_andnot_si128(nextIsDigit, one));
        return Masks{mask(nextIsDigit), mask(_mm_cmpeq_epi8(x, _mm_set1_epi8(','))),
                     mask(_mm_cmpgt_epi8(favourableTop, value)),
                     mask(_mm_cmpgt_epi8(lastTop, value))};
    };
    Masks m = window(0);
    // Draws of the same numbers but the last have texts of one length, so
    // this branch follows runs of texts.
    if (length > 16) {
        const Masks h = window(16);
        m = {m.nextIsDigit | h.nextIsDigit << 16, m.commas | h.commas << 16,
             m.favourable | h.favourable << 16, m.inRange | h.inRange << 16};
    }
    const std::uint32_t firstIsDigit =
        static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) - '0' <= 9u;
    const std::uint32_t lastBit = 1u << (length - 1);
    const std::uint32_t inText = lastBit | (lastBit - 1);
    const std::uint32_t digits = (firstIsDigit | m.nextIsDigit << 1) & inText;
    const std::uint32_t commas = m.commas & inText;
    std::uint32_t starts = ((commas << 1) | 1) & inText;
    std::uint32_t favourableLast = 0;
    if ((starts & lastBit) != 0) {
        // A last field of one character: its number by itself.
        const auto c = static_cast<std::uint32_t>(static_cast<unsigned char>(text[length - 1]));
        const std::uint32_t x = c - '0';
        starts &= ~lastBit;
        if (x > 9 || x == 0 || x > last)
            return kUnsure;
        favourableLast = x <= favourable;
    }
    const std::uint32_t faulty = (inText & ~(digits | commas))              // stray characters
                                 | (starts & ~digits)                       // empty fields
                                 | (commas & lastBit)                       // an empty last field
                                 | (digits & (digits >> 1) & (digits >> 2)) // three digits
                                 | (starts & ~m.inRange);                   // numbers out of range
    if (faulty != 0)
        return kUnsure;
    return favourableLast | ((starts & m.favourable) != 0);
}

#endif

// The verdict on a text of 1 to 10 characters under flags true for 1 to
// `favourable` of `entries` numbers only: 1 or 0 for a text of one number
// without a leading zero in 1 to entries, every draw of one number;
// kUnsure for any other text. Reads 16 characters from `text`: one window
// tells that every character is a digit, and the number decides.
[[gnu::always_inline]] inline std::uint32_t SingleVerdict(const char* text, std::size_t length,
                                                          const PrefixLook& flags) noexcept {
    const std::uint32_t inText = (1u << length) - 1;
    if ((Classify16(text).digits & inText) != inText || text[0] == '0')
        return kUnsure;
    const std::uint64_t x = TenDigits(text, length);
    // favourable <= entries: 1, 0, or kUnsure beyond the range.
    return static_cast<std::uint32_t>(x <= flags.favourable) |
           static_cast<std::uint32_t>(x > flags.entries) << 1;
}

// The verdict on any text: the fast scan, else the rule. Out of line, so
// that the scan of short texts keeps its registers.
template <class Flags>
[[gnu::noinline]] std::uint32_t OtherVerdict(const char* text, std::size_t length,
                                             const Flags& look, const TFavourableCounter& flags) {
    const std::uint32_t verdict = QuickVerdict(text, length, look);
    if (verdict != kUnsure)
        return verdict;
    return FavourableText(std::string_view(text, length), flags) ? 1 : 0;
}

// Texts counted between two looks at `progress`.
constexpr std::size_t kTextsPerStep = std::size_t{1} << 15;

// The count over the texts of blocks `first` to `last` - 1, on worker
// `worker`.
std::int64_t CountFavourableInBlocks(const TStringList& list, std::size_t first, std::size_t last,
                                     const TFavourableCounter& counter, TProgress* progress,
                                     int worker) {
    std::int64_t favourable = 0;
    for (std::size_t b = first; b < last; ++b) {
        const TStringList::TBlockTexts block = list.BlockTexts(b);
        for (std::size_t step = 0; step < block.count; step += kTextsPerStep) {
            if (progress != nullptr)
                progress->ThrowIfCancelled();
            const std::size_t stepEnd = std::min(block.count, step + kTextsPerStep);
            // The texts of this step as a block of their own: the offsets
            // count from the first one's start.
            const std::uint32_t begin = block.Begin(step);
            TStringList::TBlockTexts part = block;
            part.chars = block.chars + begin;
            part.top = block.top - step;
            part.count = stepEnd - step;
            favourable += counter.Count(part, begin);
            if (progress != nullptr)
                progress->Add(worker, stepEnd - step);
        }
    }
    return favourable;
}

} // namespace

TFavourableCounter::TFavourableCounter(const std::vector<bool>& flags)
    : flags_(&flags), entries_(flags.size()),
      last_(static_cast<std::uint32_t>(std::min(flags.size(), kMaxLast))),
      table_(rtl::MapOutOfMemory(
          [&] { return std::vector<std::uint8_t>(std::size_t{last_} + 2, 0); })) {
    table_[0] = kOutside;
    table_[std::size_t{last_} + 1] = kOutside;
    std::uint32_t favourable = 0;
    for (std::uint32_t x = 1; x <= last_; ++x) {
        table_[x] = flags[x - 1] ? kFavourable : 0;
        if (flags[x - 1] && favourable + 1 == x)
            favourable = x;
    }
#ifdef LOSOMAT_COUNT_SSE2
    // Flags true for 1 to `favourable` only, among numbers below 100: the
    // short texts of such draws are decided by comparisons alone.
    bool prefix = last_ < 100;
    for (std::uint32_t x = favourable + 1; prefix && x <= last_; ++x)
        prefix = !flags[x - 1];
    prefixTable_ = prefix;
    prefix_ = static_cast<std::uint8_t>(prefix ? favourable : 0);
#endif
}

TFavourableCounter::TFavourableCounter(std::uint64_t entries, std::uint64_t favourable) noexcept
    : entries_(entries), favourable_(std::min(favourable, entries)),
      last_(static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, kMaxLast))) {
#ifdef LOSOMAT_COUNT_SSE2
    prefixTable_ = last_ < 100;
    prefix_ = static_cast<std::uint8_t>(prefixTable_ ? favourable_ : 0);
#endif
}

template <class EndOf>
std::int64_t TFavourableCounter::CountTexts(const char* chars, std::size_t count,
                                            EndOf endOf) const {
    const FlagTable table{table_.data(), last_};
    // Numbers past 2^31 - 1 go to the rule, whose conversion refuses them.
    const std::uint64_t inRange = std::min(entries_, kMaxCount);
    const PrefixLook prefix{std::min(favourable_, inRange), inRange};
    const bool plain = flags_ == nullptr;
    const auto other = [&](const char* text, std::size_t length) {
        return plain ? OtherVerdict(text, length, prefix, *this)
                     : OtherVerdict(text, length, table, *this);
    };
    // One loop for each kind of flags, so that the loop of the usual draws
    // asks nothing per text but its own scan.
    const auto countAll = [&](auto verdictOf) {
        std::int64_t favourable = 0;
        std::uint32_t begin = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t end = endOf(i);
            favourable += verdictOf(chars + begin, std::size_t{end - begin});
            begin = end;
        }
        return favourable;
    };
#ifdef LOSOMAT_COUNT_SSE2
    if (prefixTable_) {
        const auto last = static_cast<std::uint8_t>(last_);
        return countAll([&](const char* text, std::size_t length) {
            const std::uint32_t verdict =
                length - 1 < 32 ? ShortVerdict(text, length, prefix_, last) : kUnsure;
            return verdict != kUnsure ? verdict : other(text, length);
        });
    }
#endif
    if (plain)
        return countAll([&](const char* text, std::size_t length) {
            const std::uint32_t verdict =
                length - 1 < 10 ? SingleVerdict(text, length, prefix) : kUnsure;
            return verdict != kUnsure ? verdict : other(text, length);
        });
    return countAll(other);
}

std::int64_t TFavourableCounter::Count(const char* chars, const std::uint32_t* ends,
                                       std::size_t count) const {
    return CountTexts(chars, count, [ends](std::size_t i) { return ends[i]; });
}

std::int64_t TFavourableCounter::Count(const TStringList::TBlockTexts& block,
                                       std::uint32_t offset) const {
    return CountTexts(block.chars, block.count,
                      [&block, offset](std::size_t i) { return block.End(i) - offset; });
}

std::int64_t CountFavourable(const TStringList& list, const std::vector<bool>& flags,
                             TProgress* progress) {
    if (list.Count() == 0)
        return 0;
    const TFavourableCounter counter(flags);
    const std::size_t blocks = list.BlockCount();
    const int workers = static_cast<int>(
        std::min<std::uint64_t>(WorkersFor(static_cast<std::uint64_t>(list.Count())), blocks));
    if (workers <= 1)
        return CountFavourableInBlocks(list, 0, blocks, counter, progress, 0);

    const std::vector<std::size_t> bounds = BlockRanges(list, workers);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(workers), 0);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    RunWorkers(workers, [&](int w) {
        const auto i = static_cast<std::size_t>(w);
        failures[i] = CaptureFailure([&] {
            counts[i] =
                CountFavourableInBlocks(list, bounds[i], bounds[i + 1], counter, progress, w);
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

} // namespace Berechnungen::detail
