#include "Application.h"

#include "Conversions.h"
#include "Exceptions.h"
#include "MemoAccessible.h"
#include "Memory.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSemaphore>
#include <QThreadPool>
#include <QTranslator>

#include <algorithm>

#include <new>
#include <string>

QString ApplicationTitle() {
    return QStringLiteral("Losomat");
}

void InitResources() {
    Q_INIT_RESOURCE(losomat);
}

QIcon ApplicationIcon() {
    InitResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icons/losomat-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool InstallGermanTranslation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

char DecimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

void FitThreadPoolToLimits() {
    if (!rtl::KeepHeapWithinLimits())
        return;
    // Qt's pool starts a thread per core as painting asks and waits for its
    // parts; a thread that cannot be made leaves the painter waiting for
    // ever. Each thread takes its stack of the address space (8 MB by
    // default), so under a limit a few with a small stack are made now,
    // while the room is there, and kept.
    constexpr int kMostThreads = 4;
    constexpr uint kStackBytes = 1u << 20;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setStackSize(kStackBytes);
    pool->setExpiryTimeout(-1);
    // At least one, as painting waits for the pool's work to be done.
    const auto most =
        static_cast<std::uint64_t>(std::clamp(QThread::idealThreadCount(), 1, kMostThreads));
    const auto threads =
        static_cast<int>(std::clamp<std::uint64_t>(rtl::AvailableMemory() / kStackBytes, 1, most));
    pool->setMaxThreadCount(threads);
    // Each task holds its thread until all are started, so that every one
    // gets a thread of its own.
    static QSemaphore started;
    for (int i = 0; i < threads; ++i)
        pool->start([] { started.acquire(); });
    started.release(threads);
}

void SetUpApplication(QApplication& application) {
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setWindowIcon(ApplicationIcon());
    // The menu entry's name without ".desktop" (its AppStream id): Wayland
    // desktops take it as the window's app id and find the entry, and with
    // it the icon, by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.losomat.Losomat"));
    // Losomat speaks German throughout, Qt's own dialogs included; without
    // the translation they stay English and the program runs all the same.
    InstallGermanTranslation(application);
    // Screen readers see the output area as editable text; installed before
    // any window, so that Qt makes no plain interface for it first.
    InstallMemoAccessibility();
    // Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
    rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));
    FitThreadPoolToLimits();
}

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// What ended a command, read inside its handler without allocating: the
// message is turned into a text only after the failure is gone, and with it
// the memory that the command held.
struct Failure {
    enum Kind { OutOfMemory, Message, Unknown } kind = Unknown;
    std::string message; // for Message only
};

QString BoxText(const Failure& failure) {
    switch (failure.kind) {
    case Failure::OutOfMemory:
        return WithFullStop(QLatin1StringView(rtl::EOutOfMemory().what()));
    case Failure::Message:
        return WithFullStop(QString::fromStdString(failure.message));
    case Failure::Unknown:
        break;
    }
    return QStringLiteral("Unbekannter Fehler");
}

} // namespace

void RunCommand(QWidget* parent, const std::function<void()>& command) {
    Failure failure;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        failure.kind = Failure::OutOfMemory;
    } catch (const rtl::EOutOfMemory&) {
        failure.kind = Failure::OutOfMemory;
    } catch (const std::exception& e) {
        // Copying the message may itself run out of memory; then that is
        // what the box says.
        try {
            failure.message = e.what();
            failure.kind = Failure::Message;
        } catch (const std::bad_alloc&) {
            failure.kind = Failure::OutOfMemory;
        }
    } catch (...) {
        failure.kind = Failure::Unknown;
    }
    // Exceptions never reach the event loop: where even the box cannot be
    // made, the command ends without it.
    try {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), BoxText(failure),
                        QMessageBox::Ok, parent);
        box.exec();
    } catch (...) {
    }
}
