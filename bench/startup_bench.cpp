// Start-up of the window against a bare Qt dialog with a few widgets, side by
// side: the time to construct and show each until it is painted, within one
// process (warm), and a whole start of a fresh process until the first paint
// (cold: Qt's libraries, platform plugin, fonts, and for Losomat its own
// start-up steps).
//
//   build/bench/startup_bench                        (offscreen)
//   xvfb-run -a build/bench/startup_bench             (under X)
#include "Application.h"
#include "MainForm.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

// Notes the first paint of the widget it watches.
class PaintWatch : public QObject {
  public:
    bool painted = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Shows `window` and runs the event loop until it has been painted (or five
// seconds have passed, so that a platform that never paints cannot hang the
// benchmark).
void ShowUntilPainted(QWidget& window) {
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.show();
    QElapsedTimer timeout;
    timeout.start();
    while (!watch.painted && timeout.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.removeEventFilter(&watch);
}

// The comparison: a dialog of about the window's kind, built as plainly as
// Qt allows.
std::unique_ptr<QDialog> MakeBareDialog() {
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    auto* layout = new QVBoxLayout(dialog.get());
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Wert:")));
    row->addWidget(new QLineEdit(QStringLiteral("1")));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("OK")));
    buttons->addWidget(new QPushButton(QStringLiteral("Abbrechen")));
    layout->addLayout(buttons);
    dialog->resize(472, 315);
    return dialog;
}

template <class Make> void MeasureShown(benchmark::State& state, Make make) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            auto window = make();
            ShowUntilPainted(*window);
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        QCoreApplication::processEvents();
    }
}

void BM_FormShown(benchmark::State& state) {
    MeasureShown(state, [] { return std::make_unique<TForm1>(); });
}

void BM_BareDialogShown(benchmark::State& state) {
    MeasureShown(state, MakeBareDialog);
}

// A fresh process of this program that starts as `what` ("form" or
// "dialog") and ends at the first paint: the whole start a user waits for.
void MeasureProcess(benchmark::State& state, const char* what) {
    const std::string arg = std::string("--start=") + what;
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, const_cast<char*>(arg.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the process");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the process failed");
            return;
        }
    }
}

void BM_FormProcessStart(benchmark::State& state) {
    MeasureProcess(state, "form");
}

void BM_BareDialogProcessStart(benchmark::State& state) {
    MeasureProcess(state, "dialog");
}

BENCHMARK(BM_FormShown)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareDialogShown)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FormProcessStart)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDialogProcessStart)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The child process: Losomat's start-up as main() does it, or the bare
// dialog, shown until painted.
int Start(int argc, char** argv, const char* what) {
    QApplication application(argc, argv);
    if (std::strcmp(what, "form") == 0) {
        SetUpApplication(application);
        TForm1 form;
        ShowUntilPainted(form);
    } else {
        const auto dialog = MakeBareDialog();
        ShowUntilPainted(*dialog);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Qt's notes (the offscreen plugin's, the runtime folder's) would bury
    // the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    // Offscreen unless a display is there (as under xvfb-run).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strncmp(argv[1], "--start=", 8) == 0)
        return Start(argc, argv, argv[1] + 8);
    QApplication application(argc, argv);
    // As the program starts: the window then finds the application's icon.
    SetUpApplication(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
