// Every text query a screen reader makes of the output area, on the list of
// 6 of 49 (13,983,816 lines, 504,863,219 characters) and on that of 1 of
// 2,147,483,647 (some 70 G characters, of which a reader's int offsets
// reach the first 2^31 - 1) made by the window's Möglichkeiten: the character, word, sentence, line
// and paragraph before, at and after an offset at the start, in the middle and at the end, the
// character count, a short range, the caret and the selection, a
// character's rectangle and the offset at a point. A reader asks on every
// caret move: each must answer within 10 ms at any size.
#include "MainForm.h"

#include "Memo.h"
#include "MemoAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// The windows with the lists (0: 6 of 49, 1: 1 of 2,147,483,647), each made
// on first use and kept for every benchmark here; main() ends them before
// the application.
std::unique_ptr<TForm1> forms[2];

QAccessibleTextInterface* ListedText(int list) {
    std::unique_ptr<TForm1>& form = forms[list];
    if (!form) {
        form = std::make_unique<TForm1>();
        form->show();
        form->Edit1->setText(QStringLiteral("1"));
        form->Edit2->setText(list == 0 ? QStringLiteral("6") : QStringLiteral("1"));
        form->Edit3->setText(list == 0 ? QStringLiteral("49") : QStringLiteral("2147483647"));
        form->BitBtn5->click();
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(form->Memo1);
    return face != nullptr ? face->textInterface() : nullptr;
}

// Where a query asks.
enum Place { Start, Middle, End };

// The offset asked about: the text's start, its middle, or the "4" of the
// last line's "49".
int OffsetOf(const QAccessibleTextInterface* text, Place place) {
    switch (place) {
    case Start:
        return 0;
    case Middle:
        return text->characterCount() / 2;
    case End:
        break;
    }
    return text->characterCount() - 4;
}

void BM_ItemQuery(benchmark::State& state) {
    const int where = static_cast<int>(state.range(0)) - 1; // before, at, after
    const auto type = static_cast<QAccessible::TextBoundaryType>(state.range(1));
    QAccessibleTextInterface* text = ListedText(static_cast<int>(state.range(3)));
    if (text == nullptr) {
        state.SkipWithError("the area offers no text interface");
        return;
    }
    const int offset = OffsetOf(text, static_cast<Place>(state.range(2)));
    int start = 0, end = 0;
    for (auto _ : state) {
        QString item = where < 0    ? text->textBeforeOffset(offset, type, &start, &end)
                       : where == 0 ? text->textAtOffset(offset, type, &start, &end)
                                    : text->textAfterOffset(offset, type, &start, &end);
        benchmark::DoNotOptimize(item);
    }
    state.counters["characters"] = text->characterCount();
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_ItemQuery)
    ->ArgNames({"before_at_after", "boundary", "place", "list"})
    ->ArgsProduct({{0, 1, 2},
                   {QAccessible::CharBoundary, QAccessible::WordBoundary,
                    QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                    QAccessible::ParagraphBoundary},
                   {Start, Middle, End},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

enum Query { Count, Range, CaretSelection, CharacterRect, OffsetAtPoint };

void BM_OtherQuery(benchmark::State& state) {
    const auto query = static_cast<Query>(state.range(0));
    const int list = static_cast<int>(state.range(2));
    QAccessibleTextInterface* text = ListedText(list);
    if (text == nullptr) {
        state.SkipWithError("the area offers no text interface");
        return;
    }
    const int offset = OffsetOf(text, static_cast<Place>(state.range(1)));
    const int from = std::max(0, offset - 80);
    const QPoint point = forms[list]->Memo1->viewport()->mapToGlobal(QPoint(40, 40));
    int start = 0, end = 0;
    for (auto _ : state) {
        switch (query) {
        case Count:
            benchmark::DoNotOptimize(text->characterCount());
            break;
        case Range:
            benchmark::DoNotOptimize(text->text(from, from + 80));
            break;
        case CaretSelection:
            benchmark::DoNotOptimize(text->cursorPosition());
            text->selection(0, &start, &end);
            benchmark::DoNotOptimize(text->selectionCount());
            break;
        case CharacterRect:
            benchmark::DoNotOptimize(text->characterRect(offset));
            break;
        case OffsetAtPoint:
            benchmark::DoNotOptimize(text->offsetAtPoint(point));
            break;
        }
    }
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_OtherQuery)
    ->ArgNames({"query", "place", "list"})
    ->ArgsProduct({{Count, Range, CaretSelection, CharacterRect, OffsetAtPoint},
                   {Start, Middle, End},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // No display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // As the program's start-up does before its window.
    InstallMemoAccessibility();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (std::unique_ptr<TForm1>& form : forms)
        form.reset();
    benchmark::Shutdown();
    return 0;
}
