// The output area's text asked for as one string or as UTF-8 bytes, which a
// long text gets written on several threads, each its ranges of lines: any
// stretch must read as the same stretch of a plain string holding the text,
// and as the serial walk over its parts. The clipboard hands out the same.
#include "Exceptions.h"
#include "ListLines.h"
#include "Memo.h"
#include "MemoModel.h"
#include "StringList.h"

#include "../Support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include <utility>
#include <vector>

namespace {

// Limits under which a text of a few dozen characters is already written on
// several threads in many ranges, its text pieces of a few lines each.
constexpr TMemoLimits kTiny{4, 4096, 48};

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A model of typed lines (umlauts, characters outside the BMP, a lone
// surrogate, a line of more than 2^20 characters), a list with a line of
// more than 2^20 characters, and more typed lines; `plain` gets its CR LF
// text.
void Fill(TMemoModel& model, QString& plain, bool longLines) {
    QString typed = QStringLiteral("Bericht über 7 aus 49\n\U0001F600 Gesicht\n\u20AC,\u2713\n");
    typed += QStringLiteral("ein einzelnes ") + QChar(0xD83D) + QStringLiteral(" Halbzeichen\n");
    for (int i = 0; i < 20; ++i)
        typed += QStringLiteral("Zeile %1 ä\U00010348\n").arg(i);
    if (longLines)
        typed += QString((1 << 20) + 300, u'ß') + QStringLiteral("\U0001F600\n");
    model.Insert(0, TMemoFragment::FromText(typed, model.Limits()));
    plain = QString(typed).replace(u'\n', QStringLiteral("\r\n"));

    rtl::TStringList list;
    for (int i = 0; i < 300; ++i) {
        if (i == 150 && longLines)
            list.Add(std::string((1 << 20) + 77, '9'));
        else
            list.Add(QStringLiteral("%1,%2").arg(i % 9).arg(i).toStdString());
    }
    plain += QStringLiteral("Insgesamt\r\n");
    int number = 0;
    list.ForEach([&](std::string_view text) {
        plain +=
            QStringLiteral("Ergebnis %1: ").arg(++number) + Latin1(text) + QStringLiteral("\r\n");
    });
    model.Insert(model.Length(), testing_support::ListFragment(QStringLiteral("Insgesamt"),
                                                               std::move(list), 1, model.Limits()));
    model.Insert(model.Length(), TMemoFragment::FromText(u"Schluss\nEnde", model.Limits()));
    plain += QStringLiteral("Schluss\r\nEnde");
}

QString Parts(const TMemoModel& model, qint64 start, qint64 end) {
    QString text;
    model.ForEachPart(start, end, [&](QStringView part) {
        text += part;
        return true;
    });
    return text;
}

// What the text from `start` to `end` reads with line feeds alone: a
// position between a CR and its LF counts as the end of its line, so a span
// that starts there holds the line break and one that ends there does not.
// The lines hold no CR, so that is the CR LF text without its CRs.
QString WithLineFeeds(const QString& plain, qsizetype start, qsizetype end) {
    return plain.mid(start, end - start).remove(u'\r');
}

// Checks every way of reading the model's text from `start` to `end`
// against `plain`, its CR LF text.
void CheckSpan(const TMemoModel& model, const QString& plain, qint64 start, qint64 end) {
    const QString where = QStringLiteral("(%1, %2)").arg(start).arg(end);
    const QString wanted = plain.mid(start, end - start);
    // Nothing written beyond the end: the terminating null stays.
    const QString text = model.Text(start, end);
    QVERIFY2(text.utf16()[text.size()] == 0, qPrintable(u"Text beyond"_qs + where));
    QVERIFY2(text == wanted, qPrintable(u"Text"_qs + where));
    const QByteArray utf8 = model.Utf8(start, end);
    QVERIFY2(utf8.constData()[utf8.size()] == 0, qPrintable(u"Utf8 beyond"_qs + where));
    QVERIFY2(utf8 == wanted.toUtf8(), qPrintable(u"Utf8"_qs + where));
    QVERIFY2(Parts(model, start, end) == wanted, qPrintable(u"ForEachPart"_qs + where));
    const QString fed = WithLineFeeds(plain, start, end);
    const QString fedText = model.Text(start, end, true);
    QVERIFY2(fedText.utf16()[fedText.size()] == 0, qPrintable(u"Text LF beyond"_qs + where));
    QVERIFY2(fedText == fed, qPrintable(u"Text LF"_qs + where));
    QVERIFY2(model.Utf8(start, end, true) == fed.toUtf8(), qPrintable(u"Utf8 LF"_qs + where));
    // A copy holds whole line breaks, as the text with line feeds does.
    TMemoModel copy(model.Limits());
    copy.Insert(0, model.Copy(start, end));
    QVERIFY2(copy.Check().isEmpty(), qPrintable(copy.Check() + where));
    QVERIFY2(copy.Text(0, copy.Length(), true) == fed, qPrintable(u"Copy"_qs + where));
}

} // namespace

class MemoTextTest : public QObject {
    Q_OBJECT

  private slots:
    void stretchesReadAsThePlainText_data() {
        QTest::addColumn<bool>("tiny");
        QTest::addColumn<bool>("longLines");
        QTest::newRow("many threads, short lines") << true << false;
        QTest::newRow("many threads, lines of over 2^20") << true << true;
        QTest::newRow("the area's limits") << false << true;
    }

    void stretchesReadAsThePlainText() {
        QFETCH(bool, tiny);
        QFETCH(bool, longLines);
        TMemoModel model(tiny ? kTiny : TMemoLimits{});
        QString plain;
        Fill(model, plain, longLines);
        QCOMPARE(model.Length(), plain.size());

        QRandomGenerator random(16);
        auto position = [&](qsizetype near) {
            // Near `near` or anywhere, never inside a CR LF.
            qsizetype p =
                near >= 0 ? std::clamp<qsizetype>(near + random.bounded(200) - 100, 0, plain.size())
                          : random.bounded(static_cast<int>(plain.size()) + 1);
            if (p > 0 && p < plain.size() && plain[p - 1] == u'\r')
                --p;
            return p;
        };
        const qsizetype longList = plain.indexOf(QStringLiteral(": 9999"));
        for (int round = 0; round < 60; ++round) {
            qsizetype a = round == 0 ? 0 : position(-1);
            qsizetype b = round == 0 ? plain.size() : position(round % 3 == 0 ? a : -1);
            if (round % 5 == 1 && longList >= 0)
                b = position(longList + (1 << 20)); // ends inside the long list line
            if (a > b)
                std::swap(a, b);
            const QString wanted = plain.mid(a, b - a);
            const QString text = model.Text(a, b);
            QVERIFY2(text == wanted, qPrintable(QStringLiteral("Text(%1, %2)").arg(a).arg(b)));
            QVERIFY2(model.Utf8(a, b) == wanted.toUtf8(),
                     qPrintable(QStringLiteral("Utf8(%1, %2)").arg(a).arg(b)));
            QVERIFY2(Parts(model, a, b) == wanted,
                     qPrintable(QStringLiteral("ForEachPart(%1, %2)").arg(a).arg(b)));
            // With line feeds alone, as the clipboard offers the text.
            const QString fed = QString(wanted).replace(u"\r\n"_qs, u"\n"_qs);
            QVERIFY2(model.Text(a, b, true) == fed,
                     qPrintable(QStringLiteral("Text(%1, %2, LF)").arg(a).arg(b)));
            QVERIFY2(model.Utf8(a, b, true) == fed.toUtf8(),
                     qPrintable(QStringLiteral("Utf8(%1, %2, LF)").arg(a).arg(b)));
        }
    }

    // Every stretch of a small text of typed lines (an empty one and
    // umlauts among them) and a list, its ends at every position, those
    // between a CR and its LF included: the text holds exactly the plain
    // text's characters, a lone LF when it starts inside a line break and a
    // lone CR when it ends there, and nothing is written beyond it.
    void everyStretchOfASmallText_data() {
        QTest::addColumn<bool>("parallel");
        QTest::newRow("one thread") << false;
        QTest::newRow("many threads") << true;
    }

    void everyStretchOfASmallText() {
        QFETCH(bool, parallel);
        TMemoModel model(parallel ? kTiny : TMemoLimits{4, 4096, 1 << 22});
        model.Insert(0, TMemoFragment::FromText(u"ab\n\u00e4\u00f6\n\ncd", model.Limits()));
        rtl::TStringList list;
        list.Add("1,2");
        list.Add("");
        list.Add("3,4");
        model.Insert(model.Length(),
                     testing_support::ListFragment(QStringLiteral("Liste"), std::move(list), 1,
                                                   model.Limits()));
        model.Insert(model.Length(), TMemoFragment::FromText(u"z\n", model.Limits()));
        const QString plain = QStringLiteral(
            "ab\r\n\u00e4\u00f6\r\n\r\ncdListe\r\nErgebnis 1: 1,2\r\nErgebnis 2: \r\n"
            "Ergebnis 3: 3,4\r\nz\r\n");
        QCOMPARE(model.Text(0, model.Length()), plain);
        for (qint64 start = 0; start <= plain.size(); ++start)
            for (qint64 end = start; end <= plain.size(); ++end) {
                CheckSpan(model, plain, start, end);
                if (QTest::currentTestFailed())
                    return;
            }
        // Lines read from their end and beyond it: nothing, never a
        // character of the break.
        for (qint64 line = 0; line < model.LineCount(); ++line) {
            const qint64 length = model.LineLength(line);
            QCOMPARE(model.LineText(line, length), QString());
            QCOMPARE(model.LineText(line, length + 1, 2), QString());
            if (length > 0)
                QCOMPARE(model.LineText(line, length - 1, 5).size(), 1);
        }
    }

    // A text long enough to be written in many ranges on several threads,
    // every line break's middle taken as a start and as an end: a range's
    // characters land where they belong, none on its neighbour's.
    void stretchesFromInsideALineBreakInManyRanges() {
        TMemoModel model(kTiny);
        QString plain;
        Fill(model, plain, false);
        QVERIFY(plain.size() > 100 * kTiny.parallel);
        std::vector<qsizetype> inside; // between a CR and its LF
        for (qsizetype i = 1; i < plain.size(); ++i)
            if (plain[i - 1] == u'\r')
                inside.push_back(i);
        for (std::size_t k = 0; k < inside.size(); ++k) {
            const qsizetype at = inside[k];
            const qsizetype later = inside[std::min(k + 7, inside.size() - 1)];
            // To the end, from the start, and to another break's middle.
            for (const auto& [start, end] :
                 {std::pair{at, plain.size()}, std::pair{qsizetype(0), at}, std::pair{at, later}}) {
                CheckSpan(model, plain, start, end);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    void aTextTooLargeForTheMemoryCheckIsRefused() {
        TMemoModel model(kTiny);
        QString plain;
        Fill(model, plain, false);
        const testing_support::MemoryBudget budget(rtl::ClaimedMemory() + 64);
        QVERIFY_THROWS_EXCEPTION(rtl::EOutOfMemory, model.Text(0, model.Length()));
        QVERIFY_THROWS_EXCEPTION(rtl::EOutOfMemory, model.Utf8(0, model.Length()));
    }

    // Ctrl+C on a selection that ends inside a list line of more than 2^20
    // characters: another program gets the selection's bytes, this one the
    // selection's text, not a character more.
    void theClipboardHoldsTheSelectionExactly() {
        TMemo memo;
        memo.resize(400, 300);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.AppendLine(QStringLiteral("Kopf \U0001F600"));
        rtl::TStringList list;
        list.Add("1,2");
        list.Add(std::string((1 << 20) + 500, '7'));
        list.Add("3,4");
        memo.AppendLines(QStringLiteral("Insgesamt"), testing_support::ListLines(std::move(list)));
        const QString all = memo.Text();
        const qsizetype longLine = all.indexOf(QStringLiteral("Ergebnis 2: "));
        for (const qsizetype end :
             {longLine + 3, longLine + (1 << 20) - 1, longLine + (1 << 20) + 20, all.size()}) {
            memo.SetSelection(2, end - 2);
            QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
            const QMimeData* offered = QApplication::clipboard()->mimeData();
            QVERIFY(offered != nullptr);
            const QString wanted =
                all.mid(2, end - 2).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QVERIFY2(offered->text() == wanted, qPrintable(QString::number(end)));
            QVERIFY2(offered->data(QStringLiteral("text/plain")) == wanted.toUtf8(),
                     qPrintable(QString::number(end)));
        }
    }

    // A copy of millions of characters gets its LF line ends on all cores,
    // in parts cut anywhere in a line: whatever the selection's start, and
    // so wherever the cuts fall, it reads as the plain replacement of each
    // CR LF, for this program and for others.
    void aLongCopyGetsLineFeedsInParts() {
        TMemo memo;
        rtl::TStringList list;
        for (int i = 0; i < 320000; ++i)
            list.Add(std::to_string(i % 97) + ",17,23,30");
        memo.AppendLines(QStringLiteral("Insgesamt"), testing_support::ListLines(std::move(list)));
        QVERIFY(memo.TextLength() > (1 << 23));
        for (qsizetype start = 0; start < 30; ++start) {
            memo.SetSelection(start, memo.TextLength() - start);
            QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
            const QMimeData* offered = QApplication::clipboard()->mimeData();
            QVERIFY(offered != nullptr);
            const QString wanted =
                memo.SelectedText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QVERIFY2(offered->text() == wanted, qPrintable(QString::number(start)));
            if (start % 10 == 3)
                QVERIFY2(offered->data(QStringLiteral("text/plain")) == wanted.toUtf8(),
                         qPrintable(QString::number(start)));
        }
    }
};

QTEST_MAIN(MemoTextTest)
#include "MemoTextTest.moc"
