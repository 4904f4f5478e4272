// The output area at large sizes, offscreen, on the real window: the list
// command (generating included) beside a bare QPlainTextEdit inserting the
// same text, saving the result, one very long line, and a key, a caret move
// and a scroll in a full area. Times are per click, per save or per step;
// the counters give lines, per-line costs and the peak resident memory.
//
//   QT_QPA_PLATFORM=offscreen build/bench/ui_bench
//   LOSOMAT_BENCH_LARGE=1 build/bench/ui_bench   # adds 6 of 35, 6 of 49 and
//                                                # k = n = 1,000,000
// Any case can be chosen with --benchmark_filter, e.g. 'Save/6/49'.
#include "Berechnungen.h"
#include "MainForm.h"
#include "Memo.h"
#include "MemoLayout.h"
#include "MemoLineSource.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>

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
        b->Args({6, 35})->Args({6, 49});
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
    b->Args({5, 35});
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
        QApplication::processEvents();
        click = Clock::now() - start;
        lines = ForEachListLine(k, n, "", [](const std::string&) {});
    }
};

// "Möglichkeiten" into an empty area: generating, the lines, the first
// paint. Peak memory is the process's high-water mark during the click.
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
    state.counters["us_per_line"] = seconds * 1e6 / static_cast<double>(lines);
    state.counters["peak_MB"] = peak;
    state.counters["bytes_per_line"] = growth * 1024 * 1024 / static_cast<double>(lines);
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

// Saving the filled area; the file must hold exactly the list's lines with
// CR LF, one byte a character, as an independent generation gives them.
void BM_Save(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    FilledForm filled(k, n);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    for (auto _ : state) {
        const auto start = Clock::now();
        filled.form.Memo1->SaveToFile(path);
        state.SetIterationTime(Seconds(Clock::now() - start));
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

// The list's lines "Ergebnis i: text", written when the area asks.
class TBenchLines : public TMemoLineSource {
  public:
    explicit TBenchLines(Berechnungen::TStringList&& list) : list_(std::move(list)) {
        before_.push_back(0);
        for (int i = 0; i < list_.Count(); ++i)
            before_.push_back(before_.back() + static_cast<qint64>(Line(i).size()));
    }
    qint64 Count() const override { return list_.Count(); }
    qint64 CharsBefore(qint64 line) const override {
        return before_[static_cast<std::size_t>(line)];
    }
    void AppendLines(qint64 first, qint64 count, std::string_view separator,
                     std::string& out) const override {
        for (qint64 i = first; i < first + count; ++i)
            out += Line(static_cast<int>(i)) + std::string(separator);
    }

  private:
    std::string Line(int i) const {
        return "Ergebnis " + std::to_string(i + 1) + ": " + std::string(list_[i]);
    }
    Berechnungen::TStringList list_;
    std::vector<qint64> before_;
};

// Chunks laid out per typed key with the repaint, in an area of range(1) x
// range(2) pixels holding a list: at the top of the text (range(0) = 0),
// where every line in view lies below the edit, or at its end (1). With
// range(3) = 1 the key is an input method's change of the text being
// composed instead, growing and shrinking by one character in turn.
void BM_LayoutsPerKey(benchmark::State& state) {
    TMemo memo;
    memo.resize(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    memo.show();
    Berechnungen::TStringList list;
    Berechnungen::GeneratePossibilities(4, 35, list);
    memo.AppendLines(QStringLiteral("Insgesamt Ergebnisse werden ausgegeben:"),
                     std::make_shared<const TBenchLines>(std::move(list)));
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
// bytes must be the list's lines with CR LF, as an independent generation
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
    ForEachListLine(k, n, "\r\n",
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
    ->Apply(ListSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextEditInsert)
    ->Apply(PlainSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Apply(ListSizes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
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
