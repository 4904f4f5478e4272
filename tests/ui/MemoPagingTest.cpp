// Paging through the output area as through a QPlainTextEdit of the same
// size, font and text: PageDown and PageUp move the view as far as it does,
// every line shows whole on some page, and after every Down and PageDown
// the caret's row lies wholly inside the view.
#include "MainForm.h"
#include "Memo.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <memory>

namespace {

constexpr int kLines = 120;

// The window's fixed-pitch face of the output area.
QFont AreaFont() {
    QFont fixed;
    fixed.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(11);
    return fixed;
}

QStringList ListLines() {
    QStringList lines;
    for (int i = 1; i <= kLines; ++i)
        lines << QStringLiteral("Ergebnis %1: %2,17,23,30,41").arg(i).arg(i % 9 + 1);
    return lines;
}

// Whether a row's rectangle lies wholly inside the view.
bool Whole(const QRect& row, const QWidget* viewport) {
    return row.height() > 0 && row.top() >= 0 && row.top() + row.height() <= viewport->height();
}

// One view of the text, the area's or the reference's: which lines show
// whole, on which line the caret stands, and whether its row shows whole.
struct View {
    virtual ~View() = default;
    virtual QWidget* Widget() const = 0;
    virtual QRect LineRect(int line) const = 0;
    virtual int CaretLine() const = 0;
    virtual QRect CaretRect() const = 0;

    QWidget* Viewport() const { return static_cast<QAbstractScrollArea*>(Widget())->viewport(); }
    QList<int> WholeLines() const {
        QList<int> lines;
        for (int line = 0; line < kLines; ++line)
            if (Whole(LineRect(line), Viewport()))
                lines << line;
        return lines;
    }
    bool CaretRowWhole() const { return Whole(CaretRect(), Viewport()); }
};

struct AreaView final : View {
    explicit AreaView(TMemo* memo) : memo(memo) {
        const QString text = memo->Text();
        starts << 0;
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            starts << at + 1;
    }
    QWidget* Widget() const override { return memo; }
    QRect LineRect(int line) const override { return memo->CaretRectAt(starts.value(line)); }
    int CaretLine() const override {
        const qsizetype caret = memo->CaretPosition();
        return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), caret) -
                                starts.begin()) -
               1;
    }
    QRect CaretRect() const override { return memo->CursorRect(); }
    TMemo* memo;
    QList<qsizetype> starts;
};

struct ReferenceView final : View {
    explicit ReferenceView(QPlainTextEdit* edit) : edit(edit) {}
    QWidget* Widget() const override { return edit; }
    QRect LineRect(int line) const override {
        return edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(line)));
    }
    int CaretLine() const override { return edit->textCursor().blockNumber(); }
    QRect CaretRect() const override { return edit->cursorRect(); }
    QPlainTextEdit* edit;
};

} // namespace

class MemoPagingTest : public QObject {
    Q_OBJECT

  private slots:
    // The area alone at three heights, and in the window at its own size.
    void pagingMovesAsQPlainTextEditAndShowsEveryLine_data() {
        QTest::addColumn<int>("height"); // 0: the window's own area
        QTest::newRow("100") << 100;
        QTest::newRow("161") << 161;
        QTest::newRow("300") << 300;
        QTest::newRow("the window's 449 x 161") << 0;
    }
    void pagingMovesAsQPlainTextEditAndShowsEveryLine() {
        QFETCH(int, height);
        std::unique_ptr<TForm1> form;
        std::unique_ptr<TMemo> alone;
        TMemo* memo = nullptr;
        if (height == 0) {
            form = std::make_unique<TForm1>();
            memo = form->Memo1;
            QCOMPARE(memo->size(), QSize(449, 161));
        } else {
            alone = std::make_unique<TMemo>();
            memo = alone.get();
            memo->setFont(AreaFont());
            memo->resize(449, height);
        }
        memo->SetText(ListLines().join(u'\n'));
        QPlainTextEdit reference;
        reference.setFont(memo->font());
        reference.resize(memo->size());
        reference.setPlainText(ListLines().join(u'\n'));
        QWidget* const shown = form ? static_cast<QWidget*>(form.get()) : memo;
        shown->show();
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        memo->setFocus();
        memo->SetSelection(0, 0);
        const AreaView area(memo);
        const ReferenceView plain(&reference);
        QCOMPARE(area.Viewport()->height(), plain.Viewport()->height());
        QCOMPARE(FirstWhole(area), FirstWhole(plain));

        // Down from the start: page for page as QPlainTextEdit until it
        // reaches its end (where it shows empty room below the text, which
        // the area does not), then on to the area's own end.
        QSet<int> seen = WholeLines(area);
        bool referenceAtEnd = false;
        for (int press = 1; press <= kLines; ++press) {
            const int before = FirstWhole(area);
            const qsizetype caret = memo->CaretPosition();
            QTest::keyClick(memo, Qt::Key_PageDown);
            QTest::keyClick(&reference, Qt::Key_PageDown);
            const QString where = QStringLiteral("PageDown %1 from line %2").arg(press).arg(before);
            const QScrollBar* bar = reference.verticalScrollBar();
            referenceAtEnd = referenceAtEnd || bar->value() == bar->maximum();
            if (!referenceAtEnd)
                QVERIFY2(FirstWhole(area) == FirstWhole(plain),
                         qPrintable(QStringLiteral("%1: line %2 against %3")
                                        .arg(where)
                                        .arg(FirstWhole(area))
                                        .arg(FirstWhole(plain))));
            QVERIFY2(area.CaretRowWhole(), qPrintable(where));
            QVERIFY2(memo->CaretPosition() > caret || area.CaretLine() == kLines - 1,
                     qPrintable(where));
            seen += WholeLines(area);
            if (FirstWhole(area) == before && area.CaretLine() == kLines - 1)
                break;
        }
        QVERIFY(referenceAtEnd);
        QCOMPARE(seen.size(), kLines);

        // Up from the area's end, back to the start.
        seen = WholeLines(area);
        for (int press = 1; press <= kLines && FirstWhole(area) > 0; ++press) {
            const qsizetype caret = memo->CaretPosition();
            QTest::keyClick(memo, Qt::Key_PageUp);
            const QString where = QStringLiteral("PageUp %1").arg(press);
            QVERIFY2(area.CaretRowWhole(), qPrintable(where));
            QVERIFY2(memo->CaretPosition() < caret, qPrintable(where));
            seen += WholeLines(area);
        }
        QCOMPARE(FirstWhole(area), 0);
        QCOMPARE(seen.size(), kLines);

        // Up page for page as QPlainTextEdit, both views starting on the
        // same line, the caret on it.
        const int from = kLines - 3 * qMax(1, area.WholeLines().size());
        memo->verticalScrollBar()->setValue(from);
        reference.verticalScrollBar()->setValue(from);
        QCOMPARE(FirstWhole(area), from);
        QCOMPARE(FirstWhole(plain), from);
        memo->SetSelection(area.starts.value(from), 0);
        reference.setTextCursor(QTextCursor(reference.document()->findBlockByNumber(from)));
        while (FirstWhole(plain) > 0) {
            const int before = FirstWhole(area);
            QTest::keyClick(memo, Qt::Key_PageUp);
            QTest::keyClick(&reference, Qt::Key_PageUp);
            QVERIFY2(FirstWhole(area) == FirstWhole(plain),
                     qPrintable(QStringLiteral("PageUp from line %1: line %2 against %3")
                                    .arg(before)
                                    .arg(FirstWhole(area))
                                    .arg(FirstWhole(plain))));
        }

        // Down from the first line to the last.
        memo->SetSelection(0, 0);
        for (int press = 1; press < kLines; ++press) {
            QTest::keyClick(memo, Qt::Key_Down);
            QVERIFY2(area.CaretRowWhole(), qPrintable(QStringLiteral("Down %1").arg(press)));
        }
        QCOMPARE(area.CaretLine(), kLines - 1);
    }

  private:
    static QSet<int> WholeLines(const View& view) {
        const QList<int> lines = view.WholeLines();
        return QSet<int>(lines.begin(), lines.end());
    }
    static int FirstWhole(const View& view) { return view.WholeLines().value(0, -1); }
};

QTEST_MAIN(MemoPagingTest)
#include "MemoPagingTest.moc"
