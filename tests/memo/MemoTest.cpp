// The output area on its own, through its public interface: the whole text
// with CR LF line ends, appending lines after what the user typed, the
// selection in text positions, and the list with its heading.
#include "Memo.h"
#include "ListLines.h"
#include "MemoAccessible.h"

#include "../Support.h"
#include "Exceptions.h"
#include "MemoHost.h"
#include "MemoModel.h"
#include "MemoSupport.h"
#include "Memory.h"
#include "StringList.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

// One entry of the context menu as the user sees it.
struct MenuEntry {
    QString text;
    QKeySequence shortcut;
    bool enabled = false;
    bool operator==(const MenuEntry&) const = default;
};

// Opens the area's context menu with a right click, reads its entries into
// `entries`, and chooses `choose` (by its text) with the keyboard, or closes
// the menu with Esc when `choose` is empty. The menu does not block; returns
// whether it opened, closed and deleted itself.
bool ChooseFromMenu(TMemo& memo, const QString& choose, QList<MenuEntry>* entries = nullptr) {
    QPointer<QMenu> opened;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible())
            return;
        timer.stop();
        opened = menu;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (entries != nullptr)
                entries->append({action->text(), action->shortcut(), action->isEnabled()});
            if (action->text() == choose)
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, choose.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
    timer.start();
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo.viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo.viewport(), &event);
    return QTest::qWaitFor([&] { return !timer.isActive() && opened.isNull(); }) &&
           QApplication::activePopupWidget() == nullptr;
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
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(std::move(list)));
        memo.EndUpdate();
        QCOMPARE(memo.Text(),
                 QStringLiteral("Bericht\r\nKopf\r\nErgebnis 1: 1,2\r\nErgebnis 2: 1,3\r\n"));
        QCOMPARE(list.Count(), 0);
    }

    // The area holds a source's lines as a few pieces over it, never as
    // strings: a budget with no room beyond what the area holds already
    // takes the append, and refuses only the text built as one string.
    void appendLinesNeedsNoRoomForTheLines() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        auto lines = testing_support::ListLines(ListOf(200000));
        const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + 1024);
        memo.AppendLines(QStringLiteral("Kopf"), std::move(lines));
        QCOMPARE(memo.TextLength(), 9 + 6 + 200000 * (11 + 14 + 2) + DigitsUpTo(200000));
        const std::string message =
            testing_support::MessageOf<rtl::EOutOfMemory>([&] { memo.Text(); });
        QCOMPARE(QString::fromStdString(message), QStringLiteral("Zu wenig Arbeitsspeicher"));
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
            memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(std::move(list)));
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

    // A copy the memory check refuses ends with the area's host: by default
    // in the area's own box, the failure's message under the application's
    // name; a cut that could not copy removes nothing. A host of its own
    // hears the failure instead, and no box opens.
    void failedCopyEndsWithTheHost() {
        TMemo memo;
        memo.SetText(QStringLiteral("eins zwei\n"));
        memo.SetSelection(0, 4);
        testing_support::Box box;
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory());
            const QPointer<QTimer> answer = testing_support::AnswerNextBox(box);
            QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
            delete answer;
        }
        QCOMPARE(box.caption, QGuiApplication::applicationDisplayName());
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(memo.Text(), QStringLiteral("eins zwei\r\n"));
        QCOMPARE(memo.SelectedText(), QStringLiteral("eins"));

        class TCounting final : public TMemoHost {
          public:
            void RunCommand(QWidget*, const std::function<void()>& command) noexcept override {
                try {
                    command();
                } catch (const rtl::EOutOfMemory&) {
                    ++failures;
                }
            }
            int failures = 0;
        } host;
        memo.SetHost(&host);
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory());
            QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
        }
        QCOMPARE(host.failures, 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        memo.SetHost(nullptr);
    }

    // The copy is offered as plain text and made only when read; a selection
    // across list lines reads as the area shows it, its lines joined by LF.
    void copyOffersTextOnRequest() {
        TMemo memo;
        memo.SetText(QStringLiteral("Bericht\n"));
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(ListOf(3)));
        memo.SetSelection(2, 30);
        QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QVERIFY(data->hasText());
        QCOMPARE(data->text(), QStringLiteral("richt\nKopf\nErgebnis 1: 10,20"));
        // Later edits leave the copy as it was.
        memo.SetText(QStringLiteral("neu"));
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("richt\nKopf\nErgebnis 1: 10,20"));
    }

    // A copy carries LF line ends, for this program and for others (the
    // bytes), over text lines, list lines and an empty line alike; pasted
    // back, the area holds the copied text again, and its saved file keeps
    // CR LF.
    void copyCarriesLineFeedsAndPastesBack_data() {
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("end"); // from the text's end when negative
        // "Eins\r\nZwei\r\n\r\nDrei\r\nKopf\r\n..."
        QTest::newRow("within a line") << qsizetype(1) << qsizetype(4);
        QTest::newRow("one line break") << qsizetype(2) << qsizetype(8);
        QTest::newRow("ending on a line break") << qsizetype(0) << qsizetype(12);
        QTest::newRow("over the empty line") << qsizetype(10) << qsizetype(16);
        QTest::newRow("into the list") << qsizetype(2) << qsizetype(40);
        QTest::newRow("everything") << qsizetype(0) << qsizetype(-0);
    }
    void copyCarriesLineFeedsAndPastesBack() {
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, end);
        TMemo memo;
        memo.SetText(QStringLiteral("Eins\nZwei\n\nDrei"));
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(ListOf(3)));
        const QString all = memo.Text();
        if (end <= 0)
            end += all.size();
        const QString copied = all.mid(start, end - start);
        memo.SetSelection(start, end - start);
        QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* offered = QApplication::clipboard()->mimeData();
        QVERIFY(offered != nullptr);
        const QString lineFeeds =
            QString(copied).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(offered->text(), lineFeeds);
        QCOMPARE(offered->data(QStringLiteral("text/plain")), lineFeeds.toUtf8());

        TMemo pasted;
        QTest::keyClick(&pasted, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pasted.Text(), copied);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("kopie.txt"));
        QVERIFY(pasted.SaveToFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), copied.toLatin1());
    }

    // A copy that could not be handed out as one string is refused when it
    // is made, with the memory check's failure in the host's box, and the
    // clipboard keeps what it held; one that fits is offered whole.
    void copyBeyondTheMemoryBudgetIsRefused() {
        TMemo memo;
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(ListOf(200000)));
        QApplication::clipboard()->setText(QStringLiteral("früher"));
        memo.SetSelection(0, memo.TextLength());
        {
            // Room for the copy's pieces, not for its 5.4 M characters.
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + (3u << 20));
            testing_support::Box box;
            const QPointer<QTimer> watch = testing_support::AnswerNextBox(box);
            QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
            delete watch.data();
            QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher"));
        }
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("früher"));
        QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
        // Its lines end as the platform's do: a line feed alone.
        QCOMPARE(QApplication::clipboard()->text().size(),
                 memo.TextLength() - (memo.Model().LineCount() - 1));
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
    // The context menu: its entries with their shortcuts, enabled as the
    // text, the selection, the clipboard and the undo history allow, and
    // each chosen entry doing what its keys do.
    void contextMenuRunsTheEditCommands() {
        TMemo memo;
        memo.resize(300, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QApplication::clipboard()->setText(QStringLiteral("neu "));
        memo.SetText(QStringLiteral("eins zwei"));
        memo.SetSelection(0, 5);
        const auto entries = [](bool undo, bool redo, bool selection, bool paste, bool text) {
            return QList<MenuEntry>{
                {u"&Rückgängig"_qs, QKeySequence(QKeySequence::Undo), undo},
                {u"&Wiederherstellen"_qs, QKeySequence(QKeySequence::Redo), redo},
                {u"&Ausschneiden"_qs, QKeySequence(QKeySequence::Cut), selection},
                {u"&Kopieren"_qs, QKeySequence(QKeySequence::Copy), selection},
                {u"&Einfügen"_qs, QKeySequence(QKeySequence::Paste), paste},
                {u"&Löschen"_qs, QKeySequence(QKeySequence::Delete), selection},
                {u"Alles &markieren"_qs, QKeySequence(QKeySequence::SelectAll), text},
                {u"&Suchen …"_qs, QKeySequence(QKeySequence::Find), true},
                {u"&Gehe zu …"_qs, QKeySequence(Qt::CTRL | Qt::Key_G), true}};
        };
        QList<MenuEntry> seen;
        QVERIFY(ChooseFromMenu(memo, u"&Kopieren"_qs, &seen));
        QCOMPARE(seen, entries(false, false, true, true, true));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("eins "));
        QCOMPARE(memo.Text(), QStringLiteral("eins zwei"));

        QVERIFY(ChooseFromMenu(memo, u"&Löschen"_qs));
        QCOMPARE(memo.Text(), QStringLiteral("zwei"));
        QVERIFY(ChooseFromMenu(memo, u"&Einfügen"_qs));
        QCOMPARE(memo.Text(), QStringLiteral("eins zwei"));
        seen.clear();
        QVERIFY(ChooseFromMenu(memo, u"&Rückgängig"_qs, &seen));
        QCOMPARE(seen, entries(true, false, false, true, true));
        QCOMPARE(memo.Text(), QStringLiteral("zwei"));
        seen.clear();
        QVERIFY(ChooseFromMenu(memo, u"&Wiederherstellen"_qs, &seen));
        QCOMPARE(seen, entries(true, true, false, true, true));
        QCOMPARE(memo.Text(), QStringLiteral("eins zwei"));

        QVERIFY(ChooseFromMenu(memo, u"Alles &markieren"_qs));
        QCOMPARE(memo.SelectedText(), QStringLiteral("eins zwei"));
        QVERIFY(ChooseFromMenu(memo, u"&Ausschneiden"_qs));
        QCOMPARE(memo.Text(), QString());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("eins zwei"));
        // Closed without a choice: nothing changes.
        seen.clear();
        QVERIFY(ChooseFromMenu(memo, QString(), &seen));
        QCOMPARE(seen, entries(true, false, false, true, false));
        QCOMPARE(memo.Text(), QString());
    }

    // Keys that edit or move go to the area before the window's shortcuts;
    // the rest (Enter, Esc, function keys, Alt with a letter) do not.
    void keysTakenFromTheWindowsShortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        const int none = Qt::NoModifier, control = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        QTest::newRow("a letter") << int(Qt::Key_A) << none << "a" << true;
        QTest::newRow("Shift with a letter") << int(Qt::Key_A) << shift << "A" << true;
        QTest::newRow("Alt with a letter") << int(Qt::Key_A) << alt << "a" << false;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << control << "" << true;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << control << "" << true;
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << control << "" << true;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << control << "" << true;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << control << "" << true;
        QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << control << "" << true;
        QTest::newRow("Shift+End") << int(Qt::Key_End) << shift << "" << true;
        QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << control << "" << true;
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << control << "" << true;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "" << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << "\r" << false;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << none << "" << false;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << "" << false;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << "" << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << control << "" << false;
    }

    void keysTakenFromTheWindowsShortcuts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        TMemo memo;
        QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers), text);
        event.ignore();
        QApplication::sendEvent(&memo, &event);
        QCOMPARE(event.isAccepted(), taken);
    }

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
        // A plain press away from the double click (no third click) ends it.
        QTest::mousePress(viewport, Qt::LeftButton, {}, earlier);
        QTest::mouseMove(viewport, later);
        QCOMPARE(memo.SelectedText(), QStringLiteral("ns zwei d"));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, later);
    }

    // An input method's selection counts from the caret's line, a line
    // break as one; an end beyond the text stops at the text's end.
    void inputMethodSelectionStopsAtTheTextsEnds_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::newRow("over the line break") << -3 << 4 << 0 << 5;
        QTest::newRow("before the start") << -20 << 18 << 0 << 1;
        QTest::newRow("beyond the end") << 1 << 100 << 5 << 6;
        QTest::newRow("all before the start") << -9 << -3 << 0 << 0;
    }
    void inputMethodSelectionStopsAtTheTextsEnds() {
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        TMemo memo;
        memo.SetText(QStringLiteral("ab\ncd"));
        memo.SetSelection(5, 0);
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Selection, start, length, QVariant()}};
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(&memo, &event);
        const qsizetype end = memo.SelStart() + memo.SelLength();
        QCOMPARE(memo.CaretPosition(), caret);
        QCOMPARE(memo.CaretPosition() == end ? memo.SelStart() : end, anchor);
    }

    // Over many lines, in text and list pieces, the input method's positions
    // (a line break as one) land where a plain count of the text puts them.
    void inputMethodPositionsOverManyLines() {
        TMemo memo;
        QString typed;
        for (int i = 0; i < 700; ++i)
            typed += QString(i % 7, QChar(u'a' + i % 26)) + u'\n';
        memo.SetText(typed);
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(ListOf(500)));
        memo.AppendLine(QStringLiteral("Ende"));
        const QString text = memo.Text();
        // The area's position of document position `document`, counted plainly.
        auto plain = [&](qsizetype document) {
            qsizetype position = 0;
            for (qsizetype seen = 0; seen < document; ++seen)
                position += text.mid(position, 2) == QLatin1String("\r\n") ? 2 : 1;
            return position;
        };
        const qsizetype length = text.size() - text.count(QLatin1String("\r\n"));
        const qsizetype caret = text.lastIndexOf(QLatin1String("Ende")) + 2;
        memo.SetSelection(caret, 0);
        QInputMethodQueryEvent query(Qt::ImCursorPosition | Qt::ImAbsolutePosition);
        QCoreApplication::sendEvent(&memo, &query);
        const qlonglong absolute = query.value(Qt::ImAbsolutePosition).toLongLong();
        QCOMPARE(absolute, caret - text.left(caret).count(QLatin1String("\r\n")));
        const qlonglong surrounding = absolute - query.value(Qt::ImCursorPosition).toInt();
        for (const qsizetype document : {qsizetype(0), qsizetype(1), qsizetype(6), qsizetype(1234),
                                         length / 2, length - 30, length - 1, length}) {
            memo.SetSelection(caret, 0);
            const QList<QInputMethodEvent::Attribute> attributes{
                {QInputMethodEvent::Selection, int(document - surrounding), 0, QVariant()}};
            QInputMethodEvent event(QString(), attributes);
            QCoreApplication::sendEvent(&memo, &event);
            QCOMPARE(memo.CaretPosition(), plain(document));
            QCoreApplication::sendEvent(&memo, &query);
            QCOMPARE(query.value(Qt::ImAbsolutePosition).toLongLong(), document);
        }
    }

    // While an input method composes, commits and composes on, the area
    // paints as an area made afresh with the same text, caret and text being
    // composed: the chunks it kept are those a fresh cache would lay out.
    void composingPaintsAsAFreshArea() {
        const QString initial =
            QStringLiteral("erste Zeile\nzweite Zeile, lang genug\ndritte\nvierte");
        TMemo memo;
        memo.resize(320, 200);
        memo.show();
        memo.SetText(initial);
        QString expected = memo.Text();
        const qsizetype at = expected.indexOf(u"Zeile,") + 2; // in the second line
        memo.SetSelection(at, 0);
        QImage previous = memo.grab().toImage(); // every line in view laid out and kept
        struct TStep {
            QString commit, preedit;
        };
        const TStep steps[] = {{{}, QStringLiteral("k")},
                               {{}, QStringLiteral("ka")},
                               {QStringLiteral("ka"), QStringLiteral("x")},
                               {{}, QStringLiteral("\u3093")},
                               {QStringLiteral("n\nm"), QStringLiteral("o")},
                               {{}, QString()}};
        for (const TStep& step : steps) {
            QInputMethodEvent event(step.preedit, {});
            event.setCommitString(step.commit);
            QCoreApplication::sendEvent(&memo, &event);
            const QImage kept = memo.grab().toImage();
            QVERIFY(kept != previous); // each step shows
            previous = kept;

            TMemo fresh;
            fresh.resize(memo.size());
            fresh.show();
            fresh.SetText(memo.Text());
            fresh.SetSelection(memo.CaretPosition(), 0);
            QInputMethodEvent composing(step.preedit, {});
            QCoreApplication::sendEvent(&fresh, &composing);
            QCOMPARE(fresh.Text(), memo.Text());
            QVERIFY2(kept == fresh.grab().toImage(), qPrintable(step.commit + u'|' + step.preedit));
        }
        QCOMPARE(memo.Text(), expected.insert(at, u"kan\r\nm"));
    }

    // A line reads right to left when its first strong character does, as
    // QString::isRightToLeft decides, however far into the line that is:
    // Left then moves on in the text.
    void leftMovesOnInALineThatReadsRightToLeft_data() {
        QTest::addColumn<QString>("line");
        const QString hebrew = QString::fromUtf8("\327\220\327\221");
        const QString cypriot = QString::fromUcs4(U"\U00010800"); // right to left, a pair
        const QString emoji = QString::fromUcs4(U"\U0001F600");   // neutral, a pair
        QTest::newRow("Hebrew far in") << QString(3000, u' ') + hebrew;
        QTest::newRow("Latin far in") << QString(3000, u'7') + QStringLiteral("x") + hebrew;
        QTest::newRow("a pair across a window") << QString(2047, u' ') + cypriot;
        QTest::newRow("a neutral pair, then Hebrew") << QString(2047, u' ') + emoji + hebrew;
        QTest::newRow("no strong character") << QString(5000, u' ');
    }
    void leftMovesOnInALineThatReadsRightToLeft() {
        QFETCH(QString, line);
        TMemo memo;
        memo.SetText(line);
        memo.SetSelection(0, 0);
        QTest::keyClick(&memo, Qt::Key_Left);
        QCOMPARE(memo.CaretPosition() > 0, line.isRightToLeft());
    }

    // A third click selects the line with its break; a drag from there grows
    // by whole lines either way, the last line without a break.
    void dragAfterTripleClickExtendsByLines() {
        TMemo memo;
        memo.resize(400, 120);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.SetText(QStringLiteral("eins\nzwei drei\nvier"));
        auto pointBefore = [&](qsizetype position) {
            memo.SetSelection(position, 0);
            return memo.CursorRect().center() + QPoint(1, 0);
        };
        const QPoint middle = pointBefore(9), first = pointBefore(1), last = pointBefore(19);
        QWidget* viewport = memo.viewport();
        QElapsedTimer clicks;
        clicks.start();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, middle);
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei"));
        QTest::mousePress(viewport, Qt::LeftButton, {}, middle);
        // The third click is timed with a real timer.
        if (clicks.elapsed() >= QApplication::doubleClickInterval()) {
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, middle);
            QSKIP("The machine took longer than a double-click interval between the clicks.");
        }
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei drei\r\n"));
        QTest::mouseMove(viewport, last);
        QCOMPARE(memo.SelectedText(), QStringLiteral("zwei drei\r\nvier"));
        QTest::mouseMove(viewport, first);
        QCOMPARE(memo.SelectedText(), QStringLiteral("eins\r\nzwei drei\r\n"));
        QCOMPARE(memo.CaretPosition(), 0);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, first);
    }
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
