// The window during long work, on the real form: the longest pause of its
// thread (gaps between the ticks of a 5 ms timer) while "Berechnen" runs
// 1, 7, 55 (202,927,725 draws, about 3 GB), beside the same evaluation run
// on the window's thread as before the runner; and the time from pressing
// Abbrechen to the end of the command, cancelled in either step.
#include "MainForm.h"

#include "Berechnungen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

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

// The window thread's longest pause during "Berechnen" of 1, 7, 55 (arg 1),
// or during the same evaluation called on the window's thread (arg 0).
void BM_WindowPause_1_7_55(benchmark::State& state) {
    const bool runner = state.range(0) != 0;
    TForm1 form;
    form.show();
    SetInputs(form, "1", "7", "55");
    double longest = 0;
    for (auto _ : state) {
        PauseMeter meter;
        if (runner) {
            form.BitBtn4->click();
        } else {
            Berechnungen::TPrefInXofY_Result R;
            Berechnungen::PrefInXofY(1, 7, 55, R);
            benchmark::DoNotOptimize(R.Probability);
        }
        longest = std::max(longest, meter.LongestMs());
    }
    state.counters["longest_pause_ms"] = longest;
    form.close();
}
BENCHMARK(BM_WindowPause_1_7_55)
    ->ArgName("runner")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// From pressing Abbrechen to the end of "Berechnen" of 1, 7, 55: pressed a
// second into the generating step (arg 0), or as soon as counting has begun
// (arg 1). The list is released within that time.
void BM_AbbrechenToEnd_1_7_55(benchmark::State& state) {
    const bool inCount = state.range(0) != 0;
    TForm1 form;
    form.show();
    SetInputs(form, "1", "7", "55");
    QElapsedTimer clock;
    double worst = 0;
    for (auto _ : state) {
        qint64 pressedAt = -1;
        QTimer watch;
        watch.setInterval(5);
        QElapsedTimer sinceStart;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog* dialog = VisibleProgressDialog();
            if (dialog == nullptr || pressedAt >= 0)
                return;
            const bool counting = dialog->labelText().startsWith(QStringLiteral("Ereignisse"));
            if (inCount ? !counting : sinceStart.elapsed() < 1000)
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
BENCHMARK(BM_AbbrechenToEnd_1_7_55)
    ->ArgName("in_count")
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
