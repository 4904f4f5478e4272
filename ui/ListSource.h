// The list of all draws as lines that the output area writes when it needs
// them: line i is "Ergebnis " + its number + ": " + the text of the draw of
// rank i, the same characters that the list command writes for it.
#pragma once

#include "DrawSequence.h"
#include "MemoLineSource.h"

class TListSource : public TMemoLineSource {
  public:
    // The lines of `draws`, line i numbered firstNumber + i (the list command
    // numbers from 1). Requires firstNumber >= 1. Raises nothing. O(1).
    explicit TListSource(const Berechnungen::TDrawSequence& draws, qint64 firstNumber = 1);

    const Berechnungen::TDrawSequence& Draws() const noexcept { return draws_; }

    // As TMemoLineSource: the draws' count; the characters before a line,
    // the draws' characters and the prefixes' in closed form; the lines
    // written one from the other, each number counted up from the one before
    // and each draw's text written by the core's writer from the one before.
    // AppendLines raises EOutOfMemory, leaving `out` as it was, when the
    // lines or the writer's buffers cannot be had.
    qint64 Count() const override;
    qint64 CharsBefore(qint64 line) const override;
    void AppendLines(qint64 first, qint64 count, std::string_view separator,
                     std::string& out) const override;
    // The prefix of the last line and the longest draw's text. O(1).
    qint64 LongestLine() const override;

    // The line of the draw whose text is `key` exactly as the list writes
    // it ("3,12,19"; no spaces); -1 for any other key. Cost: linear in the
    // key, plus O(k) counts of draws.
    qint64 LineOfKey(std::string_view key) const override;

  private:
    Berechnungen::TDrawSequence draws_;
    qint64 firstNumber_;
};
