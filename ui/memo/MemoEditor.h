// The output area's editing, apart from its widget: the text (MemoModel.h),
// its undo history, the caret and the anchor, the column Up and Down keep,
// and every edit and command that needs no view. It lays the text out
// (MemoLayout.h) for the steps by rows, in a font and width it is given.
// Listeners hear what changed: the widget repaints and scrolls, screen
// readers hear the edits and the caret.
#pragma once

#include "MemoHistory.h"
#include "MemoLayout.h"
#include "MemoNavigation.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TMemoModel;
class TMemoLineSource;
struct TMemoFragment;
enum class EMemoCommand;

class TMemoEditor {
  public:
    // Told what an edit or a move did, in the order they were added.
    class TListener {
      public:
        // The text from `start` to `end` is about to be replaced: by an
        // edit, by Clear or SetText, or by one step of an undo or redo while
        // HearsSteps().
        virtual void BeforeEdit(qint64 start, qint64 end);
        // Once it is: `inserted` characters stand at `start` now.
        virtual void AfterEdit(qint64 start, qint64 inserted);
        // Whether the steps of an undo or redo are to be told one by one
        // (their reading costs the text that goes). Asked before each.
        virtual bool HearsSteps() const;
        // The text was emptied by Clear: the model is a new one.
        virtual void Cleared();
        // A command changed the text (the carets are within it again).
        virtual void Changed();
        // The caret or the selection moved; `show` asks for the caret's row
        // to be brought into view.
        virtual void CaretMoved(bool show);

      protected:
        ~TListener() = default;
    };

    // How input reaches the text, for the undo groups: typed keys join one
    // step; an input method's commit and a paste are steps of their own.
    enum class EInput { Key, InputMethod, Paste };

    // Lays out in `font` in a view `viewWidth` pixels wide, both read when
    // needed. The default: the application's font, 600 pixels.
    TMemoEditor();
    TMemoEditor(std::function<QFont()> font, std::function<int()> viewWidth);
    ~TMemoEditor();
    TMemoEditor(const TMemoEditor&) = delete;
    TMemoEditor& operator=(const TMemoEditor&) = delete;

    // `listener` hears from now on; it must outlive this or be removed.
    void AddListener(TListener* listener);
    void RemoveListener(TListener* listener);

    const TMemoModel& Model() const { return *model_; }
    const TMemoHistory& History() const { return history_; }
    // The layout of the text and the steps over it, for the view.
    TMemoLayout& Layout() { return layout_; }
    const TMemoLayout& Layout() const { return layout_; }
    const TMemoNavigation& Navigation() const { return navigation_; }

    // The caret and the anchor, in positions of the CR LF text; the
    // selection lies between them.
    qint64 Caret() const { return caret_; }
    qint64 Anchor() const { return anchor_; }
    qint64 SelStart() const;
    qint64 SelLength() const;
    bool HasSelection() const { return caret_ != anchor_; }
    // Raises rtl::EOutOfMemory when the memory check refuses its size.
    QString SelectedText() const;

    // ---- the text as a whole: no undo for Clear and SetText ----
    // Empties the text and its undo history; the caret at the start.
    void Clear();
    // Replaces the whole text; '\n' and CR LF both separate lines. The
    // history starts afresh, the caret at the start.
    void SetText(const QString& text);
    // Appends lines, each followed by '\n', behind a break where the text
    // does not end with one. One undoable step; nothing for "".
    void AppendText(const QString& linesWithBreaks);
    // Appends the line `heading` and every line of `source`, as AppendText
    // would, in one undoable step; the lines are shared, not written.
    // Raises rtl::EOutOfMemory, nothing appended, when the memory check
    // refuses the area's few pieces. Cost O(1) for a source whose lines fit
    // a layout chunk.
    void AppendLines(const QString& heading, std::shared_ptr<const TMemoLineSource> source);

    // ---- the caret and the selection ----
    // Sets the anchor and the caret as they are given (the caller keeps
    // them inside the text, off the middle of a CR LF) and forgets the
    // wanted column; tells nobody: for a step inside a command, which tells
    // at its end.
    void Select(qint64 anchor, qint64 caret);
    // Selects from `anchor` to `caret`, each clamped to the text and off the
    // middle of a CR LF; forgets the wanted column. Tells CaretMoved(show).
    void SetSelection(qint64 anchor, qint64 caret, bool show);
    // Moves the caret to `position`, the anchor with it unless `keepAnchor`;
    // the wanted column is forgotten unless `keepColumn`. Tells
    // CaretMoved(true).
    void MoveCaret(qint64 position, bool keepAnchor, bool keepColumn = false);
    // Tells the listeners that the caret may have moved.
    void TellCaret(bool show);
    // The position `rows` rows below the caret (above when negative), in
    // the column Up and Down keep (taken from the caret when there is none);
    // `moved` receives the pixels moved. Moves nothing. Cost: the chunks
    // passed.
    qint64 RowsAway(int rows, qreal* moved = nullptr);

    // ---- edits: each raises rtl::EOutOfMemory, the text as it was, when
    // the memory check refuses it; the caller then calls Changed() ----
    // Replaces the selection by `text` (typed, composed or pasted).
    void Insert(const QString& text, EInput input = EInput::Key);
    void DeleteSelection();
    // Backspace and Delete: the selection, else a character (a surrogate
    // pair, a line break) before or after the caret.
    void DeleteBack();
    void DeleteForward();
    // Undoes or redoes the last group; false when there was none.
    bool Undo();
    bool Redo();
    // Hands the selection to `sink` as the model's range [start, end), when
    // there is one; `sink` may raise.
    void CopyTo(const std::function<void(const TMemoModel&, qint64, qint64)>& sink) const;

    // Whether `command` can be carried out now; Paste: always (whether the
    // clipboard has text is the widget's to know).
    bool CanRun(EMemoCommand command) const;
    // Carries out `command` with the modifiers held (Shift extends the
    // selection, Control moves by words or to the text's ends). Returns
    // false for the commands that need the view, the clipboard or a dialog
    // (Copy, Cut, Paste, PageUp, PageDown, find and Gehe zu), which it
    // leaves to the caller. Raises
    // rtl::EOutOfMemory when an edit is refused.
    bool Run(EMemoCommand command, bool shift, bool control);

    // After a command, or after one failed: the carets clamped to the text,
    // and the listeners told that the text changed.
    void Changed();

  private:
    // Editing with undo: the history applies the edit, the carets move with it.
    void Edit(qint64 start, qint64 end, TMemoFragment&& text, EMemoEdit kind, bool join = false);
    void AfterUndo(const TMemoHistory::TResult& result);
    bool AnyHearsSteps() const;

    std::unique_ptr<TMemoModel> model_;
    TMemoHistory history_;
    TMemoLayout layout_;
    TMemoNavigation navigation_;
    qint64 caret_ = 0;
    qint64 anchor_ = 0;
    qreal wantedX_ = -1; // the column Up and Down keep, in pixels
    std::vector<TListener*> listeners_;
};
