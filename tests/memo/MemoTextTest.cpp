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
