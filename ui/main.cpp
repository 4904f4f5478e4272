// Losomat's start-up: the application, its title, the number format of the
// user's locale, the one window and the event loop, which ends when the
// window closes.
#include "MainForm.h"

#include "Conversions.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setWindowIcon(ApplicationIcon());
    // The desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("losomat"));
    // Losomat speaks German throughout, Qt's own dialogs included; without
    // the translation they stay English and the program runs all the same.
    InstallGermanTranslation(application);
    // Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
    rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
