// The find engine against a plain scan of the model's whole text: the same
// match for every needle, start and direction, across the edges of the
// stretches the threads take, of the parts the model hands out and of its
// pieces, at line breaks, with and without case, wrapped and cancelled.
#include "MemoFind.h"
#include "MemoModel.h"
#include "StringList.h"

#include "ListLines.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The plain scan: the first match at or after `from`, or the last one
// starting before it, in the CR LF text; a needle with a line break never
// matches.
qint64 PlainFind(const QString& text, const QString& needle, qint64 from, bool forward,
                 Qt::CaseSensitivity cs) {
    if (needle.isEmpty() || needle.contains(u'\r') || needle.contains(u'\n'))
        return -1;
    if (forward)
        return text.indexOf(needle, from, cs);
    return from == 0 ? -1 : text.lastIndexOf(needle, from - 1, cs);
}

// Characters that fold together or not: plain and accented letters, ß, the
// Kelvin sign and the long s (which fold to k and s), a fullwidth digit, a
// letter outside the BMP in both cases.
const QStringList kAlphabet = {QStringLiteral("a"),
                               QStringLiteral("A"),
                               QStringLiteral("b"),
                               QStringLiteral("\u00E4"),
                               QStringLiteral("\u00C4"),
                               QStringLiteral("\u00DF"),
                               QStringLiteral("k"),
                               QStringLiteral("\u212A"),
                               QStringLiteral("s"),
                               QStringLiteral("\u017F"),
                               QStringLiteral("4"),
                               QStringLiteral("\uFF14"),
                               QStringLiteral(","),
                               QStringLiteral(" "),
                               QString::fromUcs4(U"\U00010400"),
                               QString::fromUcs4(U"\U00010428")};

QString RandomWord(QRandomGenerator& random, int most) {
    QString word;
    const int length = random.bounded(1, most + 1);
    for (int i = 0; i < length; ++i)
        word += kAlphabet[random.bounded(static_cast<int>(kAlphabet.size()))];
    return word;
}

// Texts of digits and commas, every fifth with letters of both cases.
rtl::TStringList SmallList(int count, int salt) {
    rtl::TStringList list;
    for (int i = 0; i < count; ++i)
        list.Add((i % 5 == 4 ? std::string("Ks") : std::string()) + std::to_string((i + salt) % 9) +
                 "," + std::to_string(i * 7 % 40 + 1));
    return list;
}

// A model of text and source pieces in turn, small pieces so that edges are
// everywhere; at times a source with a line too long to be written whole.
void FillRandom(TMemoModel& model, QRandomGenerator& random) {
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0) {
            QString text;
            const int lines = random.bounded(1, 9);
            for (int l = 0; l < lines; ++l)
                text += RandomWord(random, 12) + QStringLiteral("\n");
            model.Insert(model.Length(), TMemoFragment::FromText(text, model.Limits()));
            continue;
        }
        rtl::TStringList list = SmallList(random.bounded(1, 12), round);
        if (random.bounded(8) == 0)
            list.Add(std::string(70000, 's') + "4,k" + std::string(300, '4'));
        model.Insert(model.Length(),
                     testing_support::ListFragment(QStringLiteral("Liste"), std::move(list), 1,
                                                   model.Limits()));
    }
}

// A needle from the text (on whole characters), with its case changed at
// times, or one of random characters.
QString PickNeedle(const QString& text, QRandomGenerator& random) {
    if (random.bounded(3) == 0 || text.size() < 2)
        return RandomWord(random, 4);
    qsizetype start = random.bounded(static_cast<int>(text.size()));
    if (text[start].isLowSurrogate())
        --start;
    qsizetype end = std::min<qsizetype>(text.size(), start + random.bounded(1, 9));
    if (end < text.size() && text[end].isLowSurrogate())
        ++end;
    QString needle = text.mid(start, end - start);
    if (random.bounded(2) == 0)
        needle = needle.toUpper();
    if (random.bounded(4) == 0)
        needle.replace(u'k', u'\u212A').replace(u's', u'\u017F');
    return needle;
}

// Every match of `needle` from the start, found one after another, as the
// engine and the plain scan give them.
std::vector<qint64> AllMatches(const TMemoModel& model, const QString& needle,
                               Qt::CaseSensitivity cs, qint64 stretch) {
    std::vector<qint64> matches;
    for (qint64 from = 0;;) {
        const qint64 match =
            FindStartIn(model, needle, cs, from, model.Length(), true, {}, nullptr, stretch);
        if (match < 0)
            return matches;
        matches.push_back(match);
        from = match + 1;
    }
}

std::vector<qint64> PlainMatches(const QString& text, const QString& needle,
                                 Qt::CaseSensitivity cs) {
    std::vector<qint64> matches;
    for (qint64 m = PlainFind(text, needle, 0, true, cs); m >= 0;
         m = PlainFind(text, needle, m + 1, true, cs))
        matches.push_back(m);
    return matches;
}

} // namespace

class MemoFindTest : public QObject {
    Q_OBJECT

  private slots:
    void randomTextsAgainstPlainScan();
    void everyMatchAcrossStretchEdges();
    void matchAtPartEdges();
    void lineBreaks_data();
    void lineBreaks();
    void wrapAndDirection_data();
    void wrapAndDirection();
    void longTextOnAllCores();
    void cancelStops();
};

void MemoFindTest::randomTextsAgainstPlainScan() {
    QRandomGenerator random(25);
    for (int session = 0; session < 40; ++session) {
        TMemoLimits limits;
        limits.textLines = 3;
        TMemoModel model(limits);
        FillRandom(model, random);
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
        const QString text = model.Text(0, model.Length());
        for (int probe = 0; probe < 60; ++probe) {
            const QString needle = PickNeedle(text, random);
            const qint64 from = random.bounded(static_cast<int>(text.size() + 1));
            const bool forward = random.bounded(2) == 0;
            const Qt::CaseSensitivity cs =
                random.bounded(2) == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
            // Stretches of a few characters put their edges everywhere (a
            // few hundred of them over a text with a long line); 0 is the
            // engine's own choice.
            const qint64 stretch = random.bounded(3) == 0
                                       ? 0
                                       : random.bounded(1, 14) * (1 + text.size() / 4000);
            const qint64 expected = PlainFind(text, needle, from, forward, cs);
            const qint64 lo = forward ? from : 0;
            const qint64 hi = forward ? text.size() : from;
            const qint64 got =
                FindStartIn(model, needle, cs, lo, hi, forward, {}, nullptr, stretch);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("needle '%1' from %2 %3 cs %4 "
                                                                "stretch %5: %6, plain scan %7")
                                                     .arg(needle)
                                                     .arg(from)
                                                     .arg(forward ? "forward" : "backward")
                                                     .arg(int(cs))
                                                     .arg(stretch)
                                                     .arg(got)
                                                     .arg(expected)));
        }
    }
}

void MemoFindTest::everyMatchAcrossStretchEdges() {
    // Overlapping matches ("aa" in "aaa") and matches that straddle every
    // stretch edge: all found, none twice, in order.
    TMemoLimits limits;
    limits.textLines = 2;
    TMemoModel model(limits);
    model.Insert(0, TMemoFragment::FromText(QStringLiteral("aaa xaax\nAaAa\n"), limits));
    model.Insert(model.Length(),
                 testing_support::ListFragment(QStringLiteral("aa"), SmallList(30, 1), 1, limits));
    model.Insert(model.Length(), TMemoFragment::FromText(QStringLiteral("1,2a\naa"), limits));
    const QString text = model.Text(0, model.Length());
    for (const QString& needle :
         {QStringLiteral("aa"), QStringLiteral("s 1"), QStringLiteral("Ergebnis 2"),
          QStringLiteral("3,2"), QStringLiteral(": Ks1,24")}) {
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            const std::vector<qint64> expected = PlainMatches(text, needle, cs);
            QVERIFY2(!expected.empty(), qPrintable(needle));
            for (const qint64 stretch : {1, 2, 3, 5, 8, 0})
                QCOMPARE(AllMatches(model, needle, cs, stretch), expected);
        }
    }
}

void MemoFindTest::matchAtPartEdges() {
    // A list line longer than the parts the model hands out, searched from
    // its start and from its end: one marker at a time just before, across
    // (its first or first two characters before) and just after each place
    // where one part ends and the next begins.
    const auto model = [](const std::string& text) {
        auto made = std::make_unique<TMemoModel>();
        rtl::TStringList list;
        list.Add(text);
        made->Insert(0, testing_support::ListFragment(QStringLiteral("Liste"), std::move(list)));
        return made;
    };
    const std::string plain(3 * (1 << 20) + 500, 'a');
    // The parts of the long line, read from its start as a find reads it.
    const auto unmarked = model(plain);
    const qint64 lineStart = unmarked->LineStart(1);
    std::vector<qint64> edges;
    qint64 at = lineStart;
    unmarked->ForEachPart(lineStart, unmarked->Length(), [&](QStringView part) {
        at += part.size();
        edges.push_back(at);
        return true;
    });
    edges.pop_back();
    QVERIFY(edges.size() >= 2);
    // The text stands behind "Ergebnis 1: ".
    for (const qint64 edge : edges) {
        for (const qint64 d : {-3, -2, -1, 0}) {
            std::string text = plain;
            text.replace(static_cast<std::size_t>(edge + d - lineStart - 12), 3, "xYz");
            const auto marked = model(text);
            for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
                const QString needle =
                    cs == Qt::CaseSensitive ? QStringLiteral("xYz") : QStringLiteral("XyZ");
                const qint64 length = marked->Length();
                QCOMPARE(FindStartIn(*marked, needle, cs, 0, length, true, {}, nullptr), edge + d);
                QCOMPARE(FindStartIn(*marked, needle, cs, 0, length, false, {}, nullptr), edge + d);
            }
        }
    }
}

void MemoFindTest::lineBreaks_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qint64>("expected");
    // The text: "eins\r\nzwei\r\n\r\ndrei".
    QTest::newRow("end of a line") << QStringLiteral("ns") << qint64(2);
    QTest::newRow("start of the next") << QStringLiteral("zw") << qint64(6);
    QTest::newRow("after an empty line") << QStringLiteral("drei") << qint64(14);
    QTest::newRow("across the break") << QStringLiteral("s\r\nz") << qint64(-1);
    QTest::newRow("the break alone") << QStringLiteral("\r\n") << qint64(-1);
    QTest::newRow("LF alone") << QStringLiteral("\n") << qint64(-1);
    QTest::newRow("CR alone") << QStringLiteral("\r") << qint64(-1);
    QTest::newRow("joined without the break") << QStringLiteral("einszwei") << qint64(-1);
}

void MemoFindTest::lineBreaks() {
    QFETCH(QString, needle);
    QFETCH(qint64, expected);
    TMemoModel model;
    model.Insert(0, TMemoFragment::FromText(QStringLiteral("eins\nzwei\n\ndrei")));
    for (const bool forward : {true, false}) {
        TMemoFindRequest request{needle, forward ? 0 : model.Length(), forward};
        const TMemoFindResult result = FindInMemo(model, request);
        QCOMPARE(result.start, expected);
        QCOMPARE(result.state,
                 expected < 0 ? TMemoFindResult::EState::NotFound : TMemoFindResult::EState::Found);
    }
}

void MemoFindTest::wrapAndDirection_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<bool>("wrapped");
    // The text: "Abc abc\r\nABC" (positions 0, 4 and 9).
    QTest::newRow("forward at a match")
        << QStringLiteral("abc") << qint64(0) << true << false << qint64(0) << false;
    QTest::newRow("forward behind it")
        << QStringLiteral("abc") << qint64(1) << true << false << qint64(4) << false;
    QTest::newRow("forward wraps")
        << QStringLiteral("abc") << qint64(10) << true << false << qint64(0) << true;
    QTest::newRow("forward from the end wraps")
        << QStringLiteral("abc") << qint64(12) << true << false << qint64(0) << true;
    QTest::newRow("case respected")
        << QStringLiteral("abc") << qint64(5) << true << true << qint64(4) << true;
    QTest::newRow("backward before from")
        << QStringLiteral("abc") << qint64(9) << false << false << qint64(4) << false;
    QTest::newRow("backward wraps")
        << QStringLiteral("abc") << qint64(0) << false << false << qint64(9) << true;
    QTest::newRow("backward case respected")
        << QStringLiteral("ABC") << qint64(9) << false << true << qint64(9) << true;
    QTest::newRow("nowhere") << QStringLiteral("c\u00E4") << qint64(3) << true << false
                             << qint64(-1) << false;
    QTest::newRow("a match across from, wrapped")
        << QStringLiteral("c a") << qint64(3) << true << false << qint64(2) << true;
}

void MemoFindTest::wrapAndDirection() {
    QFETCH(QString, needle);
    QFETCH(qint64, from);
    QFETCH(bool, forward);
    QFETCH(bool, caseSensitive);
    QFETCH(qint64, start);
    QFETCH(bool, wrapped);
    TMemoModel model;
    model.Insert(0, TMemoFragment::FromText(QStringLiteral("Abc abc\nABC")));
    const TMemoFindRequest request{needle, from, forward,
                                   caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive};
    const TMemoFindResult result = FindInMemo(model, request);
    QCOMPARE(result.start, start);
    QCOMPARE(result.wrapped, wrapped);
    QCOMPARE(result.length, start < 0 ? 0 : needle.size());
    TMemoFindRequest once = request;
    once.wrap = false;
    QCOMPARE(FindInMemo(model, once).start, wrapped ? -1 : start);
}

void MemoFindTest::longTextOnAllCores() {
    // Long enough for every core to take stretches of its own: a list of
    // 400,000 lines between two texts; the needles at its ends, in its
    // middle and nowhere.
    TMemoModel model;
    model.Insert(0, TMemoFragment::FromText(QStringLiteral("Anfang\n")));
    rtl::TStringList list;
    for (int i = 0; i < 400000; ++i)
        list.Add(std::to_string(i % 49 + 1) + "," + std::to_string(i % 997 + 50) + "," +
                 std::to_string(i));
    model.Insert(model.Length(),
                 testing_support::ListFragment(QStringLiteral("Liste"), std::move(list)));
    model.Insert(model.Length(), TMemoFragment::FromText(QStringLiteral("Ende")));
    const QString text = model.Text(0, model.Length());
    QVERIFY(text.size() > (1 << 23));
    for (const QString& needle :
         {QStringLiteral("Ende"), QStringLiteral("anfang"), QStringLiteral("Ergebnis 200000: "),
          QStringLiteral("1,50,0\r\n"), QStringLiteral(",1046,399999"), QStringLiteral("5,55,"),
          QStringLiteral("nirgends")}) {
        for (const qint64 from : {qint64(0), text.size() / 3, text.size()}) {
            for (const bool forward : {true, false}) {
                const qint64 lo = forward ? from : 0;
                const qint64 hi = forward ? text.size() : from;
                QCOMPARE(
                    FindStartIn(model, needle, Qt::CaseInsensitive, lo, hi, forward, {}, nullptr),
                    PlainFind(text, needle, from, forward, Qt::CaseInsensitive));
            }
        }
    }
}

void MemoFindTest::cancelStops() {
    TMemoModel model;
    model.Insert(0, TMemoFragment::FromText(QString(20 << 20, u'x') + QStringLiteral("\nziel")));
    // The ticks count up to the total, and a false one ends the find.
    qint64 last = 0, total = 0;
    int ticks = 0;
    const TMemoFindResult found =
        FindInMemo(model, {QStringLiteral("ziel")}, [&](qint64 done, qint64 all) {
            [&] { QVERIFY(done >= last && done <= all); }();
            last = done;
            total = all;
            ++ticks;
            return true;
        });
    QCOMPARE(found.state, TMemoFindResult::EState::Found);
    QVERIFY(ticks > 0);
    QCOMPARE(total, model.Length());

    for (const bool forward : {true, false}) {
        int asked = 0;
        const TMemoFindResult cancelled =
            FindInMemo(model, {QStringLiteral("nirgends"), forward ? 0 : model.Length(), forward},
                       [&](qint64, qint64) { return ++asked < 2; });
        QCOMPARE(cancelled.state, TMemoFindResult::EState::Cancelled);
        QCOMPARE(cancelled.start, -1);
        QCOMPARE(asked, 2);
    }
}

QTEST_GUILESS_MAIN(MemoFindTest)
#include "MemoFindTest.moc"
