// Find and go to in the window's output area after its Möglichkeiten, side
// by side with `grep -F -c` of the same text over the saved area, read from
// the page cache: a find from the top for the list's last draw (once, at the
// end) and for a text that occurs nowhere. 6 of 49 always; 7 of 49 too with
// LOSOMAT_BENCH_LARGE=1 (about 2 GB of memory and 3.4 GB in the temporary
// folder).
#include "MainForm.h"

#include "Memo.h"
#include "MemoFind.h"
#include "MemoModel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The window with the list of k of 49 and the area saved to a file; one at a
// time, kept while the benchmarks of its size run.
struct Listed {
    int k = 0;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};
Listed listed;

TForm1& FormWith(int k) {
    if (listed.k != k) {
        listed = {};
        listed.k = k;
        listed.form = std::make_unique<TForm1>();
        listed.form->show();
        listed.form->Edit1->setText(QStringLiteral("1"));
        listed.form->Edit2->setText(QString::number(k));
        listed.form->Edit3->setText(QStringLiteral("49"));
        listed.form->BitBtn5->click();
        listed.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/find_bench-XXXXXX");
        listed.path = listed.dir->filePath(QStringLiteral("ausgabe.txt"));
        listed.form->Memo1->SaveToFile(listed.path);
    }
    return *listed.form;
}

// The last draw of k of 49: the k numbers up to 49.
QString LastDraw(int k) {
    QStringList numbers;
    for (int i = 49 - k + 1; i <= 49; ++i)
        numbers << QString::number(i);
    return numbers.join(u',');
}

QString Needle(int k, int which) {
    return which == 0 ? LastDraw(k) : QStringLiteral("nirgends");
}

// Args: k, which needle (0 the last draw, 1 one that occurs nowhere).
void BM_Find(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const QString needle = Needle(k, static_cast<int>(state.range(1)));
    const TMemoModel& model = FormWith(k).Memo1->Model();
    TMemoFindResult result;
    for (auto _ : state) {
        const auto start = Clock::now();
        result = FindInMemo(model, {needle, 0, true, Qt::CaseInsensitive, false});
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    if (state.range(1) == 0 && result.start != model.Length() - 2 - needle.size())
        state.SkipWithError("the last draw not found at the end");
    if (state.range(1) == 1 && result.state != TMemoFindResult::EState::NotFound)
        state.SkipWithError("found what occurs nowhere");
    state.counters["GB_per_s"] = benchmark::Counter(static_cast<double>(model.Length()) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GrepCount(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const QString needle = Needle(k, static_cast<int>(state.range(1)));
    FormWith(k);
    QProcess warm;
    warm.start(QStringLiteral("cat"), {listed.path});
    warm.setStandardOutputFile(QProcess::nullDevice());
    warm.waitForFinished(-1);
    QString count;
    for (auto _ : state) {
        QProcess grep;
        const auto start = Clock::now();
        grep.start(QStringLiteral("grep"),
                   {QStringLiteral("-F"), QStringLiteral("-c"), needle, listed.path});
        grep.waitForFinished(-1);
        state.SetIterationTime(Seconds(Clock::now() - start));
        count = QString::fromLatin1(grep.readAllStandardOutput()).trimmed();
    }
    if (count != (state.range(1) == 0 ? QStringLiteral("1") : QStringLiteral("0")))
        state.SkipWithError(qPrintable(QStringLiteral("grep counted ") + count));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Side by side, size by size: the find and grep of the same needle.
    std::vector<int> ks{6};
    if (qEnvironmentVariableIntValue("LOSOMAT_BENCH_LARGE") == 1)
        ks.push_back(7);
    for (const int k : ks) {
        for (const int which : {0, 1}) {
            for (const auto& [name, run] :
                 {std::pair{"BM_Find", &BM_Find}, std::pair{"BM_GrepCount", &BM_GrepCount}})
                benchmark::RegisterBenchmark(name, run)
                    ->Args({k, which})
                    ->ArgNames({"k", "nowhere"})
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    listed = {};
    benchmark::Shutdown();
    return 0;
}
