// The output area's undo history on its own, on a model without a widget:
// which edits join one undo step, where the caret goes when one is undone,
// redo after undo, and the memory the undo data holds.
#include "MemoHistory.h"
#include "ListLines.h"

#include "../Support.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <QTest>

#include <vector>

namespace {

// One edit as the widget makes it; `format` for the step that changes no
// text (Enter on an empty line), at `start`.
struct TEdit {
    EMemoEdit kind = EMemoEdit::Block;
    qint64 start = 0, end = 0;
    QString text;
    bool format = false;
};
using TEdits = std::vector<TEdit>;

TEdit Typed(qint64 at, const QString& text) {
    return {EMemoEdit::Typing, at, at, text};
}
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

        QTest::newRow("typing joins typing")
            << "" << TEdits{Typed(0, "a"), Typed(1, "b"), Typed(2, "c")} << 1 << "" << 0LL;
        QTest::newRow("Backspace joins at the run's front")
            << "abcd" << TEdits{Backspace(4), Backspace(3), Backspace(2)} << 1 << "abcd" << 4LL;
        QTest::newRow("Delete joins behind the run")
            << "abcd" << TEdits{Delete(0), Delete(0), Delete(0)} << 1 << "abcd" << 3LL;
        QTest::newRow("Backspace then Delete at its place join")
            << "abcdef" << TEdits{Backspace(3), Delete(2)} << 1 << "abcdef" << 4LL;
        QTest::newRow("Delete then Backspace join")
            << "abcdef" << TEdits{Delete(3), Delete(3), Backspace(3)} << 1 << "abcdef" << 5LL;
        QTest::newRow("Delete, then Backspace behind its place join")
            << "abcdef" << TEdits{Delete(3), Backspace(4)} << 1 << "abcdef" << 5LL;
        QTest::newRow("Backspace, then Delete before its place join")
            << "abcdef" << TEdits{Backspace(3), Delete(1)} << 1 << "abcdef" << 3LL;
        QTest::newRow("a removal away from the last starts a step")
            << "abcdef" << TEdits{Backspace(3), Delete(3)} << 2 << "abdef" << 4LL;
        QTest::newRow("typing behind a block joins it")
            << "" << TEdits{Inserted(EMemoEdit::Block, 0, "xy"), Typed(2, "z")} << 1 << "" << 0LL;
        QTest::newRow("typing elsewhere starts a step")
            << "" << TEdits{Typed(0, "a"), Typed(0, "b")} << 2 << "a" << 0LL;
        QTest::newRow("typing and Backspace stay apart")
            << "" << TEdits{Typed(0, "a"), Typed(1, "b"), Backspace(2)} << 2 << "ab" << 2LL;
        QTest::newRow("lines are never joined")
            << "" << TEdits{Inserted(EMemoEdit::Lines, 0, "a\n"), Typed(3, "b")} << 2 << "a\r\n"
            << 3LL;
        QTest::newRow("a paste at the start: caret behind the first line")
            << "q\nr" << TEdits{Inserted(EMemoEdit::Paste, 0, "x")} << 1 << "q\r\nr" << 3LL;
        QTest::newRow("a paste elsewhere: caret behind what came back")
            << "q\nr" << TEdits{{EMemoEdit::Paste, 1, 4, "x"}} << 1 << "q\r\nr" << 4LL;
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
        model.Insert(0, TMemoFragment::FromText(initial));
        const QString start = TextOf(model);
        TMemoHistory history;
        for (const TEdit& edit : edits) {
            if (edit.format)
                history.AddFormatStep(model, edit.start);
            else
                history.Edit(model, edit.start, edit.end, TMemoFragment::FromText(edit.text),
                             edit.kind);
        }
        const QString done = TextOf(model);

        const TMemoHistory::TResult first = history.Undo(model);
        QVERIFY(first.done);
        QCOMPARE(TextOf(model), afterUndo);
        QCOMPARE(first.caret, caret);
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
        history.Undo(model);
        QVERIFY(history.CanRedo());
        history.Edit(model, 0, 0, TMemoFragment::FromText(u"n"), EMemoEdit::Block);
        QVERIFY(!history.CanRedo());
        QVERIFY(!history.Redo(model).done);
    }

    void heldTextCountsForTheMemoryCheck() {
        // What a deletion keeps for undo stays claimed until it comes back;
        // more than the claims' slack, so that no slack can hide it.
        TMemoModel model;
        const qint64 chars = 8 << 20;
        model.Insert(0, TMemoFragment::FromText(QString(chars, u'z')));
        TMemoHistory history;
        history.Edit(model, 0, chars, TMemoFragment(), EMemoEdit::Block);
        QCOMPARE(model.Length(), 0);
        QVERIFY(model.ClaimedBytes() >= static_cast<std::uint64_t>(chars) * sizeof(QChar));
        history.Undo(model);
        QCOMPARE(model.Length(), chars);
        QVERIFY(model.ClaimedBytes() >= static_cast<std::uint64_t>(chars) * sizeof(QChar));
    }

    // Under a memory check that grants nothing more, an edit either
    // stands and is recorded or raises with nothing changed: never changed
    // and unrecorded. Deleting lines needs no more memory, only the undo
    // data's claim could be refused.
    void anEditUnderTheMemoryCheckIsRecordedOrUndone_data() {
        QTest::addColumn<QString>("paste");
        QTest::newRow("a deletion") << QString();
        QTest::newRow("a paste over the lines, larger than they") << QString(4 << 20, u'p');
    }

    void anEditUnderTheMemoryCheckIsRecordedOrUndone() {
        QFETCH(QString, paste);
        TMemoModel model;
        QString lines;
        for (int i = 0; i < 40000; ++i)
            lines += QStringLiteral("Zeile %1 mit etwas Text darin, um Platz zu nehmen\n").arg(i);
        model.Insert(0, TMemoFragment::FromText(lines));
        TMemoHistory history;
        const QString before = TextOf(model);
        bool refused = false;
        {
            // Less than is claimed now: what the edit gives back is not all
            // there to be had again, as when another thread takes it meanwhile.
            QVERIFY(rtl::ClaimedMemory() > (3u << 20));
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() - (3u << 20));
            try {
                history.Edit(model, 10, model.Length() - 10, TMemoFragment::FromText(paste),
                             EMemoEdit::Paste);
            } catch (const rtl::EOutOfMemory&) {
                refused = true;
            }
        }
        QVERIFY(model.Check().isEmpty());
        if (refused) {
            QCOMPARE(TextOf(model), before);
            QVERIFY(!history.CanUndo());
        } else {
            QCOMPARE(TextOf(model), before.left(10) + paste + before.right(10));
            QVERIFY(history.Undo(model).done);
            QCOMPARE(TextOf(model), before);
        }
        // The deletion needs nothing more; the paste, more than the lines freed.
        QCOMPARE(refused, !paste.isEmpty());
    }

    // A paste of many short lines claims what its lines cost (each line's
    // string counts, not only its characters) before it lands: the next
    // small edits then need nothing more from a check that grants nothing.
    void aLargePasteClaimsWhatItsLinesCost_data() {
        QTest::addColumn<bool>("list");
        QTest::newRow("text lines") << false;
        QTest::newRow("list lines, then one made text") << true;
    }
    void aLargePasteClaimsWhatItsLinesCost() {
        QFETCH(bool, list);
        const int count = 200000;
        TMemoModel model;
        TMemoHistory history;
        if (list) {
            rtl::TStringList texts;
            for (int i = 0; i < count; ++i)
                texts.Add("1,2,3");
            history.Edit(model, 0, 0,
                         testing_support::ListFragment(QStringLiteral("Kopf"), std::move(texts)),
                         EMemoEdit::Lines);
        } else {
            QString lines;
            for (int i = 0; i < count; ++i)
                lines += QStringLiteral("Zeile %1\n").arg(i);
            history.Edit(model, 0, 0, TMemoFragment::FromText(lines), EMemoEdit::Paste);
            QVERIFY(model.ClaimedBytes() >= static_cast<std::uint64_t>(count) * 64);
        }
        const testing_support::MemoryBudget budget(rtl::ClaimedMemory());
        // Typing in the middle (a list's line becomes a text line of its own),
        // a line break, a deletion across lines.
        const qint64 middle = model.LineStart(count / 2) + 3;
        history.Edit(model, middle, middle, TMemoFragment::FromText(u"x"), EMemoEdit::Typing);
        history.Edit(model, middle + 1, middle + 1, TMemoFragment::FromText(u"\n"),
                     EMemoEdit::Lines);
        history.Edit(model, middle - 40, middle + 40, TMemoFragment(), EMemoEdit::Block);
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
    }

    // A group of two steps, each bringing back far more than the claims'
    // slack, under a memory check that grants one step's worth but not
    // both: the undo or redo is refused whole, text and history as before,
    // and made whole once the memory is there.
    void aGroupIsUndoneAndRedoneWholeOrNotAtAll_data() {
        QTest::addColumn<bool>("redo");
        QTest::newRow("undo of two removals") << false;
        QTest::newRow("redo of two insertions") << true;
    }
    void aGroupIsUndoneAndRedoneWholeOrNotAtAll() {
        QFETCH(bool, redo);
        QString block;
        for (int i = 0; i < 200000; ++i)
            block += QStringLiteral("Zeile %1\n").arg(i);
        TMemoModel model;
        TMemoHistory history;
        QString full;
        if (redo) {
            history.Edit(model, 0, 0, TMemoFragment::FromText(block), EMemoEdit::Lines);
            history.Edit(model, model.Length(), model.Length(), TMemoFragment::FromText(block),
                         EMemoEdit::Lines, true);
            full = TextOf(model);
            QVERIFY(history.Undo(model).done);
        } else {
            model.Insert(0, TMemoFragment::FromText(block + block));
            full = TextOf(model);
            const qint64 half = full.size() / 2;
            history.Edit(model, half, model.Length(), TMemoFragment(), EMemoEdit::Block);
            history.Edit(model, 0, half, TMemoFragment(), EMemoEdit::Block, true);
        }
        const QString before = TextOf(model);
        QCOMPARE(before, QString());

        // A step's lines cost about 13 MB as text; the model may keep 4 MB spare.
        bool refused = false;
        {
            const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + (16u << 20));
            try {
                redo ? history.Redo(model) : history.Undo(model);
            } catch (const rtl::EOutOfMemory&) {
                refused = true;
            }
        }
        QVERIFY(refused);
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
        QCOMPARE(TextOf(model), before);
        QCOMPARE(history.CanUndo(), !redo);
        QCOMPARE(history.CanRedo(), redo);

        const TMemoHistory::TResult result = redo ? history.Redo(model) : history.Undo(model);
        QVERIFY(result.done);
        QCOMPARE(result.changes.size(), 2u);
        QCOMPARE(TextOf(model), full);
        QVERIFY(model.ClaimedBytes() >= 2 * 200000 * 64u);
        // And back again.
        QVERIFY((redo ? history.Undo(model) : history.Redo(model)).done);
        QCOMPARE(TextOf(model), before);
    }

    // Undo data given up, by Clear() or by an edit that ends what could be
    // redone, is no longer counted.
    void undoDataGivenUpIsGivenBack() {
        const qint64 chars = 8 << 20;
        const auto held = static_cast<std::uint64_t>(chars) * sizeof(QChar);
        {
            TMemoModel model;
            model.Insert(0, TMemoFragment::FromText(QString(chars, u'z')));
            TMemoHistory history;
            history.Edit(model, 0, chars, TMemoFragment(), EMemoEdit::Block);
            QVERIFY(model.ClaimedBytes() >= held);
            history.Clear(model);
            QVERIFY(!history.CanUndo());
            QVERIFY(model.ClaimedBytes() < held / 2);
        }
        {
            TMemoModel model;
            TMemoHistory history;
            history.Edit(model, 0, 0, TMemoFragment::FromText(QString(chars, u'z')),
                         EMemoEdit::Paste);
            history.Undo(model); // the paste is held for redo
            QCOMPARE(model.Length(), 0);
            QVERIFY(model.ClaimedBytes() >= held);
            history.Edit(model, 0, 0, TMemoFragment::FromText(u"n"), EMemoEdit::Typing);
            QVERIFY(!history.CanRedo());
            QVERIFY(model.ClaimedBytes() < held / 2);
        }
    }
};

QTEST_APPLESS_MAIN(MemoHistoryTest)
#include "MemoHistoryTest.moc"
