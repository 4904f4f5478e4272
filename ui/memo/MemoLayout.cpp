#include "MemoLayout.h"

#include "MemoModel.h"

#include <QAbstractScrollArea>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// Layouts kept before the cache starts afresh: a few screens.
constexpr int kCachedChunks = 512;

} // namespace

qreal LayOutRows(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return y;
}

TMemoLayout::TMemoLayout(const QAbstractScrollArea& area) : area_(area) {}

QFont TMemoLayout::Font() const {
    return area_.font();
}

qreal TMemoLayout::TextWidth() const {
    return std::max<qreal>(1, area_.viewport()->width() - 2 * kMemoMargin);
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
    const qint64 look = std::min<qint64>(256, limits.chunk);
    const QString window = model_->LineText(line, nominal - look, look);
    for (qsizetype i = window.size() - 1; i >= 0; --i)
        if (window[i] == u' ' || window[i] == u',')
            return nominal - look + i + 1;
    return window.back().isHighSurrogate() ? nominal - 1 : nominal;
}

std::shared_ptr<const TMemoChunk> TMemoLayout::Chunk(qint64 unit) const {
    if (const auto it = chunks_.constFind(unit); it != chunks_.constEnd())
        return *it;
    if (chunks_.size() > kCachedChunks)
        chunks_.clear();
    const TMemoModel::TUnitPlace place = model_->LineOfUnit(unit);
    auto chunk = std::make_shared<TMemoChunk>();
    chunk->line = place.line;
    const qint64 length = model_->LineLength(place.line);
    chunk->from = ChunkStart(place.line, place.chunk, length);
    chunk->to = ChunkStart(place.line, place.chunk + 1, length);
    chunk->layout.setText(model_->LineText(place.line, chunk->from, chunk->to - chunk->from));
    chunk->layout.setFont(Font());
    chunk->layout.setCacheEnabled(true);
    chunk->height = std::ceil(LayOutRows(chunk->layout, TextWidth()));
    std::shared_ptr<const TMemoChunk> made = std::move(chunk);
    chunks_.insert(unit, made);
    return made;
}

qint64 TMemoLayout::UnitOf(qint64 position, qint64* column) const {
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    const qint64 chunks = model_->Limits().ChunksOf(length);
    qint64 c = std::min(chunks - 1, place.column / model_->Limits().chunk);
    while (c > 0 && place.column < ChunkStart(place.line, c, length))
        --c;
    while (c + 1 < chunks && place.column >= ChunkStart(place.line, c + 1, length))
        ++c;
    if (column != nullptr)
        *column = place.column;
    return model_->UnitOfLine(place.line) + c;
}
