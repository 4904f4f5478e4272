// The output area's layout: each line is laid out in chunks of about
// TMemoLimits::chunk characters (one scroll unit each), made when first
// asked for and kept in a cache of a few screens. The cache follows the
// model's edits: it drops the chunks of the lines an edit touched and moves
// the others with their lines.
#pragma once

#include <QFont>
#include <QHash>
#include <QTextLayout>

#include <cstdint>
#include <functional>
#include <memory>

class QAbstractScrollArea;
class TMemoModel;

// Space around the text, as QPlainTextEdit's document margin.
constexpr qreal kMemoMargin = 4;

// One laid-out chunk of a line: the line's characters [from, to).
struct TMemoChunk {
    qint64 line = 0, from = 0, to = 0;
    QTextLayout layout;
    qreal height = 0;
};

// Lays out `layout`'s text in rows of `width`, wrapped as the area wraps
// (at word boundaries, anywhere where a word is too long), rows one below
// the other from 0. Returns the rows' height. Painting and the text being
// composed by an input method share it.
qreal LayOutRows(QTextLayout& layout, qreal width);

// Chunks laid out so far by every cache of the process: what a benchmark
// counts per key. Thread-safe; O(1).
std::uint64_t MemoChunksLaidOut();

class TMemoLayout {
  public:
    // Lays out for `area`: in its font, as wide as its viewport less the
    // margins, both read when a chunk is made.
    explicit TMemoLayout(const QAbstractScrollArea& area);
    // Lays out in the font that `font` gives, in a view `viewWidth` pixels
    // wide (less the margins), both read when a chunk is made: for a text
    // edited without a widget, or a widget that is not a scroll area.
    TMemoLayout(std::function<QFont()> font, std::function<int()> viewWidth);

    // The text laid out; set again whenever the area takes a new model.
    // Forgets every chunk.
    void SetModel(const TMemoModel* model);
    const TMemoModel& Model() const { return *model_; }
    QFont Font() const;
    // The width rows are laid out in: at least 1.
    qreal TextWidth() const;

    // The chunk of scroll unit `unit` (clamped to the text's units). It
    // stays valid while held, whatever the cache drops. Cost: a lookup, or
    // laying out up to a chunk's characters.
    std::shared_ptr<const TMemoChunk> Chunk(qint64 unit) const;
    // The scroll unit that holds `position`, and its column in its line.
    // Cost: a lookup and a few chunk borders.
    qint64 UnitOf(qint64 position, qint64* column = nullptr) const;
    // Where chunk `chunk` of `line` (of `length` characters) starts: behind
    // a space or comma near its nominal start, never inside a surrogate pair.
    qint64 ChunkStart(qint64 line, qint64 chunk, qint64 length) const;

    // Forgets every chunk: after a resize or a new font. (Edits need no
    // call: the cache learns them from the model.)
    void Invalidate() { chunks_.clear(); }

  private:
    // Brings the cache up to the model's edits.
    void Follow() const;

    std::function<QFont()> font_;
    std::function<int()> viewWidth_;
    const TMemoModel* model_ = nullptr;
    // By scroll unit. Held here as changeable, so that a chunk nobody else
    // holds moves with its line in place; handed out as const.
    mutable QHash<qint64, std::shared_ptr<TMemoChunk>> chunks_;
    mutable std::uint64_t revision_ = 0; // the model's edits the cache has followed
};
