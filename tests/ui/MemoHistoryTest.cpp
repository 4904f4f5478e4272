// The output area's undo history on its own, on a model without a widget:
// which edits join one undo step, where the caret goes when one is undone,
// redo after undo, and the memory the undo data holds.
#include "MemoHistory.h"

#include <QTest>

#include <vector>

namespace {

// One edit as the widget makes it; `format` for the step that changes no
// text (Enter on an empty line), at `start`.
struct TEdit {
    EMemoEdit kind = EMemoEdit::Block;
    // Offsets count UTF-16 units in the model's text, where a line break takes two. The range is
    // half open: equal values insert without removing anything.
    qint64 start = 0, end = 0;
    QString text;
    // When set, only `start` is used; kind, end and text are ignored.
    bool format = false;
};
using TEdits = std::vector<TEdit>;

TEdit Typed(qint64 at, const QString& text) {
    return {EMemoEdit::Typing, at, at, text};
}
// `at` is the caret before the key press, so it must be at least 1: Backspace(4) removes the range
// 3 to 4.
TEdit Backspace(qint64 at) {
    return {EMemoEdit::Backspace, at - 1, at, {}};
}
TEdit Delete(qint64 at) {
    return {EMemoEdit::Delete, at, at + 1, {}};
}
TEdit Inserted(EMemoEdit kind, qint64 at, const QString& text) {
    return {kind, at, at, text};
}
TEdit FormatStep(qint64 lineStart) {
    return {EMemoEdit::Block, lineStart, lineStart, {}, true};
}

QString TextOf(const TMemoModel& model) {
    return model.Text(0, model.Length());
}

} // namespace

// Needed to carry the edits in a QTest column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TEdits)

class MemoHistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void joiningAndTheCaretAfterUndo_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<TEdits>("edits");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QString>("afterUndo"); // the text after one undo
        QTest::addColumn<qint64>("caret");      // and the caret there

        // Carets are written with LL because QTest requires the value's type to match the qint64
        // column exactly.
        QTest::newRow("typing joins typing")
            << "" << TEdits{Typed(0, "a"), Typed(1, "b"), Typed(2, "c")} << 1 << "" << 0LL;
        QTest::newRow("Backspace joins at the run's front")
            << "abcd" << TEdits{Backspace(4), Backspace(3), Backspace(2)} << 1 << "abcd" << 4LL;
        // Each Delete stays at 0 and takes a, b, then c. One undo brings back three characters, so
        // the caret lands at 3.
        QTest::newRow("Delete joins behind the run")
            << "abcd" << TEdits{Delete(0), Delete(0), Delete(0)} << 1 << "abcd" << 3LL;
        QTest::newRow("typing behind a block joins it")
            << "" << TEdits{Inserted(EMemoEdit::Block, 0, "xy"), Typed(2, "z")} << 1 << "" << 0LL;
        // The run ends at 1 after "a", so typing at 0 does not continue it.
        QTest::newRow("typing elsewhere starts a step")
            << "" << TEdits{Typed(0, "a"), Typed(0, "b")} << 2 << "a" << 0LL;
        QTest::newRow("typing and Backspace stay apart")
            << "" << TEdits{Typed(0, "a"), Typed(1, "b"), Backspace(2)} << 2 << "ab" << 2LL;
        // "a\n" is stored as three characters, so the next typing position is 3, directly behind
        // it, and still a new step.
        QTest::newRow("lines are never joined")
            << "" << TEdits{Inserted(EMemoEdit::Lines, 0, "a\n"), Typed(3, "b")} << 2 << "a\r\n"
            << 3LL;
        QTest::newRow("a paste at the start: caret behind the first line")
            << "q\nr" << TEdits{Inserted(EMemoEdit::Paste, 0, "x")} << 1 << "q\r\nr" << 3LL;
        // The paste replaces the three characters from 1 to 4; undo restores them and puts the
        // caret at 1 + 3 = 4.
        QTest::newRow("a paste elsewhere: caret behind what came back")
            << "q\nr" << TEdits{{EMemoEdit::Paste, 1, 4, "x"}} << 1 << "q\r\nr" << 4LL;
        // The first undo takes back only the inserted line. The format step remains as the second
        // group, though undoing it leaves the text unchanged.
        QTest::newRow("a format step is a step of its own")
            << "ab\n"
            << TEdits{FormatStep(4), Inserted(EMemoEdit::Lines, 4, "\n")} << 2 << "ab\r\n"
            << 4LL;
    }

    void joiningAndTheCaretAfterUndo() {
        QFETCH(QString, initial);
        QFETCH(TEdits, edits);
        QFETCH(int, groups);
        QFETCH(QString, afterUndo);
        QFETCH(qint64, caret);

        TMemoModel model;
        // Filled directly, not through the history, so the initial text is no undo step.
        model.Insert(0, TMemoFragment::FromText(initial));
        // Read back from the model because its line breaks differ from those in `initial`.
        const QString start = TextOf(model);
        TMemoHistory history;
        for (const TEdit& edit : edits) {
            if (edit.format)
                history.AddFormatStep(edit.start);
            else
                history.Edit(model, edit.start, edit.end, TMemoFragment::FromText(edit.text),
                             edit.kind);
        }
        const QString done = TextOf(model);

        const TMemoHistory::TResult first = history.Undo(model);
        QVERIFY(first.done);
        QCOMPARE(TextOf(model), afterUndo);
        QCOMPARE(first.caret, caret);
        // Starts at 1 for the undo already made above.
        int undone = 1;
        while (history.CanUndo()) {
            QVERIFY(history.Undo(model).done);
            ++undone;
        }
        QCOMPARE(undone, groups);
        QCOMPARE(TextOf(model), start);
        QVERIFY(!history.Undo(model).done);

        // Redo applies every group again; a new edit then ends the redo.
        for (int i = 0; i < groups; ++i)
            QVERIFY(history.Redo(model).done);
        QVERIFY(!history.CanRedo());
        QCOMPARE(TextOf(model), done);
        // One undo makes a redo available again, so that the next edit has something to discard.
        history.Undo(model);
        QVERIFY(history.CanRedo());
        history.Edit(model, 0, 0, TMemoFragment::FromText(u"n"), EMemoEdit::Block);
        QVERIFY(!history.CanRedo());
        QVERIFY(!history.Redo(model).done);
    }

    void heldTextCountsForTheMemoryCheck() {
        // What a deletion keeps for undo stays claimed until it comes back.
        TMemoModel model;
        const qint64 chars = 1 << 20;
        model.Insert(0, TMemoFragment::FromText(QString(chars, u'z')));
        TMemoHistory history;
        history.Edit(model, 0, chars, TMemoFragment(), EMemoEdit::Block);
        QCOMPARE(model.Length(), 0);
        // The model is empty here, so this claim of at least 2 MiB (1,048,576 characters of two
        // bytes) can only come from the text kept for undo.
        QVERIFY(model.ClaimedBytes() >= static_cast<std::uint64_t>(chars) * sizeof(QChar));
        history.Undo(model);
        QCOMPARE(model.Length(), chars);
        QVERIFY(model.ClaimedBytes() >= static_cast<std::uint64_t>(chars) * sizeof(QChar));
    }
};

// Creates no application object, so tests added here cannot use widgets.
QTEST_APPLESS_MAIN(MemoHistoryTest)
#include "MemoHistoryTest.moc"
