// Losomat's start-up: a window system to show the window on, the application
// with its title, icon, language and number format, the one window, and the
// event loop, which ends when the window closes, or when the program is asked
// to end by SIGTERM or SIGINT.
#include "Application.h"
#include "MainForm.h"
#include "Memory.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end of the pipe through which a signal reaches the event loop.
int signalPipe[2] = {-1, -1};

// A signal handler may do next to nothing: it writes one byte, which the
// event loop reads.
extern "C" void OnQuitSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Closes `window` when SIGTERM or SIGINT arrives, as the title bar's close
// button would: a command's work stops first, then the program ends. Does
// nothing where the pipe cannot be made.
void CloseOnQuitSignals(QApplication& application, QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        window.close();
        // Ends a message box's loop too, should one be open.
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the program at once, as without
    // this handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt ends the program by an abort, in English, where it finds no window
    // system: said here in German, with what is missing, and ended soundly.
    if (const std::string missing = MissingDisplay(RequestedPlatform(argc, argv));
        !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    // Before Qt starts its first thread: under ulimit -v each thread's own
    // malloc arena would take 64 MB of the room.
    rtl::KeepHeapWithinLimits();
    QApplication application(argc, argv);
    SetUpApplication(application);

    TForm1 Form1;
    CloseOnQuitSignals(application, Form1);
    Form1.show();
    return application.exec();
}
