// The window during long work, on the real form: the longest pause of its
// thread (gaps between the ticks of a 5 ms timer) while "Berechnen" runs
// 1, 10, 40 (847,660,528 draws), beside the same evaluation run
// on the window's thread as before the runner; and the time from pressing
// Abbrechen to the end of the command, cancelled in either step; and the time
// from the window manager's close request to the window closed and the
// command ended, while computing and while saving.
#include "MainForm.h"

#include "Berechnungen.h"

#include "LongWork.h"
#include "Memo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Ticks every 5 ms while it lives and keeps the longest gap between ticks
// (or from its start to the first one).
class PauseMeter {
  public:
    PauseMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
        timer_.start();
    }
    // The longest gap so far, counting the one still open, in ms.
    double LongestMs() {
        Tick();
        return static_cast<double>(longest_) / 1e6;
    }

  private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

void SetInputs(TForm1& form, const char* a, const char* k, const char* n) {
    form.Edit1->setText(QString::fromLatin1(a));
    form.Edit2->setText(QString::fromLatin1(k));
    form.Edit3->setText(QString::fromLatin1(n));
}

QProgressDialog* VisibleProgressDialog() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The window thread's longest pause during "Berechnen" of 1, 10, 40 (arg 1),
// or during the same evaluation called on the window's thread (arg 0).
void BM_WindowPause_1_10_40(benchmark::State& state) {
    const bool runner = state.range(0) != 0;
    TForm1 form;
    form.show();
    SetInputs(form, "1", "10", "40");
    double longest = 0;
    for (auto _ : state) {
        PauseMeter meter;
        if (runner) {
            form.BitBtn4->click();
        } else {
            Berechnungen::TPrefInXofY_Result R;
            Berechnungen::PrefInXofY(1, 10, 40, R);
            benchmark::DoNotOptimize(R.Probability);
        }
        longest = std::max(longest, meter.LongestMs());
    }
    state.counters["longest_pause_ms"] = longest;
    form.close();
}
BENCHMARK(BM_WindowPause_1_10_40)
    ->ArgName("runner")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// From pressing Abbrechen, a second into the work, to the end of
// "Berechnen" of 1, 10, 40.
void BM_AbbrechenToEnd_1_10_40(benchmark::State& state) {
    TForm1 form;
    form.show();
    SetInputs(form, "1", "10", "40");
    QElapsedTimer clock;
    double worst = 0;
    for (auto _ : state) {
        qint64 pressedAt = -1;
        QTimer watch;
        watch.setInterval(5);
        QElapsedTimer sinceStart;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog* dialog = VisibleProgressDialog();
            if (dialog == nullptr || pressedAt >= 0 || sinceStart.elapsed() < 1000)
                return;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Abbrechen")) {
                    pressedAt = clock.nsecsElapsed();
                    button->click();
                    break;
                }
        });
        clock.start();
        sinceStart.start();
        watch.start();
        form.BitBtn4->click();
        const qint64 endedAt = clock.nsecsElapsed();
        watch.stop();
        if (pressedAt < 0) {
            state.SkipWithError("the command ended before Abbrechen could be pressed");
            break;
        }
        const double ms = static_cast<double>(endedAt - pressedAt) / 1e6;
        state.SetIterationTime(ms / 1e3);
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
    form.close();
}
BENCHMARK(BM_AbbrechenToEnd_1_10_40)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Notes when `widget` is hidden, on the clock it is given.
class HideWatch : public QObject {
  public:
    HideWatch(QWidget* widget, const QElapsedTimer& clock) : clock_(clock) {
        widget->installEventFilter(this);
    }
    qint64 hiddenAt = -1;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && hiddenAt < 0)
            hiddenAt = clock_.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

  private:
    const QElapsedTimer& clock_;
};

// From the window manager's close request (posted to the window's QWindow
// as the window system posts it) to the window hidden (counter hidden_ms)
// and to the command's end (the time), while the dialog shows: during
// "Berechnen" of 1, 10, 40 (arg 0), and during the save of the 6 of 49 list,
// 504,863,219 characters (arg 1, over a disk that stalls at each step so
// that the dialog shows). Target: both under 500 ms.
void BM_WindowManagerCloseToClosed(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    double worstHidden = 0, worstEnded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TForm1 form;
        form.show();
        QPushButton* button = form.BitBtn4;
        if (step == 1) {
            SetInputs(form, "1", "6", "49");
            form.BitBtn5->click();
            button = form.BitBtn3;
        } else {
            SetInputs(form, "1", "10", "40");
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        HideWatch hide(&form, clock);
        qint64 requestedAt = -1;
        // The save runs on a thread of its own; a slow disk, played by a
        // stall of 20 ms at each of its steps, makes sure its dialog shows.
        if (step == 1)
            TLongWork::SetTickHook([] { QThread::msleep(20); });
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* save = qobject_cast<QFileDialog*>(modal)) {
                if (auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(dir.filePath(QStringLiteral("ausgabe.txt")));
                    QMetaObject::invokeMethod(save, "accept");
                }
                return;
            }
            // A box means the command ended on its own: no close was needed.
            if (modal != nullptr) {
                modal->close();
                return;
            }
            QProgressDialog* dialog = VisibleProgressDialog();
            if (dialog == nullptr || requestedAt >= 0)
                return;
            requestedAt = clock.nsecsElapsed();
            QWindowSystemInterface::handleCloseEvent(form.windowHandle());
        });
        clock.start();
        watch.start();
        button->click();
        const qint64 endedAt = clock.nsecsElapsed();
        watch.stop();
        TLongWork::SetTickHook({});
        if (requestedAt < 0) {
            state.SkipWithError("the command ended before the close could be requested");
            break;
        }
        if (hide.hiddenAt < 0) {
            state.SkipWithError("the window stayed open after the close request");
            break;
        }
        const double hiddenMs = static_cast<double>(hide.hiddenAt - requestedAt) / 1e6;
        const double endedMs = static_cast<double>(endedAt - requestedAt) / 1e6;
        state.SetIterationTime(endedMs / 1e3);
        worstHidden = std::max(worstHidden, hiddenMs);
        worstEnded = std::max(worstEnded, endedMs);
    }
    state.counters["worst_hidden_ms"] = worstHidden;
    state.counters["worst_ended_ms"] = worstEnded;
}
BENCHMARK(BM_WindowManagerCloseToClosed)
    ->ArgName("step")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // No display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
