/*
 * Reads what was typed as a line number or a draw (ParseGoTo), looks up its line in the model
 * (ResolveGoTo), and asks for the input in a dialog. The two functions know nothing of the dialog,
 * which knows only its callback go_: an empty answer closes it, any other is shown as a message.
 * ParseGoTo judges the form alone; whether the line or draw exists is settled in ResolveGoTo.
 */
#include "MemoGoTo.h"

#include "MemoModel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// ASCII digits only: QChar::isDigit also accepts those of other scripts, which the subtraction in
// Saturated and toLatin1 in ParseGoTo could not handle.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool AllDigits(QStringView text) {
    // Keeps an empty field from passing as a number, so that it ends up Invalid.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!IsDigit(c))
            return false;
    return true;
}

// The number `digits` stands for, or the largest qint64 when it is larger.
qint64 Saturated(QStringView digits) {
    qint64 value = 0;
    for (const QChar c : digits) {
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, as signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives exactly the maximum, while an 8 saturates.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return value;
}

QString Lines(qint64 count) {
    return count == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(count);
}

} // namespace

TMemoGoToTarget ParseGoTo(QStringView input) {
    // Starts as Invalid, so each early return below reports bad input just by leaving.
    TMemoGoToTarget target;
    const QStringView text = input.trimmed();
    target.text = text.toString();
    // Comes before the list loop, which would take a lone number for a draw of one.
    if (AllDigits(text)) {
        target.kind = TMemoGoToTarget::EKind::Line;
        target.line = Saturated(text);
        return target;
    }
    // Numbers joined by commas, each but the first perhaps behind spaces.
    std::string key;
    qsizetype i = 0;
    for (bool first = true;; first = false) {
        if (!first)
            while (i < text.size() && text[i] == u' ')
                ++i;
        const qsizetype start = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        // No digit where a number is due: this refuses an empty input, "3,,12" and a trailing
        // comma as in "3,".
        if (i == start)
            return target;
        // Digits go in as typed, without the spaces: "3, 12" gives the key "3,12", but "03" stays
        // "03".
        key.append(text.mid(start, i - start).toLatin1().constData(),
                   static_cast<std::size_t>(i - start));
        if (i == text.size())
            break;
        // A space before a comma ends here too, so "3 ,12" is Invalid.
        if (text[i] != u',')
            return target;
        key += ',';
        ++i;
    }
    target.kind = TMemoGoToTarget::EKind::Draw;
    target.key = std::move(key);
    return target;
}

qint64 ResolveGoTo(const TMemoModel& model, const TMemoGoToTarget& target, qint64 caretLine,
                   QString* message) {
    const qint64 lines = model.LineCount();
    switch (target.kind) {
    case TMemoGoToTarget::EKind::Invalid:
        *message = QStringLiteral("Bitte eine Zeilennummer oder eine Ziehung eingeben, zum "
                                  "Beispiel 12 oder 3,12,19,27,38,45.");
        return -1;
    case TMemoGoToTarget::EKind::Line:
        // Catches 0 as well as saturated numbers; the message quotes the typed text, since
        // target.line may no longer be the number entered.
        if (target.line < 1 || target.line > lines) {
            *message = QStringLiteral("Eine Zeile %1 gibt es nicht; die Ausgabe hat %2.")
                           .arg(target.text, Lines(lines));
            return -1;
        }
        return target.line - 1;
    case TMemoGoToTarget::EKind::Draw:
        break;
    }
    // The next list after the caret's line that holds the draw: the search
    // starts on the line below, so that asking again goes on to the next.
    const qint64 line = model.LineOfKey(target.key, (caretLine + 1) % lines);
    if (line < 0)
        *message = QStringLiteral("Die Ziehung %1 steht in keiner Liste der Ausgabe.")
                       .arg(QString::fromLatin1(target.key.data(),
                                                static_cast<qsizetype>(target.key.size())));
    return line;
}

TMemoGoToDialog::TMemoGoToDialog(QWidget* parent, std::function<QString(const QString&)> go)
    : QDialog(parent), go_(std::move(go)), field_(new QLineEdit(this)), message_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Gehe zu"));
    auto* label =
        new QLabel(QStringLiteral("&Zeile oder Ziehung (z. B. 12 oder 3,12,19,27,38,45):"), this);
    label->setBuddy(field_);
    message_->setWordWrap(true);
    message_->hide();
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Gehe zu"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    // Leads to the override below, which asks go_ first and may keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TMemoGoToDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TMemoGoToDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(message_);
    layout->addWidget(buttons);
}

void TMemoGoToDialog::done(int result) {
    // Reached from accept and reject alike; the base class hides the dialog before the area is
    // activated.
    QDialog::done(result);
    // Gone there or not: the user goes on in the area.
    if (QWidget* area = parentWidget()) {
        area->activateWindow();
        area->setFocus(Qt::OtherFocusReason);
    }
}

void TMemoGoToDialog::accept() {
    const QString message = go_(field_->text());
    if (message.isEmpty()) {
        message_->hide();
        QDialog::accept();
        return;
    }
    // QDialog::accept is not called on this path, so the dialog stays, with the input selected for
    // the next typing to replace it.
    message_->setText(message);
    message_->show();
    field_->selectAll();
    field_->setFocus();
}
