// What the tests of long work share: the core's pause hook and thread
// setting, undone with their scope, the progress dialog as the test finds
// it, and the save dialog answered from a timer.
#pragma once

#include "BerechnungenDetail.h"
#include "UiSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

#include <chrono>

namespace testing_support {

// Every watched worker of the core sleeps `pause` per block of draws while
// this lives, so that a small case runs long.
class PausePerBlock {
  public:
    explicit PausePerBlock(std::chrono::microseconds pause) {
        Berechnungen::detail::SetPausePerBlock(pause);
    }
    ~PausePerBlock() { Berechnungen::detail::SetPausePerBlock({}); }
    PausePerBlock(const PausePerBlock&) = delete;
    PausePerBlock& operator=(const PausePerBlock&) = delete;
};

// The core shares its work among `threads` workers, from the first draw on,
// while this lives; then one per core again.
class Workers {
  public:
    explicit Workers(int threads) { Berechnungen::detail::SetParallelism({threads, 0}); }
    ~Workers() { Berechnungen::detail::SetParallelism({}); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
};

// The "Abbrechen" button of a progress dialog.
inline QPushButton* CancelButton(QProgressDialog* dialog) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Abbrechen"))
            return button;
    return nullptr;
}

// The visible progress dialog among the application's windows, or null.
inline QProgressDialog* VisibleProgressDialog() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Types `path` into the next save dialog and confirms it.
inline QPointer<QTimer> AnswerSaveDialog(const QString& path) {
    return OnNextModal<QFileDialog>([path](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit != nullptr);
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace testing_support
