#include "Application.h"

#include "Conversions.h"
#include "Exceptions.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <new>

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

void SetUpApplication(QApplication& application) {
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setWindowIcon(ApplicationIcon());
    // The desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("losomat"));
    // Losomat speaks German throughout, Qt's own dialogs included; without
    // the translation they stay English and the program runs all the same.
    InstallGermanTranslation(application);
    // Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
    rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));
}

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void RunCommand(QWidget* parent, const std::function<void()>& command) {
    QString message;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        message = QString::fromStdString(rtl::EOutOfMemory().Message());
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler");
    }
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), WithFullStop(message),
                    QMessageBox::Ok, parent);
    box.exec();
}
