/*
 * Turns the model's text into laid-out chunks, one per scroll unit, and keeps them for the next
 * paint. Chunk first lets Follow replay the model's edits on the cache, then looks the unit up,
 * and on a miss has the model name the line, cuts the chunk's text with ChunkStart and wraps it
 * with LayOutRows. UnitOf goes the other way, from a text position to a unit, by the same borders,
 * straight from the model without the cache. A model must be set before either is called.
 */
#include "MemoLayout.h"

#include "MemoModel.h"

#include <QAbstractScrollArea>
#include <QTextOption>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

// Layouts kept before the cache starts afresh: a few screens.
constexpr int kCachedChunks = 512;

std::atomic<std::uint64_t> chunksLaidOut{0};

} // namespace

qreal LayOutRows(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        // The width decides where the row breaks, so it is set before the height is read and
        // before the next row is created.
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return y;
}

std::uint64_t MemoChunksLaidOut() {
    return chunksLaidOut.load(std::memory_order_relaxed);
}

TMemoLayout::TMemoLayout(const QAbstractScrollArea& area)
    : TMemoLayout([&area] { return area.font(); }, [&area] { return area.viewport()->width(); }) {}

TMemoLayout::TMemoLayout(std::function<QFont()> font, std::function<int()> viewWidth)
    : font_(std::move(font)), viewWidth_(std::move(viewWidth)) {}

void TMemoLayout::SetModel(const TMemoModel* model) {
    model_ = model;
    chunks_.clear();
    // Starting at the model's present revision keeps Follow from replaying older edits on an empty
    // cache.
    revision_ = model != nullptr ? model->Revision() : 0;
}

void TMemoLayout::Follow() const {
    if (revision_ == model_->Revision())
        return;
    std::vector<TMemoLineEdit> edits;
    const bool known = model_->EditsSince(revision_, edits);
    revision_ = model_->Revision();
    // The model's journal no longer reaches back to the cache's revision, so no chunk can be
    // matched to its new place.
    if (!known) {
        chunks_.clear();
        return;
    }
    // Oldest edit first: each one's line numbers count from the text as the edits before it left
    // it.
    for (const TMemoLineEdit& edit : edits) {
        const qint64 lineShift = edit.newLines - edit.oldLines;
        const qint64 unitShift = edit.newUnits - edit.oldUnits;
        // Moved chunks wait here, since a shifted key could overwrite an entry not yet visited or
        // be visited twice.
        QHash<qint64, std::shared_ptr<TMemoChunk>> moved;
        for (auto it = chunks_.begin(); it != chunks_.end();) {
            TMemoChunk& chunk = **it;
            if (chunk.line < edit.line) {
                ++it;
                continue;
            }
            // A chunk still held elsewhere is dropped rather than changed
            // under its holder.
            const bool touched = chunk.line < edit.line + edit.oldLines;
            const bool moves = lineShift != 0 || unitShift != 0;
            if (!touched && moves && it->use_count() == 1) {
                chunk.line += lineShift;
                moved.insert(it.key() + unitShift, std::move(*it));
            }
            if (touched || moves)
                it = chunks_.erase(it);
            else
                ++it;
        }
        chunks_.insert(moved);
    }
}

QFont TMemoLayout::Font() const {
    return font_();
}

qreal TMemoLayout::TextWidth() const {
    return std::max<qreal>(1, viewWidth_() - 2 * kMemoMargin);
}

qint64 TMemoLayout::ChunkStart(qint64 line, qint64 chunk, qint64 length) const {
    if (chunk <= 0)
        return 0;
    const TMemoLimits& limits = model_->Limits();
    const qint64 chunks = limits.ChunksOf(length);
    if (chunk >= chunks)
        return length;
    // Cut behind a space or comma near the chunk's nominal end, so that the
    // wrap inside the line stays at word and number boundaries.
    const qint64 nominal = chunk * limits.chunk;
    // With chunks of 1000, border 2 looks at columns 1744 to 1999; a last space at 1994 puts the
    // border at 1995.
    const qint64 look = std::min<qint64>(256, limits.chunk);
    const QString window = model_->LineText(line, nominal - look, look);
    for (qsizetype i = window.size() - 1; i >= 0; --i)
        if (window[i] == u' ' || window[i] == u',')
            return nominal - look + i + 1;
    return window.back().isHighSurrogate() ? nominal - 1 : nominal;
}

std::shared_ptr<const TMemoChunk> TMemoLayout::Chunk(qint64 unit) const {
    Follow();
    if (const auto it = chunks_.constFind(unit); it != chunks_.constEnd())
        return *it;
    if (chunks_.size() > kCachedChunks)
        chunks_.clear();
    const TMemoModel::TUnitPlace place = model_->LineOfUnit(unit);
    auto chunk = std::make_shared<TMemoChunk>();
    chunk->line = place.line;
    const qint64 length = model_->LineLength(place.line);
    chunk->from = ChunkStart(place.line, place.chunk, length);
    // The next chunk's start serves as this one's end, so neighbours meet without gap or overlap,
    // and the last chunk ends at the line's length.
    chunk->to = ChunkStart(place.line, place.chunk + 1, length);
    chunk->layout.setText(model_->LineText(place.line, chunk->from, chunk->to - chunk->from));
    chunk->layout.setFont(Font());
    chunk->layout.setCacheEnabled(true);
    chunk->height = std::ceil(LayOutRows(chunk->layout, TextWidth()));
    chunksLaidOut.fetch_add(1, std::memory_order_relaxed);
    chunks_.insert(unit, chunk);
    return chunk;
}

qint64 TMemoLayout::UnitOf(qint64 position, qint64* column) const {
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    const qint64 chunks = model_->Limits().ChunksOf(length);
    // A first guess from nominal borders, held to the last chunk for a column at the line's end.
    // Real borders may lie earlier: with border 2 at 1995, column 1997 is guessed as chunk 1 and
    // the second loop moves it to 2.
    qint64 c = std::min(chunks - 1, place.column / model_->Limits().chunk);
    while (c > 0 && place.column < ChunkStart(place.line, c, length))
        --c;
    while (c + 1 < chunks && place.column >= ChunkStart(place.line, c + 1, length))
        ++c;
    if (column != nullptr)
        *column = place.column;
    return model_->UnitOfLine(place.line) + c;
}
