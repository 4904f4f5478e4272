// The output area's find dialog, small and non-modal: the text to find,
// "Groß-/Kleinschreibung beachten", find next and previous, and a status
// line. Enter and F3 find the next match from the caret, Shift+F3 the one
// before; Esc closes it and gives the focus back to the area. A match is
// selected in the area and scrolled into view, through the area's own
// selection (which screen readers hear).
#pragma once

#include "MemoFind.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMemo;

class TMemoFindBar : public QDialog {
    Q_OBJECT

  public:
    // Long work as whoever holds the area runs it: work(tick) with the
    // progress and Abbrechen of its dialog, `label` its text. The default
    // runs work on this thread with no dialog.
    using TRunner = std::function<void(const QString& label,
                                       const std::function<void(const TMemoFindTick&)>& work)>;

    // The dialog for `memo`, which is its parent.
    explicit TMemoFindBar(TMemo* memo);

    void SetRunner(TRunner runner) { runner_ = std::move(runner); }

    // Shows the dialog with the field's text selected, ready for typing.
    void Open();
    // Finds the next (forward) or previous match from the caret; with an
    // empty field, opens the dialog instead. A long find shows its progress
    // through the runner and can be cancelled.
    void FindAgain(bool forward);

    // For tests: what the dialog holds and says.
    QLineEdit* Field() const { return field_; }
    QCheckBox* CaseBox() const { return caseBox_; }
    QLabel* Status() const { return status_; }

    // The status line's texts.
    static QString NotFoundText();        // "nicht gefunden"
    static QString WrappedForwardText();  // the end was passed, on from the start
    static QString WrappedBackwardText(); // the start was passed, on from the end
    static QString CancelledText();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

  private:
    TMemo* memo_;
    TRunner runner_;
    QLineEdit* field_;
    QCheckBox* caseBox_;
    QLabel* status_;
    bool busy_ = false;
};
