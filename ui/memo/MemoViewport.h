// Where the output area's view stands in its text: the top scroll unit and
// how far into it the view begins; from that, where units and positions
// show, which position a point hits, and how the view follows the caret.
// Knows no widget: the view's height is read through a callback.
#pragma once

#include <QPointF>
#include <QRect>

#include <functional>

class TMemoLayout;

class TMemoViewport {
  public:
    // `viewHeight` gives the view's height in pixels, `rowHeight` the
    // height of a row of the font, both read when needed.
    TMemoViewport(const TMemoLayout& layout, std::function<int()> viewHeight,
                  std::function<int()> rowHeight);

    qint64 TopUnit() const { return topUnit_; }
    // Puts the view's top at the start of `unit`, as the scroll bar does.
    void SetTop(qint64 unit);
    // Where the top unit starts, in view pixels (the first unit stands
    // below the top margin).
    qreal TopY() const;
    // Where `unit` starts in view pixels; a unit beyond a few screens is
    // only reported as far above or below. Cost: the units between.
    qreal UnitTop(qint64 unit) const;

    // Scrolls by `dy` pixels (down when positive), within the text.
    void ScrollBy(qreal dy);
    // The view never shows empty room below the text unless all of it fits.
    void ClampEnd();
    // The last unit at which the top may stand with the view still full:
    // the scroll bar's maximum. Cost: the last screen's units.
    qint64 LastTop() const;
    // Scrolls so that the row of `position` is in view: to the top when it
    // is above, to the bottom when below. Returns true when it scrolled down.
    bool ShowPosition(qint64 position);
    // Turns a page as QPlainTextEdit does. Down: the first row that does not
    // show whole becomes the top one, so that no row is skipped. Up: the top
    // becomes the highest row that starts no more than the view's height
    // above the view. Sets `shift` to the pixels the text moved up on the
    // screen (down when negative). Returns false, with the view unchanged,
    // where there is no page further (down: the rest of the text shows
    // whole; up: the view is at the start). Cost: the rows of a page.
    bool TurnPage(bool down, qreal& shift);
    // How many rows of `rowHeight` pixels show whole in the view, at least 1.
    int RowsInView(qreal rowHeight) const;

    // The scroll bar's view of the top unit. A QScrollBar counts in int: a
    // text whose last top unit `last` passes what it counts is mapped onto
    // the bar in proportion, its first unit at 0 and `last` at the bar's
    // maximum. O(1).
    static int BarMaximum(qint64 last);
    static int BarValue(qint64 unit, qint64 last);
    static qint64 UnitOfBar(int value, qint64 last);

    // The text position at `point` (view coordinates). Cost: the units
    // from the top to the point.
    qint64 PositionAt(QPointF point) const;
    // The caret's rectangle at `position`; empty where there is no row.
    QRect CaretRect(qint64 position) const;

  private:
    const TMemoLayout& layout_;
    std::function<int()> viewHeight_, rowHeight_;
    qint64 topUnit_ = 0;
    qreal topOffset_ = 0;
};
