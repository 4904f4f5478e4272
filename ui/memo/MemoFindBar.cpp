/*
 * Turns the buttons, Enter and F3 into calls of FindAgain, which builds a request from the field,
 * the check box and the area's selection and leaves the searching to FindInMemo. A match goes back
 * into the area as its selection, which is also where the next search starts, so the dialog keeps
 * no position of its own. The search runs directly or through runner_, with busy_ turning away
 * further calls meanwhile.
 */
#include "MemoFindBar.h"

#include "Memo.h"
#include "MemoCommands.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

TMemoFindBar::TMemoFindBar(TMemo* memo)
    : QDialog(memo), memo_(memo), field_(new QLineEdit(this)),
      caseBox_(new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung beachten"), this)),
      status_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Suchen"));
    setModal(false);
    auto* label = new QLabel(QStringLiteral("Suchen &nach:"), this);
    label->setBuddy(field_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next =
        buttons->addButton(QStringLiteral("&Weitersuchen"), QDialogButtonBox::ActionRole);
    QPushButton* previous =
        buttons->addButton(QStringLiteral("&Rückwärts"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, [this] { FindAgain(true); });
    connect(previous, &QPushButton::clicked, this, [this] { FindAgain(false); });
    // Schließen and Esc both end in reject and so in done below, which hands the focus back.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires for the user's typing only; a status about the old needle goes with the
    // first change.
    connect(field_, &QLineEdit::textEdited, status_, &QLabel::clear);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(field_, 0, 1);
    layout->addWidget(caseBox_, 1, 1);
    layout->addWidget(status_, 2, 0, 1, 2);
    layout->addWidget(buttons, 3, 0, 1, 2);
}

QString TMemoFindBar::NotFoundText() {
    return QStringLiteral("nicht gefunden");
}

QString TMemoFindBar::WrappedForwardText() {
    return QStringLiteral("Ende erreicht, am Anfang fortgesetzt");
}

QString TMemoFindBar::WrappedBackwardText() {
    return QStringLiteral("Anfang erreicht, am Ende fortgesetzt");
}

QString TMemoFindBar::CancelledText() {
    return QStringLiteral("Suche abgebrochen");
}

void TMemoFindBar::Open() {
    // show alone does nothing for a dialog already open behind other windows, hence raise and
    // activateWindow.
    show();
    raise();
    activateWindow();
    field_->selectAll();
    field_->setFocus(Qt::OtherFocusReason);
}

void TMemoFindBar::FindAgain(bool forward) {
    // The window answers while a long find runs: F3 again waits for it.
    if (busy_)
        return;
    const QString needle = field_->text();
    if (needle.isEmpty()) {
        Open();
        return;
    }
    // Forward from the caret's end of a selection (a match found before
    // ends there), backward from its start.
    const qint64 start = memo_->SelStart();
    // With a match of 3 characters selected at 10, forward starts at 13 and backward takes the
    // last match starting before 10, so neither finds the selected one again.
    const TMemoFindRequest request{needle, forward ? start + memo_->SelLength() : start, forward,
                                   caseBox_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive};
    TMemoFindResult result;
    bool ran = false; // the runner runs nothing while other long work runs
    const auto work = [&](const TMemoFindTick& tick) {
        // Writes to locals of FindAgain by reference, so work has to finish before Attempt
        // returns.
        result = FindInMemo(memo_->Model(), request, tick);
        ran = true;
    };
    busy_ = true;
    const bool done = Attempt([&] {
        // Inside the lambda, so that busy_ is cleared on a normal return and on an exception
        // alike, before either reaches Attempt.
        const auto idle = qScopeGuard([this] { busy_ = false; });
        if (runner_)
            runner_(QStringLiteral("Ausgabe wird durchsucht …"), work);
        else
            work({});
    });
    // Without a finished search, result still holds its default NotFound, and the status would
    // deny a match nobody looked for.
    if (!done || !ran)
        return;
    switch (result.state) {
    case TMemoFindResult::EState::Found:
        memo_->SetSelection(result.start, result.length);
        // An empty text here also wipes what an earlier search left in the status line.
        status_->setText(!result.wrapped ? QString()
                         : forward       ? WrappedForwardText()
                                         : WrappedBackwardText());
        return;
    case TMemoFindResult::EState::NotFound:
        status_->setText(NotFoundText());
        return;
    case TMemoFindResult::EState::Cancelled:
        status_->setText(CancelledText());
        return;
    }
}

void TMemoFindBar::keyPressEvent(QKeyEvent* event) {
    // Enter in the field reaches the default button, Weitersuchen; F3 and
    // Shift+F3, which the field leaves alone, find on and back.
    if (event->key() == Qt::Key_F3 && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // Shift is the only modifier that gets this far, so it alone picks the direction.
        FindAgain(!(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMemoFindBar::done(int result) {
    QDialog::done(result);
    // Esc and Schließen: the user goes on in the area.
    memo_->activateWindow();
    memo_->setFocus(Qt::OtherFocusReason);
}
