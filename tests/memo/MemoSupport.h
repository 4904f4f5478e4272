// What the output area's tests share with the window's: answering the modal
// boxes that a command opens, from a timer, while the command waits in their
// exec(); a saved file as the test reads it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testing_support {

// What a message box showed.
struct Box {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Calls `act` on the next modal window of type T that opens while the test
// waits in a nested event loop (a box's or a dialog's exec). Several can wait
// at once, each for its own kind of window. The returned timer is gone once
// it has acted; deleting it earlier stops the wait.
template <class T> QPointer<QTimer> OnNextModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
    return timer;
}

// Reads the next message box into `box` and presses its OK button.
inline QPointer<QTimer> AnswerNextBox(Box& box) {
    return OnNextModal<QMessageBox>([&box](QMessageBox* messageBox) {
        box.caption = messageBox->windowTitle();
        box.text = messageBox->text();
        box.icon = messageBox->icon();
        box.buttons = static_cast<int>(messageBox->buttons().size());
        QAbstractButton* ok = messageBox->button(QMessageBox::Ok);
        QVERIFY(ok != nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
}

// The bytes of the file at `path`; "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A file "ausgabe.txt" in `dir` holding "alt\r\n", as an earlier save left
// it; returns its path.
inline QString EarlierFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    QFile earlier(path);
    if (earlier.open(QIODevice::WriteOnly))
        earlier.write("alt\r\n");
    return path;
}

} // namespace testing_support
