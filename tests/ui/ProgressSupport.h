// What the tests of long work share: the core's pause hook and thread
// setting, undone with their scope (from the core's tests), and the progress
// dialog as the test finds it.
#pragma once

#include "../CoreSupport.h"
#include "UiSupport.h"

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

} // namespace testing_support
