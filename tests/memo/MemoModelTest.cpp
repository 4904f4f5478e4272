// The piece model of the output area against a plain QString holding the
// same CR LF text: positions, edits across text and list pieces, the undo
// data of an edit, and the saved bytes.
#include "MemoModel.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "ListLines.h"
#include "MemoHistory.h"
#include "MemoLineSource.h"
#include "StringList.h"

#include "../Support.h"
#include "MemoSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr qint64 kChunk = TMemoLimits{}.chunk;

// A list of `count` texts of varied length; every `longEvery`-th one is
// `longLength` characters, longer than a layout chunk.
rtl::TStringList MakeList(int count, int longEvery = 0, qint64 longLength = kChunk + 100) {
    rtl::TStringList list;
    for (int i = 0; i < count; ++i) {
        std::string text = std::to_string(i % 7) + "," + std::to_string(i * 13 % 1000);
        if (longEvery > 0 && i % longEvery == longEvery - 1)
            text = std::string(static_cast<std::size_t>(longLength), '7');
        list.Add(text);
    }
    return list;
}

QString ListText(const QString& heading, const rtl::TStringList& list) {
    QString text = heading + QStringLiteral("\r\n");
    int i = 0;
    list.ForEach([&](std::string_view t) {
        text += QStringLiteral("Ergebnis %1: ").arg(++i) +
                QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) +
                QStringLiteral("\r\n");
    });
    return text;
}

// Every position's line and column, and back, as the plain text gives them.
void CheckPositions(const TMemoModel& model, const QString& text) {
    QCOMPARE(model.Length(), text.size());
    QCOMPARE(model.Text(0, model.Length()), text);
    QCOMPARE(model.LineCount(), text.count(QStringLiteral("\r\n")) + 1);
    qint64 line = 0, column = 0;
    const qint64 step = std::max<qint64>(1, text.size() / 400);
    for (qint64 p = 0; p <= text.size(); ++p) {
        if (p % step == 0 || p == text.size()) {
            const TMemoModel::TPlace place = model.PlaceOf(p);
            QCOMPARE(place.line, line);
            QCOMPARE(place.column, column);
            if (p == 0 || text[p - 1] != u'\r')
                QCOMPARE(model.PositionOf(line, column), p);
        }
        if (p < text.size() && text[p] == u'\r') {
            // Inside the CR LF: still the end of the line.
            if (p + 1 <= text.size() && (p + 1) % step == 0) {
                QCOMPARE(model.PlaceOf(p + 1).line, line);
                QCOMPARE(model.PlaceOf(p + 1).column, column);
            }
            ++p;
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
}

QByteArray Expected(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (auto legacy = rtl::ToWindows1252(std::string_view(utf8.constData(), utf8.size())))
        return QByteArray::fromStdString(*legacy);
    return QByteArray("\xEF\xBB\xBF") + utf8;
}

using testing_support::ReadFile;

using testing_support::THugeLines;

// Characters held as strings in the whole text: a range's lines hold none.
qint64 StringChars(const TMemoModel& model) {
    return model.Copy(0, model.Length()).StringChars();
}

// A random place in `text`, never inside a CR LF.
qint64 RandomPlace(QRandomGenerator& random, const QString& text) {
    qint64 p = random.bounded(static_cast<int>(text.size() + 1));
    if (p > 0 && p < text.size() && text[p - 1] == u'\r')
        --p;
    return p;
}

// A random stretch [first, second) of `text` that starts and ends outside a
// CR LF: two random places, or (two times in three) a place and up to
// `reach` characters behind it.
std::pair<qint64, qint64> RandomSpan(QRandomGenerator& random, const QString& text, int reach) {
    const qint64 length = text.size();
    qint64 a = RandomPlace(random, text), b = RandomPlace(random, text);
    if (random.bounded(3) != 0)
        b = std::min<qint64>(a + random.bounded(reach), length);
    if (b > 0 && b < length && text[b - 1] == u'\r')
        --b;
    if (a > b)
        std::swap(a, b);
    return {a, b};
}

} // namespace

class MemoModelTest : public QObject {
    Q_OBJECT

  private slots:
    void listPiecesReadAsTheirLines() {
        TMemoModel model;
        model.Insert(0, TMemoFragment::FromText(u"Bericht\n"));
        rtl::TStringList list = MakeList(1000, 300);
        const QString expected =
            QStringLiteral("Bericht\r\n") + ListText(QStringLiteral("Kopf"), list);
        model.Insert(model.Length(),
                     testing_support::ListFragment(QStringLiteral("Kopf"), std::move(list)));
        QCOMPARE(list.Count(), 0);
        CheckPositions(model, expected);
        // Units: one per line, a long line one per chunk.
        qint64 units = 0;
        for (qint64 l = 0; l < model.LineCount(); ++l) {
            QCOMPARE(model.UnitOfLine(l), units);
            QCOMPARE(model.LineOfUnit(units).line, l);
            units += std::max<qint64>(1, (model.LineLength(l) + kChunk - 1) / kChunk);
        }
        QCOMPARE(model.Units(), units);
        QCOMPARE(model.LineText(5, 3, 6), expected.split(QStringLiteral("\r\n"))[5].mid(3, 6));
    }

    // An edit inside a range splits it: the lines before, the edited line as
    // text, the lines after; undone, the range is one piece of the source
    // again, holding no strings. At the range's first, a middle and its
    // last line, and for an edit over a line break inside it.
    void anEditInsideARangeSplitsItAndItsUndoGivesTheRangeBack_data() {
        QTest::addColumn<int>("line");    // the edit's line in the model
        QTest::addColumn<int>("column");  // where in it
        QTest::addColumn<int>("removed"); // characters removed there
        QTest::addColumn<QString>("typed");
        QTest::newRow("first line") << 1 << 0 << 0 << u"x"_qs;
        QTest::newRow("middle line") << 250 << 5 << 3 << u"ä\n"_qs;
        QTest::newRow("last line") << 500 << 13 << 1 << QString();
        QTest::newRow("over a break") << 100 << 8 << 30 << u"y"_qs;
        QTest::newRow("a line removed whole") << 300 << 0 << 27 << QString();
    }

    void anEditInsideARangeSplitsItAndItsUndoGivesTheRangeBack() {
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, removed);
        QFETCH(QString, typed);
        TMemoModel model;
        model.Insert(0, testing_support::ListFragment(u"Kopf"_qs, MakeList(500)));
        const QString whole = model.Text(0, model.Length());
        const qint64 strings = StringChars(model);
        QCOMPARE(model.Copy(0, model.Length()).middle.size(), std::size_t(1));

        TMemoHistory history;
        const qint64 at = model.PositionOf(line, column);
        history.Edit(model, at, at + removed, TMemoFragment::FromText(typed), EMemoEdit::Block);
        QString plain = whole;
        plain.replace(at, removed, QString(typed).replace(u"\n"_qs, u"\r\n"_qs));
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
        QCOMPARE(model.Text(0, model.Length()), plain);
        CheckPositions(model, plain);
        // The lines around the edit are still the range's, not copies.
        QVERIFY(StringChars(model) < strings + 200);

        QVERIFY(history.Undo(model).done);
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
        QCOMPARE(model.Text(0, model.Length()), whole);
        QCOMPARE(StringChars(model), strings);
        QCOMPARE(model.Copy(0, model.Length()).middle.size(), std::size_t(1));
        QVERIFY(history.Redo(model).done);
        QCOMPARE(model.Text(0, model.Length()), plain);
    }

    // LineOfKey: the first line at or after the given one that a range
    // holds for the key, wrapping to the top; a line edited out of its
    // range, or one outside the pieces, is not found.
    void lineOfKeyFindsTheNextRangeThatHoldsTheKey() {
        TMemoModel model;
        model.Insert(0, TMemoFragment::FromText(u"Anfang\n"_qs));
        auto source = std::make_shared<const THugeLines>(1000);
        for (int copy = 0; copy < 2; ++copy) {
            TMemoFragment lines = TMemoModel::SourceFragment(source);
            lines.first = u"Liste"_qs;
            model.Insert(model.Length(), std::move(lines));
        }
        // Lines: 0 "Anfang", 1 "Liste", 2.. 1001 the first range, 1002
        // "Liste", 1003 .. 2002 the second.
        struct {
            const char* key;
            qint64 from, line;
        } const cases[] = {
            {"1", 0, 2},    {"1000", 0, 1001}, {"7", 9, 1009}, {"7", 1009, 1009}, {"7", 1010, 8},
            {"7", 5000, 8}, {"1001", 0, -1},   {"0", 0, -1},   {"x", 0, -1},
        };
        for (const auto& c : cases)
            QCOMPARE(model.LineOfKey(c.key, c.from), c.line);
        // Line 8 of the first range edited: it is text now.
        model.Insert(model.PositionOf(8, 2), TMemoFragment::FromText(u"!"_qs));
        QCOMPARE(model.LineOfKey("7", 0), 1009);
        QCOMPARE(model.LineOfKey("6", 0), 7);
        QCOMPARE(model.LineOfKey("8", 0), 9);
    }

    // A range of 2^31 - 1 lines: its counts, positions, the text at its
    // end and in its middle, and an edit in its middle undone, all without
    // a walk over its lines.
    void aRangeOfTwoToTheThirtyFirstLines() {
        constexpr qint64 count = 2147483647;
        auto source = std::make_shared<const THugeLines>(count);
        TMemoModel model;
        TMemoFragment lines = TMemoModel::SourceFragment(source);
        lines.first = u"Kopf"_qs;
        model.Insert(0, std::move(lines));
        QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
        const qint64 length = 4 + 2 + source->CharsBefore(count) + 2 * count;
        QCOMPARE(model.Length(), length);
        QCOMPARE(model.LineCount(), count + 2);
        QCOMPARE(model.Units(), count + 2);
        QCOMPARE(model.LineText(count), u"Zeile 2147483647"_qs);
        QCOMPARE(model.Text(length - 18, length), u"Zeile 2147483647\r\n"_qs);
        for (const qint64 line : {qint64(1), qint64(9), qint64(10), count / 2, count}) {
            const qint64 start = model.LineStart(line);
            QCOMPARE(start, 6 + source->CharsBefore(line - 1) + 2 * (line - 1));
            QCOMPARE(model.PlaceOf(start + 3).line, line);
            QCOMPARE(model.PlaceOf(start + 3).column, 3);
            QCOMPARE(model.UnitOfLine(line), line);
            QCOMPARE(model.LineOfUnit(line).line, line);
        }
        const qint64 middle = count / 2;
        const QString before = model.LineText(middle);
        QCOMPARE(before, QStringLiteral("Zeile %1").arg(middle));
        TMemoHistory history;
        history.Edit(model, model.LineStart(middle), model.LineStart(middle),
                     TMemoFragment::FromText(u"neu\n"_qs), EMemoEdit::Block);
        QCOMPARE(model.LineCount(), count + 3);
        QCOMPARE(model.LineText(middle), u"neu"_qs);
        QCOMPARE(model.LineText(middle + 1), before);
        QCOMPARE(model.LineText(count + 1), u"Zeile 2147483647"_qs);
        QCOMPARE(model.LineOfKey("2147483647", 0), count + 1);
        QVERIFY(history.Undo(model).done);
        QCOMPARE(model.Length(), length);
        QCOMPARE(model.LineText(middle), before);
        QCOMPARE(model.Copy(0, model.Length()).middle.size(), std::size_t(1));
    }

    void randomEditsMatchAPlainString() {
        // Seeded edits of every shape, each undone and redone with the data
        // the edit returned, against the same edits on a QString.
        for (const quint32 seed : {1u, 2u, 3u, 4u}) {
            QRandomGenerator random(seed);
            TMemoModel model;
            QString text;
            rtl::TStringList list = MakeList(600, seed == 2 ? 97 : 0);
            text = ListText(QStringLiteral("Insgesamt"), list);
            model.Insert(
                0, testing_support::ListFragment(QStringLiteral("Insgesamt"), std::move(list)));
            const QStringList pieces = {u"x"_qs,        u"äöü"_qs,      u"\n"_qs, u"ab\ncd"_qs,
                                        u"\r\n\r\n"_qs, u"€ \u2713"_qs, QString()};
            for (int round = 0; round < 150; ++round) {
                const auto [a, b] = RandomSpan(random, text, 40);
                const QString insert = pieces[random.bounded(static_cast<int>(pieces.size()))];
                TMemoFragment removed = model.Remove(a, b);
                QCOMPARE(removed.Length(), b - a);
                const QString before = text;
                text.remove(a, b - a);
                QString plain = insert;
                plain.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\n', u"\r\n"_qs);
                TMemoFragment inserted = TMemoFragment::FromText(insert);
                QCOMPARE(inserted.Length(), plain.size());
                model.Insert(a, std::move(inserted));
                text.insert(a, plain);
                QCOMPARE(model.Length(), text.size());
                if (round % 10 == 0) {
                    // Undo with the edit's own data, then redo it.
                    TMemoFragment again = model.Remove(a, a + plain.size());
                    model.Insert(a, std::move(removed));
                    QCOMPARE(model.Text(0, model.Length()), before);
                    model.Remove(a, b);
                    model.Insert(a, std::move(again));
                }
                if (round % 30 == 0)
                    CheckPositions(model, text);
            }
            CheckPositions(model, text);
            // A copy shares what it can and reads the same.
            qint64 from = text.size() / 5, to = text.size() * 4 / 5;
            for (qint64* p : {&from, &to})
                if (*p > 0 && text[*p - 1] == u'\r')
                    --*p;
            TMemoModel copy;
            copy.Insert(0, model.Copy(from, to));
            QCOMPARE(copy.Text(0, copy.Length()), text.mid(from, to - from));
        }
    }

    void tinyLimitsSplitAndMergeOnEveryStep() {
        // Pieces of two text lines, a list index sampled every second text
        // and chunks of 24 characters: nearly every edit splits or merges
        // pieces, and long lines of several units meet short ones. After
        // each step the model checks itself and reads as the plain string.
        const TMemoLimits tiny{2, 24};
        for (const quint32 seed : {11u, 12u, 13u}) {
            QRandomGenerator random(seed);
            TMemoModel model(tiny);
            QString text;
            const QStringList inserts = {u"x"_qs,
                                         u"\n"_qs,
                                         u"ab\ncd\nef\ngh"_qs,
                                         u"\n\n\n\n\n"_qs,
                                         QString(30, u'l') + u"\n"_qs + QString(60, u'm'),
                                         u"\U0001F600\n€"_qs,
                                         QString()};
            for (int round = 0; round < 400; ++round) {
                const auto [a, b] = RandomSpan(random, text, 30);
                const QString before = text;
                TMemoFragment removed = model.Remove(a, b);
                QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
                text.remove(a, b - a);
                const qint64 at = a;
                QString plain;
                if (random.bounded(5) == 0) {
                    // A list, its line numbers counted from anywhere, some
                    // of its lines longer than a chunk.
                    const int count = 1 + random.bounded(12);
                    const qint64 first = 1 + random.bounded(200);
                    rtl::TStringList list = MakeList(count, 3, 40);
                    int i = 0;
                    plain = u"Liste\r\n"_qs;
                    list.ForEach([&](std::string_view t) {
                        plain += QStringLiteral("Ergebnis %1: ").arg(first + i++) +
                                 QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())) +
                                 u"\r\n"_qs;
                    });
                    model.Insert(at, testing_support::ListFragment(u"Liste"_qs, std::move(list),
                                                                   first, tiny));
                } else {
                    const QString insert =
                        inserts[random.bounded(static_cast<int>(inserts.size()))];
                    plain = insert;
                    plain.replace(u'\n', u"\r\n"_qs);
                    model.Insert(at, TMemoFragment::FromText(insert, tiny));
                }
                text.insert(at, plain);
                QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
                QCOMPARE(model.Text(0, model.Length()), text);
                if (round % 7 == 0) {
                    // Undone with the edit's own data, then done again.
                    TMemoFragment again = model.Remove(at, at + plain.size());
                    model.Insert(at, std::move(removed));
                    QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
                    QCOMPARE(model.Text(0, model.Length()), before);
                    model.Remove(a, b);
                    model.Insert(at, std::move(again));
                    QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));
                }
                if (round % 50 == 0) {
                    CheckPositions(model, text);
                    // Units: one per short line, one per chunk of a long one.
                    qint64 units = 0;
                    for (qint64 l = 0; l < model.LineCount(); ++l) {
                        QCOMPARE(model.UnitOfLine(l), units);
                        QCOMPARE(model.LineOfUnit(units).line, l);
                        units += tiny.ChunksOf(model.LineLength(l));
                    }
                    QCOMPARE(model.Units(), units);
                    // A copy of a stretch checks out and reads the same.
                    qint64 from = RandomPlace(random, text), to = RandomPlace(random, text);
                    if (from > to)
                        std::swap(from, to);
                    TMemoModel copy(tiny);
                    copy.Insert(0, model.Copy(from, to));
                    QVERIFY2(copy.Check().isEmpty(), qPrintable(copy.Check()));
                    QCOMPARE(copy.Text(0, copy.Length()), text.mid(from, to - from));
                }
            }
            CheckPositions(model, text);
        }
    }

    void removingListsKeepsThemShared() {
        // Undo data of a deletion across a list holds the list piece, not
        // its text: the strings it holds stay few.
        TMemoModel model;
        model.Insert(0, testing_support::ListFragment(QStringLiteral("Kopf"), MakeList(50000)));
        const QString whole = model.Text(0, model.Length());
        TMemoFragment removed = model.Remove(10, model.Length() - 10);
        QVERIFY(removed.StringChars() < 100);
        QCOMPARE(model.Text(0, model.Length()), whole.left(10) + whole.right(10));
        model.Insert(10, std::move(removed));
        QCOMPARE(model.Text(0, model.Length()), whole);
    }

    void memoryCheckRefusesAndChangesNothing() {
        TMemoModel model;
        model.Insert(0, TMemoFragment::FromText(u"Anfang\n"));
        const testing_support::MemoryBudget budget(model.ClaimedBytes() + (64u << 10));
        const QString big(1 << 20, u'z');
        bool refused = false;
        try {
            model.Insert(3, TMemoFragment::FromText(big));
        } catch (const rtl::EOutOfMemory&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(model.Text(0, model.Length()), u"Anfang\r\n"_qs);
    }

    void saveWritesTheRuleBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("windows-1252") << u"Gr\u00fc\u00dfe \u20ac\u00a0\nzwei\n"_qs;
        QTest::newRow("utf-8") << u"Zahl \u2713\nzwei"_qs;
        QTest::newRow("typed after the break") << u"eins\r\ngetippt"_qs;
        // Written in parts of 2^20 characters: the pair must not be cut.
        QTest::newRow("a pair across 2^20 in a long typed line")
            << u"eins\n"_qs + QString((1 << 20) - 1, u'a') + u"\U0001F600z\nzwei"_qs;
        // Saved in blocks of 2^22 characters on several threads: a pair on a
        // block's edge goes whole into one of them.
        QTest::newRow("a pair across 2^22 in a long typed line")
            << QString((4 << 20) - 1, u'a') + u"\U0001F600z\nzwei"_qs;
    }

    void saveWritesTheRuleBytes() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.txt"_qs);
        for (const bool withList : {false, true}) {
            TMemoModel model;
            model.Insert(0, TMemoFragment::FromText(text));
            if (withList) {
                rtl::TStringList list = MakeList(300000, 100000); // several parts of 1 M
                model.Insert(0, testing_support::ListFragment(u"Liste"_qs, std::move(list)));
            }
            const QString plain = model.Text(0, model.Length());
            int calls = 0;
            QVERIFY(model.Save(path, [&](qint64 done, qint64 total) {
                ++calls;
                return done <= total;
            }));
            QCOMPARE(ReadFile(path), Expected(plain));
            QVERIFY(calls >= 1);
        }
    }

    void saveCancelledOrRefusedKeepsTheTarget() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"alt.txt"_qs);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("frueher");
        }
        TMemoModel model;
        model.Insert(0, testing_support::ListFragment(u"Liste"_qs, MakeList(600000)));
        QVERIFY(!model.Save(path, [](qint64, qint64) { return false; }));
        QCOMPARE(ReadFile(path), QByteArray("frueher"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"alt.txt"_qs});

        // A FIFO (and a device such as /dev/null) is not replaced.
        const QString fifo = dir.filePath(u"fifo"_qs);
        QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
        for (const QString& target : {fifo, u"/dev/null"_qs}) {
            const std::string message =
                testing_support::MessageOf<rtl::EFCreateError>([&] { model.Save(target); });
            QVERIFY2(
                message.rfind("Datei \"" + target.toStdString() + "\" kann nicht erstellt werden. ",
                              0) == 0,
                message.c_str());
        }
        QVERIFY(QFileInfo(fifo).isSymLink() || !QFileInfo(fifo).isFile());
    }

    void saveWritesInPlaceWhereNoTemporaryFileCanBeMade() {
        // A folder without write permission, for a user other than root (a
        // root run takes the id of nobody for the save).
        QTemporaryDir dir;
        QVERIFY(chmod(dir.path().toLocal8Bit().constData(), 0755) == 0);
        const QString folder = dir.filePath(u"nur-lesen"_qs);
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + u"/datei.txt"_qs;
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("frueher");
        }
        QVERIFY(chmod(path.toLocal8Bit().constData(), 0666) == 0);
        QVERIFY(chmod(folder.toLocal8Bit().constData(), 0555) == 0);
        const bool root = geteuid() == 0;
        if (root)
            QVERIFY(seteuid(65534) == 0);
        TMemoModel model;
        model.Insert(0, TMemoFragment::FromText(u"neu\n"_qs));
        bool saved = false;
        std::string failure;
        try {
            saved = model.Save(path);
        } catch (const rtl::Exception& e) {
            failure = e.what();
        }
        if (root)
            QVERIFY(seteuid(0) == 0);
        chmod(folder.toLocal8Bit().constData(), 0755);
        QVERIFY2(saved, failure.c_str());
        QCOMPARE(ReadFile(path), QByteArray("neu\r\n"));
    }
};

QTEST_MAIN(MemoModelTest)
#include "MemoModelTest.moc"
