// Random editing sessions, driven by keys and mouse as a user would, applied
// to the output area and to a plain QPlainTextEdit side by side. After every
// step both must hold the same text, selection and caret, in the positions of
// the CR LF text. Steps whose result depends on where lines wrap (Up and Down,
// page moves, Home and End on a wrapped line, the wheel) are checked for what
// must hold on any layout, and the reference then takes over the area's state.
#include "../Support.h"
#include "ListLines.h"
#include "Memo.h"
#include "Memory.h"
#include "StringList.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWheelEvent>

#include <functional>
#include <optional>
#include <utility>

namespace {

// Mouse events of a scroll area go to its viewport, where it has one.
QWidget* MouseTarget(QAbstractScrollArea* area) {
    QWidget* viewport = area->viewport();
    return viewport != nullptr && viewport != area ? viewport : area;
}

// Types `text` key by key; letters beyond ASCII come as the key of their
// capital with the letter as its text, as a German keyboard sends them.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
}

// A plain QPlainTextEdit set up as the output area and read in its terms:
// the text with CR LF between lines, positions in that text. Where the
// output area has a rule of its own (Shift+Enter, Esc), it follows it.
class ReferenceEdit : public QPlainTextEdit {
  public:
    ReferenceEdit() {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setTabChangesFocus(true);
    }

    QString Text() const {
        QString text = document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
        return text;
    }
    qsizetype TextLength() const { return Text().size(); }
    QString SelectedText() const {
        QString text = textCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
        return text;
    }

    // Each line break counts two characters in the CR LF text.
    qsizetype TextPosition(int position) const {
        return position + document()->findBlock(position).blockNumber();
    }
    int DocumentPosition(qsizetype position) const {
        const QString text = Text();
        int breaks = 0;
        for (qsizetype i = 0; i + 1 < position && i + 1 < text.size(); ++i)
            breaks += text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n');
        return static_cast<int>(position) - breaks;
    }

    qsizetype SelStart() const { return TextPosition(textCursor().selectionStart()); }
    qsizetype SelLength() const { return TextPosition(textCursor().selectionEnd()) - SelStart(); }
    qsizetype CaretPosition() const { return TextPosition(textCursor().position()); }

    void SetSelection(qsizetype start, qsizetype length) { Select(start, start + length); }
    void Select(qsizetype anchor, qsizetype caret) {
        QTextCursor cursor(document());
        cursor.setPosition(DocumentPosition(anchor));
        cursor.setPosition(DocumentPosition(caret), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        ensureCursorVisible();
    }

    // Lines each followed by '\n' become the last lines; behind text typed
    // after the last break they start on a new line and end without one.
    void AppendText(const QString& linesWithBreaks) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        if (document()->lastBlock().length() == 1)
            cursor.insertText(linesWithBreaks);
        else
            cursor.insertText(QLatin1Char('\n') + linesWithBreaks.chopped(1));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::ShiftModifier) {
            QKeyEvent plain(event->type(), event->key(), Qt::NoModifier, event->text());
            QPlainTextEdit::keyPressEvent(&plain);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// Where the caret stands and where its selection is anchored.
struct Caret {
    qsizetype anchor = 0;
    qsizetype position = 0;
    bool operator==(const Caret&) const = default;
};

template <class Area> Caret CaretOf(const Area* area) {
    const qsizetype start = area->SelStart();
    const qsizetype caret = area->CaretPosition();
    return {caret == start ? start + area->SelLength() : start, caret};
}

// The point where a click puts the caret before Text() position `position`,
// in the coordinates of the widget that takes the mouse: the middle of the
// caret the area draws there. Leaves the caret there, scrolled into view.
template <class Area> QPoint PointBefore(Area* area, qsizetype position) {
    area->SetSelection(position, 0);
    const QRect caret = area->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return MouseTarget(area)->mapFrom(area, caret.center());
}

QString Describe(const QString& what, const QString& memo, const QString& reference) {
    qsizetype at = 0;
    while (at < memo.size() && at < reference.size() && memo[at] == reference[at])
        ++at;
    auto excerpt = [at](const QString& text) {
        return QString(text.mid(std::max<qsizetype>(0, at - 12), 40))
            .replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
    };
    return QStringLiteral("%1 differ at %2 (lengths %3, %4): area \"%5\", reference \"%6\"")
        .arg(what)
        .arg(at)
        .arg(memo.size())
        .arg(reference.size())
        .arg(excerpt(memo), excerpt(reference));
}

// What holds for the area on any layout: the selection lies in the text,
// the caret at one of its ends, neither end inside a CR LF.
QString Consistency(const TMemo* memo) {
    const QString text = memo->Text();
    const qsizetype start = memo->SelStart(), length = memo->SelLength();
    const qsizetype caret = memo->CaretPosition();
    auto insideBreak = [&](qsizetype p) {
        return p > 0 && p < text.size() && text[p - 1] == QLatin1Char('\r') &&
               text[p] == QLatin1Char('\n');
    };
    if (memo->TextLength() != text.size())
        return QStringLiteral("TextLength() %1, Text() %2")
            .arg(memo->TextLength())
            .arg(text.size());
    if (start < 0 || length < 0 || start + length > text.size())
        return QStringLiteral("selection %1+%2 outside the text").arg(start).arg(length);
    if (caret != start && caret != start + length)
        return QStringLiteral("caret %1 off the selection %2+%3").arg(caret).arg(start).arg(length);
    if (insideBreak(start) || insideBreak(start + length))
        return QStringLiteral("selection %1+%2 ends inside a line break").arg(start).arg(length);
    if (memo->SelectedText() != text.mid(start, length))
        return Describe(QStringLiteral("SelectedText()"), memo->SelectedText(),
                        text.mid(start, length));
    return {};
}

QString Differences(const TMemo* memo, const ReferenceEdit* reference) {
    if (QString failure = Consistency(memo); !failure.isEmpty())
        return failure;
    const QString text = memo->Text(), expected = reference->Text();
    if (text != expected)
        return Describe(QStringLiteral("texts"), text, expected);
    const Caret caret = CaretOf(memo), wanted = CaretOf(reference);
    if (caret != wanted)
        return QStringLiteral("anchor, caret %1, %2; reference %3, %4")
            .arg(caret.anchor)
            .arg(caret.position)
            .arg(wanted.anchor)
            .arg(wanted.position);
    return {};
}

constexpr qsizetype kWidth = 300, kHeight = 360;

// One editing session: the two areas in one window, a seeded generator, and
// the steps. Every step returns what went wrong, empty when nothing did.
class Session {
  public:
    explicit Session(quint32 seed) : random_(seed) {
        QFont font(QStringLiteral("Liberation Mono"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(11);
        memo_ = new TMemo(&window_);
        reference_ = new ReferenceEdit;
        reference_->setParent(&window_);
        for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(memo_),
                                          static_cast<QAbstractScrollArea*>(reference_)})
            area->setFont(font);
        memo_->setGeometry(0, 0, kWidth, kHeight);
        reference_->setGeometry(kWidth + 8, 0, kWidth, kHeight);
        window_.resize(2 * kWidth + 8, kHeight);
        window_.show();
        window_.activateWindow();
    }

    bool Ready() {
        return QTest::qWaitForWindowExposed(&window_) && QTest::qWaitForWindowActive(&window_);
    }

    // The name of the step taken and what went wrong in it.
    std::pair<QString, QString> Step() {
        name_.clear();
        QString failure = RandomStep();
        if (failure.isEmpty())
            failure = Differences(memo_, reference_);
        return {name_, failure};
    }

  private:
    int Below(int bound) { return static_cast<int>(random_.bounded(bound)); }
    bool Chance(int percent) { return Below(100) < percent; }
    qsizetype AnyPosition() {
        // Positions inside a CR LF are not positions of the caret.
        const QString text = memo_->Text();
        qsizetype p = random_.bounded(static_cast<int>(text.size()) + 1);
        if (p > 0 && p < text.size() && text[p - 1] == QLatin1Char('\r'))
            --p;
        return p;
    }

    // Keys go to the reference first, so that after a copy the clipboard
    // holds what the area put there.
    void Keys(const std::function<void(QWidget*)>& press) {
        press(reference_);
        press(memo_);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        Keys([&](QWidget* w) { QTest::keyClick(w, key, modifiers); });
    }

    QString RandomStep() {
        static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz äöüß,.:-19");
        const int pick = Below(100);
        if (pick < 22) {
            const int count = 1 + Below(6);
            QString typed;
            for (int i = 0; i < count; ++i)
                typed += kLetters[Below(static_cast<int>(kLetters.size()))];
            name_ = QStringLiteral("type \"%1\"").arg(typed);
            Keys([&](QWidget* w) { Type(w, typed); });
            return {};
        }
        if (pick < 30) {
            static const Qt::Key kKeys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return,
                                            Qt::Key_Enter};
            const Qt::Key key = kKeys[Below(4)];
            const bool shift = (key == Qt::Key_Return || key == Qt::Key_Enter) && Chance(40);
            name_ = QStringLiteral("key %1%2").arg(shift ? "Shift+" : "").arg(key, 0, 16);
            Key(key, shift ? Qt::ShiftModifier : Qt::NoModifier);
            return {};
        }
        if (pick < 46)
            return Move();
        if (pick < 52)
            return HomeOrEnd();
        if (pick < 62)
            return Mouse();
        if (pick < 71)
            return Clipboard();
        if (pick < 80) {
            static const std::pair<Qt::Key, Qt::KeyboardModifiers> kUndo[] = {
                {Qt::Key_Z, Qt::ControlModifier},
                {Qt::Key_Z, Qt::ControlModifier},
                {Qt::Key_Y, Qt::ControlModifier},
                {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}};
            const auto& [key, modifiers] = kUndo[Below(4)];
            name_ = QStringLiteral("undo/redo %1").arg(QKeySequence(key | modifiers).toString());
            Key(key, modifiers);
            return {};
        }
        if (pick < 87)
            return Append();
        if (pick < 96)
            return LayoutMove();
        return Aside();
    }

    // Caret moves and selections by key whose result does not depend on
    // where lines wrap.
    QString Move() {
        static const std::pair<Qt::Key, Qt::KeyboardModifiers> kMoves[] = {
            {Qt::Key_Left, {}},
            {Qt::Key_Right, {}},
            {Qt::Key_Left, Qt::ControlModifier},
            {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_Home, Qt::ControlModifier},
            {Qt::Key_End, Qt::ControlModifier},
            {Qt::Key_A, Qt::ControlModifier}};
        const auto& [key, modifiers] = kMoves[Below(7)];
        const bool shift = key != Qt::Key_A && Chance(50);
        const Qt::KeyboardModifiers all = modifiers | (shift ? Qt::ShiftModifier : Qt::NoModifier);
        const int repeat = key == Qt::Key_Left || key == Qt::Key_Right ? 1 + Below(4) : 1;
        name_ = QStringLiteral("%1 x%2").arg(QKeySequence(key | all).toString()).arg(repeat);
        for (int i = 0; i < repeat; ++i)
            Key(key, all);
        return {};
    }

    // The number of characters that surely fit on one line of either area.
    qsizetype ShortLine() const {
        const int width = std::min(MouseTarget(memo_)->width(), MouseTarget(reference_)->width());
        return width / QFontMetrics(memo_->font()).horizontalAdvance(QLatin1Char('M')) - 4;
    }

    // Home and End go to the ends of the line as shown: exact on a line that
    // does not wrap, within its text line on one that does.
    QString HomeOrEnd() {
        const Qt::Key key = Chance(50) ? Qt::Key_Home : Qt::Key_End;
        const bool shift = Chance(50);
        name_ =
            QStringLiteral("%1%2").arg(shift ? "Shift+" : "", key == Qt::Key_Home ? "Home" : "End");
        const QString text = memo_->Text();
        const Caret before = CaretOf(memo_);
        // The text line of the caret: from behind the break before it to the
        // next break or the end.
        const qsizetype previous =
            before.position == 0 ? -1
                                 : text.lastIndexOf(QLatin1String("\r\n"), before.position - 1);
        const qsizetype first = previous < 0 ? 0 : previous + 2;
        const qsizetype next = text.indexOf(QLatin1String("\r\n"), before.position);
        const qsizetype lineEnd = next < 0 ? text.size() : next;
        const bool wraps = lineEnd - first > ShortLine();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (!wraps) {
            Key(key, modifiers);
            return {};
        }
        QTest::keyClick(memo_, key, modifiers);
        const Caret after = CaretOf(memo_);
        if (after.position < first || after.position > lineEnd ||
            (key == Qt::Key_Home ? after.position > before.position
                                 : after.position < before.position))
            return QStringLiteral("caret %1 from %2 on the line %3..%4")
                .arg(after.position)
                .arg(before.position)
                .arg(first)
                .arg(lineEnd);
        return TakeOver(text, before, shift);
    }

    // Up and Down, page moves and the wheel: the text stays, the caret moves
    // the way of the key, a selection keeps its anchor, and Up then Down
    // comes back to where it started.
    QString LayoutMove() {
        const QString text = memo_->Text();
        const Caret before = CaretOf(memo_);
        const int pick = Below(4);
        if (pick == 3) {
            name_ = QStringLiteral("wheel");
            QWheelEvent wheel(QPointF(20, 20), MouseTarget(memo_)->mapToGlobal(QPointF(20, 20)), {},
                              QPoint(0, Chance(50) ? 120 : -120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(MouseTarget(memo_), &wheel);
            const QScrollBar* bar = memo_->verticalScrollBar();
            if (bar->value() < bar->minimum() || bar->value() > bar->maximum())
                return QStringLiteral("scroll bar at %1").arg(bar->value());
            if (CaretOf(memo_) != before)
                return QStringLiteral("the wheel moved the caret");
            return TakeOver(text, before, true);
        }
        if (pick == 2) {
            name_ = QStringLiteral("Up then Down");
            memo_->SetSelection(before.position, 0);
            QTest::keyClick(memo_, Qt::Key_Up);
            const qsizetype up = memo_->CaretPosition();
            QTest::keyClick(memo_, Qt::Key_Down);
            if (up > before.position ||
                (up != before.position && up != 0 && memo_->CaretPosition() != before.position))
                return QStringLiteral("from %1 up to %2, down to %3")
                    .arg(before.position)
                    .arg(up)
                    .arg(memo_->CaretPosition());
            return TakeOver(text, {before.position, before.position}, false);
        }
        const bool page = pick == 1, down = Chance(50), shift = Chance(40);
        const Qt::Key key =
            page ? (down ? Qt::Key_PageDown : Qt::Key_PageUp) : (down ? Qt::Key_Down : Qt::Key_Up);
        name_ = QKeySequence(key | (shift ? Qt::ShiftModifier : Qt::NoModifier)).toString();
        QTest::keyClick(memo_, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
        const qsizetype after = memo_->CaretPosition();
        if (down ? after < before.position : after > before.position)
            return QStringLiteral("caret from %1 to %2").arg(before.position).arg(after);
        return TakeOver(text, before, shift);
    }

    // After a step applied to the area alone: the text must be unchanged and
    // the selection anchored where it was (`keepsAnchor`) or gone; then the
    // reference takes the area's selection over.
    QString TakeOver(const QString& text, const Caret& before, bool keepsAnchor) {
        if (QString failure = Consistency(memo_); !failure.isEmpty())
            return failure;
        if (memo_->Text() != text)
            return Describe(QStringLiteral("texts before and after"), memo_->Text(), text);
        // A key that cannot move the caret may leave the selection as it was.
        const Caret after = CaretOf(memo_);
        const bool anchored = keepsAnchor ? after.anchor == before.anchor
                                          : after.anchor == after.position || after == before;
        if (!anchored)
            return QStringLiteral("anchor, caret %1, %2 after %3, %4")
                .arg(after.anchor)
                .arg(after.position)
                .arg(before.anchor)
                .arg(before.position);
        reference_->Select(after.anchor, after.position);
        return {};
    }

    // Click, Shift+click, double-click and drag, each side at the point
    // where it draws the caret for the chosen positions.
    QString Mouse() {
        const qsizetype target = AnyPosition();
        const int pick = Below(4);
        if (pick == 0 || pick == 2) {
            // After a double-click QPlainTextEdit extends a Shift+click by
            // whole words until the next plain press: not compared here.
            const bool shift = pick == 2 && !wordSelected_;
            const qsizetype anchor = shift ? CaretOf(memo_).anchor : 0;
            name_ = QStringLiteral("%1 at %2").arg(shift ? "Shift+click" : "click").arg(target);
            // The anchor must not scroll the target away.
            auto click = [&](auto* area) -> std::optional<QPoint> {
                const QPoint point = PointBefore(area, target);
                const int scrolled = area->verticalScrollBar()->value();
                if (shift)
                    area->SetSelection(anchor, 0);
                if (area->verticalScrollBar()->value() != scrolled || !Pressable(point))
                    return std::nullopt;
                return point;
            };
            const std::optional<QPoint> memoPoint = click(memo_),
                                        referencePoint = click(reference_);
            if (!memoPoint || !referencePoint)
                return {};
            const auto modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
            QTest::mouseClick(MouseTarget(reference_), Qt::LeftButton, modifiers, *referencePoint);
            QTest::mouseClick(MouseTarget(memo_), Qt::LeftButton, modifiers, *memoPoint);
            wordSelected_ = wordSelected_ && shift;
            return Landed(shift ? anchor : target, target);
        }
        if (pick == 1) {
            name_ = QStringLiteral("double-click at %1").arg(target);
            const QPoint memoPoint = PointBefore(memo_, target);
            const QPoint referencePoint = PointBefore(reference_, target);
            if (!Pressable(memoPoint) || !Pressable(referencePoint))
                return {};
            for (auto [area, point] :
                 {std::pair{static_cast<QAbstractScrollArea*>(reference_), referencePoint},
                  std::pair{static_cast<QAbstractScrollArea*>(memo_), memoPoint}}) {
                QTest::mouseClick(MouseTarget(area), Qt::LeftButton, {}, point);
                QTest::mouseDClick(MouseTarget(area), Qt::LeftButton, {}, point);
                QTest::mouseRelease(MouseTarget(area), Qt::LeftButton, {}, point);
            }
            wordSelected_ = true;
            doubleClicked_ = memoPoint;
            sinceDoubleClick_.start();
            const qsizetype start = reference_->SelStart();
            if (start > target || start + reference_->SelLength() < target)
                return QStringLiteral("the reference selected %1+%2")
                    .arg(start)
                    .arg(reference_->SelLength());
            return {};
        }
        const qsizetype from = AnyPosition();
        name_ = QStringLiteral("drag from %1 to %2").arg(from).arg(target);
        // Both points must be in view at once: the second query may not
        // scroll away from the first.
        std::optional<std::pair<QPoint, QPoint>> memoPoints, referencePoints;
        auto points = [&](auto* area) -> std::optional<std::pair<QPoint, QPoint>> {
            const QPoint to = PointBefore(area, target);
            const int scrolled = area->verticalScrollBar()->value();
            const QPoint start = PointBefore(area, from);
            if (area->verticalScrollBar()->value() != scrolled)
                return std::nullopt;
            return std::pair{start, to};
        };
        memoPoints = points(memo_);
        referencePoints = points(reference_);
        if (!memoPoints || !referencePoints || !Pressable(memoPoints->first) ||
            !Pressable(referencePoints->first))
            return {};
        wordSelected_ = false;
        for (auto [area, ends] :
             {std::pair{static_cast<QAbstractScrollArea*>(reference_), *referencePoints},
              std::pair{static_cast<QAbstractScrollArea*>(memo_), *memoPoints}}) {
            QTest::mousePress(MouseTarget(area), Qt::LeftButton, {}, ends.first);
            QTest::mouseMove(MouseTarget(area), ends.second);
            QTest::mouseRelease(MouseTarget(area), Qt::LeftButton, {}, ends.second);
        }
        return Landed(from, target);
    }

    // Whether the reference's mouse step took effect: a check of the points
    // that the steps compute, so that no mouse step passes by doing nothing.
    QString Landed(qsizetype anchor, qsizetype position) const {
        const Caret caret = CaretOf(reference_);
        if (caret != Caret{anchor, position})
            return QStringLiteral("the reference's mouse put anchor, caret at %1, %2, not %3, %4")
                .arg(caret.anchor)
                .arg(caret.position)
                .arg(anchor)
                .arg(position);
        return {};
    }

    // A press shortly after a double-click near its point would be a triple
    // click, which selects a whole line: not one of the steps compared here.
    bool Pressable(QPoint point) const {
        return !sinceDoubleClick_.isValid() ||
               sinceDoubleClick_.elapsed() > 2 * QApplication::doubleClickInterval() ||
               (point - doubleClicked_).manhattanLength() > 4 * QApplication::startDragDistance();
    }

    // Copy, cut and paste by key; the area's copy holds the selection with
    // its line breaks; pasted text may break its lines either way.
    QString Clipboard() {
        QClipboard* clipboard = QApplication::clipboard();
        const int pick = Below(4);
        if (pick == 3) {
            static const QString kPastes[] = {QStringLiteral("Zeile eins\r\nZeile zwei"),
                                              QStringLiteral("x\ny\n"),
                                              QStringLiteral("ein längeres Stück ohne Umbruch, "
                                                             "das über die Breite reicht und "
                                                             "umbricht, 1,2,3,4,5,6")};
            const QString& text = kPastes[Below(3)];
            name_ = QStringLiteral("paste from elsewhere");
            Keys([&](QWidget* w) {
                clipboard->setText(text);
                QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
            });
            return {};
        }
        const Qt::Key key = pick == 0 ? Qt::Key_C : pick == 1 ? Qt::Key_X : Qt::Key_V;
        name_ = QKeySequence(key | Qt::ControlModifier).toString();
        return ClipboardKey(key);
    }

  public:
    // Ctrl+`key` on either widget. A copy or cut is read from the clipboard
    // right after each widget's own key, a placeholder put there before it,
    // so that neither can pass on what the other copied.
    QString ClipboardKey(Qt::Key key) {
        QClipboard* clipboard = QApplication::clipboard();
        if (key == Qt::Key_V) {
            Key(key, Qt::ControlModifier);
            return {};
        }
        const QString kPlaceholder = QStringLiteral("(nichts kopiert)");
        clipboard->setText(kPlaceholder);
        QTest::keyClick(reference_, key, Qt::ControlModifier);
        const QString wanted = clipboard->text();
        clipboard->setText(kPlaceholder);
        QTest::keyClick(memo_, key, Qt::ControlModifier);
        QString copied = clipboard->text();
        copied.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (copied != wanted)
            return Describe(QStringLiteral("clipboard texts"), copied, wanted);
        return {};
    }

    // Both widgets hold `text` alone, with the caret at `caret` and
    // nothing to undo.
    void Start(const QString& text, qsizetype caret) {
        memo_->SetText(text);
        reference_->setPlainText(text);
        memo_->SetSelection(caret, 0);
        reference_->SetSelection(caret, 0);
    }

    // Applies the steps to both widgets and compares them after each:
    // lower case letters are typed; B Backspace, D Delete, L and R Left and
    // Right, S Shift+Right, E Return, C, X, V, Z, Y with Ctrl.
    QString Keys(const QString& steps) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QChar step = steps[i];
            QString failure;
            if (step.isLower()) {
                Keys([&](QWidget* w) { Type(w, QString(step)); });
            } else {
                switch (step.unicode()) {
                case u'B':
                    Key(Qt::Key_Backspace);
                    break;
                case u'D':
                    Key(Qt::Key_Delete);
                    break;
                case u'L':
                    Key(Qt::Key_Left);
                    break;
                case u'R':
                    Key(Qt::Key_Right);
                    break;
                case u'S':
                    Key(Qt::Key_Right, Qt::ShiftModifier);
                    break;
                case u'E':
                    Key(Qt::Key_Return);
                    break;
                case u'Z':
                    Key(Qt::Key_Z, Qt::ControlModifier);
                    break;
                case u'Y':
                    Key(Qt::Key_Y, Qt::ControlModifier);
                    break;
                case u'C':
                    failure = ClipboardKey(Qt::Key_C);
                    break;
                case u'X':
                    failure = ClipboardKey(Qt::Key_X);
                    break;
                case u'V':
                    failure = ClipboardKey(Qt::Key_V);
                    break;
                default:
                    return QStringLiteral("no step %1").arg(step);
                }
            }
            if (failure.isEmpty())
                failure = Differences(memo_, reference_);
            if (!failure.isEmpty())
                return QStringLiteral("after %1 of \"%2\": %3").arg(i + 1).arg(steps, failure);
        }
        return {};
    }

  private:
    // The program's own additions: a line, a long line that wraps, a list
    // with its heading; the reference gets the same lines as text.
    QString Append() {
        if (Chance(50)) {
            QString line = QStringLiteral("Zeile %1").arg(Below(1000));
            if (Chance(30))
                line = line.repeated(12);
            name_ = QStringLiteral("AppendLine(\"%1\")").arg(line.left(20));
            memo_->AppendLine(line);
            reference_->AppendText(line + QLatin1Char('\n'));
            return {};
        }
        rtl::TStringList list;
        QString lines = QStringLiteral("Insgesamt Ergebnisse:\n");
        const int count = Below(4);
        for (int i = 1; i <= count; ++i) {
            const std::string draw = std::to_string(i) + "," + std::to_string(i + Below(40));
            list.Add(draw);
            lines += QStringLiteral("Ergebnis %1: %2\n").arg(i).arg(QString::fromStdString(draw));
        }
        name_ = QStringLiteral("AppendLines of %1").arg(count);
        memo_->AppendLines(QStringLiteral("Insgesamt Ergebnisse:"),
                           testing_support::ListLines(std::move(list)));
        reference_->AppendText(lines);
        if (list.Count() != 0)
            return QStringLiteral("the list was not taken over");
        return {};
    }

    // Keys that leave the text alone: Esc does nothing in the area, Tab
    // moves the focus on; and the program clearing the area.
    QString Aside() {
        const int pick = Below(3);
        if (pick == 0) {
            name_ = QStringLiteral("Esc");
            Key(Qt::Key_Escape);
            return {};
        }
        if (pick == 1) {
            name_ = QStringLiteral("Tab");
            memo_->setFocus();
            const bool focused = memo_->hasFocus();
            QTest::keyClick(memo_, Qt::Key_Tab);
            if (focused && memo_->hasFocus())
                return QStringLiteral("Tab left the focus in the area");
            return {};
        }
        name_ = QStringLiteral("Clear");
        memo_->Clear();
        reference_->clear();
        return {};
    }

    QWidget window_;
    TMemo* memo_ = nullptr;
    ReferenceEdit* reference_ = nullptr;
    QRandomGenerator random_;
    QString name_;
    bool wordSelected_ = false;
    QPoint doubleClicked_;
    QElapsedTimer sinceDoubleClick_;
};

} // namespace

class MemoEditingTest : public QObject {
    Q_OBJECT

  private slots:
    // The rarer paths of editing, each compared with QPlainTextEdit key by
    // key: how key removals join one undo step, where the caret goes when a
    // paste is undone, and what a copy or cut leaves on the clipboard.
    void directedEditsMatchQPlainTextEdit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("steps");
        const QString lines = QStringLiteral("eins\nzwei\ndrei");
        QTest::newRow("three Backspaces, one undo") << "abcdef" << qsizetype(6) << ""
                                                    << "BBBZ";
        QTest::newRow("three Deletes, one undo") << "abcdef" << qsizetype(1) << ""
                                                 << "DDDZ";
        QTest::newRow("typed, then three Backspaces") << "" << qsizetype(0) << ""
                                                      << "abcdBBBZZ";
        QTest::newRow("Backspace then Delete") << "abcdef" << qsizetype(3) << ""
                                               << "BDZ";
        QTest::newRow("Delete, Right, Backspace") << "abcdef" << qsizetype(3) << ""
                                                  << "DRBZ";
        QTest::newRow("Backspace, Left, Delete") << "abcdef" << qsizetype(3) << ""
                                                 << "BLDZ";
        QTest::newRow("Backspace, Right, Delete") << "abcdef" << qsizetype(3) << ""
                                                  << "BRDZZ";
        QTest::newRow("a paste at the start undone") << lines << qsizetype(0) << "x"
                                                     << "VZY";
        QTest::newRow("a paste of lines at the start undone") << lines << qsizetype(0) << "a\nb"
                                                              << "VZ";
        QTest::newRow("a paste elsewhere undone") << lines << qsizetype(7) << "x\ny"
                                                  << "VZ";
        QTest::newRow("cut, and pasted back") << "eins zwei" << qsizetype(0) << ""
                                              << "SSSSXRVZZ";
        QTest::newRow("cut across a line break, undone, redone") << lines << qsizetype(2) << ""
                                                                 << "SSSSSXZY";
        QTest::newRow("copy, then paste over the selection") << lines << qsizetype(0) << ""
                                                             << "SSSCRSSVZ";
        QTest::newRow("cut with nothing selected") << lines << qsizetype(2) << ""
                                                   << "XV";
    }

    void directedEditsMatchQPlainTextEdit() {
        QFETCH(QString, text);
        QFETCH(qsizetype, caret);
        QFETCH(QString, clipboard);
        QFETCH(QString, steps);
        Session session(1);
        QVERIFY(session.Ready());
        session.Start(text, caret);
        QApplication::clipboard()->setText(clipboard);
        const QString failure = session.Keys(steps);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A paste over a selection that the memory check refuses: the selected
    // text stays, and so does the selection.
    void aRefusedPasteKeepsTheSelection() {
        TMemo memo;
        memo.resize(300, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += QStringLiteral("Zeile %1\n").arg(i);
        memo.SetText(lines);
        const QString before = memo.Text();
        memo.SetSelection(20, 300);
        QApplication::clipboard()->setText(QString(4 << 20, u'p'));
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + (64 << 10));
            QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(memo.Text(), before);
        QCOMPARE(memo.SelStart(), 20);
        QCOMPARE(memo.SelLength(), 300);
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier); // nothing was recorded
        QCOMPARE(memo.Text(), before);
        QApplication::clipboard()->clear();
    }

    void randomSessions_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 49u, 2024u, 90210u})
            QTest::addRow("seed %u", seed) << seed;
    }

    // Each step is compared with the reference; a failure names the seed,
    // the step and what was done.
    void randomSessions() {
        QFETCH(quint32, seed);
        Session session(seed);
        QVERIFY(session.Ready());
        for (int step = 1; step <= 400; ++step) {
            const auto [name, failure] = session.Step();
            // MEMO_TRACE=1 lists the steps that led to a failure.
            if (qEnvironmentVariableIsSet("MEMO_TRACE"))
                qDebug() << step << name;
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1, step %2 (%3): %4")
                                                       .arg(seed)
                                                       .arg(step)
                                                       .arg(name, failure)));
        }
    }
};

QTEST_MAIN(MemoEditingTest)
#include "MemoEditingTest.moc"
