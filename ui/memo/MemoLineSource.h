// A run of lines that the output area shows without holding them: whoever
// appends it writes its lines when the area needs them (to paint, lay out,
// copy, save, search or answer a screen reader). The area sees only lines;
// what they mean belongs to the source.
//
// A source's lines are ASCII (one byte a character, the same bytes in
// Windows-1252 and UTF-8) and hold no line break. A source never changes
// once appended, and is read by several threads at once.
#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>

class TMemoLineSource {
  public:
    virtual ~TMemoLineSource() = default;

    // The number of lines (0 .. 2^31 - 1). O(1).
    virtual qint64 Count() const = 0;

    // Characters of the lines [0, line), breaks not counted; `line` in
    // 0 .. Count(). A closed form: no walk over the lines.
    virtual qint64 CharsBefore(qint64 line) const = 0;

    // Appends the lines [first, first + count) to `out`, each followed by
    // `separator`; 0 <= first <= first + count <= Count(). Cost: the
    // characters appended; consecutive lines are written from each other,
    // not each from scratch.
    virtual void AppendLines(qint64 first, qint64 count, std::string_view separator,
                             std::string& out) const = 0;

    // The length of the longest line, or any bound above it: the area lays
    // a source out line by line, one scroll unit a line, when this fits
    // its chunk, and otherwise looks at each line's length. The default is
    // the bound all lines together give; a source that knows better says
    // so. O(1).
    virtual qint64 LongestLine() const { return CharsBefore(Count()); }

    // The line that `key` names, for "go to": a source decides what a key
    // is (a list of draws: a draw written as its lines write it). Returns
    // -1 when no line has that key. Cost O(key).
    virtual qint64 LineOfKey(std::string_view key) const {
        (void)key;
        return -1;
    }
};
