#include "Memo.h"

#include "Application.h"
#include "Exceptions.h"
#include "MemoAccessible.h"
#include "MemoClipboard.h"
#include "MemoCommands.h"
#include "MemoFindBar.h"
#include "MemoGoTo.h"
#include "MemoModel.h"
#include "Memory.h"
#include "StringList.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace {

// The IME's surrounding text reaches this far around the caret.
constexpr qint64 kSurrounding = 512;

// Screen readers hear each step of an undo or redo as they hear an edit:
// the text that goes is read before the step takes it.
class TAnnouncedSteps final : public TMemoHistory::TWatcher {
  public:
    explicit TAnnouncedSteps(const TMemo* memo) : memo_(memo) {}
    void Before(const TMemoChange& change) override {
        event_.emplace(memo_, change.start, change.end);
    }
    void After(const TMemoChange& change) override {
        event_->Send(change.inserted);
        event_.reset();
    }

  private:
    const TMemo* memo_;
    std::optional<TMemoTextEvent> event_;
};

} // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent), model_(std::make_unique<TMemoModel>()), layout_(*this),
      view_(
          layout_, [this] { return viewport()->height(); },
          [this] { return fontMetrics().height(); }),
      navigation_(layout_) {
    layout_.SetModel(model_.get());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Ausgabe"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        view_.SetTop(TMemoViewport::UnitOfBar(value, view_.LastTop()));
        view_.ClampEnd();
        viewport()->update();
    });
    SyncScrollBar();
}

TMemo::~TMemo() {
    history_.Clear(*model_);
}

// ---- the interface ---------------------------------------------------------

QString TMemo::Text() const {
    return model_->Text(0, model_->Length());
}

qsizetype TMemo::TextLength() const {
    return model_->Length();
}

void TMemo::Clear() {
    const TMemoTextEvent removal(this, 0, model_->Length());
    history_.Clear(*model_);
    model_ = std::make_unique<TMemoModel>();
    layout_.SetModel(model_.get());
    caret_ = anchor_ = 0;
    view_.SetTop(0);
    removal.Send(0);
    Changed();
}

void TMemo::SetText(const QString& text) {
    Clear();
    model_->Insert(0, TMemoFragment::FromText(text));
    TMemoTextEvent(this, 0, 0).Send(model_->Length());
    Changed();
}

void TMemo::AppendLine(const QString& line) {
    AppendText(line + QLatin1Char('\n'));
}

void TMemo::AppendText(const QString& linesWithBreaks) {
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

void TMemo::AppendLines(const QString& heading, std::shared_ptr<const TMemoLineSource> source) {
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

void TMemo::SetSelection(qsizetype start, qsizetype length) {
    anchor_ = navigation_.Normalized(start);
    caret_ = navigation_.Normalized(start + length);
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

QRect TMemo::CursorRect() const {
    return CaretRectAt(caret_);
}

// ---- for assistive technology ----------------------------------------------

QString TMemo::TextRange(qint64 start, qint64 end) const {
    return model_->Text(start, end);
}

QRect TMemo::CaretRectAt(qint64 position) const {
    return view_.CaretRect(position);
}

qint64 TMemo::PositionAt(QPointF point) const {
    return view_.PositionAt(point);
}

void TMemo::ScrollTo(qint64 position) {
    view_.ShowPosition(navigation_.Normalized(position));
    SyncScrollBar();
    viewport()->update();
}

void TMemo::SetLongRunner(TLongRunner runner) {
    longRunner_ = std::move(runner);
    if (findBar_)
        findBar_->SetRunner(longRunner_);
}

TMemoFindBar& TMemo::FindBar() {
    if (!findBar_) {
        findBar_ = new TMemoFindBar(this);
        findBar_->SetRunner(longRunner_);
    }
    return *findBar_;
}

void TMemo::ShowGoTo() {
    // Modal for a moment's question; it goes with the area, as a menu does.
    auto* dialog = new TMemoGoToDialog(this, [this](const QString& input) {
        QString message;
        const TMemoGoToTarget target = ParseGoTo(input);
        const qint64 line = ResolveGoTo(*model_, target, model_->PlaceOf(caret_).line, &message);
        // A line is gone to at its start; a draw's line is selected.
        if (line >= 0)
            SetSelection(model_->LineStart(line), target.kind == TMemoGoToTarget::EKind::Draw
                                                      ? model_->LineLength(line)
                                                      : 0);
        return message;
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMemo::ReplaceRange(qint64 start, qint64 end, const QString& text) {
    const bool done = Attempt([&] {
        anchor_ = navigation_.Normalized(std::min(start, end));
        caret_ = navigation_.Normalized(std::max(start, end));
        if (text.isEmpty())
            DeleteSelection();
        else
            InsertTyped(text, EInput::Paste);
        EnsureCaretVisible();
    });
    if (!done)
        Changed();
}

// ---- editing ---------------------------------------------------------------

void TMemo::Edit(qint64 start, qint64 end, TMemoFragment&& text, EMemoEdit kind, bool join) {
    const TMemoTextEvent event(this, start, end);
    const TMemoChange change = history_.Edit(*model_, start, end, std::move(text), kind, join);
    event.Send(change.inserted);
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

void TMemo::AfterUndo(const TMemoHistory::TResult& result) {
    if (!result.done)
        return;
    if (result.caret >= 0)
        caret_ = anchor_ = result.caret;
    wantedX_ = -1;
    Changed();
}

void TMemo::Undo() {
    TAnnouncedSteps steps(this);
    AfterUndo(history_.Undo(*model_, QAccessible::isActive() ? &steps : nullptr));
}

void TMemo::Redo() {
    TAnnouncedSteps steps(this);
    AfterUndo(history_.Redo(*model_, QAccessible::isActive() ? &steps : nullptr));
}

void TMemo::InsertTyped(const QString& text, EInput input) {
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

void TMemo::DeleteSelection() {
    if (caret_ == anchor_)
        return;
    const qint64 start = std::min(caret_, anchor_);
    Edit(start, std::max(caret_, anchor_), TMemoFragment(), EMemoEdit::Block);
    caret_ = anchor_ = start;
    wantedX_ = -1;
    Changed();
}

void TMemo::DeleteBack() {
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

void TMemo::DeleteForward() {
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

void TMemo::Paste(bool selectionClipboard) {
    const QString text = OfferedText(selectionClipboard);
    if (text.isEmpty())
        return;
    InsertTyped(text, EInput::Paste);
}

void TMemo::CopyTo(bool selectionClipboard) const {
    if (caret_ == anchor_)
        return;
    // The copy is offered lazily, but whoever takes it gets it as one string
    // (at least a byte a character): one that could not be had now is
    // refused here, where the user sees why, rather than handed out empty.
    rtl::RequireMemory(static_cast<std::uint64_t>(std::abs(caret_ - anchor_)));
    OfferText(*model_, std::min(caret_, anchor_), std::max(caret_, anchor_), selectionClipboard);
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
        CopyTo(true);
    } catch (...) {
    }
}

void TMemo::Changed() {
    caret_ = std::clamp<qint64>(caret_, 0, model_->Length());
    anchor_ = std::clamp<qint64>(anchor_, 0, model_->Length());
    // The layout follows the model's edits by itself.
    view_.ClampEnd();
    SyncScrollBar();
    caretOn_ = true;
    viewport()->update();
    AnnounceMemoCaret(this);
}

// ---- commands --------------------------------------------------------------

bool TMemo::CanRun(EMemoCommand command) const {
    switch (command) {
    case EMemoCommand::Undo:
        return history_.CanUndo();
    case EMemoCommand::Redo:
        return history_.CanRedo();
    case EMemoCommand::Cut:
    case EMemoCommand::Copy:
    case EMemoCommand::DeleteSelection:
        return caret_ != anchor_;
    case EMemoCommand::Paste:
        return OffersText();
    case EMemoCommand::SelectAll:
        return model_->Length() > 0;
    default:
        return true;
    }
}

void TMemo::Run(EMemoCommand command, Qt::KeyboardModifiers modifiers, bool fromMenu) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    switch (command) {
    case EMemoCommand::Keep:
        return;
    case EMemoCommand::Find:
        FindBar().Open();
        return;
    case EMemoCommand::FindNext:
    case EMemoCommand::FindPrevious:
        FindBar().FindAgain(command == EMemoCommand::FindNext);
        return;
    case EMemoCommand::GoTo:
        ShowGoTo();
        return;
    case EMemoCommand::SelectAll:
        anchor_ = 0;
        caret_ = model_->Length();
        wantedX_ = -1;
        // As QPlainTextEdit: the view stays where it is; the key offers the
        // X11 selection, the menu not.
        if (!fromMenu)
            OfferSelection();
        viewport()->update();
        return;
    case EMemoCommand::Undo:
        Undo();
        EnsureCaretVisible();
        return;
    case EMemoCommand::Redo:
        Redo();
        EnsureCaretVisible();
        return;
    case EMemoCommand::Copy:
    case EMemoCommand::Cut:
        CopySelection(command == EMemoCommand::Cut);
        return;
    case EMemoCommand::Paste:
        Paste();
        EnsureCaretVisible();
        return;
    case EMemoCommand::DeleteSelection:
        DeleteSelection();
        EnsureCaretVisible();
        return;
    case EMemoCommand::NewLine:
        // On an empty line QPlainTextEdit first resets the line's format, an
        // undo step of its own that changes no text; the area keeps that step.
        if (model_->LineLength(model_->PlaceOf(caret_).line) == 0)
            history_.AddFormatStep(*model_, caret_);
        InsertTyped(QStringLiteral("\n"));
        EnsureCaretVisible();
        return;
    case EMemoCommand::DeleteBack:
        DeleteBack();
        EnsureCaretVisible();
        return;
    case EMemoCommand::DeleteForward:
        DeleteForward();
        EnsureCaretVisible();
        return;
    case EMemoCommand::DeleteWordBack:
    case EMemoCommand::DeleteWordForward:
        if (caret_ == anchor_)
            caret_ = navigation_.Step(caret_, command == EMemoCommand::DeleteWordForward, true);
        DeleteSelection();
        EnsureCaretVisible();
        return;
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
        wantedX_ = -1;
        MoveCaret(to, shift);
        return;
    }
    case EMemoCommand::Up:
    case EMemoCommand::Down: {
        const bool up = command == EMemoCommand::Up;
        qreal moved = 0;
        const qint64 to = navigation_.VerticalMove(caret_, up ? -1 : 1, wantedX_, &moved);
        if (moved == 0 && shift) {
            // As QPlainTextEdit: Shift+Down in the last row selects to the
            // end of the text, Shift+Up in the first row to its start.
            wantedX_ = -1;
            MoveCaret(up ? 0 : model_->Length(), true);
            return;
        }
        const qreal keep = wantedX_;
        MoveCaret(to, shift);
        wantedX_ = keep;
        return;
    }
    case EMemoCommand::PageUp:
    case EMemoCommand::PageDown: {
        const int rows = std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
        qreal moved = 0;
        const qint64 to = navigation_.VerticalMove(
            caret_, command == EMemoCommand::PageUp ? -rows : rows, wantedX_, &moved);
        const qreal keep = wantedX_;
        ScrollBy(moved);
        MoveCaret(to, shift);
        wantedX_ = keep;
        return;
    }
    case EMemoCommand::Home:
    case EMemoCommand::End: {
        const bool end = command == EMemoCommand::End;
        const qint64 to = control ? (end ? model_->Length() : 0) : navigation_.RowEdge(caret_, end);
        wantedX_ = -1;
        MoveCaret(to, shift);
        return;
    }
    }
}

// ---- the caret and the view ------------------------------------------------

void TMemo::MoveCaret(qint64 position, bool keepAnchor) {
    caret_ = position;
    if (!keepAnchor)
        anchor_ = position;
    EnsureCaretVisible();
    caretOn_ = true;
    viewport()->update();
}

void TMemo::InvalidateLayout() {
    layout_.Invalidate();
}

void TMemo::ScrollBy(qreal dy) {
    view_.ScrollBy(dy);
    SyncScrollBar();
    viewport()->update();
}

void TMemo::SyncScrollBar() {
    const qint64 last = view_.LastTop();
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    // Beyond the bar's range the units are mapped onto it (see BarValue).
    const int maximum = TMemoViewport::BarMaximum(last);
    const qint64 rows = std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
    bar->setRange(0, maximum);
    bar->setPageStep(maximum == last ? static_cast<int>(rows)
                                     : std::max(1, TMemoViewport::BarValue(rows, last)));
    bar->setSingleStep(1);
    bar->setValue(TMemoViewport::BarValue(view_.TopUnit(), last));
    syncing_ = false;
}

void TMemo::EnsureCaretVisible() {
    if (view_.ShowPosition(caret_))
        viewport()->update();
    SyncScrollBar();
    AnnounceMemoCaret(this);
}

// ---- events ----------------------------------------------------------------

bool TMemo::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && ClaimsKey(*static_cast<QKeyEvent*>(event))) {
        // Keys that edit or move belong to the area, not to the window's
        // shortcuts.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const std::optional<EMemoCommand> command = CommandForKey(*event);
    if (!command && !TypesText(*event)) {
        event->ignore();
        return;
    }
    const bool done = Attempt([&] {
        if (command) {
            Run(*command, event->modifiers(), false);
        } else {
            InsertTyped(event->text());
            EnsureCaretVisible();
        }
    });
    if (!done) {
        // No room for the edit: the text stays as it was.
        Changed();
        return;
    }
    event->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    Attempt([&] {
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            if (event->replacementLength() > 0) {
                anchor_ = caret_ + event->replacementStart();
                caret_ = anchor_ + event->replacementLength();
                anchor_ = navigation_.Normalized(anchor_);
                caret_ = navigation_.Normalized(caret_);
            }
            if (!event->commitString().isEmpty())
                InsertTyped(event->commitString(), EInput::InputMethod);
            else
                DeleteSelection();
        }
        // A selection the input method asks for, in the surrounding text's
        // positions (inputMethodQuery).
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type != QInputMethodEvent::Selection)
                continue;
            const qint64 start = navigation_.ToDocument(SurroundingStart());
            anchor_ = navigation_.FromDocument(start + attribute.start);
            caret_ = navigation_.FromDocument(start + attribute.start + attribute.length);
            wantedX_ = -1;
            OfferSelection();
        }
    });
    // The cached chunks never hold the text being composed: painting lays
    // out the caret's chunk with it afresh, so the cache keeps every chunk
    // (an edit above, the commit, it learns from the model).
    preedit_ = event->preeditString();
    EnsureCaretVisible();
    viewport()->update();
    event->accept();
}

qint64 TMemo::SurroundingStart() const {
    return caret_ - std::min(model_->PlaceOf(caret_).column, kSurrounding);
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the caret's line, up to kSurrounding characters
    // either side of the caret. Positions count from where that text starts,
    // and in the whole text (ImAbsolutePosition) as a QTextDocument counts,
    // one character per line break, as QPlainTextEdit reports them.
    const TMemoModel::TPlace place = model_->PlaceOf(caret_);
    const qint64 surrounding = SurroundingStart();
    const qint64 from = place.column - (caret_ - surrounding);
    const qint64 start = navigation_.ToDocument(surrounding);
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle:
        return QRectF(CursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle:
        return QRectF(CaretRectAt(anchor_).translated(viewport()->pos()));
    case Qt::ImCursorPosition:
        return static_cast<int>(place.column - from);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp<qint64>(navigation_.ToDocument(anchor_) - start,
                                                   std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(start + place.column - from);
    case Qt::ImSurroundingText:
        return model_->LineText(place.line, from, place.column - from + kSurrounding);
    case Qt::ImTextBeforeCursor:
        return model_->LineText(place.line, from, place.column - from);
    case Qt::ImTextAfterCursor:
        return model_->LineText(place.line, place.column, kSurrounding);
    case Qt::ImCurrentSelection:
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
    const qint64 caretUnit = layout_.UnitOf(caret_, &caretColumn);
    const qint64 units = model_->Units();
    const qreal height = viewport()->height();
    qreal y = view_.TopY();
    for (qint64 unit = view_.TopUnit(); unit < units && y < height; ++unit) {
        const std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
        QList<QTextLayout::FormatRange> selections;
        if (selStart != selEnd) {
            const qint64 start = model_->PositionOf(chunk->line, chunk->from);
            const qint64 end = model_->PositionOf(chunk->line, chunk->to);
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
        const QPointF origin(kMemoMargin, y);
        if (unit == caretUnit && !preedit_.isEmpty()) {
            // The text being composed shows at the caret, laid out afresh.
            QTextLayout composing(chunk->layout.text(), font());
            composing.setPreeditArea(static_cast<int>(caretColumn - chunk->from), preedit_);
            LayOutRows(composing, layout_.TextWidth());
            composing.draw(&painter, origin);
            if (hasFocus())
                composing.drawCursor(&painter, origin,
                                     static_cast<int>(caretColumn - chunk->from + preedit_.size()));
        } else {
            chunk->layout.draw(&painter, origin, selections);
            if (unit == caretUnit && hasFocus() && caretOn_)
                chunk->layout.drawCursor(&painter, origin,
                                         static_cast<int>(caretColumn - chunk->from));
        }
        y += chunk->height;
    }
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    InvalidateLayout();
    view_.ClampEnd();
    SyncScrollBar();
}

void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        InvalidateLayout();
        view_.ClampEnd();
        SyncScrollBar();
        viewport()->update();
    }
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    const qint64 position = PositionAt(event->position());
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        wantedX_ = -1;
        if (tripleClick_.isActive() && (event->position() - tripleClickPoint_).manhattanLength() <
                                           QApplication::startDragDistance()) {
            // A third click soon after a double click selects the line with
            // its break; a drag from here extends it by lines.
            tripleClick_.stop();
            drag_ = EDragUnit::Line;
            SelectUnitAt(position);
        } else {
            drag_ = EDragUnit::Character;
            MoveCaret(position, event->modifiers() & Qt::ShiftModifier);
        }
    } else if (event->button() == Qt::MiddleButton && HasSelectionClipboard()) {
        caret_ = anchor_ = position;
        Attempt([this] { Paste(true); });
        EnsureCaretVisible();
    }
    event->accept();
}

std::pair<qint64, qint64> TMemo::UnitAt(qint64 position) const {
    if (drag_ == EDragUnit::Line) {
        const qint64 line = model_->PlaceOf(position).line;
        const qint64 end =
            line + 1 < model_->LineCount() ? model_->LineStart(line + 1) : model_->Length();
        return {model_->LineStart(line), end};
    }
    const qint64 start = navigation_.WordStart(position);
    const qint64 end = navigation_.WordEnd(start);
    // Between words (after a space), the click's place stands alone.
    return end < position ? std::pair{position, position} : std::pair{start, end};
}

void TMemo::SelectUnitAt(qint64 position) {
    std::tie(anchor_, caret_) = UnitAt(position);
    unitStart_ = anchor_;
    unitEnd_ = caret_;
    OfferSelection();
    EnsureCaretVisible();
    caretOn_ = true;
    viewport()->update();
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const qint64 position = PositionAt(event->position());
        if (drag_ == EDragUnit::Character) {
            MoveCaret(position, true);
        } else if (position < unitStart_) {
            // After a double or triple click the selection grows by whole
            // words or lines.
            anchor_ = unitEnd_;
            MoveCaret(drag_ == EDragUnit::Line ? UnitAt(position).first
                                               : navigation_.WordStart(position),
                      true);
        } else if (position > unitEnd_) {
            anchor_ = unitStart_;
            MoveCaret(drag_ == EDragUnit::Line ? UnitAt(position).second
                                               : std::max(navigation_.WordEnd(position), position),
                      true);
        } else {
            anchor_ = unitStart_;
            MoveCaret(unitEnd_, true);
        }
    }
    event->accept();
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        OfferSelection();
    }
    event->accept();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    drag_ = EDragUnit::Word;
    SelectUnitAt(PositionAt(event->position()));
    // As QPlainTextEdit: a press near here within the double-click interval
    // is the third click.
    tripleClickPoint_ = event->position();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    event->accept();
}

void TMemo::wheelEvent(QWheelEvent* event) {
    const qreal rows = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    ScrollBy(-rows * fontMetrics().height());
    event->accept();
}

void TMemo::scrollContentsBy(int, int) {
    viewport()->update();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    // As QPlainTextEdit: the menu opens without blocking and deletes itself
    // once closed. Being the area's child, it goes with the area when that
    // is deleted while the menu is open; a blocking exec() would then return
    // into a deleted widget.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddMenuCommands(
        *menu, this, [this](EMemoCommand command) { return CanRun(command); },
        [this](EMemoCommand command) {
            if (!Attempt([&] { Run(command, {}, true); }))
                Changed();
            viewport()->update();
        });
    menu->popup(event->globalPos());
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    caretOn_ = true;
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
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
        return;
    }
    if (event->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}
