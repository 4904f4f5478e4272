// The output area on its own, through its public interface: the whole text
// with CR LF line ends, appending lines after what the user typed, the
// selection in text positions, and the list with its heading.
#include "Memo.h"
#include "MemoAccessible.h"

#include "../Support.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>

namespace {

rtl::TStringList ListOf(int count) {
    rtl::TStringList list;
    for (int i = 0; i < count; ++i)
        list.Add("10,20,30,40,50");
    return list;
}

// Digits of all numbers from 1 to `last`.
qsizetype DigitsUpTo(qsizetype last) {
    qsizetype digits = 0;
    for (qsizetype i = 1; i <= last; ++i)
        digits += QString::number(i).size();
    return digits;
}

} // namespace

class MemoTest : public QObject {
    Q_OBJECT

  private slots:
    // As the program's start-up does, before any area is made.
    void initTestCase() { InstallMemoAccessibility(); }

    void textReadsWithCrLf() {
        TMemo memo;
        memo.AppendLine(QStringLiteral("eins"));
        memo.AppendLine(QStringLiteral("zwei"));
        QCOMPARE(memo.Text(), QStringLiteral("eins\r\nzwei\r\n"));
        QCOMPARE(memo.TextLength(), memo.Text().size());
        memo.SetText(QStringLiteral("a\nb\r\nc"));
        QCOMPARE(memo.Text(), QStringLiteral("a\r\nb\r\nc"));
        QCOMPARE(memo.TextLength(), 7);
        memo.Clear();
        QCOMPARE(memo.Text(), QString());
        QCOMPARE(memo.TextLength(), 0);
    }

    // AppendLine makes its line the last one, whether or not the text ends
    // with a line break; AppendText does the same for each of its lines.
    void appendAfter_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty") << ""
                               << "neu\r\n";
        QTest::newRow("ends with a break") << "alt\n"
                                           << "alt\r\nneu\r\n";
        QTest::newRow("typed after the break") << "alt\ngetippt"
                                               << "alt\r\ngetippt\r\nneu";
        QTest::newRow("only a break") << "\n"
                                      << "\r\nneu\r\n";
    }

    void appendAfter() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        TMemo memo;
        memo.SetText(before);
        memo.AppendLine(QStringLiteral("neu"));
        QCOMPARE(memo.Text(), after);

        TMemo lines;
        lines.SetText(before);
        lines.AppendText(QStringLiteral("neu\n"));
        QCOMPARE(lines.Text(), after);
    }

    void selectionInTextPositions() {
        TMemo memo;
        memo.AppendLine(QStringLiteral("eins"));
        memo.AppendLine(QStringLiteral("zwei"));
        memo.SetSelection(6, 4);
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei"));
        QCOMPARE(memo.SelStart(), 6);
        QCOMPARE(memo.SelLength(), 4);
        // Across a line end, which counts two characters.
        memo.SetSelection(2, 6);
        QCOMPARE(memo.SelectedText(), QStringLiteral("ns\r\nzw"));
        QCOMPARE(memo.SelStart(), 2);
        QCOMPARE(memo.SelLength(), 6);
        QCOMPARE(memo.CaretPosition(), 8);
    }

    void appendListTakesTheListOver() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        rtl::TStringList list;
        list.Add("1,2");
        list.Add("1,3");
        memo.BeginUpdate();
        memo.AppendList(QStringLiteral("Kopf"), std::move(list));
        memo.EndUpdate();
        QCOMPARE(memo.Text(),
                 QStringLiteral("Bericht\r\nKopf\r\nErgebnis 1: 1,2\r\nErgebnis 2: 1,3\r\n"));
        QCOMPARE(list.Count(), 0);
    }

    // The area claims its own storage for the lines, never the text as one
    // string: a budget that refuses that storage refuses the append whole.
    void appendListBeyondTheMemoryBudgetAppendsNothing() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        rtl::TStringList list = ListOf(200000);
        const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + 1024);
        const std::string message = testing_support::MessageOf<rtl::EOutOfMemory>(
            [&] { memo.AppendList(QStringLiteral("Kopf"), std::move(list)); });
        QCOMPARE(QString::fromStdString(message), QStringLiteral("Zu wenig Arbeitsspeicher"));
        QCOMPARE(memo.TextLength(), 9);
        QCOMPARE(memo.Text(), QStringLiteral("Bericht\r\n"));
    }

    // Room for the area's storage, none for the whole text as a string: the
    // list goes in, and only building the text asks for that string.
    void textAsksForItsStringWhenBuilt() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        rtl::TStringList list = ListOf(200000);
        const qsizetype length = 9 + 6 + 200000 * (11 + 14 + 2) + DigitsUpTo(200000);
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + (4u << 20));
            memo.AppendList(QStringLiteral("Kopf"), std::move(list));
            QCOMPARE(memo.TextLength(), length);
            const std::string message =
                testing_support::MessageOf<rtl::EOutOfMemory>([&] { memo.Text(); });
            QCOMPARE(QString::fromStdString(message), QStringLiteral("Zu wenig Arbeitsspeicher"));
            memo.SetSelection(9, 4);
            QCOMPARE(memo.SelectedText(), QStringLiteral("Kopf"));
        }
        const QString text = memo.Text();
        QCOMPARE(text.size(), length);
        QVERIFY(text.endsWith(QStringLiteral("Ergebnis 200000: 10,20,30,40,50\r\n")));
    }

    // The copy is offered as plain text and made only when read; a selection
    // across list lines reads as the area shows it.
    void copyOffersTextOnRequest() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        memo.AppendList(QStringLiteral("Kopf"), ListOf(3));
        memo.SetSelection(2, 30);
        QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QVERIFY(data->hasText());
        QCOMPARE(data->text(), memo.SelectedText());
        QCOMPARE(data->text(), QStringLiteral("richt\r\nKopf\r\nErgebnis 1: 10,20"));
        // Later edits leave the copy as it was.
        memo.SetText(QStringLiteral("neu"));
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("richt\r\nKopf\r\nErgebnis 1: 10,20"));
    }

    // Screen readers find an editable text named "Ausgabe" with the area's
    // text, caret and selection, and can edit it; also for an area made
    // while one is listening, whose interface Qt makes as the area names
    // itself.
    void accessibleText() {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        TMemo memo;
        memo.SetText(QStringLiteral("eins\nzwei"));
        memo.SetSelection(6, 3);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(face != nullptr);
        QCOMPARE(face->role(), QAccessible::EditableText);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Ausgabe"));
        QVERIFY(face->state().editable && face->state().multiLine);
        QAccessibleTextInterface* text = face->textInterface();
        QVERIFY(text != nullptr);
        QCOMPARE(text->characterCount(), 10);
        QCOMPARE(text->text(2, 8), QStringLiteral("ns\r\nzw"));
        QCOMPARE(text->cursorPosition(), 9);
        QCOMPARE(text->selectionCount(), 1);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 9);
        text->setSelection(0, 0, 4);
        QCOMPARE(memo.SelectedText(), QStringLiteral("eins"));
        text->setCursorPosition(10);
        QCOMPARE(text->selectionCount(), 0);

        QAccessibleEditableTextInterface* edit = face->editableTextInterface();
        QVERIFY(edit != nullptr);
        edit->replaceText(0, 4, QStringLiteral("drei"));
        edit->insertText(10, QStringLiteral("!"));
        edit->deleteText(4, 6);
        QCOMPARE(memo.Text(), QStringLiteral("dreizwei!"));
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.Text(), QStringLiteral("drei\r\nzwei!"));
    }

    // A drag that starts with a double-click selects whole words either way.
    void dragAfterDoubleClickExtendsByWords() {
        TMemo memo;
        memo.resize(400, 120);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.SetText(QStringLiteral("eins zwei drei vier"));
        auto pointBefore = [&](qsizetype position) {
            memo.SetSelection(position, 0);
            return memo.CursorRect().center() + QPoint(1, 0);
        };
        const QPoint word = pointBefore(6), later = pointBefore(11), earlier = pointBefore(2);
        QWidget* viewport = memo.viewport();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, word);
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei"));
        QTest::mouseMove(viewport, later);
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei drei"));
        QTest::mouseMove(viewport, earlier);
        QCOMPARE(memo.SelectedText(), QStringLiteral("eins zwei"));
        QCOMPARE(memo.CaretPosition(), 0);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, earlier);
        // A plain press ends it.
        QTest::mousePress(viewport, Qt::LeftButton, {}, word);
        QTest::mouseMove(viewport, later);
        QCOMPARE(memo.SelectedText(), QStringLiteral("wei d"));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, later);
    }
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
