// The list of draws as a line source against the lines that the list
// command writes, made the plain way: "Ergebnis " + the number + ": " + the
// text of the core's list, over every line of small lists and sampled lines
// of large ones.
#include "ListSource.h"

#include "../Reference.h"

#include "Berechnungen.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <QTest>

#include <string>
#include <vector>

using Berechnungen::TDrawSequence;
using reference::DigitsUpTo;
using reference::NextDraw;
using reference::TextOfNumbers;

namespace {

std::string PlainLine(qint64 number, const std::string& text) {
    return "Ergebnis " + std::to_string(number) + ": " + text;
}

// The texts of the core's list of k out of n, as the list command takes them.
std::vector<std::string> ListTexts(int k, int n) {
    rtl::TStringList list;
    Berechnungen::GeneratePossibilities(k, n, list);
    std::vector<std::string> texts;
    list.ForEach([&](std::string_view text) { texts.emplace_back(text); });
    return texts;
}

std::string Appended(const TListSource& source, qint64 first, qint64 count,
                     std::string_view separator) {
    std::string out;
    source.AppendLines(first, count, separator, out);
    return out;
}

} // namespace

class ListSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void matchesTheListCommandsLines_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("n");
        QTest::addColumn<qint64>("firstNumber");
        QTest::addColumn<QByteArray>("separator");
        // Line numbers and numbers of the draws across 9/10 and 99/100 and
        // 999/1000; more lines than a batch (4 of 30); texts longer than the
        // short copies (60 of 62); separators none, short and long.
        QTest::newRow("1 aus 1") << 1 << 1 << qint64{1} << QByteArray("\n");
        QTest::newRow("2 aus 3") << 2 << 3 << qint64{1} << QByteArray("\r\n");
        QTest::newRow("1 aus 12") << 1 << 12 << qint64{1} << QByteArray("\n");
        QTest::newRow("2 aus 10") << 2 << 10 << qint64{1} << QByteArray("");
        QTest::newRow("3 aus 12") << 3 << 12 << qint64{1} << QByteArray("\n");
        QTest::newRow("4 aus 4") << 4 << 4 << qint64{1} << QByteArray("\n");
        QTest::newRow("10 aus 10") << 10 << 10 << qint64{1} << QByteArray("\r\n");
        QTest::newRow("2 aus 100") << 2 << 100 << qint64{1} << QByteArray("\n");
        QTest::newRow("1 aus 1000") << 1 << 1000 << qint64{1} << QByteArray("\r\n");
        QTest::newRow("5 aus 14") << 5 << 14 << qint64{1} << QByteArray("\n");
        QTest::newRow("4 aus 30") << 4 << 30 << qint64{1} << QByteArray("\r\n");
        QTest::newRow("60 aus 62") << 60 << 62 << qint64{1} << QByteArray("\n");
        QTest::newRow("100000 aus 100000") << 100000 << 100000 << qint64{1} << QByteArray("\n");
        QTest::newRow("2 aus 12, long separator")
            << 2 << 12 << qint64{1} << QByteArray(" | zwischen | ");
        QTest::newRow("3 aus 12 from 95") << 3 << 12 << qint64{95} << QByteArray("\n");
        QTest::newRow("4 aus 30 from 9999990") << 4 << 30 << qint64{9999990} << QByteArray("\n");
    }

    void matchesTheListCommandsLines() {
        QFETCH(int, k);
        QFETCH(int, n);
        QFETCH(qint64, firstNumber);
        QFETCH(QByteArray, separator);
        const std::string_view sep(separator.constData(),
                                   static_cast<std::size_t>(separator.size()));
        const std::vector<std::string> texts = ListTexts(k, n);
        const TListSource source(TDrawSequence(k, n), firstNumber);
        QCOMPARE(source.Count(), static_cast<qint64>(texts.size()));

        std::string all;
        std::vector<qint64> lineStarts; // in `all`
        qint64 chars = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string line = PlainLine(firstNumber + static_cast<qint64>(i), texts[i]);
            QCOMPARE(source.CharsBefore(static_cast<qint64>(i)), chars);
            QCOMPARE(source.LineOfKey(texts[i]), static_cast<qint64>(i));
            lineStarts.push_back(static_cast<qint64>(all.size()));
            all += line;
            all += sep;
            chars += static_cast<qint64>(line.size());
        }
        QCOMPARE(source.CharsBefore(source.Count()), chars);
        lineStarts.push_back(static_cast<qint64>(all.size()));

        // Everything at once, behind what the text held.
        std::string out = "vorher\n";
        source.AppendLines(0, source.Count(), sep, out);
        QCOMPARE(out, "vorher\n" + all);

        // Runs from lines all over the list.
        const qint64 count = source.Count();
        const qint64 step = std::max<qint64>(1, count / 300);
        for (qint64 first = 0; first < count; first += step) {
            for (const qint64 wanted : {qint64{1}, qint64{2}, qint64{7}, qint64{5000}}) {
                const qint64 run = std::min(wanted, count - first);
                const auto from =
                    static_cast<std::size_t>(lineStarts[static_cast<std::size_t>(first)]);
                const auto to =
                    static_cast<std::size_t>(lineStarts[static_cast<std::size_t>(first + run)]);
                QCOMPARE(Appended(source, first, run, sep), all.substr(from, to - from));
            }
        }
        QVERIFY(Appended(source, count, 0, sep).empty());
    }

    // Lines at every first and second number's change, beside the boundaries
    // of the numbers' widths, and every few thousandth line; one long run
    // from the middle.
    void sampledLinesOfSixOfFortyNine() {
        const TListSource source{TDrawSequence(6, 49)};
        QCOMPARE(source.Count(), qint64{13983816});
        const qint64 runFrom = 6991908;
        const qint64 runCount = 20000;
        std::string run;
        std::vector<int> draw{1, 2, 3, 4, 5, 6};
        std::vector<int> before = draw;
        qint64 chars = 0;
        qint64 line = 0;
        do {
            const std::string text = TextOfNumbers(draw);
            const std::string plain = PlainLine(line + 1, text);
            if (line < 3 || line >= source.Count() - 3 || draw[0] != before[0] ||
                draw[1] != before[1] || line % 9973 == 0) {
                QCOMPARE(source.CharsBefore(line), chars);
                QCOMPARE(Appended(source, line, 1, "\r\n"), plain + "\r\n");
                QCOMPARE(source.LineOfKey(text), line);
            }
            if (line >= runFrom && line < runFrom + runCount)
                run += plain + "\n";
            chars += static_cast<qint64>(plain.size());
            before = draw;
            ++line;
        } while (NextDraw(draw, 49));
        QCOMPARE(line, source.Count());
        QCOMPARE(source.CharsBefore(line), chars);
        QCOMPARE(Appended(source, runFrom, runCount, "\n"), run);
        QCOMPARE(Appended(source, line - 1, 1, "\n"),
                 std::string("Ergebnis 13983816: 44,45,46,47,48,49\n"));
    }

    // Where the line's number and the draw's one number grow a digit
    // together, and the very last line.
    void linesOfTheLargestList() {
        const TListSource source{TDrawSequence(1, 2147483647)};
        QCOMPARE(source.Count(), qint64{2147483647});
        for (qint64 low = 10; low <= 1000000000; low *= 10) {
            const qint64 first = low - 3; // the lines of numbers low - 2 to low + 2
            std::string plain;
            for (qint64 number = first + 1; number <= first + 5; ++number)
                plain += PlainLine(number, std::to_string(number)) + "\n";
            QCOMPARE(Appended(source, first, 5, "\n"), plain);
            for (qint64 line = first; line <= first + 5; ++line)
                QCOMPARE(source.CharsBefore(line), line * 11 + 2 * DigitsUpTo(line));
        }
        QCOMPARE(Appended(source, 2147483646, 1, ""),
                 std::string("Ergebnis 2147483647: 2147483647"));
        QCOMPARE(source.CharsBefore(2147483647),
                 qint64{2147483647} * 11 + 2 * DigitsUpTo(2147483647));
        QCOMPARE(source.LineOfKey("2147483647"), qint64{2147483646});
        QCOMPARE(source.LineOfKey("1"), qint64{0});
    }

    // Lines that the memory cannot hold, one of a draw of millions of
    // numbers or millions of short ones, are refused before they are
    // written, and the text stays as it was.
    void linesTooLargeForTheMemoryAreRefused() {
        const TListSource one{TDrawSequence(30000000, 30000000)};
        QCOMPARE(one.CharsBefore(1), qint64{12} + DigitsUpTo(30000000) + 29999999);
        const TListSource many{TDrawSequence(6, 49)};
        for (const auto& [source, count] :
             {std::pair{&one, qint64{1}}, {&many, qint64{10000000}}}) {
            rtl::SetMemoryBudget(64 << 20);
            std::string out = "vorher";
            bool refused = false;
            try {
                source->AppendLines(0, count, "\n", out);
            } catch (const rtl::EOutOfMemory&) {
                refused = true;
            }
            rtl::SetMemoryBudget(std::nullopt);
            QVERIFY(refused);
            QCOMPARE(out, std::string("vorher"));
        }
    }

    // A key is a draw's text as the list writes it, nothing else: the
    // normalising of what a user types is the caller's.
    void keysThatAreNoDrawOfTheList() {
        const TListSource source{TDrawSequence(6, 49)};
        const qint64 line = source.LineOfKey("3,12,19,27,38,45");
        QVERIFY(line >= 0);
        QCOMPARE(Appended(source, line, 1, ""),
                 "Ergebnis " + std::to_string(line + 1) + ": 3,12,19,27,38,45");
        for (const char* key :
             {"", "3, 12, 19, 27, 38, 45", "Ergebnis 1: 1,2,3,4,5,6", "1,2,3,4,5", "1,2,3,4,5,6,7",
              "1,2,3,4,5,50", "6,5,4,3,2,1", "01,2,3,4,5,6", "1,2,3,4,5,6\n"})
            QCOMPARE(source.LineOfKey(key), qint64{-1});
        const TListSource none{TDrawSequence(3, 2)};
        QCOMPARE(none.Count(), qint64{0});
        QCOMPARE(none.CharsBefore(0), qint64{0});
        QCOMPARE(none.LineOfKey("1,2,3"), qint64{-1});
    }
};

QTEST_APPLESS_MAIN(ListSourceTest)
#include "ListSourceTest.moc"
