/*
 * Shows and edits a text held in a model that counts a line break as two positions, laying out
 * pieces of lines (units) on demand and caching them. Input events become caret moves or calls of
 * Edit, which changes the model, shifts the carets and records a step in history_; Undo and Redo
 * swap those steps back and forth. The view is topUnit_ plus the pixels topOffset_ hidden of it,
 * and painting, mouse hits and caret rectangles start from these two. After the model has changed,
 * Changed must run to clamp the carets, drop stale layouts and align the scroll bar.
 */
#include "Memo.h"

#include "Application.h"
#include "Exceptions.h"
#include "MemoAccessible.h"
#include "MemoModel.h"
#include "Memory.h"
#include "StringList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Space around the text, as QPlainTextEdit's document margin.
constexpr qreal kMargin = 4;
// Word and character steps look this far around the caret.
constexpr qint64 kWindow = 512;
// Layouts kept before the cache starts afresh: a few screens.
constexpr int kCachedChunks = 512;

// The clipboard's text, made only when someone asks for it: a large
// selection costs nothing until pasted.
class TLazyText : public QMimeData {
  public:
    explicit TLazyText(std::shared_ptr<TMemoModel> text) : text_(std::move(text)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    // Answers from the name alone, so that a program asking whether there is text does not cause
    // the text to be made.
    bool hasFormat(const QString& format) const override {
        return format == QLatin1String("text/plain");
    }

  protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (format != QLatin1String("text/plain"))
            return {};
        // The call comes from Qt on behalf of whoever pastes, so an exception must not leave here;
        // a text that cannot be built is handed out as an empty string.
        try {
            return text_->Text(0, text_->Length());
        } catch (const std::exception&) {
            return QString(); // too large to hand out now
        }
    }

  private:
    std::shared_ptr<TMemoModel> text_;
};

// Spaces are not in the list, so WordStart and WordEnd test for them separately. The underscore is
// missing too: WordEnd takes "a_b" as one word, but stops in "a-b" before the hyphen.
bool IsWordSeparator(QChar c) {
    // The characters QTextCursor stops at between words.
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

} // namespace

// One laid-out chunk of a line: the line's characters [from, to).
struct TMemo::TChunk {
    // Columns within the line, not positions in the text. Offsets in the layout count from `from`,
    // so a caret at column c stands at c - from in it.
    qint64 line = 0, from = 0, to = 0;
    QTextLayout layout;
    // The sum of the row heights, rounded up to a whole pixel.
    qreal height = 0;
};

// One undo step: at `pos`, `removed` went and `inserted` chars came.
// Undoing swaps the two, so redo applies the same steps again.
struct TMemoStep {
    // Of the inserted text only the length is kept, since the text itself stands in the model;
    // Undo gets it back when it removes it there.
    qint64 pos = 0;
    TMemoFragment removed;
    qint64 insertedLength = 0;
};

// One entry of history_, undone or redone as a whole. Its steps are stored in the order in which
// they were applied, and each position holds for the text as the steps before it left it.
struct TMemo::TGroup {
    std::vector<TMemoStep> steps;
    // Typing can join a group whose last change inserted text ending in a
    // character; Backspace and Delete join a group of the same.
    bool endsInserted = false;
    // True while the last step is a removal by Backspace or Delete within one line, which the next
    // such key may extend.
    bool keyRemoval = false;
    bool pastedAtStart = false;
    // The value of bufferEnd_ right after the group's last insertion, or -1 if its last step
    // inserted nothing. Typing joins only while the two still agree, so text inserted elsewhere in
    // between, even if undone since, starts a new group.
    qint64 strEnd = -1;
    // A step that changes no text (see AddFormatStep): the start of its line.
    qint64 formatLine = -1;
};

// Nothing scrolls sideways, as rows wrap at the viewport's width; with the vertical bar always
// shown, that width does not jump when the text outgrows the view.
TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent), model_(std::make_unique<TMemoModel>()) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Ausgabe"));
    InstallMemoAccessibility();
    // The bar counts units, so a value the user sets puts that unit's first row at the top.
    // SyncScrollBar also sets the value; without the syncing_ test this would reset topOffset_ to
    // 0 and undo each scroll by part of a unit.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        topUnit_ = value;
        topOffset_ = 0;
        ClampEnd();
        viewport()->update();
    });
    SyncScrollBar();
}

// Stands in this file because TGroup is complete only here. The undo steps go before the members
// are destroyed.
TMemo::~TMemo() {
    history_.clear();
}

// ---- the interface ---------------------------------------------------------

QString TMemo::Text() const {
    return model_->Text(0, model_->Length());
}

qsizetype TMemo::TextLength() const {
    return model_->Length();
}

// undoState_ is the number of groups now applied: those before it can be undone, those from it on
// can be redone. bufferEnd_ counts the characters ever inserted through Edit and goes back only
// here.
void TMemo::ResetHistory() {
    history_.clear();
    undoState_ = 0;
    bufferEnd_ = 0;
}

// Cannot be undone: the recorded steps hold positions in the text that is dropped, so they must go
// together with the model.
void TMemo::Clear() {
    ResetHistory();
    model_ = std::make_unique<TMemoModel>();
    caret_ = anchor_ = 0;
    topUnit_ = 0;
    topOffset_ = 0;
    Changed();
}

// Writes to the model directly and not through Edit, so no undo step arises. Clear has already run
// Changed for the empty text; the second call takes in the new one. If the insertion throws, the
// area stays empty.
void TMemo::SetText(const QString& text) {
    Clear();
    model_->Insert(0, TMemoFragment::FromText(text));
    Changed();
}

void TMemo::AppendLine(const QString& line) {
    AppendText(line + QLatin1Char('\n'));
}

// Requires a text that ends in a line break. Normally the area's last line is empty and the text
// goes in as it is. If the user typed "x" there, "B\n" is turned into "\nB": the text then ends in
// "x", a break and "B", and the next call takes the same branch again.
void TMemo::AppendText(const QString& linesWithBreaks) {
    if (linesWithBreaks.isEmpty())
        return;
    const qint64 end = model_->Length();
    const qint64 lastLine = model_->LineCount() - 1;
    if (model_->LineLength(lastLine) == 0) {
        Edit(end, end, TMemoFragment::FromText(linesWithBreaks), EKind::Lines);
    } else {
        // The user typed after the last break: the first line goes behind a
        // new break, and the text then ends without one.
        Edit(end, end, TMemoFragment::FromText(QLatin1Char('\n') + linesWithBreaks.chopped(1)),
             EKind::Lines);
    }
    Changed();
}

// After typed text it takes three edits; `join` puts the second and third into the first one's
// undo group, so that a single undo takes the whole list away.
void TMemo::AppendList(const QString& heading, rtl::TStringList&& list) {
    // The lines stay the list's texts: the area claims only its index and
    // pieces. Whoever asks for them as one string (Text(), the clipboard)
    // asks the memory check for that string then.
    TMemoFragment lines = TMemoModel::ListFragment(heading, std::move(list));

    const qint64 end = model_->Length();
    if (model_->LineLength(model_->LineCount() - 1) == 0) {
        Edit(end, end, std::move(lines), EKind::Lines);
        Changed();
        return;
    }
    // After typed text: a break first, and none at the end.
    TMemoFragment lineBreak;
    // A broken fragment whose first and last parts are empty is a lone line break, two positions
    // long; hence the list goes in at end + 2.
    lineBreak.broken = true;
    Edit(end, end, std::move(lineBreak), EKind::Lines);
    Edit(end + 2, end + 2, std::move(lines), EKind::Lines, true);
    const qint64 length = model_->Length();
    // Takes off the break that ends the list's last line, so that the text ends without one, as
    // after AppendText.
    Edit(length - 2, length, TMemoFragment(), EKind::Lines, true);
    Changed();
}

// The way through line and column and back yields a position the model itself gives out. Numbers
// from outside need this, since a break takes two positions and they may point between the two.
qint64 TMemo::Normalized(qint64 position) const {
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    return model_->PositionOf(place.line, place.column);
}

// The anchor goes to the start and the caret to the end, so Shift with an arrow key changes the
// end. The report selects its probability line this way: 22 characters of label plus the length of
// the number. Clearing wantedX_ lets the next move up or down start from the caret's own x.
void TMemo::SetSelection(qsizetype start, qsizetype length) {
    anchor_ = Normalized(start);
    caret_ = Normalized(start + length);
    wantedX_ = -1;
    EnsureCaretVisible();
    viewport()->update();
}

QString TMemo::SelectedText() const {
    return model_->Text(std::min(caret_, anchor_), std::max(caret_, anchor_));
}

qsizetype TMemo::SelStart() const {
    return std::min(caret_, anchor_);
}

qsizetype TMemo::SelLength() const {
    return std::abs(caret_ - anchor_);
}

qsizetype TMemo::CaretPosition() const {
    return caret_;
}

// This is a switch and not a counter: with nested pairs the first EndUpdate turns painting on
// again. A caller must reach EndUpdate on an exception too, or the area stays unpainted.
void TMemo::BeginUpdate() {
    setUpdatesEnabled(false);
}

void TMemo::EndUpdate() {
    setUpdatesEnabled(true);
}

bool TMemo::SaveToFile(const QString& path,
                       const std::function<bool(qint64 done, qint64 total)>& progress) const {
    return model_->Save(path, progress);
}

// ---- editing ---------------------------------------------------------------

void TMemo::Edit(qint64 start, qint64 end, TMemoFragment&& text, EKind kind, bool join) {
    // Replaces [start, end) by `text` and records the change, either by extending the last undo
    // group or in a new one. The caller runs Changed afterwards; layouts and scroll bar are stale
    // until then.
    if (start > end)
        std::swap(start, end);
    // A new edit ends what could be redone.
    if (undoState_ < history_.size())
        history_.resize(undoState_);

    // Both facts about the text are read before it is moved into the model. Appended lines and
    // texts ending in a break leave endsInserted false, so typing after them begins an undo step
    // of its own.
    const qint64 insertedLength = text.Length();
    const bool endsInserted = kind != EKind::Lines && insertedLength > 0 &&
                              (text.broken ? !text.last.isEmpty() : !text.first.isEmpty());
    const bool leadingBreak = text.broken && text.first.isEmpty();
    model_->AdjustHeld(0);
    TMemoFragment removed = model_->Remove(start, end);
    // When the new text finds no room, the removed text goes back and the error is passed on.
    // Carets and undo groups are changed only after this point, so they still fit the text.
    try {
        model_->Insert(start, std::move(text));
    } catch (...) {
        model_->Insert(start, std::move(removed));
        throw;
    }
    const qint64 strPos = bufferEnd_;
    bufferEnd_ += insertedLength;
    // The undo step now keeps the removed strings alive, so their size in bytes is reported to the
    // model: 10 characters of two bytes add 20. Undo corrects the figure when the texts change
    // sides.
    model_->AdjustHeld(removed.StringChars() * static_cast<qint64>(sizeof(QChar)));

    // Carets behind the change move with it, as QTextCursor's do.
    const bool typed = kind == EKind::Typing || kind == EKind::Backspace || kind == EKind::Delete;
    // With [10, 14) replaced by 6 characters, a caret at 20 moves to 22 and one at 10 stays. One
    // at 12 goes to 16, behind the new text, or to 10 for the typing kinds. In a pure insertion
    // start equals end, so a caret right there is carried along behind the text.
    const qint64 removedLength = end - start;
    for (qint64* p : {&caret_, &anchor_}) {
        if (*p >= end)
            *p += insertedLength - removedLength;
        else if (*p > start)
            *p = start + (typed ? 0 : insertedLength);
    }

    TGroup* last = undoState_ > 0 ? &history_[undoState_ - 1] : nullptr;
    // The last group may take this change in instead of a new one being made. A format group has
    // no steps and is never extended, and joined edits skip this, because they must add a step of
    // their own.
    if (last != nullptr && !join && !last->steps.empty()) {
        TMemoStep& step = last->steps.back();
        // Typing "a" at 5 and then "b" at 6 gives one step at 5 of length 2. The group's first
        // text need not have been typed: a paste or an input method's commit that ends in a
        // character is extended the same way.
        if (kind == EKind::Typing && last->endsInserted && removed.IsEmpty() &&
            step.pos + step.insertedLength == start && last->strEnd == strPos) {
            step.insertedLength += insertedLength;
            last->strEnd = bufferEnd_;
            return;
        }
        // Only removals inside one line are merged, since the merged text is kept in removed.first
        // alone, which holds no break.
        const bool plain = !removed.broken && insertedLength == 0;
        if (last->keyRemoval && plain && step.insertedLength == 0 && !step.removed.broken) {
            // Delete takes characters at an unchanged position: in "abcd" with the caret at 1, two
            // presses remove "b" and "c", both at 1, and the step holds "bc".
            if (kind == EKind::Delete && step.pos == start) {
                step.removed.first += removed.first;
                return;
            }
            // Backspace eats towards the front: with the caret at 3 in "abcd" it removes "c", then
            // "b", whose end is the step's position 2. The "b" goes before the "c" and the step
            // moves to 1.
            if (kind == EKind::Backspace && end == step.pos) {
                step.removed.first.prepend(removed.first);
                step.pos = start;
                return;
            }
        }
    }
    // A join with no group to join still gets one. The pointer `last` must be taken anew here, as
    // emplace_back may have moved the groups.
    if (!join || last == nullptr) {
        history_.emplace_back();
        ++undoState_;
        last = &history_.back();
        // A paste at the very start begins with a block format step in
        // QTextDocument, after which its undo puts the caret behind the
        // first line.
        last->pastedAtStart =
            kind == EKind::Paste && start == 0 && removed.IsEmpty() && !leadingBreak;
    }
    last->steps.push_back({start, std::move(removed), insertedLength});
    last->endsInserted = endsInserted;
    // Asks the stored step, because `removed` has been moved into it by now.
    last->keyRemoval =
        (kind == EKind::Backspace || kind == EKind::Delete) && !last->steps.back().removed.broken;
    last->strEnd = insertedLength > 0 ? bufferEnd_ : -1;
}

// The group holds no text steps. Enter on an empty line calls this before it inserts the break, so
// the first undo takes the break away and the second only moves the caret.
void TMemo::AddFormatStep(qint64 lineStart) {
    if (undoState_ < history_.size())
        history_.resize(undoState_);
    history_.emplace_back();
    history_.back().formatLine = lineStart;
    ++undoState_;
}

// Takes back the group before undoState_ and turns each of its steps into its opposite, so that
// the same code serves Redo. `redoing` matters only for where the caret goes after a paste at the
// start of the text.
void TMemo::Undo(bool redoing) {
    if (undoState_ == 0)
        return;
    TGroup& group = history_[--undoState_];
    if (group.formatLine >= 0) {
        // Either way the caret goes behind the line, as QTextDocument puts it
        // after a change of a line's format.
        const qint64 line = model_->PlaceOf(group.formatLine).line;
        caret_ = anchor_ =
            line + 1 < model_->LineCount() ? model_->LineStart(line + 1) : model_->Length();
        wantedX_ = -1;
        Changed();
        return;
    }
    // These follow the last place changed, for the caret: behind text that was put back, else
    // where text was taken away. Undoing "abc" typed at 5 leaves the caret at 5; redoing it puts
    // three characters back and leaves it at 8.
    qint64 editPos = -1, editLength = 0;
    // Backwards, because each position is right only while the steps before it are applied and
    // those after it are not.
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) {
        TMemoFragment inserted = model_->Remove(it->pos, it->pos + it->insertedLength);
        if (it->insertedLength > 0) {
            editPos = it->pos;
            editLength = 0;
        }
        const qint64 back = it->removed.Length();
        // Must be computed before the removed text is moved away. The history gives up that text
        // and takes over the inserted one: undoing three typed characters gives 0 - 3, so the size
        // held grows by 6 bytes.
        const qint64 held = it->removed.StringChars() - inserted.StringChars();
        model_->Insert(it->pos, std::move(it->removed));
        model_->AdjustHeld(-held * static_cast<qint64>(sizeof(QChar)));
        if (back > 0) {
            if (editPos != it->pos)
                editLength = 0;
            editPos = it->pos;
            editLength += back;
        }
        // The step is now its own reverse: what was taken out of the model is its removed text,
        // what went back in is its inserted length.
        it->removed = std::move(inserted);
        it->insertedLength = back;
    }
    // Redo applies the swapped steps in their first order.
    std::reverse(group.steps.begin(), group.steps.end());
    // After a redo this group is the last one again; with the flags cleared, new typing or
    // deleting starts a group of its own instead of growing this one.
    group.endsInserted = false;
    group.keyRemoval = false;
    if (group.pastedAtStart && !redoing)
        caret_ = anchor_ = model_->LineCount() > 1 ? model_->LineStart(1) : model_->Length();
    else if (editPos >= 0)
        caret_ = anchor_ = editPos + editLength;
    wantedX_ = -1;
    Changed();
}

// Undo works on the group before undoState_, so the counter is first moved past the group to be
// redone. With three groups and undoState_ 2 it goes to 3, Undo swaps group 2 and leaves 2, and
// the last increment marks the group as applied.
void TMemo::Redo() {
    if (undoState_ >= history_.size())
        return;
    ++undoState_;
    Undo(true); // the swapped steps, applied again
    ++undoState_;
}

// Replaces the selection, if any, by the text and leaves the caret behind it. The choice of kind
// decides how the change is grouped for undo.
void TMemo::InsertTyped(const QString& text, EInput input) {
    const qint64 start = std::min(caret_, anchor_);
    const qint64 end = std::max(caret_, anchor_);
    TMemoFragment fragment = TMemoFragment::FromText(text);
    // Keys typed one by one join one undo step; a paste or an input
    // method's commit is a step of its own, which later typing may extend
    // unless the text was written with line breaks.
    EKind kind = EKind::Block;
    if (input == EInput::Paste)
        kind = EKind::Paste;
    else if (fragment.broken)
        kind = EKind::Lines;
    else if (input == EInput::Key && start == end)
        kind = EKind::Typing;
    // Taken before the fragment is moved away. The carets are then set by hand, since Edit alone
    // would leave a selection: with [10, 14) replaced by one character the caret lands at 11 but
    // the anchor stays at 10.
    const qint64 length = fragment.Length();
    Edit(start, end, std::move(fragment), kind);
    caret_ = anchor_ = start + length;
    wantedX_ = -1;
    Changed();
}

// An undo step of its own; as a Block it is not extended by a following Backspace or Delete.
void TMemo::DeleteSelection() {
    if (caret_ == anchor_)
        return;
    const qint64 start = std::min(caret_, anchor_);
    Edit(start, std::max(caret_, anchor_), TMemoFragment(), EKind::Block);
    caret_ = anchor_ = start;
    wantedX_ = -1;
    Changed();
}

// With no text on the clipboard this does nothing, so an existing selection is not deleted. Errors
// from the insertion go to the caller, which has to catch them.
void TMemo::Paste(bool selectionClipboard) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text =
        clipboard->text(selectionClipboard ? QClipboard::Selection : QClipboard::Clipboard);
    if (text.isEmpty())
        return;
    InsertTyped(text, EInput::Paste);
}

void TMemo::CopyTo(bool selectionClipboard) const {
    if (caret_ == anchor_)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only some platforms, X11 among them, have a selection clipboard; elsewhere there is nothing
    // to offer.
    if (selectionClipboard && !clipboard->supportsSelection())
        return;
    // A snapshot that shares the lists and line strings of the area; its
    // text is made only when the clipboard is read.
    auto copy = std::make_shared<TMemoModel>();
    const qint64 start = std::min(caret_, anchor_);
    const qint64 end = std::max(caret_, anchor_);
    copy->Insert(0, model_->Copy(start, end));
    // The clipboard takes ownership of the TLazyText, and that of the snapshot. Later edits of the
    // area change its own model, not this one.
    clipboard->setMimeData(new TLazyText(std::move(copy)),
                           selectionClipboard ? QClipboard::Selection : QClipboard::Clipboard);
}

void TMemo::CopySelection(bool cut) {
    // The user asked for it: a failure is shown, and a cut that could not
    // copy removes nothing.
    RunCommand(this, [this, cut] {
        CopyTo(false);
        if (cut)
            DeleteSelection();
    });
    EnsureCaretVisible();
}

void TMemo::OfferSelection() const noexcept {
    // The X11 selection follows every selection by itself; when there is no
    // room for it, it keeps what it had.
    try {
        // This function is noexcept, so an exception let through would end the program.
        CopyTo(true);
    } catch (...) {
    }
}

// Belongs after each change of the model. The order counts: cached layouts are keyed by unit
// number and may show old text, ClampEnd measures with fresh ones, and SyncScrollBar reads the top
// unit ClampEnd has settled.
void TMemo::Changed() {
    caret_ = std::clamp<qint64>(caret_, 0, model_->Length());
    anchor_ = std::clamp<qint64>(anchor_, 0, model_->Length());
    InvalidateLayout();
    ClampEnd();
    SyncScrollBar();
    caretOn_ = true;
    viewport()->update();
}

// ---- positions -------------------------------------------------------------

qint64 TMemo::Step(qint64 position, bool forward, bool words) const {
    // One step of the caret by a character or a word. At a line's edge the step crosses the break,
    // two positions; at either end of the text the position comes back unchanged, which callers
    // take as nothing to do.
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    if (forward && place.column >= length)
        return place.line + 1 < model_->LineCount() ? position + 2 : position;
    if (!forward && place.column == 0)
        return place.line > 0 ? position - 2 : position;
    // Only a window around the caret is laid out, so a step costs the same in a line of millions
    // of characters. At column 2000 of 10000 it covers 1488 to 2512, with the caret at 512 in it.
    // A word reaching beyond the window is left at the window's edge.
    const qint64 from = std::max<qint64>(0, place.column - kWindow);
    const qint64 to = std::min(length, place.column + kWindow);
    QTextLayout layout(model_->LineText(place.line, from, to - from), font());
    const QTextLayout::CursorMode mode =
        words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const int local = static_cast<int>(place.column - from);
    const int moved = forward ? layout.nextCursorPosition(local, mode)
                              : layout.previousCursorPosition(local, mode);
    return position + (moved - local);
}

qint64 TMemo::WordStart(qint64 position) const {
    // As QTextCursor::StartOfWord: nothing to do at a line's start or after
    // a space or separator at its end.
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    if (place.column == 0)
        return position;
    const qint64 from = std::max<qint64>(0, place.column - kWindow);
    const qint64 to = std::min(length, place.column + kWindow);
    const QString text = model_->LineText(place.line, from, to - from);
    const int local = static_cast<int>(place.column - from);
    // The column is above 0 here, so there is at least one character before the caret and local -
    // 1 is a valid index.
    if (place.column == length && (text[local - 1].isSpace() || IsWordSeparator(text[local - 1])))
        return position;
    QTextLayout layout(text, font());
    // Searching back from one character further on makes a caret before a word's first letter find
    // that same word. In "ab cd" at 3 the search starts at 4 and gives 3; starting at 3 it would
    // give 0.
    const int start = local < text.size() ? local + 1 : local;
    return position + (layout.previousCursorPosition(start, QTextLayout::SkipWords) - local);
}

qint64 TMemo::WordEnd(qint64 position) const {
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    if (place.column >= length)
        return position;
    const qint64 to = std::min(length, place.column + kWindow);
    const QString text = model_->LineText(place.line, place.column, to - place.column);
    qsizetype i = 0;
    // A run of separators counts as a word of its own. From a space neither loop advances and the
    // position comes back as it was. In "ab, cd" the end is 2 from 0, and 3 from 2.
    if (IsWordSeparator(text[0])) {
        ++i;
        while (i < text.size() && IsWordSeparator(text[i]))
            ++i;
    } else {
        while (i < text.size() && !text[i].isSpace() && !IsWordSeparator(text[i]))
            ++i;
    }
    return position + i;
}

// Leaves wantedX_ alone: moves along a line clear it themselves, while moves up and down need it
// kept.
void TMemo::MoveCaret(qint64 position, bool keepAnchor) {
    caret_ = position;
    if (!keepAnchor)
        anchor_ = position;
    EnsureCaretVisible();
    caretOn_ = true;
    viewport()->update();
}

// ---- layout ----------------------------------------------------------------

qreal TMemo::TextWidth() const {
    // Never below 1, so that rows have a positive width even while the viewport is tiny or not yet
    // sized.
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

qint64 TMemo::ChunkStart(qint64 line, qint64 chunk, qint64 length) const {
    // The column at which a chunk begins. For a chunk past the last it is the line's length, so
    // the start of chunk c + 1 is also the end of chunk c, and neighbouring chunks meet without
    // gap or overlap.
    if (chunk <= 0)
        return 0;
    const qint64 chunks = TMemoModel::ChunksOf(length);
    if (chunk >= chunks)
        return length;
    // Cut behind a space or comma near the chunk's nominal end, so that the
    // wrap inside the line stays at word and number boundaries.
    const qint64 nominal = chunk * TMemoModel::kChunk;
    const qint64 look = 256;
    // Only the 256 characters before the nominal start are searched, from the back. A space 3
    // before it is at index 253, and the chunk begins at nominal - 2, right behind that space.
    const QString window = model_->LineText(line, nominal - look, look);
    for (qsizetype i = window.size() - 1; i >= 0; --i)
        if (window[i] == u' ' || window[i] == u',')
            return nominal - look + i + 1;
    // With no space or comma in reach the cut is at the nominal place, moved back by one if it
    // would tear a surrogate pair apart.
    return window.back().isHighSurrogate() ? nominal - 1 : nominal;
}

// Gives a unit's layout, making it on first use. The reference is good only until the cache is
// cleared: by InvalidateLayout, or by a later call for a unit not cached while more than 512 are
// kept. Callers therefore read what they need before asking for other units.
const TMemo::TChunk& TMemo::Chunk(qint64 unit) const {
    if (const auto it = chunks_.constFind(unit); it != chunks_.constEnd())
        return **it;
    if (chunks_.size() > kCachedChunks)
        chunks_.clear();
    const TMemoModel::TPlace place = model_->LineOfUnit(unit);
    auto chunk = std::make_shared<TChunk>();
    chunk->line = place.line;
    const qint64 length = model_->LineLength(place.line);
    chunk->from = ChunkStart(place.line, place.column, length);
    chunk->to = ChunkStart(place.line, place.column + 1, length);
    chunk->layout.setText(model_->LineText(place.line, chunk->from, chunk->to - chunk->from));
    chunk->layout.setFont(font());
    QTextOption option;
    // Breaks inside a word when it is wider than the view, since there is no sideways scrolling to
    // reach the rest.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    chunk->layout.setTextOption(option);
    chunk->layout.setCacheEnabled(true);
    chunk->layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = chunk->layout.createLine(); row.isValid();
         row = chunk->layout.createLine()) {
        row.setLineWidth(TextWidth());
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    chunk->layout.endLayout();
    chunk->height = std::ceil(y);
    return **chunks_.insert(unit, std::move(chunk));
}

void TMemo::InvalidateLayout() {
    chunks_.clear();
}

// Units number the chunks of all lines in sequence; this finds the one holding a position. A
// position at a cut belongs to the chunk that begins there, the end of a line to its last chunk.
// `column` may be null.
qint64 TMemo::UnitOf(qint64 position, qint64* column) const {
    const TMemoModel::TPlace place = model_->PlaceOf(position);
    const qint64 length = model_->LineLength(place.line);
    const qint64 chunks = TMemoModel::ChunksOf(length);
    // The division is only a first guess, as real cuts may lie before the nominal ones. If chunk 1
    // begins 20 characters before its nominal start, a column 10 before that start gives 0 and the
    // second loop corrects it to 1.
    qint64 c = std::min(chunks - 1, place.column / TMemoModel::kChunk);
    while (c > 0 && place.column < ChunkStart(place.line, c, length))
        --c;
    while (c + 1 < chunks && place.column >= ChunkStart(place.line, c + 1, length))
        ++c;
    if (column != nullptr)
        *column = place.column;
    return model_->UnitOfLine(place.line) + c;
}

// Where the top unit begins in the viewport; the margin exists only above unit 0. Unit 0 scrolled
// by 10 gives 4 - 10 = -6, and unit 5 scrolled by 10 gives -10.
qreal TMemo::TopY() const {
    return (topUnit_ == 0 ? kMargin : 0) - topOffset_;
}

// Walking costs a layout for each unit passed, so it ends a few views away: with a viewport 150
// high it gives up at 1600 pixels. The result is then no exact place but still lies well outside
// the view.
qreal TMemo::UnitTop(qint64 unit) const {
    // Walks from the top of the view; far away units are only far away.
    const qreal far = 4.0 * viewport()->height() + 1000;
    qreal y = TopY();
    if (unit >= topUnit_) {
        for (qint64 u = topUnit_; u < unit; ++u) {
            y += Chunk(u).height;
            if (y > far)
                return far;
        }
        return y;
    }
    for (qint64 u = topUnit_ - 1; u >= unit; --u) {
        y -= Chunk(u).height;
        if (y < -far)
            return -far;
    }
    // Above the top unit; the first unit stands below the top margin.
    return unit == 0 ? y + kMargin : y;
}

// Moves the view by dy pixels, downwards for a positive dy, and carries the offset over into whole
// units. With units 13 high, unit 5 at offset 10 moved by 8 becomes unit 6 at offset 5; unit 5 at
// offset 2 moved by -6 becomes unit 4 at offset 9.
void TMemo::ScrollBy(qreal dy) {
    topOffset_ += dy;
    while (topOffset_ < 0 && topUnit_ > 0) {
        --topUnit_;
        topOffset_ += Chunk(topUnit_).height;
    }
    // Still negative means the view is at unit 0, the start of the text, and can go no further up.
    if (topOffset_ < 0)
        topOffset_ = 0;
    while (topUnit_ + 1 < model_->Units() && topOffset_ >= Chunk(topUnit_).height) {
        topOffset_ -= Chunk(topUnit_).height;
        ++topUnit_;
    }
    ClampEnd();
    SyncScrollBar();
    viewport()->update();
}

void TMemo::ClampEnd() {
    // The view never shows empty room below the text unless all of it fits.
    const qint64 units = model_->Units();
    // The text may have become shorter since the top was set, so the unit is brought into range
    // before anything is measured.
    topUnit_ = std::clamp<qint64>(topUnit_, 0, units - 1);
    const qreal height = viewport()->height() - kMargin;
    qreal bottom = TopY();
    // Measures no further than the bottom of the view, so the cost does not grow with the text.
    for (qint64 u = topUnit_; u < units && bottom < height; ++u)
        bottom += Chunk(u).height;
    if (bottom >= height)
        return;
    // The view goes back by the empty room: first over the hidden part of the top unit, then unit
    // by unit. With 20 to fill, offset 5 and units 13 high: 15 are left after the offset, 2 after
    // one whole unit, and the next unit up ends at offset 11.
    qreal deficit = height - bottom;
    while (deficit > 0) {
        if (topOffset_ >= deficit) {
            topOffset_ -= deficit;
            return;
        }
        deficit -= topOffset_;
        topOffset_ = 0;
        if (topUnit_ == 0)
            return;
        --topUnit_;
        topOffset_ = Chunk(topUnit_).height;
        // Unit 0 brings the top margin into the view, which fills that much of the room.
        if (topUnit_ == 0)
            deficit -= kMargin;
    }
}

void TMemo::SyncScrollBar() {
    const qint64 units = model_->Units();
    // The last unit at which the top may stand with the view still full.
    qint64 last = units - 1;
    // Counts back from the end until the view is full. With room 150, units 13 high and 1000 of
    // them, eleven take 143 and the twelfth no longer fits, so the top may go to unit 988. The
    // walk ends after 199 units at the latest, to bound the layouts made.
    qreal room = viewport()->height() - 2 * kMargin;
    for (qint64 u = units - 1; u > 0 && u > units - 200; --u) {
        room -= Chunk(u).height;
        if (room < 0)
            break;
        last = u - 1;
    }
    if (room >= 0 && units <= 200)
        last = 0;
    // setRange and setValue can both report a changed value; the flag keeps the constructor's
    // handler from taking that for the user's scrolling.
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    // The bar works with int, so a larger unit count is cut down to what it can hold.
    const int maximum = static_cast<int>(std::min<qint64>(last, std::numeric_limits<int>::max()));
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, viewport()->height() / std::max(1, fontMetrics().height())));
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min<qint64>(topUnit_, maximum)));
    syncing_ = false;
}

// Scrolls just far enough to show the caret's row, and not at all if it is in view. A row above
// the view goes to its top, one below it to its bottom.
void TMemo::EnsureCaretVisible() {
    qint64 column = 0;
    const qint64 unit = UnitOf(caret_, &column);
    const TChunk& chunk = Chunk(unit);
    const QTextLine row = chunk.layout.lineForTextPosition(static_cast<int>(column - chunk.from));
    // Only plain numbers are taken from the row, because UnitTop and ScrollBy may lay out other
    // units and so free this chunk.
    const qreal rowTop = row.isValid() ? row.y() : 0;
    const qreal rowHeight = row.isValid() ? row.height() : fontMetrics().height();
    const qreal height = viewport()->height();
    if (unit < topUnit_ || (unit == topUnit_ && rowTop < topOffset_)) {
        topUnit_ = unit;
        topOffset_ = rowTop;
    } else {
        const qreal y = UnitTop(unit) + rowTop;
        if (y + rowHeight > height - kMargin) {
            // Put the row at the bottom of the view.
            topUnit_ = unit;
            topOffset_ = rowTop;
            // The row stands at the top now, so scrolling back by the rest of the height puts it
            // at the bottom: for a view of 150 and a row of 13 that is 133, and the row ends at
            // 146, above the margin.
            ScrollBy(-(height - kMargin - rowHeight - (unit == 0 ? kMargin : 0)));
        }
    }
    ClampEnd();
    SyncScrollBar();
}

// Finds the text position nearest to a point in the viewport. Points above the view count as its
// first row and points below the text as its last, so a drag may leave the area.
qint64 TMemo::PositionAt(QPointF point) const {
    const qint64 units = model_->Units();
    qreal y = TopY();
    qint64 unit = topUnit_;
    if (point.y() < y && unit > 0)
        point.setY(y);
    for (;; ++unit) {
        const TChunk& chunk = Chunk(unit);
        if (point.y() < y + chunk.height || unit + 1 >= units) {
            // The half pixel keeps a point at or below the chunk's end inside its last row.
            const qreal local = std::clamp<qreal>(point.y() - y, 0, chunk.height - 0.5);
            QTextLine row = chunk.layout.lineAt(0);
            for (int i = 0; i < chunk.layout.lineCount(); ++i) {
                row = chunk.layout.lineAt(i);
                if (local < row.y() + row.height())
                    break;
            }
            const int column = row.xToCursor(point.x() - kMargin);
            return model_->PositionOf(chunk.line, chunk.from + column);
        }
        y += chunk.height;
    }
}

QRect TMemo::CursorRect() const {
    return CaretRectAt(caret_);
}

// The rectangle is in viewport coordinates, one pixel wide. For a position far outside the view
// its y is only as exact as UnitTop's answer.
QRect TMemo::CaretRectAt(qint64 position) const {
    qint64 column = 0;
    const qint64 unit = UnitOf(position, &column);
    const TChunk& chunk = Chunk(unit);
    const int local = static_cast<int>(column - chunk.from);
    const QTextLine row = chunk.layout.lineForTextPosition(local);
    if (!row.isValid())
        return {};
    // Read from the row before UnitTop, which may lay out other units and
    // start the layout cache afresh, freeing this chunk.
    const qreal x = row.cursorToX(local) + kMargin;
    const qreal rowY = row.y();
    const qreal rowHeight = row.height();
    const qreal y = UnitTop(unit) + rowY;
    return QRectF(x, y, 1, rowHeight).toAlignedRect();
}

// Borrows caret_ for EnsureCaretVisible, which scrolls to wherever that stands, and puts it back;
// caret and selection are unchanged afterwards.
void TMemo::ScrollTo(qint64 position) {
    const qint64 caret = caret_;
    caret_ = Normalized(position);
    EnsureCaretVisible();
    caret_ = caret;
    viewport()->update();
}

// Selects the range and then deletes or replaces it, so the change is one undo step and the caret
// ends behind the new text. The bounds may come in either order. A failure ends in a beep and does
// not reach the caller.
void TMemo::ReplaceRange(qint64 start, qint64 end, const QString& text) {
    try {
        anchor_ = Normalized(std::min(start, end));
        caret_ = Normalized(std::max(start, end));
        if (text.isEmpty())
            DeleteSelection();
        else
            InsertTyped(text, EInput::Paste);
        EnsureCaretVisible();
    } catch (const std::exception&) {
        QApplication::beep();
        Changed();
    }
}

// Moves by rows as they are wrapped, across units, and stops early at the first or last row of the
// text. `moved`, if given, receives the pixels passed, negative for upwards, so that a page key
// can scroll by the same amount.
qint64 TMemo::VerticalMove(qint64 position, int rows, qreal* moved) {
    qint64 column = 0;
    qint64 unit = UnitOf(position, &column);
    const TChunk* chunk = &Chunk(unit);
    int local = static_cast<int>(column - chunk->from);
    QTextLine row = chunk->layout.lineForTextPosition(local);
    // The x at which a run of vertical moves began is kept, so that the caret comes back to its
    // column after crossing shorter rows.
    if (wantedX_ < 0)
        wantedX_ = row.cursorToX(local);
    int index = row.lineNumber();
    qreal distance = 0;
    const int step = rows > 0 ? 1 : -1;
    for (int i = 0; i != rows; i += step) {
        if (step > 0 && index + 1 < chunk->layout.lineCount()) {
            distance += chunk->layout.lineAt(index).height();
            ++index;
        } else if (step < 0 && index > 0) {
            --index;
            distance += chunk->layout.lineAt(index).height();
        } else if (step > 0 && unit + 1 < model_->Units()) {
            distance += chunk->layout.lineAt(index).height();
            // From here on only the new chunk may be used, since fetching it may have freed the
            // one before; the height of the row being left is therefore added first.
            chunk = &Chunk(++unit);
            index = 0;
        } else if (step < 0 && unit > 0) {
            chunk = &Chunk(--unit);
            index = chunk->layout.lineCount() - 1;
            distance += chunk->layout.lineAt(index).height();
        } else {
            break;
        }
    }
    if (moved != nullptr)
        *moved = distance * step;
    // There was no row in that direction: the caret stays, rather than jump to wantedX_ in its own
    // row.
    if (distance == 0)
        return position;
    const int target = chunk->layout.lineAt(index).xToCursor(wantedX_);
    return model_->PositionOf(chunk->line, chunk->from + target);
}

// ---- events ----------------------------------------------------------------

bool TMemo::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys that edit or move belong to the area, not to the window's
        // shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool text = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (text || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
            key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll) ||
            key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
            key->key() == Qt::Key_Home || key->key() == Qt::Key_End || key->key() == Qt::Key_Left ||
            key->key() == Qt::Key_Right || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press,
            // which keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // The standard shortcuts are tested before single keys, and printable text comes last.
    // Whatever throws on the way ends in the handler below and does not enter Qt's event delivery.
    try {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool control = event->modifiers() & Qt::ControlModifier;
        const int key = event->key();
        if (key == Qt::Key_Escape) {
            event->accept(); // Esc belongs to the text here: it closes nothing
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            anchor_ = 0;
            caret_ = model_->Length();
            OfferSelection();
            EnsureCaretVisible();
            viewport()->update();
        } else if (event->matches(QKeySequence::Undo)) {
            Undo();
            EnsureCaretVisible();
        } else if (event->matches(QKeySequence::Redo) || (control && key == Qt::Key_Y && !shift) ||
                   (control && shift && key == Qt::Key_Z)) {
            Redo();
            EnsureCaretVisible();
        } else if (event->matches(QKeySequence::Copy)) {
            CopySelection(false);
        } else if (event->matches(QKeySequence::Cut)) {
            CopySelection(true);
        } else if (event->matches(QKeySequence::Paste)) {
            Paste();
            EnsureCaretVisible();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter and Shift+Enter both make a real line break. On an empty
            // line QPlainTextEdit first resets the line's format, an undo step
            // of its own that changes no text; the area keeps that step.
            const TMemoModel::TPlace place = model_->PlaceOf(caret_);
            if (model_->LineLength(place.line) == 0)
                AddFormatStep(caret_);
            // A text with a break is entered as Lines, so characters typed after Enter start a new
            // undo step.
            InsertTyped(QStringLiteral("\n"));
            EnsureCaretVisible();
        } else if (key == Qt::Key_Backspace && !control) {
            if (caret_ != anchor_) {
                DeleteSelection();
            } else if (caret_ > 0) {
                const TMemoModel::TPlace place = model_->PlaceOf(caret_);
                // Before the first column lies a break, which goes as a whole with its two
                // positions.
                qint64 start = caret_ - (place.column == 0 ? 2 : 1);
                // A surrogate pair is one character in two units and must not be halved. Otherwise
                // Backspace takes a single unit, so of a letter with a combining accent only the
                // accent goes, whereas Delete, through Step, takes both.
                if (place.column >= 2 &&
                    model_->LineText(place.line, place.column - 1, 1).at(0).isLowSurrogate() &&
                    model_->LineText(place.line, place.column - 2, 1).at(0).isHighSurrogate())
                    --start;
                // Joining two lines is a Block, so it is never merged into a run of Backspaces.
                Edit(start, caret_, TMemoFragment(),
                     place.column == 0 ? EKind::Block : EKind::Backspace);
                caret_ = anchor_ = start;
                wantedX_ = -1;
                Changed();
            }
            EnsureCaretVisible();
        } else if (key == Qt::Key_Delete && !control && !shift) {
            if (caret_ != anchor_) {
                DeleteSelection();
            } else {
                // At the end of the text Step returns the caret itself, and nothing is recorded.
                const qint64 end = Step(caret_, true, false);
                if (end > caret_) {
                    const bool lineBreak =
                        model_->PlaceOf(caret_).line != model_->PlaceOf(end).line;
                    Edit(caret_, end, TMemoFragment(), lineBreak ? EKind::Block : EKind::Delete);
                    Changed();
                }
            }
            EnsureCaretVisible();
        } else if (control && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
            // Without a selection, one is made up to the word boundary and then deleted; at either
            // end of the text it is empty and DeleteSelection does nothing.
            if (caret_ == anchor_)
                caret_ = Step(caret_, key == Qt::Key_Delete, true);
            DeleteSelection();
            EnsureCaretVisible();
        } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const bool forward = key == Qt::Key_Right;
            qint64 to;
            // A plain arrow key on a selection only closes it at that side: with 10 to 14
            // selected, Right goes to 14 and not to 15.
            if (!shift && !control && caret_ != anchor_)
                to = forward ? std::max(caret_, anchor_) : std::min(caret_, anchor_);
            else
                to = Step(caret_, forward, control);
            wantedX_ = -1;
            MoveCaret(to, shift);
        } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && !control) {
            const qint64 to = VerticalMove(caret_, key == Qt::Key_Up ? -1 : 1);
            const qreal keep = wantedX_;
            MoveCaret(to, shift);
            wantedX_ = keep;
        } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // A page is the number of text rows that fit: 150 pixels at 13 per row make 11.
            const int rows =
                std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
            qreal moved = 0;
            const qint64 to = VerticalMove(caret_, key == Qt::Key_PageUp ? -rows : rows, &moved);
            const qreal keep = wantedX_;
            // The view moves by the same distance as the caret, which so keeps its height on the
            // screen; MoveCaret then only corrects at the ends of the text.
            ScrollBy(moved);
            MoveCaret(to, shift);
            wantedX_ = keep;
        } else if (key == Qt::Key_Home || key == Qt::Key_End) {
            qint64 to;
            if (control) {
                to = key == Qt::Key_Home ? 0 : model_->Length();
            } else {
                // Home and End go to the ends of the wrapped row, not of the whole line.
                qint64 column = 0;
                const TChunk& chunk = Chunk(UnitOf(caret_, &column));
                const QTextLine row =
                    chunk.layout.lineForTextPosition(static_cast<int>(column - chunk.from));
                qint64 target = chunk.from + row.textStart();
                if (key == Qt::Key_End) {
                    // In a wrapped row "abc " the end would be column 4, but that is where the
                    // next row starts and the caret would show there; one less keeps it in this
                    // row.
                    target += row.textLength();
                    // A wrapped row ends before the space it broke at.
                    if (row.lineNumber() + 1 < chunk.layout.lineCount() && row.textLength() > 0 &&
                        chunk.layout.text().at(row.textStart() + row.textLength() - 1).isSpace())
                        --target;
                }
                to = model_->PositionOf(chunk.line, target);
            }
            wantedX_ = -1;
            MoveCaret(to, shift);
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint() && !control) {
            InsertTyped(event->text());
            EnsureCaretVisible();
        } else {
            // Keys without a meaning here go on to the parent widgets.
            event->ignore();
            return;
        }
        event->accept();
    } catch (const std::exception&) {
        // No room for the edit: the text stays as it was.
        QApplication::beep();
        Changed();
    }
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    try {
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            if (event->replacementLength() > 0) {
                // The range is given relative to the caret: at 20, start -3 and length 3 mean 17
                // to 20. Both ends are computed before either is normalized, so that the length
                // counts from the raw start.
                anchor_ = caret_ + event->replacementStart();
                caret_ = anchor_ + event->replacementLength();
                anchor_ = Normalized(anchor_);
                caret_ = Normalized(caret_);
            }
            if (!event->commitString().isEmpty())
                InsertTyped(event->commitString(), EInput::InputMethod);
            else
                DeleteSelection();
        }
    } catch (const std::exception&) {
        QApplication::beep();
    }
    // Text being composed never enters the model or the history; it is only drawn, and each event
    // replaces it, an empty one ending the composing.
    preedit_ = event->preeditString();
    InvalidateLayout();
    EnsureCaretVisible();
    viewport()->update();
    event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TMemoModel::TPlace place = model_->PlaceOf(caret_);
    // The column is the distance from the line's start, so this holds without asking the model
    // again. Cursor and anchor are reported within the caret's line, hence the clamp for an anchor
    // in another line.
    const qint64 lineStart = caret_ - place.column;
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle:
        return QRectF(CursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle:
        return QRectF(CursorRect().translated(viewport()->pos()));
    case Qt::ImCursorPosition:
        return static_cast<int>(place.column);
    case Qt::ImAnchorPosition:
        return static_cast<int>(
            std::clamp<qint64>(anchor_ - lineStart, 0, model_->LineLength(place.line)));
    case Qt::ImAbsolutePosition:
        // As a QTextDocument counts: one character per line break.
        return static_cast<qlonglong>(caret_ - place.line);
    case Qt::ImSurroundingText:
        return model_->LineText(place.line, place.column - kWindow, 2 * kWindow);
    case Qt::ImTextBeforeCursor:
        return model_->LineText(place.line, place.column - kWindow,
                                std::min(kWindow, place.column));
    case Qt::ImTextAfterCursor:
        return model_->LineText(place.line, place.column, kWindow);
    case Qt::ImCurrentSelection:
        // Above 1048576 characters an empty string is returned, as an input method may ask often
        // and each answer would copy the whole selection.
        return SelLength() > (1 << 20) ? QString() : SelectedText();
    case Qt::ImMaximumTextLength:
        return {};
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TMemo::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.setPen(pal.text().color());
    const qint64 selStart = std::min(caret_, anchor_);
    const qint64 selEnd = std::max(caret_, anchor_);
    qint64 caretColumn = 0;
    const qint64 caretUnit = UnitOf(caret_, &caretColumn);
    const qint64 units = model_->Units();
    const qreal height = viewport()->height();
    qreal y = TopY();
    // Only the units in view are visited, so painting costs the same for a text of any length.
    for (qint64 unit = topUnit_; unit < units && y < height; ++unit) {
        const TChunk& chunk = Chunk(unit);
        QList<QTextLayout::FormatRange> selections;
        if (selStart != selEnd) {
            // Selection and chunk are compared as positions in the text and the overlap is made
            // relative to the chunk. For a chunk from 100 to 150 and a selection from 120 to 400
            // the range starts at 20 and is 30 long.
            const qint64 start = model_->PositionOf(chunk.line, chunk.from);
            const qint64 end = model_->PositionOf(chunk.line, chunk.to);
            const qint64 from = std::max(selStart, start);
            const qint64 to = std::min(selEnd, end);
            if (from < to) {
                QTextLayout::FormatRange range;
                range.start = static_cast<int>(from - start);
                range.length = static_cast<int>(to - from);
                range.format.setBackground(pal.highlight());
                range.format.setForeground(pal.highlightedText());
                selections.append(range);
            }
        }
        const QPointF origin(kMargin, y);
        if (unit == caretUnit && !preedit_.isEmpty()) {
            // The text being composed shows at the caret, laid out afresh.
            QTextLayout composing(chunk.layout.text(), font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            composing.setTextOption(option);
            // The cached chunk stays free of the composed text; this layout lives for one painting
            // only.
            composing.setPreeditArea(static_cast<int>(caretColumn - chunk.from), preedit_);
            composing.beginLayout();
            qreal rowY = 0;
            for (QTextLine row = composing.createLine(); row.isValid();
                 row = composing.createLine()) {
                row.setLineWidth(TextWidth());
                row.setPosition(QPointF(0, rowY));
                rowY += row.height();
            }
            composing.endLayout();
            composing.draw(&painter, origin);
            if (hasFocus())
                composing.drawCursor(&painter, origin,
                                     static_cast<int>(caretColumn - chunk.from + preedit_.size()));
        } else {
            chunk.layout.draw(&painter, origin, selections);
            // Without the focus no caret is drawn, whatever phase the blinking is in.
            if (unit == caretUnit && hasFocus() && caretOn_)
                chunk.layout.drawCursor(&painter, origin,
                                        static_cast<int>(caretColumn - chunk.from));
        }
        y += chunk.height;
    }
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The cached rows were wrapped for the earlier width, and their heights decide what fits the
    // view.
    InvalidateLayout();
    ClampEnd();
    SyncScrollBar();
}

void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        InvalidateLayout();
        ClampEnd();
        SyncScrollBar();
        viewport()->update();
    }
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    const qint64 position = PositionAt(event->position());
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // A value of -1 marks a plain drag by characters; a double-click sets the bounds of its
        // word here instead.
        wordStart_ = wordEnd_ = -1;
        wantedX_ = -1;
        MoveCaret(position, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        // Closes any selection first, so that the paste goes in at the click and replaces nothing.
        // What this area offered as the X11 selection is a snapshot and can still be read.
        caret_ = anchor_ = position;
        try {
            Paste(true);
        } catch (const std::exception&) {
            QApplication::beep();
        }
        EnsureCaretVisible();
    }
    event->accept();
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const qint64 position = PositionAt(event->position());
        // After a double-click the first word always stays selected, so the anchor changes sides.
        // For a word from 10 to 15, dragging to 7 anchors at 15 and goes to the start of the word
        // there; dragging to 20 anchors at 10 and goes to that word's end.
        if (wordStart_ < 0) {
            MoveCaret(position, true);
        } else if (position < wordStart_) {
            // After a double-click the selection grows by whole words.
            anchor_ = wordEnd_;
            MoveCaret(WordStart(position), true);
        } else if (position > wordEnd_) {
            anchor_ = wordStart_;
            MoveCaret(std::max(WordEnd(position), position), true);
        } else {
            anchor_ = wordStart_;
            MoveCaret(wordEnd_, true);
        }
    }
    event->accept();
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        // Offered once at the end of the drag, not for each movement, since each offer makes a new
        // snapshot.
        OfferSelection();
    }
    event->accept();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qint64 position = PositionAt(event->position());
    anchor_ = WordStart(position);
    caret_ = WordEnd(anchor_);
    // The word found ends before the click, as for a click between the two spaces of "ab  cd": the
    // word would be "ab", so nothing is selected.
    if (caret_ < position)
        caret_ = anchor_ = position;
    // A drag from here extends the selection by words.
    dragging_ = true;
    wordStart_ = anchor_;
    wordEnd_ = caret_;
    OfferSelection();
    EnsureCaretVisible();
    viewport()->update();
    event->accept();
}

void TMemo::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120. With three lines per notch, one notch upwards gives 3 rows, and
    // the view goes up by three font heights; finer devices give fractions of a row.
    const qreal rows = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    ScrollBy(-rows * fontMetrics().height());
    event->accept();
}

// No pixels are shifted: where things stand follows from topUnit_ and topOffset_, so a repaint is
// enough.
void TMemo::scrollContentsBy(int, int) {
    viewport()->update();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    // The menu lives on the stack; exec returns once it is closed, so the captured references stay
    // valid throughout. What is enabled is decided once, when the menu opens.
    QMenu menu(this);
    const bool selection = caret_ != anchor_;
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled, auto&& run) {
        QAction* action = menu.addAction(text);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        // Takes a copy of `run` and catches its errors here, as they must not pass through Qt's
        // signal delivery. The view is brought to the caret after a failure too.
        connect(action, &QAction::triggered, this, [this, run] {
            try {
                run();
            } catch (const std::exception&) {
                QApplication::beep();
            }
            EnsureCaretVisible();
            viewport()->update();
        });
    };
    add(QStringLiteral("&Rückgängig"), QKeySequence::Undo, undoState_ > 0, [this] { Undo(); });
    add(QStringLiteral("&Wiederherstellen"), QKeySequence::Redo, undoState_ < history_.size(),
        [this] { Redo(); });
    menu.addSeparator();
    add(QStringLiteral("&Ausschneiden"), QKeySequence::Cut, selection,
        [this] { CopySelection(true); });
    add(QStringLiteral("&Kopieren"), QKeySequence::Copy, selection,
        [this] { CopySelection(false); });
    // Asks whether there is text, without having it made.
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    add(QStringLiteral("&Einfügen"), QKeySequence::Paste, offered != nullptr && offered->hasText(),
        [this] { Paste(); });
    add(QStringLiteral("&Löschen"), QKeySequence::Delete, selection, [this] { DeleteSelection(); });
    menu.addSeparator();
    add(QStringLiteral("Alles &markieren"), QKeySequence::SelectAll, model_->Length() > 0, [this] {
        anchor_ = 0;
        caret_ = model_->Length();
    });
    menu.exec(event->globalPos());
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    caretOn_ = true;
    // The flash time covers both phases, so the caret toggles at half of it: 1000 ms give 500.
    // With 0 no timer starts and the caret stays on, as set above.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0)
        blink_.start(flash / 2, this);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void TMemo::timerEvent(QTimerEvent* event) {
    // Other timers of the widget, those of the base class included, must be passed on.
    if (event->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}
