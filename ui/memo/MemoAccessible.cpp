#include "MemoAccessible.h"

#include "Exceptions.h"
#include "Memo.h"
#include "MemoModel.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

namespace {

// A word, sentence or character is looked for in a window this far around
// the offset first, four times as far each time the window proves too small.
constexpr qint64 kWindow = 1024;
// Within this distance of a window's edge inside a line, the boundary rules
// may lack the context they look at; an item reaching there is looked for
// again in a larger window. At a line break no rule looks across.
constexpr qint64 kCutContext = 64;

constexpr auto kItemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;

// Where an item lies in a string; -1 where there is none.
struct TSpan {
    int start = -1;
    int end = -1;
};

QTextBoundaryFinder::BoundaryType FinderType(QAccessible::TextBoundaryType type) {
    switch (type) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

// QAccessibleTextInterface's default search in `text`, from `offset`: the
// item before it (where < 0), at it (0) or after it (> 0). Qt's own loops
// never end where the search for the item at an offset starts at the text's
// start or end without an item's edge there; here they end at the text's
// ends.
TSpan FindItem(QTextBoundaryFinder::BoundaryType type, const QString& text, int offset, int where) {
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    const int length = static_cast<int>(text.size());
    TSpan span;
    if (where < 0) {
        do {
            if (finder.boundaryReasons() & kItemEdge)
                break;
        } while (finder.toPreviousBoundary() > 0);
        span.end = static_cast<int>(finder.position());
        while (finder.toPreviousBoundary() > 0) {
            if (finder.boundaryReasons() & kItemEdge)
                break;
        }
        span.start = static_cast<int>(finder.position());
        return span;
    }
    if (where > 0) {
        for (int* edge : {&span.start, &span.end}) {
            while (true) {
                const qsizetype next = finder.toNextBoundary();
                if (finder.boundaryReasons() & kItemEdge)
                    break;
                if (next < 0 || next >= length)
                    break;
            }
            *edge = static_cast<int>(finder.position());
        }
        if (span.start == -1 || span.end == -1 || span.start == span.end)
            span = {};
        return span;
    }
    do {
        if (finder.boundaryReasons() & kItemEdge)
            break;
    } while (finder.toPreviousBoundary() > 0);
    if (finder.position() < 0)
        finder.setPosition(0);
    span.start = static_cast<int>(finder.position());
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next >= length) {
            span.end = length;
            break;
        }
        if (finder.boundaryReasons() & kItemEdge) {
            span.end = static_cast<int>(next);
            break;
        }
    }
    return span;
}

QAccessibleInterface* MemoFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TMemo") && object != nullptr && object->isWidgetType())
        return new TMemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

} // namespace

void InstallMemoAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(MemoFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TMemoAccessible::TMemoAccessible(TMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText), caret_(memo->CaretPosition()),
      selStart_(memo->SelStart()), selEnd_(memo->SelStart() + memo->SelLength()) {}

TMemo* TMemoAccessible::Memo() const {
    return static_cast<TMemo*>(widget());
}

QString TMemoAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? QStringLiteral("Ausgabe") : name;
    }
    if (t == QAccessible::Value)
        return text(0, std::min(characterCount(), 1 << 16)); // a screen's worth, not millions
    return QAccessibleWidget::text(t);
}

QAccessible::State TMemoAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void* TMemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

namespace {

// A reader counts offsets in int: a place beyond that, in a text of more
// than 2^31 - 1 characters, is told as the last offset it can name rather
// than as a number wrapped round.
int ToOffset(qint64 position) {
    return static_cast<int>(std::clamp<qint64>(position, 0, INT_MAX));
}

} // namespace

void TMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || Memo()->SelLength() == 0)
        return;
    *startOffset = ToOffset(Memo()->SelStart());
    *endOffset = ToOffset(Memo()->SelStart() + Memo()->SelLength());
}

int TMemoAccessible::selectionCount() const {
    return Memo()->SelLength() > 0 ? 1 : 0;
}

void TMemoAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TMemoAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        Memo()->SetSelection(Memo()->CaretPosition(), 0);
}

void TMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        Memo()->SetSelection(startOffset, endOffset - startOffset);
}

int TMemoAccessible::cursorPosition() const {
    return ToOffset(Memo()->CaretPosition());
}

void TMemoAccessible::setCursorPosition(int position) {
    Memo()->SetSelection(position, 0);
}

QString TMemoAccessible::text(int startOffset, int endOffset) const {
    try {
        return Memo()->TextRange(startOffset, endOffset);
    } catch (const std::exception&) {
        return {}; // no room for that much text now
    }
}

int TMemoAccessible::characterCount() const {
    return ToOffset(Memo()->TextLength());
}

QRect TMemoAccessible::characterRect(int offset) const {
    const TMemo* memo = Memo();
    QRect rect = memo->CaretRectAt(offset);
    if (rect.isEmpty())
        return {};
    rect.setWidth(QFontMetrics(memo->font()).averageCharWidth());
    return QRect(memo->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TMemoAccessible::offsetAtPoint(const QPoint& point) const {
    const TMemo* memo = Memo();
    return ToOffset(memo->PositionAt(memo->viewport()->mapFromGlobal(point)));
}

void TMemoAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Q_UNUSED(endIndex);
    Memo()->ScrollTo(startIndex);
}

QString TMemoAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: one run without attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- items by boundary ------------------------------------------------------

QString TMemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const {
    return Item(EWhere::Before, offset, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                      int* startOffset, int* endOffset) const {
    return Item(EWhere::At, offset, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    return Item(EWhere::After, offset, boundaryType, startOffset, endOffset);
}

QString TMemoAccessible::Item(EWhere where, int offset, QAccessible::TextBoundaryType boundaryType,
                              int* startOffset, int* endOffset) const {
    // The checks of QAccessibleTextInterface's defaults, in their order.
    const int length = characterCount();
    if (offset == -1)
        offset = length;
    *startOffset = *endOffset = -1;
    const bool outside = where == EWhere::Before  ? offset <= 0 || offset > length
                         : where == EWhere::After ? offset < 0 || offset >= length
                                                  : offset < 0 || offset > length;
    if (length == 0 || outside)
        return {};
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        if (where == EWhere::At && offset == length)
            return {};
        [[fallthrough]];
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        return FoundItem(where, offset, boundaryType, startOffset, endOffset);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return LineItem(where, offset, startOffset, endOffset);
    case QAccessible::NoBoundary:
        if (where != EWhere::At)
            return {};
        try {
            QString whole = Memo()->TextRange(0, length);
            *startOffset = 0;
            *endOffset = length;
            return whole;
        } catch (const std::exception&) {
            return {}; // no room for the whole text now
        }
    }
    return {};
}

QString TMemoAccessible::LineItem(EWhere where, qint64 offset, int* startOffset,
                                  int* endOffset) const {
    // A line reaches from its start to behind its CR LF; a position inside
    // the CR LF belongs to the line it ends. The line before a position is
    // the one before its own, also at a line's start.
    const TMemoModel& model = Memo()->Model();
    qint64 line = model.PlaceOf(offset).line + static_cast<int>(where);
    if (line < 0 || line >= model.LineCount())
        return {};
    const qint64 start = model.LineStart(line);
    const qint64 end =
        line + 1 < model.LineCount() ? model.LineStart(line + 1) : start + model.LineLength(line);
    try {
        QString text = Memo()->TextRange(start, end);
        *startOffset = static_cast<int>(start);
        *endOffset = static_cast<int>(end);
        return text;
    } catch (const std::exception&) {
        return {}; // no room for that long a line now
    }
}

QString TMemoAccessible::FoundItem(EWhere where, qint64 offset,
                                   QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                   int* endOffset) const {
    // The rules of words, sentences and characters never look across a line
    // break, so the search runs in a window of the lines around the offset
    // (of a long line, the part around it). The answer stands when the
    // search stayed inside the window, clear of its cut edges; otherwise the
    // window grows, up to the whole text.
    const TMemoModel& model = Memo()->Model();
    const qint64 length = model.Length();
    const QTextBoundaryFinder::BoundaryType type = FinderType(boundaryType);
    for (qint64 reach = kWindow;; reach *= 4) {
        qint64 from = std::max<qint64>(0, offset - reach);
        qint64 to = std::min(length, offset + reach);
        // To a line's edge where one is near.
        const qint64 fromLine = model.PlaceOf(from).line;
        const qint64 fromLineStart = model.LineStart(fromLine);
        const bool fromEdge = from - fromLineStart <= reach;
        if (fromEdge)
            from = fromLineStart;
        const qint64 toLine = model.PlaceOf(to).line;
        const qint64 toLineEnd =
            toLine + 1 < model.LineCount() ? model.LineStart(toLine + 1) : length;
        const bool toEdge = toLineEnd - to <= reach;
        if (toEdge)
            to = toLineEnd;

        QString window;
        try {
            window = Memo()->TextRange(from, to);
        } catch (const std::exception&) {
            return {}; // no room for the window now
        }
        const TSpan span =
            FindItem(type, window, static_cast<int>(offset - from), static_cast<int>(where));
        const qint64 size = to - from;
        const qint64 startNeed = from == 0 ? LLONG_MIN : fromEdge ? 1 : kCutContext;
        const qint64 endNeed = to == length ? LLONG_MIN : toEdge ? 1 : kCutContext;
        const bool found = span.start >= 0 || span.end >= 0;
        const bool holds =
            found ? span.start >= startNeed && size - span.end >= endNeed
                  : to == length; // only a search forward finds nothing, at the text's end
        if (holds || (from == 0 && to == length)) {
            if (!found)
                return {};
            *startOffset = span.start < 0 ? -1 : static_cast<int>(from + span.start);
            *endOffset = static_cast<int>(from + span.end);
            return window.mid(span.start, span.end - span.start);
        }
    }
}

// ---- edits -----------------------------------------------------------------

void TMemoAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TMemoAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TMemoAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    Memo()->ReplaceRange(startOffset, endOffset, text);
}

// ---- events ----------------------------------------------------------------

void TMemoAccessible::AnnounceCaret() {
    const TMemo* memo = Memo();
    const qint64 caret = memo->CaretPosition();
    const qint64 selStart = memo->SelStart();
    const qint64 selEnd = selStart + memo->SelLength();
    const bool caretMoved = caret != caret_;
    // An empty selection that moves with the caret is no change of the
    // selection.
    const bool selectionChanged = (selStart != selStart_ || selEnd != selEnd_) &&
                                  (selStart != selEnd || selStart_ != selEnd_);
    caret_ = caret;
    selStart_ = selStart;
    selEnd_ = selEnd;
    if (caret > INT_MAX || selEnd > INT_MAX)
        return; // beyond what the interface's offsets reach
    if (selectionChanged) {
        QAccessibleTextSelectionEvent event(widget(), static_cast<int>(selStart),
                                            static_cast<int>(selEnd));
        event.setCursorPosition(static_cast<int>(caret));
        QAccessible::updateAccessibility(&event);
    }
    if (caretMoved) {
        QAccessibleTextCursorEvent event(widget(), static_cast<int>(caret));
        QAccessible::updateAccessibility(&event);
    }
}

void AnnounceMemoCaret(TMemo* memo) {
    if (!QAccessible::isActive())
        return;
    // The interface is Qt's cached one; it keeps what it announced last.
    if (auto* face = dynamic_cast<TMemoAccessible*>(QAccessible::queryAccessibleInterface(memo)))
        face->AnnounceCaret();
}

namespace {

// The start of the text from `start` to `end` that an event carries.
QString AnnouncedText(const TMemo* memo, qint64 start, qint64 end) {
    try {
        return memo->TextRange(start, std::min(end, start + kMemoAnnouncedText));
    } catch (const std::exception&) {
        return {}; // no room for even that now: the event goes without it
    }
}

} // namespace

TMemoTextEvent::TMemoTextEvent(const TMemo* memo, qint64 start, qint64 end)
    : memo_(memo), start_(std::min(start, end)), removedLength_(std::abs(end - start)),
      active_(QAccessible::isActive()) {
    if (active_ && removedLength_ > 0)
        removed_ = AnnouncedText(memo, start_, start_ + removedLength_);
}

void TMemoTextEvent::Send(qint64 inserted) const {
    if (!active_ || !QAccessible::isActive() || start_ > INT_MAX)
        return;
    const QString text = inserted > 0 ? AnnouncedText(memo_, start_, start_ + inserted) : QString();
    auto* object = const_cast<TMemo*>(memo_);
    const int position = static_cast<int>(start_);
    if (removedLength_ > 0 && inserted > 0) {
        QAccessibleTextUpdateEvent event(object, position, removed_, text);
        QAccessible::updateAccessibility(&event);
    } else if (removedLength_ > 0) {
        QAccessibleTextRemoveEvent event(object, position, removed_);
        QAccessible::updateAccessibility(&event);
    } else if (inserted > 0) {
        QAccessibleTextInsertEvent event(object, position, text);
        QAccessible::updateAccessibility(&event);
    }
}

void TMemoReaderEvents::BeforeEdit(qint64 start, qint64 end) {
    event_.emplace(memo_, start, end);
}

void TMemoReaderEvents::AfterEdit(qint64, qint64 inserted) {
    // The event keeps where the edit began, as it was asked for.
    if (event_)
        event_->Send(inserted);
    event_.reset();
}

bool TMemoReaderEvents::HearsSteps() const {
    return QAccessible::isActive();
}

void TMemoReaderEvents::Changed() {
    AnnounceMemoCaret(memo_);
}

void TMemoReaderEvents::CaretMoved(bool) {
    AnnounceMemoCaret(memo_);
}
