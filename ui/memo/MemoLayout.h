// The output area's layout: each line is laid out in chunks of about
// TMemoLimits::chunk characters (one scroll unit each), made when first
// asked for and kept in a cache of a few screens.
#pragma once

#include <QFont>
#include <QHash>
#include <QTextLayout>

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

class TMemoLayout {
  public:
    // Lays out for `area`: in its font, as wide as its viewport less the
    // margins, both read when a chunk is made.
    explicit TMemoLayout(const QAbstractScrollArea& area);

    // The text laid out; set again whenever the area takes a new model.
    void SetModel(const TMemoModel* model) { model_ = model; }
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

    // Forgets every chunk: after an edit, a resize or a new font.
    void Invalidate() { chunks_.clear(); }

  private:
    const QAbstractScrollArea& area_;
    const TMemoModel* model_ = nullptr;
    mutable QHash<qint64, std::shared_ptr<const TMemoChunk>> chunks_;
};
