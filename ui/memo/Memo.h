// The output area: a multi-line edit whose whole text reads with CR LF line
// ends, as the reports and the saved file expect. Positions in that text
// count CR LF as two characters. The text lives in a compact piece model
// (MemoModel.h); only the lines in view are laid out and painted, so that
// millions of lines, or one line of millions of characters, stay quick.
// The widget holds the view: events, painting, the input method, scrolling
// and timers; the editing is its TMemoEditor's (MemoEditor.h). Screen
// readers see it through MemoAccessible.h once InstallMemoAccessibility()
// has run (before any area is made). What it asks of whoever holds it is
// TMemoHost's (MemoHost.h).
#pragma once

#include "MemoEditor.h"
#include "MemoViewport.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class TMemoFindBar;
class TMemoHost;
class TMemoModel;
class TMemoReaderEvents;
class TMemoSaveProgress;
enum class EMemoCommand;

class TMemoLineSource;

class TMemo : public QAbstractScrollArea, private TMemoEditor::TListener {
    Q_OBJECT

  public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Whoever holds the area: where a failed command the user asked for
    // ends. Null, the default, for the area's own box. `host` must outlive
    // the area or be replaced.
    void SetHost(TMemoHost* host);

    // The whole text, lines separated by CR LF, built now. Raises
    // rtl::EOutOfMemory when the memory check refuses the string's size.
    QString Text() const;
    // Length of Text(), without building it. O(1).
    qsizetype TextLength() const;

    // Empties the area and its undo history.
    void Clear();

    // Replaces the whole text; '\n' and CR LF both separate lines. The undo
    // history starts afresh, the caret at the start.
    void SetText(const QString& text);

    // Makes `line` the last line: when the text is empty or ends with a line
    // break, adds the line and CR LF; otherwise CR LF and the line.
    void AppendLine(const QString& line);

    // Appends lines, each followed by '\n', as AppendLine would one by one,
    // in one edit.
    void AppendText(const QString& linesWithBreaks);

    // Appends the line `heading`, then every line of `source`, as
    // AppendLine would one by one, in one undoable step; the lines are not
    // written, only shared, and are written when needed (to paint, copy,
    // save). Raises rtl::EOutOfMemory, with nothing appended, when the
    // memory check refuses the area's few pieces. Cost O(1) for a source
    // whose lines fit a layout chunk.
    void AppendLines(const QString& heading, std::shared_ptr<const TMemoLineSource> source);

    // Selects `length` characters of Text() from `start` and scrolls the
    // selection into view. A position inside a CR LF counts as the end of
    // its line.
    void SetSelection(qsizetype start, qsizetype length);
    QString SelectedText() const;
    // The selection in Text() positions: where it starts, how long it is,
    // and the end at which the caret stands (SelStart() or its end).
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    qsizetype CaretPosition() const;

    // Redrawing is suspended between the two calls.
    void BeginUpdate();
    void EndUpdate();

    // Writes Text() to `path`, streamed: in Windows-1252 when every
    // character has a place there, otherwise in UTF-8 behind a byte-order
    // mark. The file is replaced only once it is written completely (written
    // in place where no temporary file can be made beside it). Calls
    // progress(done, total) every few MB; when it returns false, the writing
    // is cancelled, the earlier file kept and false returned. Raises
    // rtl::EFCreateError when the file cannot be created (also for a target
    // that is no regular file), rtl::EWriteError when writing fails.
    bool SaveToFile(const QString& path,
                    const std::function<bool(qint64 done, qint64 total)>& progress = {}) const;
    // The same, told to `progress`, which also hears when the save can no
    // longer be cancelled (in place, once the earlier content is cut).
    bool SaveToFile(const QString& path, TMemoSaveProgress& progress) const;

    // The caret's rectangle in viewport coordinates.
    QRect CursorRect() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // For assistive technology (MemoAccessible.h), in Text() positions.
    // The text's lines, for finding items without building the text.
    const TMemoModel& Model() const { return editor_.Model(); }
    // The text from `start` to `end`; raises rtl::EOutOfMemory when the
    // memory check refuses its size.
    QString TextRange(qint64 start, qint64 end) const;
    // The caret's rectangle at `position`, in viewport coordinates; empty
    // where there is none.
    QRect CaretRectAt(qint64 position) const;
    // The position at `point` in viewport coordinates.
    qint64 PositionAt(QPointF point) const;
    // Long work of the area's own (a find) runs through `runner`, so that it
    // shows the progress and Abbrechen of whoever holds the area:
    // runner(label, work) calls work(tick), where tick(done, total) returns
    // false once the work is to stop. Unset, such work runs without them.
    using TLongRunner = std::function<void(
        const QString& label,
        const std::function<void(const std::function<bool(qint64, qint64)>&)>& work)>;
    void SetLongRunner(TLongRunner runner);

    // Ctrl+F: shows the find dialog (MemoFindBar.h), made on first use.
    // Ctrl+G: asks for a line or a draw and goes there (MemoGoTo.h).
    TMemoFindBar& FindBar();
    void ShowGoTo();

    // Scrolls `position` into view without moving the caret.
    void ScrollTo(qint64 position);
    // Replaces the text from `start` to `end` by `text` as one undoable
    // step, as a paste would; a refused edit beeps and changes nothing.
    void ReplaceRange(qint64 start, qint64 end, const QString& text);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // What the editor tells: the view follows the text and the caret.
    void Cleared() override;
    void Changed() override;
    void CaretMoved(bool show) override;

    void Paste(bool selectionClipboard = false);
    // Offers the selection to the clipboard or the X11 selection; raises
    // rtl::EOutOfMemory when there is no room for the snapshot.
    void CopyTo(bool selectionClipboard) const;
    // Ctrl+C, Ctrl+X and the menu's entries: a failure ends in the host's
    // RunCommand. The X11 selection: a failure keeps the earlier one.
    void CopySelection(bool cut);
    void OfferSelection() const noexcept;

    // The commands of keys and the menu (MemoCommands.h): those that need
    // the view or the clipboard here, the others the editor's; raise
    // rtl::EOutOfMemory when an edit is refused.
    void Run(EMemoCommand command, Qt::KeyboardModifiers modifiers, bool fromMenu);
    bool CanRun(EMemoCommand command) const;

    // The view.
    void ScrollBy(qreal dy);
    void EnsureCaretVisible();
    void SyncScrollBar();
    void InvalidateLayout();
    // Where the text the input method sees (ImSurroundingText) starts: in
    // the caret's line, at most a few hundred characters before the caret.
    qint64 SurroundingStart() const;

    // A drag selects by characters, or after a double or triple click by
    // words or lines, from the clicked word or line [unitStart_, unitEnd_).
    enum class EDragUnit { Character, Word, Line };
    // The word, or the line with its break, at `position`, as drag_ counts.
    std::pair<qint64, qint64> UnitAt(qint64 position) const;
    // Selects UnitAt(position) as the unit a drag starts from.
    void SelectUnitAt(qint64 position);

    TMemoEditor editor_;
    TMemoViewport view_;
    // Heard after the view, so that a reader hears of the caret once the
    // view stands.
    std::unique_ptr<TMemoReaderEvents> readerEvents_;
    TMemoHost* host_;
    bool syncing_ = false;
    bool dragging_ = false;
    EDragUnit drag_ = EDragUnit::Character;
    qint64 unitStart_ = -1, unitEnd_ = -1;
    QBasicTimer tripleClick_; // runs for the double-click interval after a double click
    QPointF tripleClickPoint_;
    bool caretOn_ = true;
    QString preedit_;
    QBasicTimer blink_;
    TMemoFindBar* findBar_ = nullptr; // a child, made on first use
    TLongRunner longRunner_;
};
