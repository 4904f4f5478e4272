// Qt's own autotests of QPlainTextEdit and of QTextEdit's plain-text
// behaviour, row by row, run on a QPlainTextEdit and on the output area
// through one adapter (TextEditAdapter.h). Each row runs once per widget; its
// tag ends in "[QPlainTextEdit]" or "[TMemo]", so a failure names the widget,
// and one expected value holds for both. Rows are driven by keys, mouse and
// input-method events as a user or an input method would; where Qt's row
// calls API the area has not got (QTextCursor, moveCursor, selectAll), the
// same step is taken by key or through the adapter.
//
// The area's rows that fail today are listed in KnownFaults() below, each
// with what goes wrong; such a row is marked as an expected failure for the
// area only, and becomes an unexpected pass (a failure) once mended, so that
// its entry is then removed. Rows that would crash the test program are in
// KnownCrashes() and skipped for the area.
//
// Where the area keeps a rule of its own, the row states each widget's
// result: Shift+Enter makes a real line break in the area (its text holds CR
// LF lines only).
//
// Beside Qt's rows, in the same form: shiftUpInFirstLineShouldSelectToStart
// (the mirror of Shift+Down), tripleClickSelectsLine,
// selectAllKeepsViewAndCaretRowShows, cutCopyPaste (Qt's copyAvailable key
// sequences, read as text and clipboard) and disabledTakesNoInput.
//
// Left out of tst_qplaintextedit.cpp and tst_qtextedit.cpp, one line each:
//   getSetCheck, lineWrapModes, wordWrapProperty, lineWrapProperty, setDocument*,
//     setTextPreservesUndoRedoEnabled: properties and documents the area has not got.
//   inlineAttributes*, autoBulletList*, preserveCharFormat*, mergeCurrent*Format,
//     appendShouldUseCurrentFormat, colorfulAppend, noPropertiesOnDefault*,
//     setPlainTextShouldUseCurrentCharFormat, currentCharFormatChanged, setText,
//     pasteFromQt3RichText, copyPasteBackgroundImage, setHtmlInsideResizeEvent,
//     fullWidthSelection*, noWrapBackgrounds, setDocumentPreservesPalette,
//     highlightLongLine, contextMenu (links): rich text and formats.
//   clearMustNotResetRootFrameMarginToDefault, clearShouldClearExtraSelections,
//     extraSelections, implicitClear, layoutingLoop, textObscuredByScrollbars:
//     QTextDocument frames, resources, extra selections and document layouts.
//   paragSeparatorOnPlaintextAppend, emptyAppend, appendOnEmpty*,
//     appendShouldNotTouchTheSelection, blockCountChanged: appendPlainText and
//     blocks; the area appends whole lines (AppendLine), tested in MemoTest.
//   cursorPositionChanged, setTextCursor, undoRedoAvailableRepetition,
//     setPlainTextShouldEmitTextChangedOnce, copyAvailable (its signals), countTextChangedOnRemove:
//     signals the area does not emit.
//   backspace, shiftBackspace: list indentation of rich text.
//   overwriteMode, cursorRect (cursor width), setTabStopWidth: settings the area has not got.
//   moveCursor, layoutAfterMultiLineRemove, taskQTBUG_43562_lineCountCrash: QTextCursor
//     and contentsChange API.
//   mimeDataReimplementations: virtual mime-data hooks of QPlainTextEdit.
//   copyAndSelectAllInReadonly (the read-only half), wheelEvent (zoom of a read-only
//     editor), canPaste (NoTextInteraction half): the area is always editable; the
//     select-all and copy half and the paste entry are ported.
//   ensureVisibleWithRtl: needs NoWrap; the area wraps at the widget's width.
//   bidiVisualMovement: needs QTextDocument::setDefaultCursorMoveStyle; the default
//     (logical) movement is ported as bidiLogicalMovement.
//   findWithRegExp, findBackwardWithRegExp, find...NoMoreResults: find() API.
//   inputMethodEvent (commit of the preedit on focus loss): needs Qt's private test
//     input context; the commit string half is ported.
//   shiftDownInLineLastShouldSelectToEnd row "2": a U+2028 line separator inside a
//     line; the area's lines are CR LF lines only, so a three-line row stands for it.
#include "TextEditAdapter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using testing_support::MakeAdapter;
using testing_support::TextEditAdapter;
using EKind = TextEditAdapter::EKind;

namespace {

// The area's rows that fail, keyed "function" or "function/row", with what
// goes wrong: none today. An entry is removed once its fault is mended.
const QHash<QString, const char*>& KnownFaults() {
    static const QHash<QString, const char*> faults{};
    return faults;
}

// The area's rows that would abort the test program: none today.
const QHash<QString, const char*>& KnownCrashes() {
    static const QHash<QString, const char*> crashes{};
    return crashes;
}

QString Bool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Presses the first key combination bound to `key` on this platform.
void Press(QWidget* widget, QKeySequence::StandardKey key) {
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    QVERIFY(!bindings.isEmpty());
    const QKeyCombination combination = bindings.first()[0];
    QTest::keyClick(widget, combination.key(), combination.keyboardModifiers());
}

void AddKindColumn() {
    QTest::addColumn<int>("kind");
}

// Adds the row `name` once per widget, the widget's name as the tag's end.
template <class... Values> void AddRow(const QString& name, const Values&... values) {
    const std::pair<EKind, const char*> kinds[] = {{EKind::PlainTextEdit, "QPlainTextEdit"},
                                                   {EKind::Memo, "TMemo"}};
    for (const auto& [kind, widget] : kinds) {
        const QString tag = name.isEmpty() ? QString::fromLatin1(widget)
                                           : QStringLiteral("%1 [%2]").arg(name, widget);
        QTestData& row = QTest::newRow(qPrintable(tag)) << static_cast<int>(kind);
        ((row << values), ...);
    }
}

} // namespace

// Checks `actual` against what both widgets must show; a fault of the area
// listed in KnownFaults() is expected to fail there.
#define ROW_COMPARE(actual, expected)                                                              \
    do {                                                                                           \
        ExpectKnownFault();                                                                        \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

// Skips the row on the area where it is listed in KnownCrashes().
#define SKIP_KNOWN_CRASH()                                                                         \
    do {                                                                                           \
        if (const char* why = KnownCrash())                                                        \
            QSKIP(why);                                                                            \
    } while (false)

class TextEditRowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TextEditAdapter> edit_;
    EKind kind_ = EKind::PlainTextEdit;
    QPointer<QWidget> taken_; // a widget a row deletes itself

    QWidget* Widget() const { return edit_->Widget(); }
    QScrollBar* VerticalBar() const { return edit_->Widget()->verticalScrollBar(); }

    static QString RowKey() {
        QString tag = QString::fromLatin1(QTest::currentDataTag());
        const qsizetype suffix = tag.lastIndexOf(QLatin1String(" ["));
        tag = suffix < 0 ? QString() : tag.left(suffix);
        const QString function = QString::fromLatin1(QTest::currentTestFunction());
        return tag.isEmpty() ? function : function + u'/' + tag;
    }

    void ExpectKnownFault() const {
        if (kind_ != EKind::Memo)
            return;
        const auto& faults = KnownFaults();
        const auto it = faults.constFind(RowKey());
        if (it != faults.constEnd())
            QEXPECT_FAIL("", it.value(), Continue);
    }

    const char* KnownCrash() const {
        if (kind_ != EKind::Memo)
            return nullptr;
        return KnownCrashes().value(RowKey(), nullptr);
    }

    // The selection as "anchor-caret".
    QString Selection() const {
        return QStringLiteral("%1-%2").arg(edit_->Anchor()).arg(edit_->Caret());
    }

    // The point in the viewport in the middle of the caret before `position`.
    QPoint PointBefore(qsizetype position) {
        edit_->Select(position, position);
        return edit_->CursorRect().center();
    }

    bool CaretInView() const { return edit_->MouseTarget()->rect().contains(edit_->CursorRect()); }

    // Opens the context menu at the caret as the menu key does and reads its
    // paste entry: "enabled", "disabled" or "missing". The menu is closed again.
    void ReadPasteEntry(QString& state) {
        state = QStringLiteral("no menu");
        bool done = false;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible())
                return;
            timer.stop();
            state = QStringLiteral("missing");
            for (QAction* action : menu->actions()) {
                if (action->objectName() == QLatin1String("edit-paste") ||
                    action->shortcut() == QKeySequence(QKeySequence::Paste))
                    state = action->isEnabled() ? QStringLiteral("enabled")
                                                : QStringLiteral("disabled");
            }
            menu->close();
            done = true;
        });
        timer.start();
        const QPoint at = edit_->CursorRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at,
                                edit_->MouseTarget()->mapToGlobal(at));
        QApplication::sendEvent(edit_->MouseTarget(), &event);
        QTRY_VERIFY(done);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }

  private slots:
    void init() {
        QFETCH(int, kind);
        kind_ = static_cast<EKind>(kind);
        edit_ = MakeAdapter(kind_);
        Widget()->resize(400, 300);
        Widget()->show();
        QApplication::setActiveWindow(Widget());
        QVERIFY(QTest::qWaitForWindowExposed(Widget()));
        Widget()->setFocus();
    }

    void cleanup() {
        edit_.reset();
        delete taken_.data();
        QApplication::clipboard()->clear();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
    }

    // --- Typing and keys -------------------------------------------------

    void asciiTab_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void asciiTab() {
        edit_->SetText(QStringLiteral("\t"));
        QCoreApplication::processEvents();
        ROW_COMPARE(edit_->Text(), QStringLiteral("\t"));
    }

    // A key with text and Ctrl types nothing (QTBUG-35734); with Alt, or with
    // Ctrl+Alt as AltGr arrives on Windows and some X11 layouts, it types.
    void charWithAltOrCtrlModifier_data() {
        AddKindColumn();
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("textExpected");
        AddRow(QStringLiteral("no-modifiers"), Qt::KeyboardModifiers(), true);
        AddRow(QStringLiteral("ctrl"), Qt::KeyboardModifiers(Qt::ControlModifier), false);
        AddRow(QStringLiteral("ctrl-shift"),
               Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier), false);
        AddRow(QStringLiteral("alt"), Qt::KeyboardModifiers(Qt::AltModifier), true);
        AddRow(QStringLiteral("alt-ctrl"),
               Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier), true);
        AddRow(QStringLiteral("alt-ctrl-shift"),
               Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier),
               true);
        AddRow(QStringLiteral("ctrl-keypad"),
               Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier), true);
    }
    void charWithAltOrCtrlModifier() {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, textExpected);
        QTest::keyClick(Widget(), Qt::Key_At, modifiers);
        ROW_COMPARE(edit_->Text(), textExpected ? QStringLiteral("@") : QString());
    }

    void ctrlEnterShouldInsertLineSeparator_NOT_data() {
        AddKindColumn();
        QTest::addColumn<int>("key");
        AddRow(QStringLiteral("Enter"), int(Qt::Key_Enter));
        AddRow(QStringLiteral("Return"), int(Qt::Key_Return));
    }
    void ctrlEnterShouldInsertLineSeparator_NOT() {
        QFETCH(int, key);
        QTest::keyClick(Widget(), Qt::Key_A);
        QTest::keyClick(Widget(), Qt::Key(key), Qt::ControlModifier);
        QTest::keyClick(Widget(), Qt::Key_B);
        ROW_COMPARE(edit_->Text(), QStringLiteral("ab"));
    }

    // Kept difference: QPlainTextEdit puts a line separator inside the line,
    // the area starts a new CR LF line.
    void shiftEnterShouldInsertLineSeparator_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void shiftEnterShouldInsertLineSeparator() {
        QTest::keyClick(Widget(), Qt::Key_A);
        QTest::keyClick(Widget(), Qt::Key_Enter, Qt::ShiftModifier);
        QTest::keyClick(Widget(), Qt::Key_B);
        const QChar separator = kind_ == EKind::Memo ? QChar(u'\n') : QChar(QChar::LineSeparator);
        ROW_COMPARE(edit_->Text(), QStringLiteral("a") + separator + u'b');
    }

    void numPadKeyNavigation_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void numPadKeyNavigation() {
        edit_->SetText(QStringLiteral("Hello World"));
        QCOMPARE(edit_->Caret(), 0);
        QTest::keyClick(Widget(), Qt::Key_Right, Qt::KeypadModifier);
        ROW_COMPARE(edit_->Caret(), 1);
    }

    // A plain Right at a selection collapses it at its end.
    void selectionChanged_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void selectionChanged() {
        edit_->SetText(QStringLiteral("Hello World"));
        QStringList seen;
        QTest::keyClick(Widget(), Qt::Key_Right);
        seen << Selection();
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(Widget(), Qt::Key_Right, Qt::ShiftModifier);
            seen << Selection();
        }
        QTest::keyClick(Widget(), Qt::Key_Right);
        seen << Selection();
        QTest::keyClick(Widget(), Qt::Key_Right);
        seen << Selection();
        ROW_COMPARE(seen, QStringList({"1-1", "1-2", "1-3", "1-4", "4-4", "5-5"}));
    }

    // Shift+Down in the last line selects to the end of the text, a plain
    // Down there stays in the line; Shift+Up in the first line mirrors it.
    void shiftDownInLineLastShouldSelectToEnd_data() {
        AddKindColumn();
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("lineCount");
        AddRow(QStringLiteral("1"), QStringLiteral("Foo\nBar"), 2);
        AddRow(QStringLiteral("three lines"), QStringLiteral("Foo\nBar\nBaz"), 3);
    }
    void shiftDownInLineLastShouldSelectToEnd() {
        QFETCH(QString, input);
        QFETCH(int, lineCount);
        edit_->SetText(input);
        edit_->Select(0, 0);
        for (int i = 0; i < lineCount; ++i)
            QTest::keyClick(Widget(), Qt::Key_Down, Qt::ShiftModifier);
        QStringList seen{edit_->SelectedText(), Bool(edit_->Caret() == input.size())};
        edit_->Select(0, 0);
        for (int i = 0; i < lineCount; ++i)
            QTest::keyClick(Widget(), Qt::Key_Down);
        seen << Bool(edit_->Caret() == input.size());
        ROW_COMPARE(seen, QStringList({input, "true", "false"}));
    }

    void shiftUpInFirstLineShouldSelectToStart_data() {
        shiftDownInLineLastShouldSelectToEnd_data();
    }
    void shiftUpInFirstLineShouldSelectToStart() {
        QFETCH(QString, input);
        QFETCH(int, lineCount);
        edit_->SetText(input);
        edit_->Select(input.size(), input.size());
        for (int i = 0; i < lineCount; ++i)
            QTest::keyClick(Widget(), Qt::Key_Up, Qt::ShiftModifier);
        QStringList seen{edit_->SelectedText(), Bool(edit_->Caret() == 0)};
        edit_->Select(input.size(), input.size());
        for (int i = 0; i < lineCount; ++i)
            QTest::keyClick(Widget(), Qt::Key_Up);
        seen << Bool(edit_->Caret() == 0);
        ROW_COMPARE(seen, QStringList({input, "true", "false"}));
    }

    // In logical order, Right moves forward in a left-to-right line and Left
    // moves forward in a line that starts right-to-left; each position is
    // met once.
    void bidiLogicalMovement_data() {
        AddKindColumn();
        QTest::addColumn<QString>("logical");
        QTest::addColumn<bool>("rightToLeft");
        const QString hebrew = QString::fromUtf8("\327\220\327\221\327\222");
        const QString latin = QStringLiteral("abc");
        AddRow(QStringLiteral("Latin text"), latin, false);
        AddRow(QStringLiteral("Hebrew text, one item"), hebrew, true);
        AddRow(QStringLiteral("Hebrew text after Latin text"), latin + hebrew, false);
        AddRow(QStringLiteral("Latin text after Hebrew text"), hebrew + latin, true);
        AddRow(QStringLiteral("LTR, 3 items"), latin + hebrew + latin, false);
        AddRow(QStringLiteral("RTL, 3 items"), hebrew + latin + hebrew, true);
        AddRow(QStringLiteral("LTR, 4 items"), latin + hebrew + latin + hebrew, false);
        AddRow(QStringLiteral("RTL, 4 items"), hebrew + latin + hebrew + latin, true);
    }
    void bidiLogicalMovement() {
        QFETCH(QString, logical);
        QFETCH(bool, rightToLeft);
        edit_->SetText(logical);
        edit_->Select(0, 0);
        const Qt::Key forward = rightToLeft ? Qt::Key_Left : Qt::Key_Right;
        const Qt::Key backward = rightToLeft ? Qt::Key_Right : Qt::Key_Left;
        QList<qsizetype> seen{edit_->Caret()}, expected{0};
        for (qsizetype i = 0; i < logical.size() + 1; ++i) {
            QTest::keyClick(Widget(), forward);
            seen << edit_->Caret();
            expected << std::min(i + 1, logical.size());
        }
        for (qsizetype i = logical.size(); i >= 0; --i) {
            QTest::keyClick(Widget(), backward);
            seen << edit_->Caret();
            expected << std::max<qsizetype>(i - 1, 0);
        }
        ROW_COMPARE(seen, expected);
    }

    // --- Undo and redo ---------------------------------------------------

    // Qt's row types "abc d" and undoes it in one step; the other rows check
    // the grouping of a run of Backspaces and of Deletes.
    void undoRedo_data() {
        AddKindColumn();
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("expected");
        AddRow(QStringLiteral("typing"), QStringLiteral("abc d"), 0, 0,
               QStringList({"abc d", "", "abc d"}));
        AddRow(QStringLiteral("backspaces"), QStringLiteral("abcd"), int(Qt::Key_Backspace), 3,
               QStringList({"a", "abcd", "a"}));
        AddRow(QStringLiteral("deletes"), QStringLiteral("abcd"), int(Qt::Key_Delete), 3,
               QStringList({"d", "abcd", "d"}));
    }
    void undoRedo() {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QStringList, expected);
        QTest::keyClicks(Widget(), typed);
        if (key == Qt::Key_Delete)
            edit_->Select(0, 0);
        if (presses > 0) {
            // The typing closes as its own undo step once the caret moves.
            QTest::keyClick(Widget(), key == Qt::Key_Delete ? Qt::Key_Home : Qt::Key_End);
        }
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(Widget(), Qt::Key(key));
        QStringList seen{edit_->Text()};
        Press(Widget(), QKeySequence::Undo);
        seen << edit_->Text();
        Press(Widget(), QKeySequence::Redo);
        seen << edit_->Text();
        ROW_COMPARE(seen, expected);
    }

    // Undo puts the caret where the undone edit was, redo behind the redone one.
    void undoRedoShouldRepositionTextEditCursor_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void undoRedoShouldRepositionTextEditCursor() {
        edit_->SetText(QStringLiteral("five\nlines\nin\nthis\ntextedit"));
        edit_->Select(0, 0);
        QTest::keyClicks(Widget(), QStringLiteral("Blah"));
        QTest::keyClick(Widget(), Qt::Key_End, Qt::ControlModifier);
        Press(Widget(), QKeySequence::Undo);
        QStringList seen{edit_->Text().left(5), QString::number(edit_->Caret())};
        QTest::keyClick(Widget(), Qt::Key_End, Qt::ControlModifier);
        Press(Widget(), QKeySequence::Redo);
        seen << edit_->Text().left(5) << QString::number(edit_->Caret());
        ROW_COMPARE(seen, QStringList({"five\n", "0", "Blahf", "4"}));
    }

    // Setting the text starts a new history: nothing before it comes back.
    void undoRedoAfterSetContent_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void undoRedoAfterSetContent() {
        QTest::keyClicks(Widget(), QStringLiteral("typed"));
        edit_->SetText(QStringLiteral("Foobar"));
        Press(Widget(), QKeySequence::Undo);
        QStringList seen{edit_->Text()};
        edit_->SetText(QStringLiteral("<p>bleh</p>"));
        Press(Widget(), QKeySequence::Undo);
        Press(Widget(), QKeySequence::Redo);
        seen << edit_->Text();
        ROW_COMPARE(seen, QStringList({"Foobar", "<p>bleh</p>"}));
    }

    // A selection over a whole line and its break, replaced by a break and
    // undone, gives the two lines back.
    void undoCommandRemovesAndReinsertsBlock_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void undoCommandRemovesAndReinsertsBlock() {
        edit_->SetText(QStringLiteral("line1\nline2"));
        edit_->Select(0, 0);
        QTest::keyClick(Widget(), Qt::Key_Down, Qt::ShiftModifier);
        QStringList seen{edit_->SelectedText()};
        QTest::keyClick(Widget(), Qt::Key_Return);
        seen << edit_->Text();
        Press(Widget(), QKeySequence::Undo);
        seen << edit_->Text();
        ROW_COMPARE(seen, QStringList({"line1\n", "\nline2", "line1\nline2"}));
    }

    // --- Clipboard -------------------------------------------------------

    void clearMustNotChangeClipboard_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void clearMustNotChangeClipboard() {
        edit_->SetText(QStringLiteral("Hello World"));
        const QString text = QStringLiteral("This is different text");
        QApplication::clipboard()->setText(text);
        edit_->Clear();
        ROW_COMPARE(QStringList({edit_->Text(), QApplication::clipboard()->text()}),
                    QStringList({QString(), text}));
    }

    // Selecting the text from the program leaves the X11 selection alone.
    void selectAllSetsNotSelection_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void selectAllSetsNotSelection() {
        if (!QApplication::clipboard()->supportsSelection())
            QSKIP("The platform has no selection clipboard.");
        QApplication::clipboard()->setText(QStringLiteral("foobar"), QClipboard::Selection);
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("foobar"));
        edit_->SetText(QStringLiteral("Hello World"));
        edit_->Select(0, 11);
        ROW_COMPARE(QApplication::clipboard()->text(QClipboard::Selection),
                    QStringLiteral("foobar"));
    }

    void undoAvailableAfterPaste_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void undoAvailableAfterPaste() {
        QApplication::clipboard()->setText(QStringLiteral("Test"));
        Press(Widget(), QKeySequence::Paste);
        QStringList seen{edit_->Text()};
        Press(Widget(), QKeySequence::Undo);
        seen << edit_->Text();
        ROW_COMPARE(seen, QStringList({"Test", ""}));
    }

    // Ctrl+A selects everything and Ctrl+C copies it.
    void copyAndSelectAll_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void copyAndSelectAll() {
        edit_->SetText(QStringLiteral("Hello World"));
        QApplication::clipboard()->setText(QString());
        Press(Widget(), QKeySequence::SelectAll);
        QStringList seen{Selection()};
        Press(Widget(), QKeySequence::Copy);
        seen << QApplication::clipboard()->text();
        ROW_COMPARE(seen, QStringList({"0-11", "Hello World"}));
    }

    // Qt's copyAvailable rows, read as what the keys leave in the text and
    // on the clipboard rather than as signals: "<" is Shift+Left, ">" Shift+Right,
    // "l" Left; then Ctrl+X, Ctrl+C, Ctrl+X and Ctrl+V, or Ctrl+X and Ctrl+Z.
    void cutCopyPaste_data() {
        AddKindColumn();
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("expected");
        AddRow(QStringLiteral("Case2 cut"), QStringLiteral("taa"), QStringLiteral("<"),
               QStringLiteral("cut"), QStringList({"ta", "a"}));
        AddRow(QStringLiteral("Case3 copy"), QStringLiteral("taa"), QStringLiteral("<<<"),
               QStringLiteral("copy"), QStringList({"taa", "taa"}));
        AddRow(QStringLiteral("Case4 cut, paste"), QStringLiteral("taa"), QStringLiteral("<<<"),
               QStringLiteral("cut paste"), QStringList({"", "taa", "taa", "taa"}));
        AddRow(QStringLiteral("Case6 cut"), QStringLiteral("ba"), QStringLiteral("<l>"),
               QStringLiteral("cut"), QStringList({"b", "a"}));
        AddRow(QStringLiteral("Case7 cut, undo"), QStringLiteral("taa"), QStringLiteral("<<<"),
               QStringLiteral("cut undo"), QStringList({"", "taa", "taa", "taa"}));
    }
    void cutCopyPaste() {
        QFETCH(QString, typed);
        QFETCH(QString, moves);
        QFETCH(QString, command);
        QFETCH(QStringList, expected);
        QApplication::clipboard()->setText(QStringLiteral("old"));
        QTest::keyClicks(Widget(), typed);
        for (const QChar move : moves) {
            const Qt::Key key = move == u'>' ? Qt::Key_Right : Qt::Key_Left;
            QTest::keyClick(Widget(), key, move == u'l' ? Qt::NoModifier : Qt::ShiftModifier);
        }
        QStringList seen;
        const QStringList steps = command.split(u' ');
        for (const QString& step : steps) {
            Press(Widget(), step == QLatin1String("cut")     ? QKeySequence::Cut
                            : step == QLatin1String("copy")  ? QKeySequence::Copy
                            : step == QLatin1String("paste") ? QKeySequence::Paste
                                                             : QKeySequence::Undo);
            seen << edit_->Text() << QApplication::clipboard()->text();
        }
        ROW_COMPARE(seen, expected);
    }

    // The context menu's paste entry is enabled only for text to paste.
    void canPaste_data() {
        AddKindColumn();
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("expected");
        AddRow(QStringLiteral("nothing"), QString(), false, QStringLiteral("disabled"));
        AddRow(QStringLiteral("empty text"), QString(), true, QStringLiteral("disabled"));
        AddRow(QStringLiteral("text"), QStringLiteral("Test"), true, QStringLiteral("enabled"));
    }
    void canPaste() {
        QFETCH(QString, clipboard);
        QFETCH(bool, set);
        QFETCH(QString, expected);
        QApplication::clipboard()->clear();
        if (set)
            QApplication::clipboard()->setText(clipboard);
        QString state;
        ReadPasteEntry(state);
        ROW_COMPARE(state, expected);
    }

    // --- Mouse -----------------------------------------------------------

    void mouseCursorShape_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void mouseCursorShape() {
        edit_->SetText(QStringLiteral("Foo"));
        ROW_COMPARE(edit_->MouseTarget()->cursor().shape(), Qt::IBeamCursor);
    }

    // A double click selects the word; the separators end it.
    void selectWordsFromStringsContainingSeparators_data() {
        AddKindColumn();
        QTest::addColumn<QString>("testString");
        QTest::addColumn<QString>("selectedWord");
        const QStringList separators{".", ",", "?", "!", ":", ";", "-", "<",  ">",
                                     "[", "]", "(", ")", "{", "}", "=", "\t", QString(QChar::Nbsp)};
        for (const QString& separator : separators) {
            const QString name = separator == u'\t'         ? QStringLiteral("tab")
                                 : separator == QChar::Nbsp ? QStringLiteral("nbsp")
                                                            : separator;
            AddRow(QStringLiteral("separator: ") + name, QStringLiteral("foo") + separator + "bar",
                   QStringLiteral("foo"));
        }
    }
    void selectWordsFromStringsContainingSeparators() {
        QFETCH(QString, testString);
        QFETCH(QString, selectedWord);
        edit_->SetText(testString);
        QTest::mouseDClick(edit_->MouseTarget(), Qt::LeftButton, {}, PointBefore(1));
        ROW_COMPARE(edit_->SelectedText(), selectedWord);
    }

    // A third click right after a double click selects the line.
    void tripleClickSelectsLine_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void tripleClickSelectsLine() {
        edit_->SetText(QStringLiteral("foo bar\nbaz"));
        const QPoint point = PointBefore(1);
        QElapsedTimer clicks;
        clicks.start();
        QTest::mouseDClick(edit_->MouseTarget(), Qt::LeftButton, {}, point);
        QStringList seen{edit_->SelectedText()};
        QTest::mouseClick(edit_->MouseTarget(), Qt::LeftButton, {}, point);
        seen << edit_->SelectedText();
        // Both widgets time the third click with a real timer.
        if (clicks.elapsed() >= QApplication::doubleClickInterval())
            QSKIP("The machine took longer than a double-click interval between the clicks.");
        ROW_COMPARE(seen, QStringList({"foo", "foo bar\n"}));
    }

    // Deleting the widget while its context menu is open (QTBUG-7902).
    void taskQTBUG_7902_contextMenuCrash_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void taskQTBUG_7902_contextMenuCrash() {
        SKIP_KNOWN_CRASH();
        QWidget* viewport = edit_->MouseTarget();
        QWidget* widget = edit_->ReleaseWidget();
        taken_ = widget;
        QTimer timer;
        connect(&timer, &QTimer::timeout, widget, &QObject::deleteLater);
        timer.setSingleShot(true);
        timer.start(200);
        const QPoint center = viewport->rect().center();
        QCoreApplication::postEvent(
            viewport,
            new QContextMenuEvent(QContextMenuEvent::Mouse, center, viewport->mapToGlobal(center)));
        QTRY_VERIFY(taken_.isNull());
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }

    // --- Scrolling -------------------------------------------------------

    void ensureCursorVisibleOnInitialShow_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void ensureCursorVisibleOnInitialShow() {
        Widget()->hide();
        QString text;
        for (int i = 0; i < 800; ++i)
            text += QLatin1String("Blah blah blah blah blah blah\n");
        edit_->SetText(text);
        QCOMPARE(edit_->Caret(), 0);
        edit_->Select(text.size(), text.size());
        Widget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget()));
        QStringList seen{Bool(VerticalBar()->value() > 0), Bool(CaretInView())};
        edit_->Select(0, 0);
        seen << QString::number(VerticalBar()->value());
        Widget()->hide();
        VerticalBar()->setValue(VerticalBar()->maximum());
        Widget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget()));
        seen << Bool(VerticalBar()->value() == VerticalBar()->maximum());
        ROW_COMPARE(seen, QStringList({"true", "true", "0", "true"}));
    }

    // Typing a line break and taking it back leaves the scroll range as it was.
    void adjustScrollbars_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void adjustScrollbars() {
        QFont font(Widget()->font());
        font.setFamily(QStringLiteral("Tahoma"));
        font.setPointSize(11);
        Widget()->setFont(font);
        Widget()->setFixedSize(140, 100);
        const QString line = QStringLiteral("\nabc def ghi jkl mno pqr stu vwx");
        edit_->SetText(line + line + line + line);
        QCoreApplication::processEvents();
        QVERIFY(VerticalBar()->maximum() > 0);
        QTest::keyClick(Widget(), Qt::Key_End, Qt::ControlModifier);
        const int before = VerticalBar()->maximum();
        QTest::keyClick(Widget(), Qt::Key_Return);
        QTest::keyClick(Widget(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        ROW_COMPARE(VerticalBar()->maximum(), before);
    }

    void insertAndScrollToBottom_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void insertAndScrollToBottom() {
        QString text = QStringLiteral("First Line\n");
        for (int i = 0; i < 2000; ++i)
            text += QLatin1String("this is another line of text to be appended. It is quite long "
                                  "and will probably wrap around, meaning the number of lines is "
                                  "larger than the number of blocks in the text.\n");
        edit_->SetText(text);
        VerticalBar()->setValue(VerticalBar()->maximum());
        ROW_COMPARE(VerticalBar()->value(), VerticalBar()->maximum());
    }

    // Ctrl+A selects without scrolling, as QPlainTextEdit does; a caret move
    // to the end that keeps the selection then shows the caret's whole row.
    void selectAllKeepsViewAndCaretRowShows_data() {
        AddKindColumn();
        QTest::addColumn<QString>("ending");
        AddRow(QStringLiteral("last line empty"), QStringLiteral("\n"));
        AddRow(QStringLiteral("last line written"), QStringLiteral("\nend"));
    }
    void selectAllKeepsViewAndCaretRowShows() {
        QFETCH(QString, ending);
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        text = text.chopped(1) + ending;
        edit_->SetText(text);
        const qsizetype middle = text.indexOf(QLatin1String("line 100"));
        edit_->Select(middle, middle);
        const int before = VerticalBar()->value();
        Press(Widget(), QKeySequence::SelectAll);
        QStringList seen{Bool(VerticalBar()->value() == before), Selection()};
        QTest::keyClick(Widget(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        seen << Selection() << Bool(CaretInView());
        const QString all = QStringLiteral("0-%1").arg(text.size());
        ROW_COMPARE(seen, QStringList({"true", all, all, "true"}));
    }

    // --- Input methods ---------------------------------------------------

    void inputMethodQueryImHints_data() {
        AddKindColumn();
        QTest::addColumn<Qt::InputMethodHints>("hints");
        AddRow(QStringLiteral("None"), Qt::InputMethodHints(Qt::ImhNone));
        AddRow(QStringLiteral("Password"), Qt::InputMethodHints(Qt::ImhHiddenText));
        AddRow(QStringLiteral("Normal"),
               Qt::InputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                    Qt::ImhSensitiveData));
    }
    void inputMethodQueryImHints() {
        QFETCH(Qt::InputMethodHints, hints);
        Widget()->setInputMethodHints(hints);
        const QVariant value = Widget()->inputMethodQuery(Qt::ImHints);
        ROW_COMPARE(static_cast<Qt::InputMethodHints>(value.toInt()), hints);
    }

    // The anchor is the other end of a selection over two lines, counted
    // from the caret's line as ImCursorPosition and ImAbsolutePosition count
    // (a line break as one); a disabled widget takes no input method.
    void inputMethodQuery_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void inputMethodQuery() {
        edit_->SetText(QStringLiteral("first line of text\nsecond line of text"));
        Press(Widget(), QKeySequence::SelectAll);
        QInputMethodQueryEvent event(Qt::ImQueryInput | Qt::ImAbsolutePosition | Qt::ImEnabled);
        QCoreApplication::sendEvent(Widget(), &event);
        const int anchor = event.value(Qt::ImAnchorPosition).toInt();
        const int position = event.value(Qt::ImCursorPosition).toInt();
        const qlonglong absolute = event.value(Qt::ImAbsolutePosition).toLongLong();
        QStringList seen{QString::number(qAbs(position - anchor)),
                         QString::number(absolute - position + anchor),
                         Bool(event.value(Qt::ImEnabled).toBool())};
        Widget()->setEnabled(false);
        QCoreApplication::sendEvent(Widget(), &event);
        seen << Bool(event.value(Qt::ImEnabled).toBool());
        ROW_COMPARE(seen,
                    QStringList({QString::number(edit_->Text().size()), "0", "true", "false"}));
    }

    // The input method's caret rectangle follows the caret when the view is
    // scrolled (QTBUG-51923). Qt's row compares it with cursorRect() as it
    // is; QPlainTextEdit of Qt 6.4 reports it in viewport coordinates, while
    // input methods read widget coordinates (which the area reports), so
    // either origin is taken, the same one before and after scrolling.
    void inputMethodCursorRect_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void inputMethodCursorRect() {
        QString text = QStringLiteral("Line1\nLine2Line3\nLine3");
        for (int i = 0; i < 100; ++i)
            text += QStringLiteral("\nmore");
        edit_->SetText(text);
        QStringList seen;
        const QPoint viewport = edit_->MouseTarget()->mapTo(Widget(), QPoint());
        for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
            QTest::keyClick(Widget(), Qt::Key_End, modifiers);
            const QRect cursorRect = edit_->CursorRect();
            const QRect reported = Widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            seen << (reported == cursorRect                        ? QStringLiteral("viewport")
                     : reported == cursorRect.translated(viewport) ? QStringLiteral("widget")
                                                                   : QStringLiteral("off"));
        }
        QVERIFY(VerticalBar()->value() > 0);
        const QString origin =
            seen.front() == QLatin1String("off") ? QStringLiteral("widget") : seen.front();
        ROW_COMPARE(seen, QStringList({origin, origin}));
    }

    void inputMethodEvent_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void inputMethodEvent() {
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("text"));
        QCoreApplication::sendEvent(Widget(), &event);
        ROW_COMPARE(edit_->Text(), QStringLiteral("text"));
    }

    // The Selection attribute selects in the text (start and length).
    void inputMethodSelection_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void inputMethodSelection() {
        edit_->SetText(QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit."));
        edit_->Select(0, 5);
        QCOMPARE(Selection(), QStringLiteral("0-5"));
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Selection, 12, 5, QVariant()}};
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(Widget(), &event);
        ROW_COMPARE(QStringList({QString::number(edit_->SelectionStart()),
                                 QString::number(edit_->SelectionEnd())}),
                    QStringList({"12", "17"}));
    }

    // Across lines, selections and positions count from the caret's line,
    // a line break as one. (Beyond the text QPlainTextEdit moves only the
    // end that lies within it; the area clamps both, tested in MemoTest.)
    void inputMethodSelectionAcrossLines_data() {
        AddKindColumn();
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        AddRow(QStringLiteral("within the line"), 5, 1, 2);
        AddRow(QStringLiteral("into the next line"), 5, 2, 4);
        AddRow(QStringLiteral("from the line before"), 5, -2, 3);
        AddRow(QStringLiteral("over three lines"), 9, -8, 10);
        AddRow(QStringLiteral("backwards"), 5, 4, -4);
    }
    void inputMethodSelectionAcrossLines() {
        QFETCH(int, caret);
        QFETCH(int, start);
        QFETCH(int, length);
        edit_->SetText(QStringLiteral("ab\ncdef\n\ngh"));
        edit_->Select(caret, caret);
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Selection, start, length, QVariant()}};
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(Widget(), &event);
        QStringList seen{Selection()};
        // What the input method reads back: the anchor from the line's start,
        // and where the line starts in the whole text.
        QInputMethodQueryEvent query(Qt::ImCursorPosition | Qt::ImAnchorPosition |
                                     Qt::ImAbsolutePosition);
        QCoreApplication::sendEvent(Widget(), &query);
        const int position = query.value(Qt::ImCursorPosition).toInt();
        seen << QString::number(query.value(Qt::ImAnchorPosition).toInt() - position)
             << QString::number(query.value(Qt::ImAbsolutePosition).toLongLong() - position);
        QTextDocument plain;
        plain.setPlainText(edit_->Text());
        const int anchor = plain.findBlock(caret).position() + start;
        const int end = anchor + length;
        ROW_COMPARE(seen, QStringList({QStringLiteral("%1-%2").arg(anchor).arg(end),
                                       QString::number(anchor - end),
                                       QString::number(plain.findBlock(end).position())}));
    }

    // In a long line, the positions an input method reads and sets fit the
    // surrounding text it is given, however much of the line that holds.
    void inputMethodSurroundingTextHoldsTheCaret_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void inputMethodSurroundingTextHoldsTheCaret() {
        QString line;
        for (int i = 0; line.size() < 3000; ++i)
            line += QString::number(i) + u' ';
        const QString text = QStringLiteral("first\n") + line + QStringLiteral("\nlast");
        edit_->SetText(text);
        const qsizetype caret = 6 + 2000, anchor = 6 + 1900;
        edit_->Select(anchor, caret);
        QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition |
                                     Qt::ImAnchorPosition | Qt::ImAbsolutePosition);
        QCoreApplication::sendEvent(Widget(), &query);
        const QString surrounding = query.value(Qt::ImSurroundingText).toString();
        const int position = query.value(Qt::ImCursorPosition).toInt();
        QStringList seen{Bool(surrounding.mid(position, 20) == text.mid(caret, 20)),
                         Bool(surrounding.mid(query.value(Qt::ImAnchorPosition).toInt(), 20) ==
                              text.mid(anchor, 20)),
                         Bool(query.value(Qt::ImAbsolutePosition).toLongLong() == caret)};
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Selection, position - 50, 20, QVariant()}};
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(Widget(), &event);
        seen << Selection();
        ROW_COMPARE(seen, QStringList({"true", "true", "true",
                                       QStringLiteral("%1-%2").arg(caret - 50).arg(caret - 30)}));
    }

    // The same preedit sent twice shows once and enters no text (QTBUG-4696).
    void twoSameInputMethodEvents_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void twoSameInputMethodEvents() {
        edit_->SetText(QStringLiteral("testLine"));
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Cursor, int(edit_->Caret()), 0, QVariant()}};
        QInputMethodEvent event(QStringLiteral("PreEditText"), attributes);
        QCoreApplication::sendEvent(Widget(), &event);
        QCoreApplication::sendEvent(Widget(), &event);
        QStringList seen{edit_->Text()};
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("x"));
        QCoreApplication::sendEvent(Widget(), &commit);
        seen << edit_->Text();
        ROW_COMPARE(seen, QStringList({"testLine", "xtestLine"}));
    }

    // --- Disabled --------------------------------------------------------

    void disabledTakesNoInput_data() {
        AddKindColumn();
        AddRow(QString());
    }
    void disabledTakesNoInput() {
        edit_->SetText(QStringLiteral("Hello"));
        Widget()->setEnabled(false);
        QTest::keyClick(Widget(), Qt::Key_A);
        QTest::keyClick(Widget(), Qt::Key_Backspace);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        Press(Widget(), QKeySequence::Paste);
        ROW_COMPARE(edit_->Text(), QStringLiteral("Hello"));
    }
};

QTEST_MAIN(TextEditRowsTest)
#include "TextEditRowsTest.moc"
