// The output area's editing without its widget: the undo groups, what
// Backspace and Delete take, where the carets go when text is appended, what
// a listener is told, and a refused edit that leaves everything as it was.
#include "MemoEditor.h"
#include "ListLines.h"

#include "../Support.h"
#include "Exceptions.h"
#include "MemoCommands.h"
#include "MemoModel.h"
#include "Memory.h"
#include "StringList.h"

#include <QApplication>
#include <QTest>

#include <vector>

using testing_support::MemoryBudget;
using testing_support::MessageOf;

namespace {

QString TextOf(const TMemoEditor& editor) {
    return editor.Model().Text(0, editor.Model().Length());
}

// Everything a listener hears, one line each.
class TRecorder final : public TMemoEditor::TListener {
  public:
    explicit TRecorder(bool hearsSteps = false) : hearsSteps_(hearsSteps) {}
    void BeforeEdit(qint64 start, qint64 end) override {
        heard.append(QStringLiteral("before %1 %2").arg(start).arg(end));
    }
    void AfterEdit(qint64 start, qint64 inserted) override {
        heard.append(QStringLiteral("after %1 %2").arg(start).arg(inserted));
    }
    bool HearsSteps() const override { return hearsSteps_; }
    void Cleared() override { heard.append(QStringLiteral("cleared")); }
    void Changed() override { heard.append(QStringLiteral("changed")); }
    void CaretMoved(bool show) override {
        heard.append(show ? QStringLiteral("moved, shown") : QStringLiteral("moved"));
    }

    QStringList heard;

  private:
    bool hearsSteps_;
};

// Carries out one step of a script: "k:text" typed, "i:text" an input
// method's commit, "p:text" pasted, "u" undo, "r" redo, "<" Backspace,
// ">" Delete, "s:a,c" selects from a to c.
void Step(TMemoEditor& editor, const QString& step) {
    const QString text = step.mid(2);
    switch (step.at(0).unicode()) {
    case 'k':
        editor.Insert(text, TMemoEditor::EInput::Key);
        break;
    case 'i':
        editor.Insert(text, TMemoEditor::EInput::InputMethod);
        break;
    case 'p':
        editor.Insert(text, TMemoEditor::EInput::Paste);
        break;
    case 'u':
        editor.Undo();
        break;
    case 'r':
        editor.Redo();
        break;
    case '<':
        editor.DeleteBack();
        break;
    case '>':
        editor.DeleteForward();
        break;
    case 's': {
        const QStringList ends = text.split(QLatin1Char(','));
        editor.SetSelection(ends.at(0).toLongLong(), ends.at(1).toLongLong(), false);
        break;
    }
    default:
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class MemoEditorTest : public QObject {
    Q_OBJECT

  private slots:
    // Which edits one undo takes back: keys typed one by one go together,
    // a paste and an input method's commit are steps of their own, a
    // Backspace run is one, and lines written with breaks never join.
    void undoGroups_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("caret");

        QTest::newRow("typed keys: one step")
            << QStringList{"k:a", "k:b", "k:c", "u"} << QString() << qint64(0);
        QTest::newRow("a paste after typing: a step of its own")
            << QStringList{"k:a", "k:b", "p:cd", "u"} << QStringLiteral("ab") << qint64(2);
        QTest::newRow("a commit after typing: a step of its own")
            << QStringList{"k:a", "i:bc", "u"} << QStringLiteral("a") << qint64(1);
        QTest::newRow("backspaces: one step")
            << QStringList{"p:abcd", "<", "<", "<", "u"} << QStringLiteral("abcd") << qint64(4);
        QTest::newRow("a typed line break is never joined")
            << QStringList{"k:a", "k:\n", "k:b", "u", "u"} << QStringLiteral("a") << qint64(1);
        QTest::newRow("undone and redone")
            << QStringList{"k:a", "p:\nbc", "u", "r"} << QStringLiteral("a\r\nbc") << qint64(5);
        QTest::newRow("typing over a selection: one step")
            << QStringList{"p:abcd", "s:1,3", "k:x", "k:y", "u"} << QStringLiteral("abcd")
            << qint64(3);
        QTest::newRow("a new edit drops what could be redone")
            << QStringList{"k:a", "p:b", "u", "k:c", "r"} << QStringLiteral("ac") << qint64(2);
    }
    void undoGroups() {
        QFETCH(QStringList, script);
        QFETCH(QString, text);
        QFETCH(qint64, caret);
        TMemoEditor editor;
        for (const QString& step : script)
            Step(editor, step);
        QCOMPARE(TextOf(editor), text);
        QCOMPARE(editor.Caret(), caret);
        QCOMPARE(editor.Anchor(), caret);
    }

    // What Backspace and Delete take: a surrogate pair whole, a line break
    // (its CR LF), the selection when there is one, nothing at the ends.
    void deletion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("left");
        QTest::addColumn<qint64>("caretAfter");

        const QString pair = QStringLiteral("a\U0001F600b");
        const QString two = QStringLiteral("ab\ncd");
        const QString ab = QStringLiteral("ab"), abcd = QStringLiteral("abcd");
        const QString ad = QStringLiteral("ad");
        QTest::newRow("back over a surrogate pair") << pair << 3LL << 3LL << true << ab << 1LL;
        QTest::newRow("forward over a surrogate pair") << pair << 1LL << 1LL << false << ab << 1LL;
        QTest::newRow("back at a line's start") << two << 4LL << 4LL << true << abcd << 2LL;
        QTest::newRow("forward at a line's end") << two << 2LL << 2LL << false << abcd << 2LL;
        QTest::newRow("back at the start") << ab << 0LL << 0LL << true << ab << 0LL;
        QTest::newRow("forward at the end") << ab << 2LL << 2LL << false << ab << 2LL;
        QTest::newRow("back: the selection") << two << 5LL << 1LL << true << ad << 1LL;
        QTest::newRow("forward: the selection") << two << 1LL << 5LL << false << ad << 1LL;
    }
    void deletion() {
        QFETCH(QString, text);
        QFETCH(qint64, anchor);
        QFETCH(qint64, caret);
        QFETCH(bool, back);
        QFETCH(QString, left);
        QFETCH(qint64, caretAfter);
        TMemoEditor editor;
        editor.SetText(text);
        editor.SetSelection(anchor, caret, false);
        if (back)
            editor.DeleteBack();
        else
            editor.DeleteForward();
        QCOMPARE(TextOf(editor), left);
        QCOMPARE(editor.Caret(), caretAfter);
        QCOMPARE(editor.Anchor(), caretAfter);
    }

    // Appended text goes behind a break when the user typed after the last
    // one; a caret inside the text stays, one at its end goes with it; a
    // place inside a CR LF counts as the end of its line.
    void appendingAndCarets() {
        TMemoEditor editor;
        editor.AppendText(QStringLiteral("Bericht\n"));
        editor.Insert(QStringLiteral("ab"));
        editor.SetSelection(9, 11, false); // the typed line, to the text's end
        editor.AppendText(QStringLiteral("x\ny\n"));
        QCOMPARE(TextOf(editor), QStringLiteral("Bericht\r\nab\r\nx\r\ny"));
        QCOMPARE(editor.Anchor(), 9);
        QCOMPARE(editor.Caret(), editor.Model().Length());

        rtl::TStringList list;
        list.Add("1 2");
        editor.SetSelection(8, 8, false); // inside the first CR LF
        QCOMPARE(editor.Caret(), 7);
        editor.AppendLines(QStringLiteral("Kopf"), testing_support::ListLines(std::move(list)));
        QCOMPARE(TextOf(editor),
                 QStringLiteral("Bericht\r\nab\r\nx\r\ny\r\nKopf\r\nErgebnis 1: 1 2"));
        QCOMPARE(editor.Caret(), 7);
        editor.Undo();
        QCOMPARE(TextOf(editor), QStringLiteral("Bericht\r\nab\r\nx\r\ny"));
    }

    // Up and Down keep the column they started in across a shorter line;
    // a move sideways forgets it.
    void upAndDownKeepTheColumn() {
        TMemoEditor editor;
        editor.SetText(QStringLiteral("abcdef\nx\nabcdef"));
        editor.SetSelection(5, 5, false);
        QVERIFY(editor.Run(EMemoCommand::Down, false, false));
        QCOMPARE(editor.Caret(), 9); // the end of "x"
        QVERIFY(editor.Run(EMemoCommand::Down, false, false));
        QCOMPARE(editor.Caret(), 16);
        QVERIFY(editor.Run(EMemoCommand::Left, false, false));
        QVERIFY(editor.Run(EMemoCommand::Up, false, false));
        QVERIFY(editor.Run(EMemoCommand::Up, true, false));
        QCOMPARE(editor.Caret(), 4);
        QCOMPARE(editor.Anchor(), 9);
    }

    // What listeners hear: an edit's range before and after it, then the
    // change; moves, shown or not; an undo's steps only to a listener that
    // hears them; and nothing of what the editor leaves to the view.
    void listenersHear() {
        TMemoEditor editor;
        TRecorder recorder, steps(true);
        editor.AddListener(&recorder);
        editor.AddListener(&steps);
        editor.SetText(QStringLiteral("abcd"));
        editor.SetSelection(1, 3, false);
        recorder.heard.clear();
        editor.Insert(QStringLiteral("x"));
        QCOMPARE(recorder.heard, (QStringList{"before 1 3", "after 1 1", "changed"}));

        recorder.heard.clear();
        QVERIFY(editor.Run(EMemoCommand::SelectAll, false, false));
        QVERIFY(editor.Run(EMemoCommand::Right, false, false));
        QCOMPARE(recorder.heard, (QStringList{"moved", "moved, shown"}));

        recorder.heard.clear();
        steps.heard.clear();
        QVERIFY(editor.Run(EMemoCommand::Undo, false, false));
        QCOMPARE(recorder.heard, (QStringList{"changed", "moved, shown"}));
        QCOMPARE(steps.heard, (QStringList{"before 1 2", "after 1 2", "changed", "moved, shown"}));

        recorder.heard.clear();
        for (EMemoCommand command : {EMemoCommand::Copy, EMemoCommand::Cut, EMemoCommand::Paste,
                                     EMemoCommand::PageUp, EMemoCommand::PageDown})
            QVERIFY(!editor.Run(command, false, false));
        QCOMPARE(recorder.heard, QStringList());
        QCOMPARE(TextOf(editor), QStringLiteral("abcd"));

        editor.Clear();
        QCOMPARE(recorder.heard, (QStringList{"before 0 4", "cleared", "after 0 0", "changed"}));
        editor.RemoveListener(&steps);
        editor.RemoveListener(&recorder);
        editor.Insert(QStringLiteral("y"));
        QCOMPARE(recorder.heard.size(), 4);
    }

    // A copy hands the sink the selection's range of the model, in either
    // direction; without a selection the sink is not called.
    void copyIntoASink() {
        TMemoEditor editor;
        editor.SetText(QStringLiteral("ab\ncd"));
        QStringList copied;
        const auto sink = [&](const TMemoModel& model, qint64 start, qint64 end) {
            copied.append(model.Text(start, end));
        };
        editor.CopyTo(sink);
        editor.SetSelection(5, 1, false);
        editor.CopyTo(sink);
        QCOMPARE(copied, QStringList{QStringLiteral("b\r\nc")});
    }

    // An edit the memory check refuses raises and leaves the text, the
    // carets and the history as they were.
    void refusedEditChangesNothing() {
        TMemoEditor editor;
        editor.SetText(QStringLiteral("eins\nzwei"));
        editor.SetSelection(2, 6, false);
        const QString big(4 << 20, u'x');
        {
            const MemoryBudget budget(rtl::ClaimedMemory() + (64 << 10));
            QCOMPARE(MessageOf<rtl::EOutOfMemory>(
                         [&] { editor.Insert(big, TMemoEditor::EInput::Paste); }),
                     std::string(rtl::EOutOfMemory().what()));
        }
        editor.Changed();
        QCOMPARE(TextOf(editor), QStringLiteral("eins\r\nzwei"));
        QCOMPARE(editor.Anchor(), 2);
        QCOMPARE(editor.Caret(), 6);
        QVERIFY(!editor.History().CanUndo());
    }
};

QTEST_MAIN(MemoEditorTest)
#include "MemoEditorTest.moc"
