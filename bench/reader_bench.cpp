// What a screen reader asks of the output area after the list of 6 of 49
// (13,983,816 lines, 504,863,219 characters), through the area's accessible
// text interface, as Qt's bridge to the accessibility bus asks it: the
// character count, the line at the start, in the middle and at the end, the
// word and the character at the end, the caret and the selection, and a
// short stretch of text. A reader asks on every caret move, so each must
// answer within 10 ms at any size.
#include "MainForm.h"

#include "Memo.h"
#include "MemoAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The window with the 6 of 49 list, made on first use and kept for every
// benchmark here; main() ends it before the application.
std::unique_ptr<TForm1> form;

TForm1& ListedForm() {
    if (!form) {
        form = std::make_unique<TForm1>();
        form->show();
        form->Edit2->setText(QStringLiteral("6"));
        form->Edit3->setText(QStringLiteral("49"));
        form->BitBtn5->click();
    }
    return *form;
}

QAccessibleTextInterface* AreaText() {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(ListedForm().Memo1);
    return face != nullptr ? face->textInterface() : nullptr;
}

enum Query { Count, LineStart, LineMiddle, LineEnd, WordEnd, CharEnd, CaretSelection, Stretch };

void BM_AreaQuery_6_49(benchmark::State& state) {
    const auto query = static_cast<Query>(state.range(0));
    QAccessibleTextInterface* text = AreaText();
    if (text == nullptr) {
        state.SkipWithError("the area offers no text interface");
        return;
    }
    const int length = text->characterCount();
    // The "4" of the last line's "49", before its CR LF.
    const int end = length - 4;
    int start = 0, stop = 0;
    for (auto _ : state) {
        QString answer;
        switch (query) {
        case Count:
            benchmark::DoNotOptimize(text->characterCount());
            break;
        case LineStart:
            answer = text->textAtOffset(0, QAccessible::LineBoundary, &start, &stop);
            break;
        case LineMiddle:
            answer = text->textAtOffset(length / 2, QAccessible::LineBoundary, &start, &stop);
            break;
        case LineEnd:
            answer = text->textAtOffset(end, QAccessible::LineBoundary, &start, &stop);
            break;
        case WordEnd:
            answer = text->textAtOffset(end, QAccessible::WordBoundary, &start, &stop);
            break;
        case CharEnd:
            answer = text->textAtOffset(end, QAccessible::CharBoundary, &start, &stop);
            break;
        case CaretSelection:
            benchmark::DoNotOptimize(text->cursorPosition());
            if (text->selectionCount() > 0)
                text->selection(0, &start, &stop);
            break;
        case Stretch:
            answer = text->text(end - 40, end);
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.counters["characters"] = length;
    state.counters["target_ms"] = 10;
}
BENCHMARK(BM_AreaQuery_6_49)
    ->ArgName("query")
    ->Arg(Count)
    ->Arg(LineStart)
    ->Arg(LineMiddle)
    ->Arg(LineEnd)
    ->Arg(WordEnd)
    ->Arg(CharEnd)
    ->Arg(CaretSelection)
    ->Arg(Stretch)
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
    form.reset();
    benchmark::Shutdown();
    return 0;
}
