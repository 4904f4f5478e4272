// The count of PrefInXofY: how many texts of the list hold a favourable
// number.
#include "BerechnungenDetail.h"
#include "Parallel.h"

#include "Conversions.h"

#include <algorithm>

namespace Berechnungen::detail {

namespace {

// The count of CountFavourable over the texts of blocks `first` to `last` - 1.
std::int64_t CountFavourableInBlocks(const TStringList& list, std::size_t first, std::size_t last,
                                     const std::vector<bool>& flags) {
    std::int64_t favourable = 0;
    const std::uint64_t flagCount = flags.size();
    list.ForEachInBlocks(first, last, [&](std::string_view text) {
        // One pass over the text, field by field, up to its first favourable
        // number; fields behind that one are not examined.
        ScanFields(text, [&](const TField& field) {
            if (!field.DigitsOnly)
                throw ENotNumericField(std::string(kErrorNotNumeric));
            if (field.Value > kMaxCount)
                rtl::StrToInt(field.Text); // raises its own failure
            if (field.Value == 0 || field.Value > flagCount)
                throw rtl::EArgumentError("Zahl außerhalb der Ereignisse: " +
                                          rtl::IntToStr(static_cast<std::int64_t>(field.Value)));
            if (flags[field.Value - 1]) {
                ++favourable;
                return false;
            }
            return true;
        });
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

    const std::vector<std::size_t> bounds = BlockRanges(list, workers);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(workers), 0);
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    RunWorkers(workers, [&](int w) {
        const auto i = static_cast<std::size_t>(w);
        failures[i] = CaptureFailure(
            [&] { counts[i] = CountFavourableInBlocks(list, bounds[i], bounds[i + 1], flags); });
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
