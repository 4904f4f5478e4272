/*
 * Holds the scroll position as a pair, the top unit and the pixels of it hidden above the view, so
 * that long texts need no total pixel height. Scrolling, paging and following the caret change the
 * pair by walking over neighbouring chunk heights, then let ClampEnd pull it back where room would
 * stay empty below the text. Lookups go the other way: they start from TopY and add heights until
 * they reach the wanted unit or point. The bar functions stand apart, being pure arithmetic
 * between unit numbers and an int range.
 */
#include "MemoViewport.h"

#include "MemoLayout.h"
#include "MemoModel.h"

#include <algorithm>
#include <limits>

// The layout is kept by reference and must outlive this object.
TMemoViewport::TMemoViewport(const TMemoLayout& layout, std::function<int()> viewHeight,
                             std::function<int()> rowHeight)
    : layout_(layout), viewHeight_(std::move(viewHeight)), rowHeight_(std::move(rowHeight)) {}

// Stores the unit unchecked; ClampEnd is what brings it into the text's range and fills the view
// again.
void TMemoViewport::SetTop(qint64 unit) {
    topUnit_ = unit;
    topOffset_ = 0;
}

// Zero or negative for a top unit other than the first: with 30 pixels of it scrolled away, it
// starts at -30.
qreal TMemoViewport::TopY() const {
    return (topUnit_ == 0 ? kMemoMargin : 0) - topOffset_;
}

qreal TMemoViewport::UnitTop(qint64 unit) const {
    // Walks from the top of the view; far away units are only far away.
    const qreal far = 4.0 * viewHeight_() + 1000;
    qreal y = TopY();
    if (unit >= topUnit_) {
        // Each step may lay out a unit, so the walk stops once the result is well outside the
        // view, where the exact distance no longer matters.
        for (qint64 u = topUnit_; u < unit; ++u) {
            y += layout_.Chunk(u)->height;
            if (y > far)
                return far;
        }
        return y;
    }
    for (qint64 u = topUnit_ - 1; u >= unit; --u) {
        y -= layout_.Chunk(u)->height;
        if (y < -far)
            return -far;
    }
    // Above the top unit; the first unit stands below the top margin.
    return unit == 0 ? y + kMemoMargin : y;
}

void TMemoViewport::ScrollBy(qreal dy) {
    topOffset_ += dy;
    // Going up borrows the height of the unit before: offset 10 scrolled by -30 gives -20, and a
    // previous unit 50 high turns that into offset 30 there.
    while (topOffset_ < 0 && topUnit_ > 0) {
        --topUnit_;
        topOffset_ += layout_.Chunk(topUnit_)->height;
    }
    // At the start of the text the rest of the scroll is dropped.
    if (topOffset_ < 0)
        topOffset_ = 0;
    const qint64 units = layout_.Model().Units();
    // The last unit is not stepped over, so the offset may exceed its height here; ClampEnd takes
    // that back.
    while (topUnit_ + 1 < units && topOffset_ >= layout_.Chunk(topUnit_)->height) {
        topOffset_ -= layout_.Chunk(topUnit_)->height;
        ++topUnit_;
    }
    ClampEnd();
}

void TMemoViewport::ClampEnd() {
    const qint64 units = layout_.Model().Units();
    // The top may lie past the end, for instance after SetTop. The text must have at least one
    // unit, or the clamp's bounds would cross.
    topUnit_ = std::clamp<qint64>(topUnit_, 0, units - 1);
    const qreal height = viewHeight_() - kMemoMargin;
    qreal bottom = TopY();
    // Stops as soon as the view is filled, so a long text below costs nothing.
    for (qint64 u = topUnit_; u < units && bottom < height; ++u)
        bottom += layout_.Chunk(u)->height;
    if (bottom >= height)
        return;
    // Pixels the text must move down. With a deficit of 60 and offset 20, the offset is used up
    // and 40 remain; a previous unit 50 high then becomes the top with offset 10.
    qreal deficit = height - bottom;
    while (deficit > 0) {
        if (topOffset_ >= deficit) {
            topOffset_ -= deficit;
            return;
        }
        deficit -= topOffset_;
        topOffset_ = 0;
        if (topUnit_ == 0)
            return;
        --topUnit_;
        // The end of the previous unit is the same place as the start of the one just left, so the
        // next pass can take the deficit from this offset.
        topOffset_ = layout_.Chunk(topUnit_)->height;
        if (topUnit_ == 0)
            deficit -= kMemoMargin;
    }
}

qint64 TMemoViewport::LastTop() const {
    const qint64 units = layout_.Model().Units();
    qint64 last = units - 1;
    qreal room = viewHeight_() - 2 * kMemoMargin;
    // Takes units off the room from the end upwards. With room 100 and units 30 high, three fit
    // and the fourth from the end is the answer. At most 199 units are laid out, however tall the
    // view.
    for (qint64 u = units - 1; u > 0 && u > units - 200; --u) {
        room -= layout_.Chunk(u)->height;
        if (room < 0)
            break;
        last = u - 1;
    }
    if (room >= 0 && units <= 200)
        last = 0;
    return last;
}

namespace {

// The bar's maximum for a text beyond its range: steps fine enough that a
// drag of a pixel moves by a few units even for 2^31 lines and more.
constexpr int kBarSteps = 1 << 30;

} // namespace

// Up to the largest int, one bar step is one unit; beyond that the range is fixed at kBarSteps.
int TMemoViewport::BarMaximum(qint64 last) {
    return last <= std::numeric_limits<int>::max() ? static_cast<int>(std::max<qint64>(last, 0))
                                                   : kBarSteps;
}

int TMemoViewport::BarValue(qint64 unit, qint64 last) {
    const int maximum = BarMaximum(last);
    unit = std::clamp<qint64>(unit, 0, std::max<qint64>(last, 0));
    // Also catches a last of 0, which would otherwise be a divisor below.
    if (maximum == last)
        return static_cast<int>(unit);
    // The product is formed in 128 bits so that it cannot overflow. Rounding is downwards: at a
    // last of 2^32 a step covers four units, so unit 3 gives 0, which UnitOfBar reads back as unit
    // 0.
    return static_cast<int>(static_cast<__int128>(unit) * maximum / last);
}

qint64 TMemoViewport::UnitOfBar(int value, qint64 last) {
    const int maximum = BarMaximum(last);
    value = std::clamp(value, 0, maximum);
    if (maximum == last)
        return value;
    // Rounded to the nearest unit, so that the bar's ends are the text's.
    return static_cast<qint64>((static_cast<__int128>(value) * last + maximum / 2) / maximum);
}

bool TMemoViewport::ShowPosition(qint64 position) {
    qint64 column = 0;
    const qint64 unit = layout_.UnitOf(position, &column);
    const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
    // A chunk may begin inside its line, so the layout is asked for the column relative to the
    // chunk's start.
    const QTextLine row = chunk->layout.lineForTextPosition(static_cast<int>(column - chunk->from));
    const qreal rowTop = row.isValid() ? row.y() : 0;
    const qreal rowHeight = row.isValid() ? row.height() : rowHeight_();
    const qreal height = viewHeight_();
    bool down = false;
    // A row partly cut off at the top counts as above: one starting at 20 under an offset of 30
    // moves the top back to 20.
    if (unit < topUnit_ || (unit == topUnit_ && rowTop < topOffset_)) {
        topUnit_ = unit;
        topOffset_ = rowTop;
    } else {
        // UnitTop's cut-off value lies below the view's bottom, so a distant unit still passes the
        // test that follows.
        const qreal y = UnitTop(unit) + rowTop;
        if (y + rowHeight > height - kMemoMargin) {
            // Put the row at the bottom of the view.
            topUnit_ = unit;
            topOffset_ = rowTop;
            // The row now stands at the top; scrolling back by the room above it brings its lower
            // edge to the bottom margin. In the first unit the top margin already supplies part of
            // that room.
            ScrollBy(-(height - kMemoMargin - rowHeight - (unit == 0 ? kMemoMargin : 0)));
            down = true;
        }
    }
    ClampEnd();
    return down;
}

bool TMemoViewport::TurnPage(bool down, qreal& shift) {
    const qreal height = viewHeight_();
    shift = 0;
    if (down) {
        const qint64 units = layout_.Model().Units();
        qreal unitTop = TopY();
        for (qint64 unit = topUnit_; unit < units; ++unit) {
            const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
            for (int i = 0; i < chunk->layout.lineCount(); ++i) {
                const QTextLine row = chunk->layout.lineAt(i);
                // A row cut off at the top, or the top row itself when it is
                // taller than the view, is no page further.
                if (unit == topUnit_ && row.y() <= topOffset_)
                    continue;
                // With a view of 100 and rows of 30 starting at 0, the row at 90 would end at 120,
                // so it becomes the top.
                if (unitTop + row.y() + row.height() > height) {
                    topUnit_ = unit;
                    topOffset_ = row.y();
                    ClampEnd();
                    // Measured after ClampEnd, which may have moved the top back near the end of
                    // the text, so the shift can be less than a page.
                    shift = unitTop - UnitTop(unit);
                    return true;
                }
            }
            unitTop += chunk->height;
        }
        return false;
    }
    if (topUnit_ == 0 && topOffset_ <= 0)
        return false;
    // Rows above the view's top, walked upwards from it; the text's top
    // margin is not counted, as QPlainTextEdit does not count it.
    qreal unitTop = -topOffset_;
    // The page above ends where the first row that starts inside the view
    // begins: a row cut off at the top shows whole there.
    const std::shared_ptr<const TMemoChunk> topChunk = layout_.Chunk(topUnit_);
    // Used when no row of the top unit starts inside the view: the page above then ends at the
    // next unit's start.
    qreal shown = unitTop + topChunk->height;
    for (int i = 0; i < topChunk->layout.lineCount(); ++i) {
        if (unitTop + topChunk->layout.lineAt(i).y() >= 0) {
            shown = unitTop + topChunk->layout.lineAt(i).y();
            break;
        }
    }
    qint64 unit = topUnit_;
    qint64 bestUnit = -1;
    qreal bestY = 0, bestTop = 0;
    for (bool first = true; unit >= 0; --unit, first = false) {
        const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
        if (!first)
            unitTop -= chunk->height;
        // Rows are visited from the bottom up, so the last one accepted is the highest that fits.
        // With shown at 0, a view of 100 and rows of 30, those at -30, -60 and -90 pass and -120
        // ends the search.
        for (int i = chunk->layout.lineCount() - 1; i >= 0; --i) {
            const QTextLine row = chunk->layout.lineAt(i);
            const qreal top = unitTop + row.y();
            if (top >= shown)
                continue;
            if (top < shown - height) {
                // Taller than the view: at least the row just above it.
                if (bestUnit < 0) {
                    bestUnit = unit;
                    bestY = row.y();
                    bestTop = top;
                }
                // Ends the outer loop too; the unit found is already kept in bestUnit.
                unit = -1;
                break;
            }
            bestUnit = unit;
            bestY = row.y();
            bestTop = top;
        }
        if (unit < 0)
            break;
    }
    if (bestUnit < 0)
        return false;
    topUnit_ = bestUnit;
    topOffset_ = bestY;
    ClampEnd();
    shift = bestTop - (UnitTop(bestUnit) + bestY);
    return true;
}

// Counts whole rows by truncation: 100 pixels after the margin hold three rows of 30. The inner
// limit keeps a row height of 0 from dividing.
int TMemoViewport::RowsInView(qreal rowHeight) const {
    return std::max(
        1, static_cast<int>((viewHeight_() - kMemoMargin) / std::max<qreal>(1, rowHeight)));
}

qint64 TMemoViewport::PositionAt(QPointF point) const {
    const TMemoModel& model = layout_.Model();
    const qint64 units = model.Units();
    qreal y = TopY();
    qint64 unit = topUnit_;
    if (point.y() < y && unit > 0)
        point.setY(y);
    for (;; ++unit) {
        const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
        // The last unit takes every point below the text, which also ends the loop.
        if (point.y() < y + chunk->height || unit + 1 >= units) {
            // Half a pixel short of the height keeps the point inside the chunk, so a click below
            // the text lands in its last row.
            const qreal local = std::clamp<qreal>(point.y() - y, 0, chunk->height - 0.5);
            QTextLine row = chunk->layout.lineAt(0);
            for (int i = 0; i < chunk->layout.lineCount(); ++i) {
                row = chunk->layout.lineAt(i);
                if (local < row.y() + row.height())
                    break;
            }
            // The text starts one margin from the left edge; CaretRect adds the same margin back.
            const int column = row.xToCursor(point.x() - kMemoMargin);
            return model.PositionOf(chunk->line, chunk->from + column);
        }
        y += chunk->height;
    }
}

QRect TMemoViewport::CaretRect(qint64 position) const {
    qint64 column = 0;
    const qint64 unit = layout_.UnitOf(position, &column);
    // Held while UnitTop lays out other units, which may start the cache afresh.
    const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
    const int local = static_cast<int>(column - chunk->from);
    const QTextLine row = chunk->layout.lineForTextPosition(local);
    if (!row.isValid())
        return {};
    const qreal x = row.cursorToX(local) + kMemoMargin;
    const qreal y = UnitTop(unit) + row.y();
    // Rounds outwards to whole pixels, so a caret at x 10.4 covers pixels 10 and 11 and no part of
    // it is cut.
    return QRectF(x, y, 1, row.height()).toAlignedRect();
}
