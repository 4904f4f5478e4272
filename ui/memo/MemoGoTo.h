// "Gehe zu": what the user typed, read as a line number or as a draw, and the
// line it leads to in the output area's model; and the small dialog that
// asks for it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class TMemoModel;

// What the go-to field holds.
struct TMemoGoToTarget {
    enum class EKind { Invalid, Line, Draw };
    EKind kind = EKind::Invalid;
    // Line: the number typed, counted from 1 (saturated when too large).
    qint64 line = 0;
    // Draw: its numbers as the list writes them, joined by commas.
    std::string key;
    // What was typed, without the spaces around it.
    QString text;
};

// Reads `input`: digits alone (spaces around them allowed) are always a
// line number; numbers joined by commas, with spaces after the commas
// allowed, are a draw; anything else is Invalid. Cost linear.
TMemoGoToTarget ParseGoTo(QStringView input);

// The line (from 0) that `target` leads to: a line number's line, or the
// line of the draw in the next list after the line `caretLine` that holds
// it, wrapping at the end. Returns -1 and sets `message` to a German
// sentence saying why where there is no such line or draw. Cost O(1) for a
// line; for a draw as the model's LineOfKey.
qint64 ResolveGoTo(const TMemoModel& model, const TMemoGoToTarget& target, qint64 caretLine,
                   QString* message);

// The dialog: a field for the line or the draw, "Gehe zu" and "Abbrechen".
// "Gehe zu" asks `go` with what was typed; an empty answer closes the
// dialog, any other stays in it, shown under the field, so that the user can
// correct the input.
class TMemoGoToDialog : public QDialog {
    Q_OBJECT

  public:
    // `go` takes the input and returns the message, empty when it went
    // there. Closed, it gives the focus back to `parent`, the area.
    TMemoGoToDialog(QWidget* parent, std::function<QString(const QString& input)> go);

    QLineEdit* Field() const { return field_; }
    QLabel* Message() const { return message_; }

    void accept() override;
    void done(int result) override;

  private:
    std::function<QString(const QString&)> go_;
    QLineEdit* field_;
    QLabel* message_;
};
