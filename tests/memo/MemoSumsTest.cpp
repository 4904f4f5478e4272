// The running totals of the output area's pieces against plain sums: the
// totals of every prefix, and the search for where a total is reached,
// after building and after changes.
#include "MemoSums.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

using TSums = TMemoSums::TSums;

// The plain rule: the leading entries whose total of `field` stays <= value.
std::size_t PlainCount(const std::vector<TSums>& entries, qint64 TSums::*field, qint64 value) {
    std::size_t n = 0;
    qint64 total = 0;
    while (n < entries.size() && total + entries[n].*field <= value)
        total += entries[n++].*field;
    return n;
}

void Compare(const TMemoSums& sums, const std::vector<TSums>& entries, QRandomGenerator& random) {
    TSums total;
    for (std::size_t n = 0; n <= entries.size(); ++n) {
        const TSums s = sums.Prefix(n);
        QCOMPARE(s.lines, total.lines);
        QCOMPARE(s.weight, total.weight);
        QCOMPARE(s.units, total.units);
        if (n < entries.size()) {
            total.lines += entries[n].lines;
            total.weight += entries[n].weight;
            total.units += entries[n].units;
        }
    }
    for (qint64 TSums::*field : {&TSums::lines, &TSums::weight, &TSums::units}) {
        const qint64 all = total.*field;
        for (int k = 0; k < 50; ++k) {
            const qint64 value = random.bounded(static_cast<int>(all + 3)) - 1;
            QCOMPARE(sums.Count(field, value), PlainCount(entries, field, value));
        }
        QCOMPARE(sums.Count(field, all), PlainCount(entries, field, all));
    }
}

} // namespace

class MemoSumsTest : public QObject {
    Q_OBJECT

  private slots:
    void matchesPlainSums() {
        // Sizes around powers of two, where the tree's steps turn; entries
        // of zero, as a piece of no units or an empty line's weight.
        for (const std::size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 31u, 64u, 100u}) {
            QRandomGenerator random(static_cast<quint32>(count) + 1);
            std::vector<TSums> entries(count);
            for (TSums& e : entries)
                e = {random.bounded(4), random.bounded(50), random.bounded(3)};
            TMemoSums sums;
            sums.Build(count, [&](std::size_t i) { return entries[i]; });
            Compare(sums, entries, random);
            for (int change = 0; change < 40 && count > 0; ++change) {
                const std::size_t i = random.bounded(static_cast<int>(count));
                // Never below zero, as the pieces' counts never are.
                const TSums d{random.bounded(3) - std::min<qint64>(1, entries[i].lines),
                              random.bounded(20) - std::min<qint64>(5, entries[i].weight),
                              random.bounded(2) - std::min<qint64>(1, entries[i].units)};
                entries[i].lines += d.lines;
                entries[i].weight += d.weight;
                entries[i].units += d.units;
                sums.Add(i, d);
                Compare(sums, entries, random);
            }
        }
    }
};

QTEST_APPLESS_MAIN(MemoSumsTest)
#include "MemoSumsTest.moc"
