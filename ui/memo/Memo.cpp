#include "Memo.h"

#include "MemoAccessible.h"
#include "MemoClipboard.h"
#include "MemoCommands.h"
#include "MemoFindBar.h"
#include "MemoGoTo.h"
#include "MemoHost.h"
#include "MemoModel.h"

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

// Where the commands of an area end that has no host of its own.
TMemoHost& OwnHost() {
    static TMemoHost host;
    return host;
}

// A save's progress told to a plain function, which cannot be told of the
// point from which the save runs to its end.
class TProgressFunction final : public TMemoSaveProgress {
  public:
    explicit TProgressFunction(const std::function<bool(qint64, qint64)>& step) : step_(step) {}
    bool Step(qint64 done, qint64 total) override { return !step_ || step_(done, total); }
    void EndCancelling() override {}

  private:
    const std::function<bool(qint64, qint64)>& step_;
};

} // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent),
      editor_([this] { return font(); }, [this] { return viewport()->width(); }),
      view_(
          editor_.Layout(), [this] { return viewport()->height(); },
          [this] { return fontMetrics().height(); }),
      readerEvents_(std::make_unique<TMemoReaderEvents>(this)), host_(&OwnHost()) {
    editor_.AddListener(this);
    editor_.AddListener(readerEvents_.get());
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
    editor_.RemoveListener(readerEvents_.get());
    editor_.RemoveListener(this);
}

void TMemo::SetHost(TMemoHost* host) {
    host_ = host != nullptr ? host : &OwnHost();
}

// ---- the interface ---------------------------------------------------------

QString TMemo::Text() const {
    return Model().Text(0, Model().Length());
}

qsizetype TMemo::TextLength() const {
    return Model().Length();
}

void TMemo::Clear() {
    editor_.Clear();
}

void TMemo::SetText(const QString& text) {
    editor_.SetText(text);
}

void TMemo::AppendLine(const QString& line) {
    AppendText(line + QLatin1Char('\n'));
}

void TMemo::AppendText(const QString& linesWithBreaks) {
    editor_.AppendText(linesWithBreaks);
}

void TMemo::AppendLines(const QString& heading, std::shared_ptr<const TMemoLineSource> source) {
    editor_.AppendLines(heading, std::move(source));
}

void TMemo::SetSelection(qsizetype start, qsizetype length) {
    editor_.SetSelection(start, start + length, true);
}

QString TMemo::SelectedText() const {
    return editor_.SelectedText();
}

qsizetype TMemo::SelStart() const {
    return editor_.SelStart();
}

qsizetype TMemo::SelLength() const {
    return editor_.SelLength();
}

qsizetype TMemo::CaretPosition() const {
    return editor_.Caret();
}

void TMemo::BeginUpdate() {
    setUpdatesEnabled(false);
}

void TMemo::EndUpdate() {
    setUpdatesEnabled(true);
}

bool TMemo::SaveToFile(const QString& path,
                       const std::function<bool(qint64 done, qint64 total)>& progress) const {
    TProgressFunction told(progress);
    return SaveToFile(path, told);
}

bool TMemo::SaveToFile(const QString& path, TMemoSaveProgress& progress) const {
    return Model().Save(
        path, [&progress](qint64 done, qint64 total) { return progress.Step(done, total); },
        [&progress] { progress.EndCancelling(); });
}

QRect TMemo::CursorRect() const {
    return CaretRectAt(editor_.Caret());
}

// ---- for assistive technology ----------------------------------------------

QString TMemo::TextRange(qint64 start, qint64 end) const {
    return Model().Text(start, end);
}

QRect TMemo::CaretRectAt(qint64 position) const {
    return view_.CaretRect(position);
}

qint64 TMemo::PositionAt(QPointF point) const {
    return view_.PositionAt(point);
}

void TMemo::ScrollTo(qint64 position) {
    view_.ShowPosition(editor_.Navigation().Normalized(position));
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
        const TMemoModel& model = Model();
        const qint64 line =
            ResolveGoTo(model, target, model.PlaceOf(CaretPosition()).line, &message);
        // A line is gone to at its start; a draw's line is selected.
        if (line >= 0)
            SetSelection(model.LineStart(line),
                         target.kind == TMemoGoToTarget::EKind::Draw ? model.LineLength(line) : 0);
        return message;
    });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMemo::ReplaceRange(qint64 start, qint64 end, const QString& text) {
    const bool done = Attempt([&] {
        const TMemoNavigation& navigation = editor_.Navigation();
        editor_.Select(navigation.Normalized(std::min(start, end)),
                       navigation.Normalized(std::max(start, end)));
        if (text.isEmpty())
            editor_.DeleteSelection();
        else
            editor_.Insert(text, TMemoEditor::EInput::Paste);
        editor_.TellCaret(true);
    });
    if (!done)
        editor_.Changed();
}

// ---- what the editor tells -------------------------------------------------

void TMemo::Cleared() {
    view_.SetTop(0);
}

void TMemo::Changed() {
    // The layout follows the model's edits by itself.
    view_.ClampEnd();
    SyncScrollBar();
    caretOn_ = true;
    viewport()->update();
}

void TMemo::CaretMoved(bool show) {
    if (show)
        EnsureCaretVisible();
    caretOn_ = true;
    viewport()->update();
}

// ---- the clipboard ---------------------------------------------------------

void TMemo::Paste(bool selectionClipboard) {
    const QString text = OfferedText(selectionClipboard);
    if (text.isEmpty())
        return;
    editor_.Insert(text, TMemoEditor::EInput::Paste);
}

void TMemo::CopyTo(bool selectionClipboard) const {
    editor_.CopyTo([selectionClipboard](const TMemoModel& model, qint64 start, qint64 end) {
        OfferText(model, start, end, selectionClipboard);
    });
}

void TMemo::CopySelection(bool cut) {
    // The user asked for it: a failure is shown, and a cut that could not
    // copy removes nothing.
    host_->RunCommand(this, [this, cut] {
        CopyTo(false);
        if (cut)
            editor_.DeleteSelection();
    });
    editor_.TellCaret(true);
}

void TMemo::OfferSelection() const noexcept {
    // The X11 selection follows every selection by itself; when there is no
    // room for it, it keeps what it had.
    try {
        CopyTo(true);
    } catch (...) {
    }
}

// ---- commands --------------------------------------------------------------

bool TMemo::CanRun(EMemoCommand command) const {
    if (command == EMemoCommand::Paste)
        return OffersText();
    return editor_.CanRun(command);
}

void TMemo::Run(EMemoCommand command, Qt::KeyboardModifiers modifiers, bool fromMenu) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    switch (command) {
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
        editor_.Run(command, shift, control);
        // As QPlainTextEdit: the key offers the X11 selection, the menu not.
        if (!fromMenu)
            OfferSelection();
        return;
    case EMemoCommand::Copy:
    case EMemoCommand::Cut:
        CopySelection(command == EMemoCommand::Cut);
        return;
    case EMemoCommand::Paste:
        Paste();
        editor_.TellCaret(true);
        return;
    case EMemoCommand::PageUp:
    case EMemoCommand::PageDown: {
        // As QPlainTextEdit pages: the view turns a page, and the caret
        // keeps its place in the view, on the first row at or past it; with
        // no page further it goes to the first or the last row.
        const bool down = command == EMemoCommand::PageDown;
        view_.ShowPosition(editor_.Caret());
        const qreal place = view_.CaretRect(editor_.Caret()).top();
        qreal scrolled = 0;
        const bool turned = view_.TurnPage(down, scrolled);
        // The rows to go, counted in any column (a row is a row), then gone
        // in the column Up and Down keep.
        qreal y = place - scrolled, column = 0;
        qint64 at = editor_.Caret();
        int rows = 0;
        do {
            qreal moved = 0;
            const qint64 next =
                editor_.Navigation().VerticalMove(at, down ? 1 : -1, column, &moved);
            if (moved == 0)
                break;
            at = next;
            y += moved;
            ++rows;
        } while (!turned || (down ? y < place : y > place));
        const qint64 to = editor_.RowsAway(down ? rows : -rows);
        SyncScrollBar();
        viewport()->update();
        editor_.MoveCaret(to, shift, true);
        return;
    }
    default:
        editor_.Run(command, shift, control);
        return;
    }
}

// ---- the view --------------------------------------------------------------

void TMemo::InvalidateLayout() {
    editor_.Layout().Invalidate();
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
    bar->setRange(0, maximum);
    // A click beside the handle pages by the rows that show whole, so that
    // it skips none; in bar steps where the units are mapped onto it.
    const std::shared_ptr<const TMemoChunk> top = editor_.Layout().Chunk(view_.TopUnit());
    const qint64 rows = view_.RowsInView(
        top->layout.lineCount() > 0 ? top->layout.lineAt(0).height() : fontMetrics().height());
    bar->setPageStep(maximum == last ? static_cast<int>(rows)
                                     : std::max(1, TMemoViewport::BarValue(rows, last)));
    bar->setSingleStep(1);
    bar->setValue(TMemoViewport::BarValue(view_.TopUnit(), last));
    syncing_ = false;
}

void TMemo::EnsureCaretVisible() {
    if (view_.ShowPosition(editor_.Caret()))
        viewport()->update();
    SyncScrollBar();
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
            editor_.Insert(event->text());
            editor_.TellCaret(true);
        }
    });
    if (!done) {
        // No room for the edit: the text stays as it was.
        editor_.Changed();
        return;
    }
    event->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    const TMemoNavigation& navigation = editor_.Navigation();
    Attempt([&] {
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            if (event->replacementLength() > 0) {
                const qint64 anchor = editor_.Caret() + event->replacementStart();
                editor_.Select(navigation.Normalized(anchor),
                               navigation.Normalized(anchor + event->replacementLength()));
            }
            if (!event->commitString().isEmpty())
                editor_.Insert(event->commitString(), TMemoEditor::EInput::InputMethod);
            else
                editor_.DeleteSelection();
        }
        // A selection the input method asks for, in the surrounding text's
        // positions (inputMethodQuery).
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type != QInputMethodEvent::Selection)
                continue;
            const qint64 start = navigation.ToDocument(SurroundingStart());
            editor_.Select(navigation.FromDocument(start + attribute.start),
                           navigation.FromDocument(start + attribute.start + attribute.length));
            OfferSelection();
        }
    });
    // The cached chunks never hold the text being composed: painting lays
    // out the caret's chunk with it afresh, so the cache keeps every chunk
    // (an edit above, the commit, it learns from the model).
    preedit_ = event->preeditString();
    editor_.TellCaret(true);
    viewport()->update();
    event->accept();
}

qint64 TMemo::SurroundingStart() const {
    const qint64 caret = editor_.Caret();
    return caret - std::min(Model().PlaceOf(caret).column, kSurrounding);
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees the caret's line, up to kSurrounding characters
    // either side of the caret. Positions count from where that text starts,
    // and in the whole text (ImAbsolutePosition) as a QTextDocument counts,
    // one character per line break, as QPlainTextEdit reports them.
    const TMemoModel& model = Model();
    const TMemoNavigation& navigation = editor_.Navigation();
    const TMemoModel::TPlace place = model.PlaceOf(editor_.Caret());
    const qint64 surrounding = SurroundingStart();
    const qint64 from = place.column - (editor_.Caret() - surrounding);
    const qint64 start = navigation.ToDocument(surrounding);
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle:
        return QRectF(CursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle:
        return QRectF(CaretRectAt(editor_.Anchor()).translated(viewport()->pos()));
    case Qt::ImCursorPosition:
        return static_cast<int>(place.column - from);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp<qint64>(navigation.ToDocument(editor_.Anchor()) - start,
                                                   std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(start + place.column - from);
    case Qt::ImSurroundingText:
        return model.LineText(place.line, from, place.column - from + kSurrounding);
    case Qt::ImTextBeforeCursor:
        return model.LineText(place.line, from, place.column - from);
    case Qt::ImTextAfterCursor:
        return model.LineText(place.line, place.column, kSurrounding);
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
    const TMemoModel& model = Model();
    const TMemoLayout& layout = editor_.Layout();
    const qint64 selStart = editor_.SelStart();
    const qint64 selEnd = selStart + editor_.SelLength();
    qint64 caretColumn = 0;
    const qint64 caretUnit = layout.UnitOf(editor_.Caret(), &caretColumn);
    const qint64 units = model.Units();
    const qreal height = viewport()->height();
    qreal y = view_.TopY();
    for (qint64 unit = view_.TopUnit(); unit < units && y < height; ++unit) {
        const std::shared_ptr<const TMemoChunk> chunk = layout.Chunk(unit);
        QList<QTextLayout::FormatRange> selections;
        if (selStart != selEnd) {
            const qint64 start = model.PositionOf(chunk->line, chunk->from);
            const qint64 end = model.PositionOf(chunk->line, chunk->to);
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
            LayOutRows(composing, layout.TextWidth());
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
        if (tripleClick_.isActive() && (event->position() - tripleClickPoint_).manhattanLength() <
                                           QApplication::startDragDistance()) {
            // A third click soon after a double click selects the line with
            // its break; a drag from here extends it by lines.
            tripleClick_.stop();
            drag_ = EDragUnit::Line;
            SelectUnitAt(position);
        } else {
            drag_ = EDragUnit::Character;
            editor_.MoveCaret(position, event->modifiers() & Qt::ShiftModifier);
        }
    } else if (event->button() == Qt::MiddleButton && HasSelectionClipboard()) {
        editor_.Select(position, position);
        Attempt([this] { Paste(true); });
        editor_.TellCaret(true);
    }
    event->accept();
}

std::pair<qint64, qint64> TMemo::UnitAt(qint64 position) const {
    if (drag_ == EDragUnit::Line) {
        const TMemoModel& model = Model();
        const qint64 line = model.PlaceOf(position).line;
        const qint64 end =
            line + 1 < model.LineCount() ? model.LineStart(line + 1) : model.Length();
        return {model.LineStart(line), end};
    }
    const qint64 start = editor_.Navigation().WordStart(position);
    const qint64 end = editor_.Navigation().WordEnd(start);
    // Between words (after a space), the click's place stands alone.
    return end < position ? std::pair{position, position} : std::pair{start, end};
}

void TMemo::SelectUnitAt(qint64 position) {
    std::tie(unitStart_, unitEnd_) = UnitAt(position);
    editor_.Select(unitStart_, unitEnd_);
    OfferSelection();
    editor_.TellCaret(true);
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const qint64 position = PositionAt(event->position());
        const TMemoNavigation& navigation = editor_.Navigation();
        if (drag_ == EDragUnit::Character) {
            editor_.MoveCaret(position, true);
        } else if (position < unitStart_) {
            // After a double or triple click the selection grows by whole
            // words or lines.
            editor_.Select(unitEnd_, editor_.Caret());
            editor_.MoveCaret(drag_ == EDragUnit::Line ? UnitAt(position).first
                                                       : navigation.WordStart(position),
                              true);
        } else if (position > unitEnd_) {
            editor_.Select(unitStart_, editor_.Caret());
            editor_.MoveCaret(drag_ == EDragUnit::Line
                                  ? UnitAt(position).second
                                  : std::max(navigation.WordEnd(position), position),
                              true);
        } else {
            editor_.Select(unitStart_, editor_.Caret());
            editor_.MoveCaret(unitEnd_, true);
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
                editor_.Changed();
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
