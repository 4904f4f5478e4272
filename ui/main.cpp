// Losomat's start-up: the application with its title, icon, language and
// number format, the one window, and the event loop, which ends when the
// window closes.
#include "Application.h"
#include "MainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    SetUpApplication(application);

    TForm1 Form1;
    Form1.show();
    return application.exec();
}
