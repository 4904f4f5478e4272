// The output area at large sizes, offscreen, on the real window: the list
// command up to 1 of 2,147,483,647 (heading and first screen painted)
// beside a bare QPlainTextEdit inserting the same text, the repaints after
// Ctrl+End, PageDown and a drag of the scroll bar in the largest list,
// saving the result (the window's longest pause meanwhile, and beside dd of
// the same size to the same folder), one very long line, and a key, a caret
// move and a scroll in a full area. Times are per click, per save or per
// step; the counters give lines, per-line costs and the peak resident
// memory.
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui_bench
//   LOSOMAT_BENCH_LARGE=1 build/bench/ui_bench   # adds 6 of 35, 6 of 49,
//                                                # 7 of 49 and k = n = 1,000,000
// Any case can be chosen with --benchmark_filter, e.g. 'Save/6/49'.
#include "Berechnungen.h"
#include "DrawSequence.h"
#include "ListSource.h"
#include "MainForm.h"
#include "Memo.h"
#include "MemoLayout.h"
#include "MemoModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool Large() {
    const char* large = std::getenv("LOSOMAT_BENCH_LARGE");
    return large != nullptr && *large != '\0' && *large != '0';
}

// The sizes of the full-area cases: small enough by default that the whole
// file runs in a few minutes on the QPlainTextEdit area.
void ListSizes(benchmark::internal::Benchmark* b) {
    b->Args({5, 35});
    if (Large())
        b->Args({6, 35})->Args({6, 49})->Args({7, 49});
}
// The list command holds no line: every size is quick.
void ListCommandSizes(benchmark::internal::Benchmark* b) {
    b->Args({5, 35})->Args({6, 49})->Args({7, 49})->Args({9, 49})->Args({1, 2147483647});
}
void PlainSizes(benchmark::internal::Benchmark* b) {
    b->Args({5, 35});
    if (Large())
        b->Args({6, 35});
}
void LongLineSizes(benchmark::internal::Benchmark* b) {
    b->Args({100000, 100000});
    if (Large())
        b->Args({1000000, 1000000});
}
void FullAreaSizes(benchmark::internal::Benchmark* b) {
    b->Args({5, 35})->Args({1, 2147483647});
    if (Large())
        b->Args({6, 49});
}

// A field of /proc/self/status in MB, 0 where there is none.
double StatusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    double kilobytes = 0;
    while (status >> name) {
        if (name == field && status >> kilobytes)
            return kilobytes / 1024.0;
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Starts a new peak (VmHWM) at the current resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Press and release of `key`, as a keyboard sends them.
void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
              const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// The area's pixels redrawn now, as the screen would show them.
void Repaint(QAbstractScrollArea* area) {
    area->viewport()->repaint();
}

// Every k-subset of 1..n in lexicographic order, written "a,b,c"; made here
// independently of the program's enumerator.
template <class Visit> void ForEachDraw(int k, int n, Visit&& visit) {
    if (k < 1 || k > n)
        return;
    std::vector<int> draw(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        draw[static_cast<std::size_t>(i)] = i + 1;
    std::string text;
    for (;;) {
        text.clear();
        for (int i = 0; i < k; ++i) {
            if (i > 0)
                text += ',';
            text += std::to_string(draw[static_cast<std::size_t>(i)]);
        }
        visit(text);
        int i = k - 1;
        while (i >= 0 && draw[static_cast<std::size_t>(i)] == n - k + 1 + i)
            --i;
        if (i < 0)
            return;
        ++draw[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < k; ++j)
            draw[static_cast<std::size_t>(j)] = draw[static_cast<std::size_t>(j - 1)] + 1;
    }
}

// The lines the list command writes into an empty area, each followed by
// `lineEnd`, handed to `visit` one by one; returns the number of draws.
template <class Visit>
std::int64_t ForEachListLine(int k, int n, const std::string& lineEnd, Visit&& visit) {
    std::int64_t count = 0;
    ForEachDraw(k, n, [&](const std::string&) { ++count; });
    visit("Insgesamt " + std::to_string(count) + " Ergebnis" + (count == 1 ? "" : "se") +
          " werden ausgegeben:" + lineEnd);
    std::int64_t number = 0;
    ForEachDraw(k, n, [&](const std::string& draw) {
        visit("Ergebnis " + std::to_string(++number) + ": " + draw + lineEnd);
    });
    return count;
}

// FNV-1a over bytes, fed in pieces.
struct Fnv {
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t size = 0;
    void Add(const char* data, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
        size += length;
    }
};

// The real window, shown, with the list of k out of n in its empty area.
// The click is the window's one pause: the list appended and, with the
// repaint, its heading and first screen painted.
struct FilledForm {
    TForm1 form;
    std::int64_t lines = 0;
    Clock::duration click{};

    FilledForm(int k, int n) {
        form.show();
        form.Edit2->setText(QString::number(k));
        form.Edit3->setText(QString::number(n));
        form.Memo1->Clear();
        QApplication::processEvents();
        const auto start = Clock::now();
        form.BitBtn5Click();
        Repaint(form.Memo1);
        click = Clock::now() - start;
        QApplication::processEvents();
        // The heading, the draws, the empty line behind the last break.
        lines = form.Memo1->Model().LineCount() - 2;
    }
};

// "Möglichkeiten" into an empty area: the lines appended, the heading and
// the first screen painted. Peak memory is the process's high-water mark
// during the click.
void BM_ListCommand(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    double peak = 0, growth = 0, seconds = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        const double before = StatusMegabytes("VmRSS:");
        ResetPeak();
        FilledForm filled(k, n);
        seconds = Seconds(filled.click);
        state.SetIterationTime(seconds);
        peak = StatusMegabytes("VmHWM:");
        growth = StatusMegabytes("VmRSS:") - before;
        lines = filled.lines + 1;
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["longest_pause_ms"] = seconds * 1e3;
    state.counters["peak_MB"] = peak;
    state.counters["growth_MB"] = growth;
    state.counters["target_ms"] = 20;
}

// In the list of 1 of 2,147,483,647: Ctrl+End, Ctrl+Home with PageDown,
// and the scroll bar dragged to its middle and to its end, each step with
// its repaint. The last line must read "Ergebnis 2147483647: 2147483647".
void BM_LargestListScroll(benchmark::State& state) {
    FilledForm filled(1, 2147483647);
    TMemo* memo = filled.form.Memo1;
    memo->setFocus();
    QScrollBar* bar = memo->verticalScrollBar();
    const TMemoModel& model = memo->Model();
    if (model.LineText(model.LineCount() - 2) !=
        QStringLiteral("Ergebnis 2147483647: 2147483647")) {
        state.SkipWithError("the last line reads otherwise");
        return;
    }
    int step = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        switch (step++ % 5) {
        case 0:
            PressKey(memo, Qt::Key_End, Qt::ControlModifier);
            break;
        case 1:
            PressKey(memo, Qt::Key_Home, Qt::ControlModifier);
            break;
        case 2:
            PressKey(memo, Qt::Key_PageDown);
            break;
        case 3:
            bar->setValue(bar->maximum() / 2);
            break;
        case 4:
            bar->setValue(bar->maximum());
            break;
        }
        Repaint(memo);
        const double seconds = Seconds(Clock::now() - start);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["target_ms"] = 16;
}

// The same text generated by the program's enumerator and inserted in one
// edit into a bare QPlainTextEdit of the area's size and font.
void BM_PlainTextEditInsert(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    double peak = 0, growth = 0, seconds = 0, insertSeconds = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        TForm1 form; // for the area's geometry and font
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setFont(form.Memo1->font());
        edit.resize(form.Memo1->size());
        edit.show();
        QApplication::processEvents();
        const double before = StatusMegabytes("VmRSS:");
        ResetPeak();
        const auto start = Clock::now();
        Berechnungen::TStringList list;
        Berechnungen::GeneratePossibilities(k, n, list);
        QString text =
            QStringLiteral("Insgesamt %1 Ergebnisse werden ausgegeben:\n").arg(list.Count());
        int number = 0;
        list.ForEach([&](std::string_view draw) {
            text += QStringLiteral("Ergebnis %1: ").arg(++number);
            text += QLatin1String(draw.data(), static_cast<qsizetype>(draw.size()));
            text += QLatin1Char('\n');
        });
        list.Clear();
        const auto insert = Clock::now();
        QTextCursor(edit.document()).insertText(text);
        QApplication::processEvents();
        const auto end = Clock::now();
        seconds = Seconds(end - start);
        insertSeconds = Seconds(end - insert);
        state.SetIterationTime(seconds);
        peak = StatusMegabytes("VmHWM:");
        growth = StatusMegabytes("VmRSS:") - before;
        lines = number + 1;
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["us_per_line"] = seconds * 1e6 / static_cast<double>(lines);
    state.counters["insert_us_per_line"] = insertSeconds * 1e6 / static_cast<double>(lines);
    state.counters["peak_MB"] = peak;
    state.counters["bytes_per_line"] = growth * 1024 * 1024 / static_cast<double>(lines);
}

// The folder a save is measured in: range 0 a disk (LOSOMAT_BENCH_DISK, or
// the temporary folder), 1 a tmpfs (LOSOMAT_BENCH_TMPFS, or /dev/shm).
QString SaveFolder(int where) {
    const char* chosen = std::getenv(where == 0 ? "LOSOMAT_BENCH_DISK" : "LOSOMAT_BENCH_TMPFS");
    if (chosen != nullptr && *chosen != '\0')
        return QString::fromLocal8Bit(chosen);
    return where == 0 ? QDir::tempPath() : QStringLiteral("/dev/shm");
}

// Seconds that dd takes to write `bytes` of zeros to `path` in MB blocks
// and flush them to the disk, as the save does; negative where it fails.
double DdSeconds(const QString& path, qint64 bytes) {
    const qint64 blocks = (bytes + (1 << 20) - 1) >> 20;
    const auto start = Clock::now();
    const int status = QProcess::execute(
        QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path,
                               QStringLiteral("bs=1M"), QStringLiteral("count=%1").arg(blocks),
                               QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
    const double seconds = Seconds(Clock::now() - start);
    QFile::remove(path);
    return status == 0 ? seconds : -1;
}

// Saving the filled area into range(2)'s folder, as the window saves: its
// thread hears of the progress and answers its events meanwhile; a timer on
// it measures the longest pause. Beside it, in turns, dd of the same size
// into the same folder: the ratio is dd's time over the save's, the share of
// dd's throughput the save reaches. The file must hold exactly the list's
// lines with CR LF, one byte a character, as an independent generation
// gives them.
void BM_Save(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    FilledForm filled(k, n);
    QTemporaryDir dir(SaveFolder(static_cast<int>(state.range(2))) +
                      QStringLiteral("/ui_bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder to save into");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    const qint64 bytes = filled.form.Memo1->TextLength();
    double saveTotal = 0, ddTotal = 0, longestPause = 0;
    int round = 0;
    for (auto _ : state) {
        const bool ddFirst = round++ % 2 == 1;
        if (ddFirst)
            ddTotal += DdSeconds(dir.filePath(QStringLiteral("dd.bin")), bytes);
        QFile::remove(path);
        auto last = Clock::now();
        Clock::duration longest{};
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        beat.start();
        const auto start = Clock::now();
        last = start;
        filled.form.Memo1->SaveToFile(path, [](qint64, qint64) {
            QCoreApplication::processEvents();
            return true;
        });
        const double seconds = Seconds(Clock::now() - start);
        longest = std::max(longest, Clock::now() - last);
        beat.stop();
        state.SetIterationTime(seconds);
        saveTotal += seconds;
        longestPause = std::max(longestPause, Seconds(longest));
        if (!ddFirst)
            ddTotal += DdSeconds(dir.filePath(QStringLiteral("dd.bin")), bytes);
    }

    Fnv expected, saved;
    ForEachListLine(k, n, "\r\n",
                    [&](const std::string& line) { expected.Add(line.data(), line.size()); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the saved file cannot be read");
        return;
    }
    std::vector<char> buffer(1 << 20);
    for (qint64 got; (got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
        saved.Add(buffer.data(), static_cast<std::size_t>(got));
    if (saved.size != expected.size || saved.hash != expected.hash)
        state.SkipWithError("the saved bytes differ from the list's lines");
    state.counters["MB"] = static_cast<double>(saved.size) / (1024 * 1024);
    state.counters["bytes_per_second"] = benchmark::Counter(
        static_cast<double>(saved.size), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dd_ratio"] = ddTotal > 0 ? ddTotal / saveTotal : 0;
    state.counters["longest_pause_ms"] = longestPause * 1e3;
}

// k = n: one line "Ergebnis 1: 1,2,...,n", shown wrapped. The click, then
// the scroll bar moved through the whole line, a repaint at each step.
void BM_LongLine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    for (auto _ : state) {
        FilledForm filled(n, n);
        state.SetIterationTime(Seconds(filled.click));
        state.counters["chars"] = static_cast<double>(filled.form.Memo1->TextLength());
    }
}

void BM_LongLineScroll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    FilledForm filled(n, n);
    TMemo* memo = filled.form.Memo1;
    QScrollBar* bar = memo->verticalScrollBar();
    constexpr int kSteps = 64;
    int step = 0;
    for (auto _ : state) {
        const int value =
            bar->minimum() +
            static_cast<int>(static_cast<std::int64_t>(bar->maximum() - bar->minimum()) *
                             (step++ % (kSteps + 1)) / kSteps);
        const auto start = Clock::now();
        bar->setValue(value);
        Repaint(memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["scroll_range"] = bar->maximum() - bar->minimum();
}

// A key typed in the middle of a full area, with the repaint: 'x' and
// Backspace in turn, so that the text stays the same size.
void BM_TypeKey(benchmark::State& state) {
    FilledForm filled(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TMemo* memo = filled.form.Memo1;
    memo->setFocus();
    memo->SetSelection(memo->TextLength() / 2, 0);
    Repaint(memo);
    bool typed = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (typed)
            PressKey(memo, Qt::Key_Backspace);
        else
            PressKey(memo, Qt::Key_X, {}, QStringLiteral("x"));
        Repaint(memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
        typed = !typed;
    }
    state.counters["lines"] = static_cast<double>(filled.lines + 1);
}

// Chunks laid out per typed key with the repaint, in an area of range(1) x
// range(2) pixels holding a list: at the top of the text (range(0) = 0),
// where every line in view lies below the edit, or at its end (1). With
// range(3) = 1 the key is an input method's change of the text being
// composed instead, growing and shrinking by one character in turn.
void BM_LayoutsPerKey(benchmark::State& state) {
    TMemo memo;
    memo.resize(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    memo.show();
    memo.AppendLines(QStringLiteral("Insgesamt Ergebnisse werden ausgegeben:"),
                     std::make_shared<const TListSource>(Berechnungen::TDrawSequence(4, 35)));
    memo.setFocus();
    memo.SetSelection(state.range(0) == 0 ? 0 : memo.TextLength(), 0);
    Repaint(&memo);
    const bool composing = state.range(3) != 0;
    bool longer = true;
    const std::uint64_t before = MemoChunksLaidOut();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (composing) {
            QInputMethodEvent event(longer ? QStringLiteral("ka") : QStringLiteral("k"), {});
            QApplication::sendEvent(&memo, &event);
            longer = !longer;
        } else {
            PressKey(&memo, Qt::Key_X, {}, QStringLiteral("x"));
        }
        Repaint(&memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["layouts_per_key"] = benchmark::Counter(
        static_cast<double>(MemoChunksLaidOut() - before), benchmark::Counter::kAvgIterations);
}

// Another program taking the whole list from the clipboard after Ctrl+A,
// Ctrl+C: the text asked for as the X11 clipboard asks for it (the bytes of
// text/plain), on the window's thread, which waits for it meanwhile. The
// bytes must be the list's lines with LF, as an independent generation
// gives them.
void BM_ClipboardPaste(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    FilledForm filled(k, n);
    TMemo* memo = filled.form.Memo1;
    memo->setFocus();
    PressKey(memo, Qt::Key_A, Qt::ControlModifier);
    PressKey(memo, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* offered = QApplication::clipboard()->mimeData();
    if (offered == nullptr) {
        state.SkipWithError("nothing on the clipboard");
        return;
    }
    QByteArray text;
    double peak = 0;
    for (auto _ : state) {
        text.clear();
        ResetPeak();
        const auto start = Clock::now();
        text = offered->data(QStringLiteral("text/plain"));
        state.SetIterationTime(Seconds(Clock::now() - start));
        peak = StatusMegabytes("VmHWM:");
    }
    Fnv expected, got;
    ForEachListLine(k, n, "\n",
                    [&](const std::string& line) { expected.Add(line.data(), line.size()); });
    got.Add(text.constData(), static_cast<std::size_t>(text.size()));
    if (got.size != expected.size || got.hash != expected.hash)
        state.SkipWithError("the clipboard's bytes differ from the list's lines");
    state.counters["bytes"] = static_cast<double>(got.size);
    state.counters["peak_MB"] = peak;
}

// Ctrl+End, Ctrl+Home and Down in turn, each with the repaint.
void BM_CaretMove(benchmark::State& state) {
    FilledForm filled(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TMemo* memo = filled.form.Memo1;
    memo->setFocus();
    const std::pair<Qt::Key, Qt::KeyboardModifiers> moves[] = {{Qt::Key_End, Qt::ControlModifier},
                                                               {Qt::Key_Home, Qt::ControlModifier},
                                                               {Qt::Key_Down, Qt::NoModifier}};
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [key, modifiers] = moves[next++ % 3];
        const auto start = Clock::now();
        PressKey(memo, key, modifiers);
        Repaint(memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["lines"] = static_cast<double>(filled.lines + 1);
}

// PageDown five times, then PageUp five times, in the middle of the list,
// each with the repaint.
void BM_PageMove(benchmark::State& state) {
    FilledForm filled(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TMemo* memo = filled.form.Memo1;
    memo->setFocus();
    memo->SetSelection(memo->TextLength() / 2, 0);
    std::size_t next = 0;
    for (auto _ : state) {
        const Qt::Key key = next++ % 10 < 5 ? Qt::Key_PageDown : Qt::Key_PageUp;
        const auto start = Clock::now();
        PressKey(memo, key, Qt::NoModifier);
        Repaint(memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["lines"] = static_cast<double>(filled.lines + 1);
}

// The scroll bar set to positions spread over the whole area, a repaint
// after each.
void BM_ScrollTo(benchmark::State& state) {
    FilledForm filled(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TMemo* memo = filled.form.Memo1;
    QScrollBar* bar = memo->verticalScrollBar();
    std::uint32_t position = 12345;
    for (auto _ : state) {
        position = position * 1664525u + 1013904223u; // a fixed pseudo-random walk
        const int value =
            bar->minimum() +
            static_cast<int>((position >> 8) %
                             static_cast<std::uint32_t>(bar->maximum() - bar->minimum() + 1));
        const auto start = Clock::now();
        bar->setValue(value);
        Repaint(memo);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["scroll_range"] = bar->maximum() - bar->minimum();
}

BENCHMARK(BM_ListCommand)
    ->Apply(ListCommandSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestListScroll)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextEditInsert)
    ->Apply(PlainSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int where : {0, 1}) {
            b->Args({5, 35, where});
            if (Large())
                b->Args({6, 49, where})->Args({7, 49, where});
        }
    })
    ->ArgNames({"k", "n", "tmpfs"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLine)
    ->Apply(LongLineSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLineScroll)
    ->Apply(LongLineSizes)
    ->UseManualTime()
    ->Iterations(65)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeKey)->Apply(FullAreaSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutsPerKey)
    ->Args({0, 600, 400, 0})
    ->Args({1, 600, 400, 0})
    ->Args({0, 1600, 1200, 0})
    ->Args({0, 600, 400, 1})
    ->Args({1, 600, 400, 1})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardPaste)
    ->Apply(ListSizes)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretMove)->Apply(FullAreaSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageMove)->Apply(FullAreaSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollTo)->Apply(FullAreaSizes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
