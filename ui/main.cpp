// Losomat's start-up: the application, its title, the number format of the
// user's locale, the one window and the event loop, which ends when the
// window closes.
#include "MainForm.h"

#include "Conversions.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    // Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
    rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
