// What the tests of long work share: the core's pause hook and thread
// setting, undone with their scope (from the core's tests), the progress
// dialog as the test finds it, and the save dialog answered from a timer.
#pragma once

#include "../CoreSupport.h"
#include "UiSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

namespace testing_support {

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
