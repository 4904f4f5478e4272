// What screen readers see of the output area: an editable text named
// "Ausgabe", its text read in ranges and by characters, words, sentences and
// lines, the caret and the selection in the positions of the CR LF text, and
// the events that tell a reader what changed.
#pragma once

#include "MemoEditor.h"

#include <QAccessibleWidget>
#include <QString>

#include <optional>

class TMemo;

// Makes TMemo known to Qt's accessibility; any number of calls is fine.
// Call it before the first TMemo is made: Qt keeps the interface it makes
// for a widget, and one made before would be its plain default.
void InstallMemoAccessibility();

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
  public:
    explicit TMemoAccessible(TMemo* memo);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface: ranges cost their length; the rest O(log).
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The item (character, word, sentence, line or paragraph, or the whole
    // text) before, at or after `offset`, as QAccessibleTextInterface's
    // default finds it in the whole text (-1 for the text's length; start
    // and end -1 where there is none), read from the lines around `offset`.
    // A line holds its CR LF; a word or sentence is QTextBoundaryFinder's.
    // Costs O(log pieces) and the item's length; NoBoundary builds the whole
    // text (nothing when the memory check refuses it).
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: edits as the user would make them,
    // undoable.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    // Sends a cursor event when the caret moved and a selection event when
    // the selection changed since the last call (or since this interface
    // was made). O(1).
    void AnnounceCaret();

  private:
    enum class EWhere { Before = -1, At = 0, After = 1 };
    QString Item(EWhere where, int offset, QAccessible::TextBoundaryType boundaryType,
                 int* startOffset, int* endOffset) const;
    QString LineItem(EWhere where, qint64 offset, int* startOffset, int* endOffset) const;
    QString FoundItem(EWhere where, qint64 offset, QAccessible::TextBoundaryType boundaryType,
                      int* startOffset, int* endOffset) const;
    TMemo* Memo() const;

    qint64 caret_ = 0, selStart_ = 0, selEnd_ = 0; // as last announced
};

// Tells screen readers about one edit of the area, when one listens: made
// before the edit (it keeps the start of the text that goes), sent after it.
// Sends an insert, remove or update event; each text in it is bounded to
// kMemoAnnouncedText characters, so that an append of millions of lines is
// one event of a few kB (its length on the bus is then that of the start).
constexpr qint64 kMemoAnnouncedText = 4096;

class TMemoTextEvent {
  public:
    // The text from `start` to `end` of `memo` is about to be replaced.
    // Cost: reads at most kMemoAnnouncedText characters.
    TMemoTextEvent(const TMemo* memo, qint64 start, qint64 end);
    // After the edit: `inserted` characters stand at `start` now.
    void Send(qint64 inserted) const;

  private:
    const TMemo* memo_;
    qint64 start_;
    qint64 removedLength_;
    QString removed_;
    bool active_;
};

// After the caret or the selection of `memo` may have moved: tells screen
// readers when it did (TMemoAccessible::AnnounceCaret). Nothing to do while
// no reader listens.
void AnnounceMemoCaret(TMemo* memo);

// What a reader hears of the editor of `memo`: each edit, and each step of
// an undo or redo while a reader listens, as a TMemoTextEvent; each change
// and each move of the caret or the selection as AnnounceMemoCaret tells
// it. The area adds it as a listener of its editor.
class TMemoReaderEvents final : public TMemoEditor::TListener {
  public:
    explicit TMemoReaderEvents(TMemo* memo) : memo_(memo) {}
    ~TMemoReaderEvents() = default;

    void BeforeEdit(qint64 start, qint64 end) override;
    void AfterEdit(qint64 start, qint64 inserted) override;
    bool HearsSteps() const override;
    void Changed() override;
    void CaretMoved(bool show) override;

  private:
    TMemo* memo_;
    std::optional<TMemoTextEvent> event_; // between BeforeEdit and AfterEdit
};
