// What the tests of long work share: the core's pause hook and thread
// setting, undone with their scope (from the core's tests), and the progress
// dialog as the test finds it and answers it.
#pragma once

#include "../CoreSupport.h"
#include "UiSupport.h"

#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>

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

// Calls `act` on the progress dialog once it shows, while the test waits in
// the command. The dialog is not modal (the window stays open to the window
// manager's close), so it is looked for among the windows, not as the
// active modal one. The returned timer is gone once it has acted.
inline QPointer<QTimer> OnNextProgressDialog(std::function<void(QProgressDialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        QProgressDialog* dialog = VisibleProgressDialog();
        if (dialog == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
    return timer;
}

} // namespace testing_support
