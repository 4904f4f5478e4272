// The output area's text saved to a file: encoded in blocks on several
// threads and written in their order, the file must hold exactly the text
// as one string gives it, encoded the plain way; whatever the pieces, the
// encoding and the size of the blocks. A cancelled save keeps the earlier
// file.
#include "Encoding.h"
#include "ListLines.h"
#include "MemoModel.h"
#include "MemoSupport.h"
#include "StringList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <thread>

using testing_support::EarlierFile;
using testing_support::ReadFile;

namespace {

// Limits under which the save cuts a text of a few dozen characters into
// blocks of 12 characters, on as many threads as there are cores.
constexpr TMemoLimits kTiny{4, 4096, 48};
// Blocks of 1024 characters.
constexpr TMemoLimits kSmall{256, 4096, 4096};

enum class Text { Empty, List, Typed1252, TypedUtf8, Mixed1252, MixedUtf8 };

// Lines typed with characters of Windows-1252 beyond Latin-1 (euro sign,
// ellipsis) and a line of more than the area's block.
QString Typed1252() {
    QString typed =
        QStringLiteral("Bericht über 7 aus 49\n\u20AC 12,50 \u2026 \u00E4\u00F6\u00FC\u00DF\n");
    for (int i = 0; i < 30; ++i)
        typed += QStringLiteral("Zeile %1: Grüße\n").arg(i);
    typed += QString((1 << 20) + 300, u'\u00E9') + QStringLiteral("\n\nEnde");
    return typed;
}

// Lines that need UTF-8: characters outside the BMP in runs that block
// edges cut at either half of a pair (the two runs start one character
// apart), a lone surrogate, an arrow, a long line of three-byte characters.
QString TypedUtf8() {
    QString pairs;
    for (int i = 0; i < 40; ++i)
        pairs += QStringLiteral("\U0001F600");
    QString typed =
        QStringLiteral("Pfeil \u2192 und ") + QChar(0xD83D) + QStringLiteral(" allein\n");
    typed += pairs + QStringLiteral("\nx") + pairs + QStringLiteral("\n");
    for (int i = 0; i < 30; ++i)
        typed += QStringLiteral("Zeile %1 \u00E4\U00010348\n").arg(i);
    typed += QString((1 << 20) + 77, u'\u2713') + QStringLiteral("\U0001F600\nEnde");
    return typed;
}

// A list of `count` texts "i,j", one of them longer than the save's block
// under `limits` (a quarter of the length worked on several threads, at
// most a part) and so cut by several block edges. No longer than that: a
// source writes a line that a block edge cuts whole for each block.
rtl::TStringList List(int count, const TMemoLimits& limits) {
    rtl::TStringList list;
    for (int i = 0; i < count; ++i) {
        if (i == count / 2) {
            list.Add(std::string(
                static_cast<std::size_t>(std::min<qint64>(limits.parallel, 1 << 20) + 5), '7'));
        } else {
            std::string text = std::to_string(i % 9);
            text += ',';
            text += std::to_string(i);
            list.Add(text);
        }
    }
    return list;
}

void Fill(TMemoModel& model, Text text) {
    const auto append = [&model](TMemoFragment&& fragment) {
        model.Insert(model.Length(), std::move(fragment));
    };
    const auto appendList = [&] {
        append(testing_support::ListFragment(
            QStringLiteral("Insgesamt 300 Ergebnisse werden ausgegeben:"),
            List(300, model.Limits()), 1, model.Limits()));
    };
    switch (text) {
    case Text::Empty:
        break;
    case Text::List:
        appendList();
        break;
    case Text::Typed1252:
        append(TMemoFragment::FromText(Typed1252(), model.Limits()));
        break;
    case Text::TypedUtf8:
        append(TMemoFragment::FromText(TypedUtf8(), model.Limits()));
        break;
    case Text::Mixed1252:
    case Text::MixedUtf8:
        append(TMemoFragment::FromText(QStringLiteral("Bericht\n"), model.Limits()));
        appendList();
        append(TMemoFragment::FromText(text == Text::Mixed1252 ? Typed1252() : TypedUtf8(),
                                       model.Limits()));
        appendList();
        append(TMemoFragment::FromText(QStringLiteral("Schluss"), model.Limits()));
        break;
    }
}

// The file the save must write, made the plain way: the whole text as one
// string, in Windows-1252 when it has a place for every character, else
// in UTF-8 behind a byte-order mark.
QByteArray PlainFile(const TMemoModel& model) {
    const QByteArray utf8 = model.Text(0, model.Length()).toUtf8();
    if (const auto legacy = rtl::ToWindows1252(std::string_view(utf8.constData(), utf8.size())))
        return QByteArray(legacy->data(), static_cast<qsizetype>(legacy->size()));
    return QByteArray("\xEF\xBB\xBF") + utf8;
}

} // namespace

Q_DECLARE_METATYPE(Text)
Q_DECLARE_METATYPE(TMemoLimits)

class MemoSaveTest : public QObject {
    Q_OBJECT

  private slots:
    void savedBytesAreThePlainText_data() {
        QTest::addColumn<Text>("text");
        QTest::addColumn<bool>("utf8");
        const struct {
            const char* name;
            Text text;
            bool utf8;
        } texts[] = {{"empty", Text::Empty, false},
                     {"list", Text::List, false},
                     {"typed, Windows-1252", Text::Typed1252, false},
                     {"typed, UTF-8", Text::TypedUtf8, true},
                     {"mixed, Windows-1252", Text::Mixed1252, false},
                     {"mixed, UTF-8", Text::MixedUtf8, true}};
        const struct {
            const char* name;
            TMemoLimits limits;
        } sizes[] = {{"blocks of 12", kTiny}, {"blocks of 1024", kSmall}, {"the area's", {}}};
        QTest::addColumn<TMemoLimits>("limits");
        for (const auto& size : sizes)
            for (const auto& text : texts)
                QTest::addRow("%s, %s", text.name, size.name)
                    << text.text << text.utf8 << size.limits;
    }

    // Every byte in its place: a block written twice, left out or out of
    // its order, a pair of surrogates cut at a block's edge, a CR LF split
    // between two blocks, all show here.
    void savedBytesAreThePlainText() {
        QFETCH(Text, text);
        QFETCH(bool, utf8);
        QFETCH(TMemoLimits, limits);
        TMemoModel model(limits);
        Fill(model, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
        QVERIFY(model.Save(path));
        const QByteArray saved = ReadFile(path);
        const QByteArray wanted = PlainFile(model);
        QCOMPARE(saved.startsWith("\xEF\xBB\xBF"), utf8);
        QCOMPARE(saved.size(), wanted.size());
        if (saved != wanted) {
            qsizetype at = 0;
            while (saved[at] == wanted[at])
                ++at;
            QFAIL(qPrintable(QStringLiteral("first difference at byte %1").arg(at)));
        }
    }

    // The progress climbs to the whole text and is last asked with done
    // equal to total, before the file replaces the earlier one; a false
    // at any of its questions keeps the earlier file, and no other file
    // is left behind.
    void cancellingKeepsTheEarlierFile_data() {
        QTest::addColumn<int>("stopAt"); // the question answered false; -1 none
        QTest::newRow("first question") << 0;
        QTest::newRow("a middle question") << 5;
        QTest::newRow("the last question") << -2;
        QTest::newRow("never") << -1;
    }
    void cancellingKeepsTheEarlierFile() {
        QFETCH(int, stopAt);
        TMemoModel model(kTiny);
        Fill(model, Text::MixedUtf8);
        QTemporaryDir dir;
        const QString path = EarlierFile(dir);
        QList<qint64> asked;
        const std::thread::id caller = std::this_thread::get_id();
        bool onCaller = true;
        const bool saved = model.Save(path, [&](qint64 done, qint64 total) {
            onCaller = onCaller && std::this_thread::get_id() == caller;
            asked.append(done);
            const bool last = done == total;
            return !(asked.size() - 1 == stopAt || (stopAt == -2 && last));
        });
        QVERIFY(onCaller);
        QVERIFY(std::is_sorted(asked.begin(), asked.end()));
        const bool goOn = stopAt == -1;
        QCOMPARE(saved, goOn);
        if (stopAt >= 0)
            QCOMPARE(asked.size(), stopAt + 1);
        else
            QVERIFY(asked.size() > 6 && asked.back() == model.Length());
        QCOMPARE(ReadFile(path), goOn ? PlainFile(model) : QByteArray("alt\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("ausgabe.txt")});
    }
};

QTEST_GUILESS_MAIN(MemoSaveTest)
#include "MemoSaveTest.moc"
