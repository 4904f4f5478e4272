// The output area with large lists, offscreen: the list command's one edit
// against one edit per line, and what the document costs per line.
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui_bench
#include "MainForm.h"
#include "Memo.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
}

// "Möglichkeiten" on the real form: generate, check memory, one insertion.
void BM_ListCommand(benchmark::State& state) {
    TForm1 form;
    form.Edit2->setText(QString::number(state.range(0)));
    form.Edit3->setText(QString::number(state.range(1)));
    double lines = 0, bytesPerLine = 0;
    for (auto _ : state) {
        form.Memo1->Clear();
        const double before = ResidentBytes();
        form.BitBtn5Click();
        lines = static_cast<double>(form.Memo1->Text().count(QLatin1String("\r\n")));
        bytesPerLine = (ResidentBytes() - before) / lines;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
    state.counters["lines"] = lines;
    state.counters["doc_bytes_per_line"] = bytesPerLine;
    state.counters["chars_per_line"] = static_cast<double>(form.Memo1->TextLength()) / lines;
}

// The same lines appended one at a time, as a plain loop would.
void BM_AppendLineByLine(benchmark::State& state) {
    TForm1 form;
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        form.Memo1->Clear();
        for (int i = 1; i <= count; ++i)
            form.Memo1->AppendLine(QStringLiteral("Ergebnis %1: 1,2,3,4,5").arg(i));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ListCommand)
    ->Args({5, 30})
    ->Args({6, 35})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_AppendLineByLine)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
