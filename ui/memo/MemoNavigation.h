// Where the caret goes in the output area: by characters and words as
// QTextCursor steps, by rows of the wrapped layout, to a row's ends, and the
// ends of a word for double-clicks; which way a line reads, and positions
// as a QTextDocument (and so an input method) counts them.
#pragma once

#include <QtGlobal>

class TMemoLayout;

class TMemoNavigation {
  public:
    // Moves over the text and layout of `layout`.
    explicit TMemoNavigation(const TMemoLayout& layout) : layout_(layout) {}

    // `position` clamped to the text; a position inside a CR LF becomes the
    // end of its line. O(log).
    qint64 Normalized(qint64 position) const;
    // `position` as a QTextDocument counts, a line break as one character
    // (how input methods read positions), and back; a document position
    // beyond the text gives the text's end. O(log) and O(log² lines).
    qint64 ToDocument(qint64 position) const;
    qint64 FromDocument(qint64 documentPosition) const;
    // Whether the line of `position` reads right to left: its first strong
    // character is Hebrew or Arabic, as QTextBlock::textDirection decides.
    // Cost: the characters before that one.
    bool RightToLeft(qint64 position) const;
    // One character (a surrogate pair, a line break) or word forward or
    // back, as QTextCursor moves. Cost: a layout of a few hundred characters.
    qint64 Step(qint64 position, bool forward, bool words) const;
    // Where the word at `position` starts and ends, as QTextCursor's
    // StartOfWord and EndOfWord find them.
    qint64 WordStart(qint64 position) const;
    qint64 WordEnd(qint64 position) const;
    // `rows` rows down (up when negative), at the column `wantedX` in
    // pixels; a negative `wantedX` is set to the caret's column first.
    // `moved` receives the pixels moved. Cost: the chunks passed.
    qint64 VerticalMove(qint64 position, int rows, qreal& wantedX, qreal* moved = nullptr) const;
    // The start or end of the wrapped row at `position`; a wrapped row ends
    // before the space it broke at.
    qint64 RowEdge(qint64 position, bool end) const;

  private:
    const TMemoLayout& layout_;
};
