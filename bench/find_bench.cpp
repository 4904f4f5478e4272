// Find and go to in the window's output area after its Möglichkeiten, side
// by side with `grep -F -c` of the same text over the saved area, read from
// the page cache: a find from the top for the list's last draw (once, at the
// end) and for a text that occurs nowhere. 6 of 49 always; 7 of 49 too with
// LOSOMAT_BENCH_LARGE=1 (about 2 GB of memory and 3.4 GB in the temporary
// folder).
#include "MainForm.h"

#include "Memo.h"
#include "MemoFind.h"
#include "MemoFindBar.h"
#include "MemoGoTo.h"
#include "MemoModel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The window with the list of k of n; one at a time, kept while the
// benchmarks of its size run. The area is saved to a file once grep asks
// for it.
struct Listed {
    int k = 0, n = 0;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};
Listed listed;

TForm1& FormWith(int k, int n = 49) {
    if (listed.k != k || listed.n != n) {
        listed = {};
        listed.k = k;
        listed.n = n;
        listed.form = std::make_unique<TForm1>();
        listed.form->show();
        listed.form->Edit1->setText(QStringLiteral("1"));
        listed.form->Edit2->setText(QString::number(k));
        listed.form->Edit3->setText(QString::number(n));
        listed.form->BitBtn5->click();
        QApplication::processEvents();
    }
    return *listed.form;
}

const QString& SavedFile() {
    if (listed.path.isEmpty()) {
        listed.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/find_bench-XXXXXX");
        listed.path = listed.dir->filePath(QStringLiteral("ausgabe.txt"));
        listed.form->Memo1->SaveToFile(listed.path);
    }
    return listed.path;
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

// The same find as the user asks for it: the caret at the top, the text in
// the find dialog, Enter, until the match is selected (the window's long
// work, its dialog beyond half a second, included).
void BM_FindKeys(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const QString needle = Needle(k, static_cast<int>(state.range(1)));
    TMemo& memo = *FormWith(k).Memo1;
    TMemoFindBar& bar = memo.FindBar();
    bar.Open();
    bar.Field()->setText(needle);
    for (auto _ : state) {
        memo.SetSelection(0, 0);
        QApplication::processEvents();
        const auto start = Clock::now();
        QTest::keyClick(bar.Field(), Qt::Key_Return);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    const bool found = memo.SelLength() == needle.size();
    if (found != (state.range(1) == 0))
        state.SkipWithError("not what a plain scan finds");
    bar.reject();
}

void BM_GrepCount(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const QString needle = Needle(k, static_cast<int>(state.range(1)));
    FormWith(k);
    const QString& path = SavedFile();
    QProcess warm;
    warm.start(QStringLiteral("cat"), {path});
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

// Ctrl+G, the input typed and Enter, until the area has painted the line:
// args k, n and what is asked for (0 the last line, 1 the draw of the
// middle line, 2 the last draw).
void BM_GoTo(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    TMemo& memo = *FormWith(k, n).Memo1;
    const TMemoModel& model = memo.Model();
    const qint64 lines = model.LineCount();
    QString input;
    qint64 expected = 0;
    switch (state.range(2)) {
    case 0:
        input = QString::number(lines - 1); // the last list line; an empty one follows
        expected = lines - 2;
        break;
    case 1: {
        expected = lines / 2;
        const QString line = model.LineText(expected);
        input = line.mid(line.indexOf(u':') + 2);
        break;
    }
    default:
        expected = lines - 2;
        const QString line = model.LineText(expected);
        input = line.mid(line.indexOf(u':') + 2);
        break;
    }
    if (!input.contains(u',') && state.range(2) != 0)
        input.clear(); // a number alone is a line number: no draw to ask for
    if (model.LineCount() < 3 || input.isEmpty()) {
        state.SkipWithError("no list to go to in");
        return;
    }
    for (auto _ : state) {
        memo.SetSelection(0, 0);
        QApplication::processEvents();
        const auto start = Clock::now();
        QTest::keyClick(&memo, Qt::Key_G, Qt::ControlModifier);
        auto* dialog = memo.findChild<TMemoGoToDialog*>();
        dialog->Field()->setText(input);
        QTest::keyClick(dialog->Field(), Qt::Key_Return);
        memo.viewport()->repaint();
        state.SetIterationTime(Seconds(Clock::now() - start));
        delete dialog;
    }
    if (model.PlaceOf(memo.CaretPosition()).line != expected &&
        model.PlaceOf(memo.SelStart()).line != expected)
        state.SkipWithError("went elsewhere");
    state.counters["lines"] = static_cast<double>(lines);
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
    // Gehe zu: 6 of 49, 9 of 49 and 1 of 2^31 - 1.
    for (const auto& [k, n] : {std::pair{6, 49}, std::pair{9, 49}, std::pair{1, 2147483647}})
        for (const int what : {0, 1, 2})
            if (!(k == 1 && what != 0))
                benchmark::RegisterBenchmark("BM_GoTo", BM_GoTo)
                    ->Args({k, n, what})
                    ->ArgNames({"k", "n", "draw"})
                    ->UseManualTime()
                    ->Iterations(20)
                    ->Unit(benchmark::kMillisecond);
    for (const int k : ks) {
        for (const int which : {0, 1}) {
            for (const auto& [name, run] :
                 {std::pair{"BM_Find", &BM_Find}, std::pair{"BM_FindKeys", &BM_FindKeys},
                  std::pair{"BM_GrepCount", &BM_GrepCount}})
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
