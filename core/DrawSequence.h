// All draws of k numbers out of 1 to n as one sequence in lexicographic order,
// held as (k, n) alone: the text of any rank, the characters before any rank
// and the rank of any text are computed, not looked up, so that a list of
// two billion draws costs no memory. The texts are the list's combination
// texts ("3,12,19").
#pragma once

#include "BerechnungenDetail.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Berechnungen {

class TDrawSequence {
  public:
    // What RankOf returns for a text that is no draw of the sequence.
    static constexpr std::int64_t kNoRank = -1;

    // The draws of k out of 1 to n. None when n < k, as the list gets none.
    // Raises EArgumentError, with the list's German text, for k < 1, and
    // EOutOfMemory when C(n, k) passes 2^31 - 1, the most a list holds. Cost:
    // one count of draws, O(min(k, n - k) log n).
    TDrawSequence(std::int32_t k, std::int32_t n);

    std::int32_t K() const noexcept { return k_; }
    std::int32_t N() const noexcept { return n_; }

    // The number of draws, C(n, k), 0 .. 2^31 - 1. O(1).
    std::int64_t Count() const noexcept { return count_; }

    // The characters that a buffer for TextOf must have: at least those of
    // the widest text. O(1).
    std::size_t MaxTextChars() const noexcept { return maxTextChars_; }

    // Writes the text of the draw of 0-based `rank` at `out`, which has room
    // for MaxTextChars() characters, and returns its length. Requires
    // 0 <= rank < Count(). Raises EOutOfMemory when the draw's numbers, an
    // array for k above 32, cannot be had (the memory check is asked for
    // more than 1 MiB). Cost: one unranking and the text's characters.
    std::size_t TextOf(std::int64_t rank, char* out) const;

    // The characters of the texts of the draws [0, rank), nothing counted
    // between texts; `rank` in 0 .. Count(). A closed form over how many of
    // those draws hold a number of each width: no walk over the texts.
    // Raises as TextOf. Cost: one unranking and O(k * digits of n) counts of
    // draws.
    std::int64_t CharsBefore(std::int64_t rank) const;

    // The rank of the draw whose text is `text`, or kNoRank when it is no
    // draw of this sequence. Only the text as the list writes it is taken:
    // exactly k numbers, each 1 to n in plain decimal without sign or leading
    // zero, strictly ascending, joined by a "," alone (no spaces, nothing
    // before or after). Cost: linear in the text, plus O(k) counts of draws.
    std::int64_t RankOf(std::string_view text) const;

    // Consecutive texts from a rank on, written by the evaluation's own
    // writer: each from the one before, a run that differs in the last number
    // only by a copy. Not shared between threads; make one for each.
    class TWriter {
      public:
        // The texts from the draw of `rank` on; rank in 0 .. Count(). Raises
        // EOutOfMemory when the writer's numbers and text of one draw cannot
        // be had (the memory check is asked for more than 1 MiB). Cost: one
        // unranking.
        TWriter(const TDrawSequence& sequence, std::int64_t rank);

        // The draws still to be written. O(1).
        std::int64_t Remaining() const noexcept { return end_ - rank_; }

        // The characters a buffer must have for Write to write one text.
        std::size_t LeastCapacity() const noexcept { return writer_.LeastCapacity(); }

        // Writes up to `count` texts (no more than Remaining()) one behind
        // the other at `chars`, text i ending at offset ends[i], as many as
        // fit in `capacity` characters with 64 characters of room behind the
        // last, which it may overwrite; returns how many: at least one while
        // count >= 1, Remaining() >= 1 and capacity >= LeastCapacity().
        // Cost: linear in the characters written.
        std::size_t Write(std::size_t count, char* chars, std::size_t capacity,
                          std::uint32_t* ends);

      private:
        detail::TDrawWriter writer_;
        std::int64_t rank_;
        std::int64_t end_;
    };

  private:
    std::int32_t k_;
    std::int32_t n_;
    std::int64_t count_ = 0;
    std::size_t maxTextChars_ = 0;
};

} // namespace Berechnungen
