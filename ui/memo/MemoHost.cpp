#include "MemoHost.h"

#include "Exceptions.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <exception>
#include <new>
#include <string>

void TMemoHost::RunCommand(QWidget* area, const std::function<void()>& command) noexcept {
    // The message is made into a text only once the failure, and the memory
    // the command held, are gone.
    bool outOfMemory = false;
    std::string message;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const rtl::EOutOfMemory&) {
        outOfMemory = true;
    } catch (const std::exception& e) {
        try {
            message = e.what();
        } catch (...) {
            outOfMemory = true;
        }
    } catch (...) {
    }
    try {
        const QString text = outOfMemory       ? QString::fromUtf8(rtl::EOutOfMemory().what())
                             : message.empty() ? QStringLiteral("Unbekannter Fehler")
                                               : QString::fromStdString(message);
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, area);
        box.exec();
    } catch (...) {
        // Not even the box could be made: the command ends without it.
    }
}
