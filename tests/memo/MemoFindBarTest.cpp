// Find and "Gehe zu" as a user drives them in the output area: the keys and
// the context menu open them, the find dialog's keys find on, back and
// around the end, say where nothing matches and give the focus back; the
// go-to field reads line numbers and draws and goes to the next list that
// holds a draw, or says why it cannot.
#include "MemoFindBar.h"
#include "ListLines.h"
#include "Memo.h"
#include "MemoAccessible.h"
#include "MemoGoTo.h"
#include "MemoModel.h"

#include "StringList.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <memory>

namespace {

rtl::TStringList Draws(std::initializer_list<const char*> texts) {
    rtl::TStringList list;
    for (const char* text : texts)
        list.Add(text);
    return list;
}

// An area on screen with typed lines and two lists below them:
//   0 Notiz
//   1 Liste           2 Ergebnis 1: 1,2   3 Ergebnis 2: 1,3   4 Ergebnis 3: 2,3
//   5 Liste           6 Ergebnis 1: 1,2   7 Ergebnis 2: 1,4
//   8 (empty)
struct Area {
    TMemo memo;
    Area() {
        memo.resize(400, 300);
        memo.AppendLine(QStringLiteral("Notiz"));
        memo.AppendLines(QStringLiteral("Liste"),
                         testing_support::ListLines(Draws({"1,2", "1,3", "2,3"})));
        memo.AppendLines(QStringLiteral("Liste"),
                         testing_support::ListLines(Draws({"1,2", "1,4"})));
        memo.show();
        memo.activateWindow();
        memo.setFocus();
    }
    qint64 CaretLine() const { return memo.Model().PlaceOf(memo.CaretPosition()).line; }
    QString Selected() const { return memo.SelectedText(); }
};

// The go-to dialog open on `memo`, or null.
TMemoGoToDialog* GoToDialog(TMemo& memo) {
    for (auto* dialog : memo.findChildren<TMemoGoToDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Types `input` into the go-to dialog that Ctrl+G opens and presses Enter;
// returns the dialog's message, empty when it closed.
QString GoTo(TMemo& memo, const QString& input) {
    QTest::keyClick(&memo, Qt::Key_G, Qt::ControlModifier);
    TMemoGoToDialog* dialog = GoToDialog(memo);
    if (!dialog)
        return QStringLiteral("no dialog");
    dialog->Field()->setText(input);
    QTest::keyClick(dialog->Field(), Qt::Key_Return);
    if (!dialog->isVisible())
        return {};
    const QString message = dialog->Message()->text();
    QTest::keyClick(dialog->Field(), Qt::Key_Escape);
    return message;
}

// The selections and carets a screen reader is told of.
struct TToldReader {
    std::vector<std::pair<int, int>> selections;
    std::vector<int> carets;
};
TToldReader& Told() {
    static TToldReader told;
    return told;
}
void Listen(QAccessibleEvent* event) {
    if (event->type() == QAccessible::TextSelectionChanged) {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        Told().selections.emplace_back(e->selectionStart(), e->selectionEnd());
    } else if (event->type() == QAccessible::TextCaretMoved) {
        Told().carets.push_back(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    }
}

QAction* MenuAction(TMemo& memo, const QString& text, QMenu** menu) {
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo.viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo.viewport(), &event);
    *menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!*menu)
        return nullptr;
    for (QAction* action : (*menu)->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class MemoFindBarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { InstallMemoAccessibility(); }
    void parseGoTo_data();
    void parseGoTo();
    void goToLine();
    void goToDraw();
    void findWithTheKeys();
    void findCaseAndNothing();
    void bothFromTheContextMenu();
    void aReaderIsTold();
};

void MemoFindBarTest::parseGoTo_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("key");
    using K = TMemoGoToTarget::EKind;
    QTest::newRow("a number") << "12" << int(K::Line) << qint64(12) << "";
    QTest::newRow("spaces around it") << " 7 " << int(K::Line) << qint64(7) << "";
    QTest::newRow("too large") << "99999999999999999999" << int(K::Line)
                               << std::numeric_limits<qint64>::max() << "";
    QTest::newRow("a draw") << "3,12,19,27,38,45" << int(K::Draw) << qint64(0)
                            << "3,12,19,27,38,45";
    QTest::newRow("spaces after the commas")
        << "3, 12,  19" << int(K::Draw) << qint64(0) << "3,12,19";
    QTest::newRow("space before a comma") << "3 ,12" << int(K::Invalid) << qint64(0) << "";
    QTest::newRow("empty number") << "3,,12" << int(K::Invalid) << qint64(0) << "";
    QTest::newRow("trailing comma") << "3,12," << int(K::Invalid) << qint64(0) << "";
    QTest::newRow("a sign") << "-3" << int(K::Invalid) << qint64(0) << "";
    QTest::newRow("a word") << "Zeile 3" << int(K::Invalid) << qint64(0) << "";
    QTest::newRow("nothing") << "  " << int(K::Invalid) << qint64(0) << "";
}

void MemoFindBarTest::parseGoTo() {
    QFETCH(QString, input);
    QFETCH(int, kind);
    QFETCH(qint64, line);
    QFETCH(QString, key);
    const TMemoGoToTarget target = ParseGoTo(input);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.line, line);
    QCOMPARE(QString::fromStdString(target.key), key);
}

void MemoFindBarTest::goToLine() {
    Area area;
    QCOMPARE(GoTo(area.memo, QStringLiteral("4")), QString());
    QCOMPARE(area.memo.CaretPosition(), area.memo.Model().LineStart(3));
    QCOMPARE(area.memo.SelLength(), 0);
    QCOMPARE(GoTo(area.memo, QStringLiteral("9")), QString());
    QCOMPARE(area.CaretLine(), 8);
    // Lines that are not there, and what is no line: the caret stays.
    QCOMPARE(GoTo(area.memo, QStringLiteral("10")),
             QStringLiteral("Eine Zeile 10 gibt es nicht; die Ausgabe hat 9 Zeilen."));
    QCOMPARE(GoTo(area.memo, QStringLiteral("0")),
             QStringLiteral("Eine Zeile 0 gibt es nicht; die Ausgabe hat 9 Zeilen."));
    QVERIFY(GoTo(area.memo, QStringLiteral("zwei")).startsWith(QStringLiteral("Bitte eine")));
    QCOMPARE(area.CaretLine(), 8);
    QTRY_VERIFY(area.memo.hasFocus());
}

void MemoFindBarTest::goToDraw() {
    Area area;
    // From the top: the first list that holds it; asked again, the next
    // one; then round to the first again.
    QCOMPARE(GoTo(area.memo, QStringLiteral("1, 2")), QString());
    QCOMPARE(area.CaretLine(), 2);
    QCOMPARE(area.Selected(), QStringLiteral("Ergebnis 1: 1,2"));
    QCOMPARE(GoTo(area.memo, QStringLiteral("1,2")), QString());
    QCOMPARE(area.CaretLine(), 6);
    QCOMPARE(GoTo(area.memo, QStringLiteral("1,2")), QString());
    QCOMPARE(area.CaretLine(), 2);
    // Held by one list only, found from anywhere.
    QCOMPARE(GoTo(area.memo, QStringLiteral("1,4")), QString());
    QCOMPARE(area.CaretLine(), 7);
    QCOMPARE(GoTo(area.memo, QStringLiteral("2,3")), QString());
    QCOMPARE(area.CaretLine(), 4);
    QCOMPARE(GoTo(area.memo, QStringLiteral("2,4")),
             QStringLiteral("Die Ziehung 2,4 steht in keiner Liste der Ausgabe."));
    QCOMPARE(area.CaretLine(), 4);
}

void MemoFindBarTest::findWithTheKeys() {
    Area area;
    QTest::keyClick(&area.memo, Qt::Key_F, Qt::ControlModifier);
    TMemoFindBar& bar = area.memo.FindBar();
    QVERIFY(bar.isVisible());
    QTest::keyClicks(bar.Field(), QStringLiteral("1,"));
    // Enter and F3 find on from the caret, Shift+F3 back.
    QTest::keyClick(bar.Field(), Qt::Key_Return);
    QCOMPARE(area.memo.SelStart(), area.memo.Model().LineStart(2) + 12);
    QCOMPARE(area.Selected(), QStringLiteral("1,"));
    QTest::keyClick(bar.Field(), Qt::Key_F3);
    QCOMPARE(area.CaretLine(), 3);
    QTest::keyClick(bar.Field(), Qt::Key_F3);
    QTest::keyClick(bar.Field(), Qt::Key_F3);
    QCOMPARE(area.CaretLine(), 7);
    QCOMPARE(bar.Status()->text(), QString());
    // Past the end: on from the top, and the status line says so.
    QTest::keyClick(bar.Field(), Qt::Key_F3);
    QCOMPARE(area.CaretLine(), 2);
    QCOMPARE(bar.Status()->text(), TMemoFindBar::WrappedForwardText());
    QTest::keyClick(bar.Field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(area.CaretLine(), 7);
    QCOMPARE(bar.Status()->text(), TMemoFindBar::WrappedBackwardText());
    QTest::keyClick(bar.Field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(area.CaretLine(), 6);
    QCOMPARE(bar.Status()->text(), QString());

    // Esc closes it and the area has the focus; there F3 goes on with the
    // same text.
    QTest::keyClick(bar.Field(), Qt::Key_Escape);
    QVERIFY(!bar.isVisible());
    QTRY_VERIFY(area.memo.hasFocus());
    QTest::keyClick(&area.memo, Qt::Key_F3);
    QCOMPARE(area.CaretLine(), 7);
    QTest::keyClick(&area.memo, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(area.CaretLine(), 6);
    QVERIFY(!bar.isVisible());
}

void MemoFindBarTest::findCaseAndNothing() {
    Area area;
    area.memo.FindBar().Open();
    TMemoFindBar& bar = area.memo.FindBar();
    bar.Field()->setText(QStringLiteral("liste"));
    QTest::keyClick(bar.Field(), Qt::Key_Return);
    QCOMPARE(area.CaretLine(), 1);
    bar.CaseBox()->setChecked(true);
    QTest::keyClick(bar.Field(), Qt::Key_Return);
    QCOMPARE(bar.Status()->text(), TMemoFindBar::NotFoundText());
    QCOMPARE(area.CaretLine(), 1); // the selection stays
    QCOMPARE(area.Selected(), QStringLiteral("Liste"));
    bar.Field()->setText(QStringLiteral("Liste"));
    QTest::keyClick(bar.Field(), Qt::Key_Return);
    QCOMPARE(area.CaretLine(), 5);
    // Across the line break nothing is found, though the text reads
    // "Notiz" CR LF "Liste".
    bar.Field()->setText(QStringLiteral("zListe"));
    QTest::keyClick(bar.Field(), Qt::Key_Return);
    QCOMPARE(bar.Status()->text(), TMemoFindBar::NotFoundText());
    // Typing clears what the status line said.
    QTest::keyClick(bar.Field(), Qt::Key_Backspace);
    QCOMPARE(bar.Status()->text(), QString());
}

void MemoFindBarTest::bothFromTheContextMenu() {
    Area area;
    QMenu* menu = nullptr;
    QAction* find = MenuAction(area.memo, QStringLiteral("&Suchen …"), &menu);
    QVERIFY(find);
    QCOMPARE(find->shortcut(), QKeySequence(QKeySequence::Find));
    find->trigger();
    menu->close();
    QVERIFY(area.memo.FindBar().isVisible());
    area.memo.FindBar().reject();

    QAction* goTo = MenuAction(area.memo, QStringLiteral("&Gehe zu …"), &menu);
    QVERIFY(goTo);
    QCOMPARE(goTo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    goTo->trigger();
    menu->close();
    TMemoGoToDialog* dialog = GoToDialog(area.memo);
    QVERIFY(dialog);
    dialog->Field()->setText(QStringLiteral("3"));
    QTest::keyClick(dialog->Field(), Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(area.CaretLine(), 2);
}

void MemoFindBarTest::aReaderIsTold() {
    // A listening reader: the selection and the caret that a find and a
    // go-to set are announced, as the area's interface reads them.
    Area area;
    QAccessible::installUpdateHandler(Listen);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    const auto stopListening = qScopeGuard([] {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    });
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&area.memo)->textInterface();
    QVERIFY(text);
    Told() = {};
    area.memo.FindBar().Field()->setText(QStringLiteral("1,3"));
    area.memo.FindBar().FindAgain(true);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), QStringLiteral("1,3"));
    QVERIFY(!Told().selections.empty());
    QCOMPARE(Told().selections.back(), std::make_pair(start, end));
    QVERIFY(!Told().carets.empty());
    QCOMPARE(Told().carets.back(), text->cursorPosition());

    Told() = {};
    QCOMPARE(GoTo(area.memo, QStringLiteral("8")), QString());
    QCOMPARE(text->selectionCount(), 0);
    QVERIFY(!Told().carets.empty());
    QCOMPARE(Told().carets.back(), text->cursorPosition());
    QCOMPARE(text->text(text->cursorPosition(), text->cursorPosition() + 15),
             QStringLiteral("Ergebnis 2: 1,4"));
    area.memo.FindBar().reject();
}

QTEST_MAIN(MemoFindBarTest)
#include "MemoFindBarTest.moc"
