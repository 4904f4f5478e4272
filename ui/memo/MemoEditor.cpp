#include "MemoEditor.h"

#include "MemoCommands.h"
#include "MemoModel.h"
#include "Memory.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The width a text edited without a view is laid out in.
constexpr int kDefaultWidth = 600;

// Hands each step of an undo or redo to the listeners that hear steps.
class TStepRelay final : public TMemoHistory::TWatcher {
  public:
    explicit TStepRelay(const std::vector<TMemoEditor::TListener*>& listeners) {
        for (TMemoEditor::TListener* listener : listeners)
            if (listener->HearsSteps())
                hearing_.push_back(listener);
    }
    bool Empty() const { return hearing_.empty(); }
    void Before(const TMemoChange& change) override {
        for (TMemoEditor::TListener* listener : hearing_)
            listener->BeforeEdit(change.start, change.end);
    }
    void After(const TMemoChange& change) override {
        for (TMemoEditor::TListener* listener : hearing_)
            listener->AfterEdit(change.start, change.inserted);
    }

  private:
    std::vector<TMemoEditor::TListener*> hearing_;
};

} // namespace

// ---- the listener's defaults: nothing heard --------------------------------

void TMemoEditor::TListener::BeforeEdit(qint64, qint64) {}
void TMemoEditor::TListener::AfterEdit(qint64, qint64) {}
bool TMemoEditor::TListener::HearsSteps() const {
    return false;
}
void TMemoEditor::TListener::Cleared() {}
void TMemoEditor::TListener::Changed() {}
void TMemoEditor::TListener::CaretMoved(bool) {}

// ---- the editor ------------------------------------------------------------

TMemoEditor::TMemoEditor()
    : TMemoEditor([] { return QGuiApplication::font(); }, [] { return kDefaultWidth; }) {}

TMemoEditor::TMemoEditor(std::function<QFont()> font, std::function<int()> viewWidth)
    : model_(std::make_unique<TMemoModel>()), layout_(std::move(font), std::move(viewWidth)),
      navigation_(layout_) {
    layout_.SetModel(model_.get());
}

TMemoEditor::~TMemoEditor() {
    history_.Clear(*model_);
}

void TMemoEditor::AddListener(TListener* listener) {
    listeners_.push_back(listener);
}

void TMemoEditor::RemoveListener(TListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

qint64 TMemoEditor::SelStart() const {
    return std::min(caret_, anchor_);
}

qint64 TMemoEditor::SelLength() const {
    return std::abs(caret_ - anchor_);
}

QString TMemoEditor::SelectedText() const {
    return model_->Text(std::min(caret_, anchor_), std::max(caret_, anchor_));
}

// ---- the text as a whole ---------------------------------------------------

void TMemoEditor::Clear() {
    const qint64 length = model_->Length();
    for (TListener* listener : listeners_)
        listener->BeforeEdit(0, length);
    history_.Clear(*model_);
    model_ = std::make_unique<TMemoModel>();
    layout_.SetModel(model_.get());
    caret_ = anchor_ = 0;
    for (TListener* listener : listeners_)
        listener->Cleared();
    for (TListener* listener : listeners_)
        listener->AfterEdit(0, 0);
    Changed();
}

void TMemoEditor::SetText(const QString& text) {
    Clear();
    for (TListener* listener : listeners_)
        listener->BeforeEdit(0, 0);
    model_->Insert(0, TMemoFragment::FromText(text));
    for (TListener* listener : listeners_)
        listener->AfterEdit(0, model_->Length());
    Changed();
}

void TMemoEditor::AppendText(const QString& linesWithBreaks) {
    if (linesWithBreaks.isEmpty())
        return;
    const qint64 end = model_->Length();
    const qint64 lastLine = model_->LineCount() - 1;
    if (model_->LineLength(lastLine) == 0) {
        Edit(end, end, TMemoFragment::FromText(linesWithBreaks), EMemoEdit::Lines);
    } else {
        // The user typed after the last break: the first line goes behind a
        // new break, and the text then ends without one.
        Edit(end, end, TMemoFragment::FromText(QLatin1Char('\n') + linesWithBreaks.chopped(1)),
             EMemoEdit::Lines);
    }
    Changed();
}

void TMemoEditor::AppendLines(const QString& heading,
                              std::shared_ptr<const TMemoLineSource> source) {
    // The lines stay the source's: the area holds only a few pieces over
    // it. Whoever asks for them as one string (Text(), the clipboard) asks
    // the memory check for that string then.
    TMemoFragment lines = TMemoModel::SourceFragment(std::move(source));
    lines.first = heading;

    const qint64 end = model_->Length();
    if (model_->LineLength(model_->LineCount() - 1) == 0) {
        Edit(end, end, std::move(lines), EMemoEdit::Lines);
        Changed();
        return;
    }
    // After typed text: a break first, and none at the end.
    TMemoFragment lineBreak;
    lineBreak.broken = true;
    Edit(end, end, std::move(lineBreak), EMemoEdit::Lines);
    Edit(end + 2, end + 2, std::move(lines), EMemoEdit::Lines, true);
    const qint64 length = model_->Length();
    Edit(length - 2, length, TMemoFragment(), EMemoEdit::Lines, true);
    Changed();
}

// ---- the caret and the selection -------------------------------------------

void TMemoEditor::Select(qint64 anchor, qint64 caret) {
    anchor_ = anchor;
    caret_ = caret;
    wantedX_ = -1;
}

void TMemoEditor::SetSelection(qint64 anchor, qint64 caret, bool show) {
    Select(navigation_.Normalized(anchor), navigation_.Normalized(caret));
    TellCaret(show);
}

void TMemoEditor::MoveCaret(qint64 position, bool keepAnchor, bool keepColumn) {
    caret_ = position;
    if (!keepAnchor)
        anchor_ = position;
    if (!keepColumn)
        wantedX_ = -1;
    TellCaret(true);
}

void TMemoEditor::TellCaret(bool show) {
    for (TListener* listener : listeners_)
        listener->CaretMoved(show);
}

qint64 TMemoEditor::RowsAway(int rows, qreal* moved) {
    return navigation_.VerticalMove(caret_, rows, wantedX_, moved);
}

void TMemoEditor::Changed() {
    caret_ = std::clamp<qint64>(caret_, 0, model_->Length());
    anchor_ = std::clamp<qint64>(anchor_, 0, model_->Length());
    for (TListener* listener : listeners_)
        listener->Changed();
}

// ---- edits -----------------------------------------------------------------

void TMemoEditor::Edit(qint64 start, qint64 end, TMemoFragment&& text, EMemoEdit kind, bool join) {
    for (TListener* listener : listeners_)
        listener->BeforeEdit(start, end);
    const TMemoChange change = history_.Edit(*model_, start, end, std::move(text), kind, join);
    for (TListener* listener : listeners_)
        listener->AfterEdit(change.start, change.inserted);
    // Carets behind the change move with it, as QTextCursor's do.
    const bool typed =
        kind == EMemoEdit::Typing || kind == EMemoEdit::Backspace || kind == EMemoEdit::Delete;
    const qint64 removedLength = change.end - change.start;
    for (qint64* p : {&caret_, &anchor_}) {
        if (*p >= change.end)
            *p += change.inserted - removedLength;
        else if (*p > change.start)
            *p = change.start + (typed ? 0 : change.inserted);
    }
}

void TMemoEditor::AfterUndo(const TMemoHistory::TResult& result) {
    if (!result.done)
        return;
    if (result.caret >= 0)
        caret_ = anchor_ = result.caret;
    wantedX_ = -1;
    Changed();
}

bool TMemoEditor::Undo() {
    TStepRelay steps(listeners_);
    const TMemoHistory::TResult result = history_.Undo(*model_, steps.Empty() ? nullptr : &steps);
    AfterUndo(result);
    return result.done;
}

bool TMemoEditor::Redo() {
    TStepRelay steps(listeners_);
    const TMemoHistory::TResult result = history_.Redo(*model_, steps.Empty() ? nullptr : &steps);
    AfterUndo(result);
    return result.done;
}

void TMemoEditor::Insert(const QString& text, EInput input) {
    const qint64 start = std::min(caret_, anchor_);
    const qint64 end = std::max(caret_, anchor_);
    TMemoFragment fragment = TMemoFragment::FromText(text);
    // Keys typed one by one join one undo step; a paste or an input
    // method's commit is a step of its own, which later typing may extend
    // unless the text was written with line breaks.
    EMemoEdit kind = EMemoEdit::Block;
    if (input == EInput::Paste)
        kind = EMemoEdit::Paste;
    else if (fragment.broken)
        kind = EMemoEdit::Lines;
    else if (input == EInput::Key && start == end)
        kind = EMemoEdit::Typing;
    const qint64 length = fragment.Length();
    Edit(start, end, std::move(fragment), kind);
    caret_ = anchor_ = start + length;
    wantedX_ = -1;
    Changed();
}

void TMemoEditor::DeleteSelection() {
    if (caret_ == anchor_)
        return;
    const qint64 start = std::min(caret_, anchor_);
    Edit(start, std::max(caret_, anchor_), TMemoFragment(), EMemoEdit::Block);
    caret_ = anchor_ = start;
    wantedX_ = -1;
    Changed();
}

void TMemoEditor::DeleteBack() {
    if (caret_ != anchor_) {
        DeleteSelection();
        return;
    }
    if (caret_ == 0)
        return;
    const TMemoModel::TPlace place = model_->PlaceOf(caret_);
    qint64 start = caret_ - (place.column == 0 ? 2 : 1);
    if (place.column >= 2 &&
        model_->LineText(place.line, place.column - 1, 1).at(0).isLowSurrogate() &&
        model_->LineText(place.line, place.column - 2, 1).at(0).isHighSurrogate())
        --start;
    Edit(start, caret_, TMemoFragment(),
         place.column == 0 ? EMemoEdit::Block : EMemoEdit::Backspace);
    caret_ = anchor_ = start;
    wantedX_ = -1;
    Changed();
}

void TMemoEditor::DeleteForward() {
    if (caret_ != anchor_) {
        DeleteSelection();
        return;
    }
    const qint64 end = navigation_.Step(caret_, true, false);
    if (end <= caret_)
        return;
    const bool lineBreak = model_->PlaceOf(caret_).line != model_->PlaceOf(end).line;
    Edit(caret_, end, TMemoFragment(), lineBreak ? EMemoEdit::Block : EMemoEdit::Delete);
    Changed();
}

void TMemoEditor::CopyTo(const std::function<void(const TMemoModel&, qint64, qint64)>& sink) const {
    if (caret_ == anchor_)
        return;
    // The copy is offered lazily, but whoever takes it gets it as one string
    // (at least a byte a character): one that could not be had now is
    // refused here, where the user sees why, rather than handed out empty.
    rtl::RequireMemory(static_cast<std::uint64_t>(std::abs(caret_ - anchor_)));
    sink(*model_, std::min(caret_, anchor_), std::max(caret_, anchor_));
}

// ---- commands --------------------------------------------------------------

bool TMemoEditor::CanRun(EMemoCommand command) const {
    switch (command) {
    case EMemoCommand::Undo:
        return history_.CanUndo();
    case EMemoCommand::Redo:
        return history_.CanRedo();
    case EMemoCommand::Cut:
    case EMemoCommand::Copy:
    case EMemoCommand::DeleteSelection:
        return caret_ != anchor_;
    case EMemoCommand::SelectAll:
        return model_->Length() > 0;
    default:
        return true;
    }
}

bool TMemoEditor::Run(EMemoCommand command, bool shift, bool control) {
    switch (command) {
    case EMemoCommand::Keep:
        return true;
    case EMemoCommand::SelectAll:
        anchor_ = 0;
        caret_ = model_->Length();
        wantedX_ = -1;
        // As QPlainTextEdit: the view stays where it is.
        TellCaret(false);
        return true;
    case EMemoCommand::Undo:
        Undo();
        TellCaret(true);
        return true;
    case EMemoCommand::Redo:
        Redo();
        TellCaret(true);
        return true;
    case EMemoCommand::DeleteSelection:
        DeleteSelection();
        TellCaret(true);
        return true;
    case EMemoCommand::NewLine:
        // On an empty line QPlainTextEdit first resets the line's format, an
        // undo step of its own that changes no text; the area keeps that step.
        if (model_->LineLength(model_->PlaceOf(caret_).line) == 0)
            history_.AddFormatStep(*model_, caret_);
        Insert(QStringLiteral("\n"));
        TellCaret(true);
        return true;
    case EMemoCommand::DeleteBack:
        DeleteBack();
        TellCaret(true);
        return true;
    case EMemoCommand::DeleteForward:
        DeleteForward();
        TellCaret(true);
        return true;
    case EMemoCommand::DeleteWordBack:
    case EMemoCommand::DeleteWordForward:
        if (caret_ == anchor_)
            caret_ = navigation_.Step(caret_, command == EMemoCommand::DeleteWordForward, true);
        DeleteSelection();
        TellCaret(true);
        return true;
    case EMemoCommand::Left:
    case EMemoCommand::Right: {
        // As QPlainTextEdit moves by default (logically): in a line that
        // reads right to left, Left goes on in the text and Right back.
        const bool forward = (command == EMemoCommand::Right) != navigation_.RightToLeft(caret_);
        qint64 to;
        if (!shift && !control && caret_ != anchor_)
            to = forward ? std::max(caret_, anchor_) : std::min(caret_, anchor_);
        else
            to = navigation_.Step(caret_, forward, control);
        MoveCaret(to, shift);
        return true;
    }
    case EMemoCommand::Up:
    case EMemoCommand::Down: {
        const bool up = command == EMemoCommand::Up;
        qreal moved = 0;
        const qint64 to = RowsAway(up ? -1 : 1, &moved);
        if (moved == 0 && shift) {
            // As QPlainTextEdit: Shift+Down in the last row selects to the
            // end of the text, Shift+Up in the first row to its start.
            MoveCaret(up ? 0 : model_->Length(), true);
            return true;
        }
        MoveCaret(to, shift, true);
        return true;
    }
    case EMemoCommand::Home:
    case EMemoCommand::End: {
        const bool end = command == EMemoCommand::End;
        const qint64 to = control ? (end ? model_->Length() : 0) : navigation_.RowEdge(caret_, end);
        MoveCaret(to, shift);
        return true;
    }
    case EMemoCommand::Copy:
    case EMemoCommand::Cut:
    case EMemoCommand::Paste:
    case EMemoCommand::PageUp:
    case EMemoCommand::PageDown:
    case EMemoCommand::Find:
    case EMemoCommand::GoTo:
    case EMemoCommand::FindNext:
    case EMemoCommand::FindPrevious:
        break;
    }
    return false;
}
