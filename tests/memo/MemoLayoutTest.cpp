// The output area's chunk cache follows the model's edits instead of
// starting afresh: after any run of edits, undos and redos, every chunk it
// hands out must be the chunk a fresh cache lays out for the same text; and
// the area, typed into, must paint what an area given the same text at once
// paints.
#include "MemoLayout.h"
#include "ListLines.h"
#include "Memo.h"
#include "MemoHistory.h"
#include "StringList.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTextLine>

namespace {

// What painting a chunk depends on: its place, its text and its rows.
QString Describe(const TMemoChunk& chunk) {
    QString rows;
    for (int i = 0; i < chunk.layout.lineCount(); ++i) {
        const QTextLine row = chunk.layout.lineAt(i);
        rows += QStringLiteral(" %1+%2@%3").arg(row.textStart()).arg(row.textLength()).arg(row.y());
    }
    return QStringLiteral("line %1 [%2, %3) height %4 \"%5\"%6")
        .arg(chunk.line)
        .arg(chunk.from)
        .arg(chunk.to)
        .arg(chunk.height)
        .arg(chunk.layout.text().left(40), rows);
}

// Text with short lines, lines of several chunks and characters outside
// the BMP, in pieces of a few lines.
QString RandomText(QRandomGenerator& random, int maxLines) {
    QString text;
    const int lines = static_cast<int>(random.bounded(maxLines + 1));
    for (int l = 0; l < lines; ++l) {
        if (l > 0)
            text += QStringLiteral("\n");
        const int pick = static_cast<int>(random.bounded(10));
        const qsizetype length = pick == 0 ? 4096 + random.bounded(9000) : random.bounded(30);
        for (qsizetype i = 0; i < length; ++i)
            text += i % 97 == 96 ? QStringLiteral("\U0001F600")
                                 : QString(QChar(static_cast<char16_t>(u'a' + i % 7)));
        if (pick == 1)
            text += QStringLiteral(" 1,2,3");
    }
    return text;
}

} // namespace

class MemoLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void theCacheAfterEditsLaysOutAsAFreshOne_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {3u, 16u, 512u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void theCacheAfterEditsLaysOutAsAFreshOne() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QAbstractScrollArea area;
        area.resize(320, 240);
        TMemoModel model(TMemoLimits{8});
        TMemoLayout kept(area);
        kept.SetModel(&model);
        TMemoHistory history;
        model.Insert(0, TMemoFragment::FromText(RandomText(random, 30), model.Limits()));
        rtl::TStringList list;
        for (int i = 0; i < 40; ++i)
            list.Add(i % 13 == 12 ? std::string(5000, '7') : std::to_string(i) + ",9");
        model.Insert(model.Length(),
                     testing_support::ListFragment(QStringLiteral("Liste"), std::move(list), 1,
                                                   model.Limits()));

        for (int step = 0; step < 300; ++step) {
            // The cache holds chunks of the whole text when the edit comes.
            for (qint64 unit = 0; unit < model.Units(); unit += 1 + random.bounded(3))
                kept.Chunk(unit);
            const int pick = static_cast<int>(random.bounded(10));
            QString what;
            if (pick < 6) {
                const qint64 a = random.bounded(static_cast<int>(model.Length()) + 1);
                const qint64 b =
                    pick < 3 ? a : random.bounded(static_cast<int>(model.Length()) + 1);
                const QString text = pick == 5 ? QString() : RandomText(random, pick == 4 ? 3 : 1);
                what = QStringLiteral("%1..%2 by %3 chars").arg(a).arg(b).arg(text.size());
                history.Edit(model, a, b, TMemoFragment::FromText(text, model.Limits()),
                             EMemoEdit::Block);
            } else if (pick < 8) {
                what = QStringLiteral("undo");
                history.Undo(model);
            } else if (pick < 9) {
                what = QStringLiteral("redo");
                history.Redo(model);
            } else {
                // More edits than the model keeps for its layouts, unseen.
                what = QStringLiteral("many edits");
                for (int i = 0; i < 70; ++i)
                    history.Edit(model, 0, 0, TMemoFragment::FromText(u"x"), EMemoEdit::Typing);
            }
            QVERIFY2(model.Check().isEmpty(), qPrintable(model.Check()));

            TMemoLayout fresh(area);
            fresh.SetModel(&model);
            for (qint64 unit = 0; unit < model.Units(); ++unit) {
                const QString got = Describe(*kept.Chunk(unit));
                const QString wanted = Describe(*fresh.Chunk(unit));
                QVERIFY2(got == wanted,
                         qPrintable(QStringLiteral("step %1 (%2), unit %3: %4, fresh %5")
                                        .arg(step)
                                        .arg(what)
                                        .arg(unit)
                                        .arg(got, wanted)));
            }
        }
    }

    void aChunkHeldAcrossAnEditStaysAsItWas() {
        QAbstractScrollArea area;
        area.resize(320, 240);
        TMemoModel model;
        TMemoLayout layout(area);
        layout.SetModel(&model);
        model.Insert(0, TMemoFragment::FromText(u"eins\nzwei\ndrei"));
        const std::shared_ptr<const TMemoChunk> held = layout.Chunk(2);
        model.Insert(0, TMemoFragment::FromText(u"null\n"));
        QCOMPARE(held->line, 2);
        QCOMPARE(held->layout.text(), QStringLiteral("drei"));
        QCOMPARE(layout.Chunk(3)->line, 3);
        QCOMPARE(layout.Chunk(3)->layout.text(), QStringLiteral("drei"));
    }

    // Keys typed into the area, lines broken and joined, undone: what it
    // paints then is what an area given the final text paints.
    void typingPaintsAsTheTextSetAtOnce() {
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPixelSize(11);
        TMemo typed, set;
        for (TMemo* memo : {&typed, &set}) {
            memo->setFont(font);
            memo->resize(300, 200);
            memo->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&typed));
        QString lines;
        for (int i = 0; i < 40; ++i)
            lines += QStringLiteral("Zeile %1 %2\n").arg(i).arg(QString(i % 5 * 9, u'w'));
        typed.SetText(lines);
        typed.grab(); // the cache now holds the lines in view
        typed.SetSelection(0, 0);
        QTest::keyClicks(&typed, QStringLiteral("ab"));
        QTest::keyClick(&typed, Qt::Key_Return);
        QTest::keyClicks(&typed, QStringLiteral("neue Zeile"));
        typed.grab();
        typed.SetSelection(typed.Text().indexOf(QStringLiteral("Zeile 3")), 0);
        QTest::keyClick(&typed, Qt::Key_Backspace);
        QTest::keyClick(&typed, Qt::Key_Backspace);
        typed.grab();
        QTest::keyClick(&typed, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClicks(&typed, QString(60, u'q'));
        typed.SetSelection(0, 0);

        set.SetText(typed.Text());
        set.SetSelection(0, 0);
        // No caret: it blinks.
        typed.clearFocus();
        set.clearFocus();
        QCOMPARE(set.Text(), typed.Text());
        const QImage got = typed.viewport()->grab().toImage();
        const QImage wanted = set.viewport()->grab().toImage();
        QVERIFY(got == wanted);
    }
};

QTEST_MAIN(MemoLayoutTest)
#include "MemoLayoutTest.moc"
