// The output area as a screen reader reads it: every character, word,
// sentence, line and paragraph query answered from the lines around the
// offset checked against Qt's default over the whole text; and the events
// that typing, deleting, caret moves and the list send.
#include "MemoAccessible.h"
#include "ListLines.h"
#include "Memo.h"

#include "../Support.h"
#include "ReaderEvents.h"
#include "StringList.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScopeGuard>
#include <QTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

using namespace testing_support;

namespace {

const char* WhereName(int where) {
    return where < 0 ? "before" : where == 0 ? "at" : "after";
}

// One query's answer.
struct TAnswer {
    QString text;
    int start = -2, end = -2;
    bool operator==(const TAnswer&) const = default;
};

TAnswer Ask(QAccessibleTextInterface* text, bool plain, int where, int offset,
            QAccessible::TextBoundaryType type) {
    TAnswer a;
    if (plain) {
        // Qt's default: the whole text built, QTextBoundaryFinder over it.
        auto* own = static_cast<TMemoAccessible*>(text);
        a.text =
            where < 0
                ? own->QAccessibleTextInterface::textBeforeOffset(offset, type, &a.start, &a.end)
            : where == 0
                ? own->QAccessibleTextInterface::textAtOffset(offset, type, &a.start, &a.end)
                : own->QAccessibleTextInterface::textAfterOffset(offset, type, &a.start, &a.end);
    } else {
        a.text = where < 0    ? text->textBeforeOffset(offset, type, &a.start, &a.end)
                 : where == 0 ? text->textAtOffset(offset, type, &a.start, &a.end)
                              : text->textAfterOffset(offset, type, &a.start, &a.end);
    }
    return a;
}

// `text` with the text events seen applied to it, in order; an event whose
// removed text is not what stands at its place fails the test.
QString Replayed(QString text) {
    for (const TSeen& seen : Seen()) {
        if (seen.type != QAccessible::TextInserted && seen.type != QAccessible::TextRemoved &&
            seen.type != QAccessible::TextUpdated)
            continue;
        if (text.mid(seen.position, seen.removed.size()) != seen.removed)
            return QStringLiteral("<removed \"%1\" not at %2>")
                .arg(seen.removed)
                .arg(seen.position);
        text.replace(seen.position, seen.removed.size(), seen.inserted);
    }
    return text;
}

QString Show(const TAnswer& a) {
    QString text = a.text.left(40);
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("[%1, %2) \"%3\"%4")
        .arg(a.start)
        .arg(a.end)
        .arg(text)
        .arg(a.text.size() > 40 ? QStringLiteral("...") : QString());
}

} // namespace

class MemoAccessibleTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        InstallMemoAccessibility();
        QVERIFY(QGuiApplicationPrivate::platformIntegration()->accessibility() != nullptr);
        QAccessible::installUpdateHandler(Record);
    }
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }
    void init() {
        Seen().clear();
        SetReaderListening(true);
    }
    void cleanup() {
        SetReaderListening(false);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->metaObject()->className()));
    }

    // Every query before, at and after every offset (the long texts: a
    // sample, with the ends and the window's edges), for each boundary,
    // answers as Qt's default answers over the whole text. Where that
    // default never returns (the item at the very start or end of the text
    // for words and sentences, when no item's edge stands there) the answer
    // is the item reaching there.
    void itemsAsQtsDefault_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("listLines"); // lines "Ergebnis i: ..." appended

        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one word") << QStringLiteral("Wort") << 0;
        QTest::newRow("words and punctuation") << QStringLiteral("ab cd\nx, y.\n  zz  ") << 0;
        QTest::newRow("empty lines, a break at the end")
            << QStringLiteral("\n\neins\n\n\nzwei drei\n") << 0;
        QTest::newRow("surrogate pairs and a combining mark")
            << QStringLiteral("a\U0001F600b c\n\U0001F600\U0001F600\ne\u0301t\u00e9 \U0001D49C")
            << 0;
        QTest::newRow("sentences")
            << QStringLiteral("Eins. Zwei? Drei! \"Vier.\"\nNoch ein Satz. Und z.B. mehr\n...")
            << 0;
        QTest::newRow("report and list lines")
            << QStringLiteral("Parameter: 1 günstiges Ereignis\nMöglichkeiten:        56\n"
                              "Wahrscheinlichkeit:   0,625\n")
            << 3;
        // A line longer than the first window, cut inside: words, a number
        // with commas and punctuation runs across the cut.
        QString longLine;
        for (int i = 0; i < 260; ++i)
            longLine += QStringLiteral("w%1 1,2,3 -- ").arg(i);
        QTest::newRow("a line longer than the window") << longLine + QStringLiteral("\nEnde") << 0;
        // Far more line breaks than the first window holds between two
        // words: the search for a word crosses them all.
        QTest::newRow("many empty lines")
            << QStringLiteral("a") + QString(1500, QLatin1Char('\n')) + QStringLiteral("b c") << 0;
    }
    void itemsAsQtsDefault() {
        QFETCH(QString, text);
        QFETCH(int, listLines);
        TMemo memo;
        memo.SetText(text);
        if (listLines > 0) {
            rtl::TStringList list;
            for (int i = 0; i < listLines; ++i)
                list.Add("1,2,3");
            memo.AppendLines(QStringLiteral("Insgesamt 3 Ergebnisse werden ausgegeben:"),
                             testing_support::ListLines(std::move(list)));
        }
        auto* face = QAccessible::queryAccessibleInterface(&memo);
        QAccessibleTextInterface* iface = face->textInterface();
        const QString whole = memo.Text();
        const int length = static_cast<int>(whole.size());
        QCOMPARE(iface->characterCount(), length);

        std::vector<int> offsets;
        const int step = length > 3000 ? 7 : 1;
        for (int offset = -1; offset <= length + 1; offset += step)
            offsets.push_back(offset);
        for (int edge : {1, 63, 64, 65, 1023, 1024, 1025, 1100, 2048})
            for (int offset : {edge, length - edge})
                if (offset > 0 && offset < length)
                    offsets.push_back(offset);
        offsets.push_back(length);

        const QAccessible::TextBoundaryType types[] = {
            QAccessible::CharBoundary,      QAccessible::WordBoundary,
            QAccessible::SentenceBoundary,  QAccessible::LineBoundary,
            QAccessible::ParagraphBoundary, QAccessible::NoBoundary};
        for (QAccessible::TextBoundaryType type : types) {
            for (int where = -1; where <= 1; ++where) {
                for (int offset : offsets) {
                    const TAnswer fast = Ask(iface, false, where, offset, type);
                    const int at = offset == -1 ? length : offset;
                    const bool endless = where == 0 && length > 0 && (at == 0 || at == length) &&
                                         (type == QAccessible::WordBoundary ||
                                          type == QAccessible::SentenceBoundary);
                    if (endless) {
                        QVERIFY2(fast.start >= 0 && fast.start <= at && at <= fast.end &&
                                     fast.end <= length &&
                                     fast.text == whole.mid(fast.start, fast.end - fast.start),
                                 qPrintable(Show(fast)));
                        QVERIFY((at == 0 && fast.start == 0) ||
                                (at == length && fast.end == length));
                        continue;
                    }
                    const TAnswer plain = Ask(iface, true, where, offset, type);
                    if (!(fast == plain))
                        QFAIL(qPrintable(QStringLiteral("%1 %2 offset %3: %4, Qt's default %5")
                                             .arg(int(type))
                                             .arg(QLatin1String(WhereName(where)))
                                             .arg(offset)
                                             .arg(Show(fast), Show(plain))));
                }
            }
        }
    }

    // A text longer than a reader's int offsets count: the length, the
    // caret and the selection beyond them are told as the last offset it
    // can name, never as a number wrapped round to below the start.
    void offsetsBeyondTheReadersCountStayAtItsLast() {
        TMemo memo;
        memo.AppendLines(QStringLiteral("Kopf"),
                         std::make_shared<const testing_support::THugeLines>(2147483647));
        QVERIFY(memo.TextLength() > qint64{INT_MAX});
        QAccessibleTextInterface* iface =
            QAccessible::queryAccessibleInterface(&memo)->textInterface();
        QCOMPARE(iface->characterCount(), INT_MAX);
        memo.SetSelection(memo.TextLength() - 10, 5);
        QCOMPARE(iface->cursorPosition(), INT_MAX);
        int start = -1, end = -1;
        iface->selection(0, &start, &end);
        QCOMPARE(start, INT_MAX);
        QCOMPARE(end, INT_MAX);
    }

    // The answers a reader hears on the list: a line with its CR LF, the
    // last line without one, a word in a list line, and nothing beyond.
    void itemsOfTheList() {
        TMemo memo;
        rtl::TStringList list;
        for (int i = 0; i < 5000; ++i)
            list.Add("10,20,30");
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(std::move(list)));
        QAccessibleTextInterface* iface =
            QAccessible::queryAccessibleInterface(&memo)->textInterface();
        const int length = iface->characterCount();
        int start = -1, end = -1;
        QCOMPARE(iface->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("Kopf\r\n"));
        QCOMPARE(iface->textAtOffset(length - 3, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("Ergebnis 5000: 10,20,30\r\n"));
        QCOMPARE(end, length);
        QCOMPARE(iface->textAtOffset(length, QAccessible::LineBoundary, &start, &end), QString());
        QCOMPARE(start, length);
        QCOMPARE(iface->textAfterOffset(length - 1, QAccessible::LineBoundary, &start, &end),
                 QString());
        QCOMPARE(iface->textBeforeOffset(length, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("Ergebnis 5000: 10,20,30\r\n"));
        QCOMPARE(iface->textAtOffset(length - 4, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("10,20,30"));
        QCOMPARE(iface->textAtOffset(length - 4, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("3"));
        QCOMPARE(iface->textAtOffset(length - 2, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("\r\n"));
    }

    // Typing, deleting and moving the caret as a user does: an insert or
    // remove event with the text, then the caret's move; a selection by
    // keys; nothing at all while no reader listens.
    void typingDeletingAndMoving() {
        TMemo memo;
        memo.show();
        QApplication::setActiveWindow(&memo);
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        QAccessible::queryAccessibleInterface(&memo); // as a listening reader has it
        Seen().clear();

        QTest::keyClicks(&memo, QStringLiteral("ab"));
        QTest::keyClick(&memo, Qt::Key_Return);
        auto inserted = SeenOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 3u);
        QCOMPARE(inserted[0].inserted, QStringLiteral("a"));
        QCOMPARE(inserted[0].position, 0);
        QCOMPARE(inserted[1].inserted, QStringLiteral("b"));
        QCOMPARE(inserted[1].position, 1);
        QCOMPARE(inserted[2].inserted, QStringLiteral("\r\n"));
        auto carets = SeenOf(QAccessible::TextCaretMoved);
        QCOMPARE(carets.size(), 3u);
        QCOMPARE(carets.back().position, 4);
        // Each text event comes before the caret's move it causes.
        QCOMPARE(Seen()[0].type, QAccessible::TextInserted);
        QCOMPARE(Seen()[1].type, QAccessible::TextCaretMoved);

        Seen().clear();
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QTest::keyClick(&memo, Qt::Key_Backspace);
        auto removed = SeenOf(QAccessible::TextRemoved);
        QCOMPARE(removed.size(), 2u);
        QCOMPARE(removed[0].removed, QStringLiteral("\r\n"));
        QCOMPARE(removed[0].position, 2);
        QCOMPARE(removed[1].removed, QStringLiteral("b"));
        QCOMPARE(SeenOf(QAccessible::TextCaretMoved).back().position, 1);

        Seen().clear();
        QTest::keyClick(&memo, Qt::Key_Left);
        QCOMPARE(Seen().size(), 1u);
        QCOMPARE(Seen()[0].type, QAccessible::TextCaretMoved);
        QCOMPARE(Seen()[0].position, 0);

        Seen().clear();
        QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
        auto selections = SeenOf(QAccessible::TextSelectionChanged);
        QCOMPARE(selections.size(), 1u);
        QCOMPARE(selections[0].selStart, 0);
        QCOMPARE(selections[0].selEnd, 1);
        QCOMPARE(SeenOf(QAccessible::TextCaretMoved).size(), 1u);

        // Typing over the selection replaces it: one update event.
        Seen().clear();
        QTest::keyClicks(&memo, QStringLiteral("x"));
        auto updated = SeenOf(QAccessible::TextUpdated);
        QCOMPARE(updated.size(), 1u);
        QCOMPARE(updated[0].removed, QStringLiteral("a"));
        QCOMPARE(updated[0].inserted, QStringLiteral("x"));
        QCOMPARE(SeenOf(QAccessible::TextSelectionChanged).size(), 1u); // the selection is gone
        QCOMPARE(memo.Text(), QStringLiteral("x"));

        // Select all is heard at once as a selection of the whole text, the
        // caret at its end.
        QTest::keyClick(&memo, Qt::Key_Left);
        Seen().clear();
        QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
        selections = SeenOf(QAccessible::TextSelectionChanged);
        QCOMPARE(selections.size(), 1u);
        QCOMPARE(selections[0].selStart, 0);
        QCOMPARE(selections[0].selEnd, 1);
        QCOMPARE(SeenOf(QAccessible::TextCaretMoved).back().position, 1);
        QTest::keyClick(&memo, Qt::Key_End);

        // A scroll asked for by a reader moves no caret.
        Seen().clear();
        QAccessible::queryAccessibleInterface(&memo)->textInterface()->scrollToSubstring(0, 1);
        QVERIFY(Seen().empty());

        SetReaderListening(false);
        QTest::keyClicks(&memo, QStringLiteral("yz"));
        QTest::keyClick(&memo, Qt::Key_Home);
        QVERIFY(Seen().empty());
        QCOMPARE(memo.Text(), QStringLiteral("xyz"));
    }

    // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z are heard as edits are: each step's
    // text events, in the order made and in the positions of the text as it
    // stood then, replay the change; then the caret's move.
    void undoAndRedoAreHeard_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("selStart"); // selected before the paste
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<QString>("paste");    // pasted; typed when empty
        QTest::addColumn<int>("listLines");    // appended last, a group of three steps
        QTest::addColumn<int>("expectedType"); // of the one event the first undo sends

        QTest::newRow("typing") << QString() << 0 << 0 << QString() << 0
                                << int(QAccessible::TextRemoved);
        QTest::newRow("a paste over a selection")
            << QStringLiteral("eins zwei drei") << 5 << 9 << QStringLiteral("neu\nund mehr") << 0
            << int(QAccessible::TextUpdated);
        QTest::newRow("a list behind typed text")
            << QStringLiteral("Kopf") << 4 << 4 << QString() << 3 << -1;
    }
    void undoAndRedoAreHeard() {
        QFETCH(QString, initial);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(QString, paste);
        QFETCH(int, listLines);
        QFETCH(int, expectedType);

        TMemo memo;
        memo.show();
        QApplication::setActiveWindow(&memo);
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        QAccessible::queryAccessibleInterface(&memo);
        memo.SetText(initial);
        memo.SetSelection(selStart, selEnd - selStart);
        if (!paste.isEmpty()) {
            QGuiApplication::clipboard()->setText(paste);
            QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(&memo, QStringLiteral("abc"));
        }
        if (listLines > 0) {
            rtl::TStringList list;
            for (int i = 0; i < listLines; ++i)
                list.Add("1,2");
            memo.AppendLines(QStringLiteral("Liste:"), testing_support::ListLines(std::move(list)));
        }
        const QString done = memo.Text();
        QVERIFY(done != initial);

        struct TKey {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        };
        const TKey undo{Qt::Key_Z, Qt::ControlModifier};
        const TKey redos[] = {{Qt::Key_Y, Qt::ControlModifier},
                              {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}};
        for (const TKey& redo : redos) {
            // Undone back to the start; the events replay each group.
            QString before = memo.Text();
            int undone = 0;
            while (memo.Text() != initial && undone < 10) {
                Seen().clear();
                QTest::keyClick(&memo, undo.key, undo.modifiers);
                QCOMPARE(Replayed(before), memo.Text());
                QCOMPARE(Seen().back().type, QAccessible::TextCaretMoved);
                if (undone == 0 && expectedType >= 0) {
                    QCOMPARE(Seen().size(), 2u);
                    QCOMPARE(int(Seen()[0].type), expectedType);
                }
                before = memo.Text();
                ++undone;
            }
            QCOMPARE(memo.Text(), initial);
            for (int i = 0; i < undone; ++i) {
                Seen().clear();
                QTest::keyClick(&memo, redo.key, redo.modifiers);
                QCOMPARE(Replayed(before), memo.Text());
                before = memo.Text();
            }
            QCOMPARE(memo.Text(), done);
        }

        // No reader: an undo sends nothing.
        SetReaderListening(false);
        Seen().clear();
        QTest::keyClick(&memo, undo.key, undo.modifiers);
        QVERIFY(memo.Text() != done);
        QVERIFY(Seen().empty());
    }

    // A list of many lines is one insert event whose text is bounded; the
    // whole text replaced or cleared is one event each.
    void largeEditsAreOneBoundedEvent() {
        TMemo memo;
        QAccessible::queryAccessibleInterface(&memo);
        rtl::TStringList list;
        for (int i = 0; i < 200000; ++i)
            list.Add("1,2,3,4,5,6");
        memo.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(std::move(list)));
        auto inserted = SeenOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 1u);
        QVERIFY(SeenOf(QAccessible::TextRemoved).empty() &&
                SeenOf(QAccessible::TextUpdated).empty());
        QCOMPARE(inserted[0].position, 0);
        QCOMPARE(inserted[0].inserted.size(), kMemoAnnouncedText);
        QVERIFY(
            inserted[0].inserted.startsWith(QStringLiteral("Kopf\r\nErgebnis 1: 1,2,3,4,5,6\r\n")));

        Seen().clear();
        const qsizetype length = memo.TextLength();
        memo.Clear();
        auto removed = SeenOf(QAccessible::TextRemoved);
        QCOMPARE(removed.size(), 1u);
        QCOMPARE(removed[0].position, 0);
        QCOMPARE(removed[0].removed.size(), std::min<qsizetype>(length, kMemoAnnouncedText));

        Seen().clear();
        memo.SetText(QStringLiteral("neu\nText"));
        inserted = SeenOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 1u);
        QCOMPARE(inserted[0].inserted, QStringLiteral("neu\r\nText"));
    }
};

QTEST_MAIN(MemoAccessibleTest)
#include "MemoAccessibleTest.moc"
