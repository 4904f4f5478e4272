// Find and Gehe zu in the window after its Möglichkeiten, as a user drives
// them: a long find shows the commands' progress dialog and stops at its
// Abbrechen, a short one shows none; Gehe zu finds a draw of 9 of 49 by its
// rank at once.
#include "MainForm.h"

#include "Memo.h"
#include "MemoFindBar.h"
#include "MemoGoTo.h"
#include "MemoModel.h"
#include "ProgressSupport.h"
#include "UiSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testing_support;

class FindWindowTest : public QObject, public FormFixture {
    Q_OBJECT

  private slots:
    void init() {
        OpenForm();
        // 9 of 49: 2,054,455,634 lines, about 100 GB of text.
        SetInputs(QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("49"));
        form->BitBtn5->click();
        QVERIFY(form->Memo1->Model().LineCount() > 2'000'000'000);
    }
    void cleanup() { CloseForm(); }

    void longFindShowsProgressAndStops() {
        TMemo& memo = *form->Memo1;
        QTest::keyClick(&memo, Qt::Key_F, Qt::ControlModifier);
        TMemoFindBar& bar = memo.FindBar();
        QVERIFY(bar.isVisible());
        bar.Field()->setText(QStringLiteral("nirgends"));
        QString label;
        const QPointer<QTimer> answer = OnNextProgressDialog([&](QProgressDialog* dialog) {
            label = dialog->labelText();
            CancelButton(dialog)->click();
        });
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(bar.Field(), Qt::Key_Return);
        const qint64 took = clock.elapsed();
        // The dialog showed and its Abbrechen was pressed.
        QCOMPARE(label, QStringLiteral("Ausgabe wird durchsucht …"));
        QTRY_VERIFY(answer.isNull());
        QCOMPARE(bar.Status()->text(), TMemoFindBar::CancelledText());
        QCOMPARE(memo.SelLength(), 0);
        // Stopped soon after Abbrechen, far from the end of the text.
        QVERIFY2(took < 30'000, qPrintable(QString::number(took)));
        QVERIFY(VisibleProgressDialog() == nullptr);
        bar.reject();
    }

    void shortFindShowsNoDialog() {
        TMemo& memo = *form->Memo1;
        TMemoFindBar& bar = memo.FindBar();
        bar.Open();
        bar.Field()->setText(QStringLiteral("ergebnis 3: 1,2,3,4,5,6,7,8,11"));
        bool shown = false;
        const QPointer<QTimer> watch =
            OnNextProgressDialog([&](QProgressDialog*) { shown = true; });
        QTest::keyClick(bar.Field(), Qt::Key_Return);
        delete watch.data();
        QVERIFY(!shown);
        QCOMPARE(memo.SelectedText(), QStringLiteral("Ergebnis 3: 1,2,3,4,5,6,7,8,11"));
        QVERIFY(memo.viewport()->rect().contains(memo.CursorRect().center()));
        bar.reject();
    }

    void goToADrawByItsRank() {
        TMemo& memo = *form->Memo1;
        QTest::keyClick(&memo, Qt::Key_G, Qt::ControlModifier);
        auto* dialog = memo.findChild<TMemoGoToDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->Field()->setText(QStringLiteral("41, 42, 43, 44, 45, 46, 47, 48, 49"));
        QTest::keyClick(dialog->Field(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(memo.SelectedText(),
                 QStringLiteral("Ergebnis 2054455634: 41,42,43,44,45,46,47,48,49"));
        // Scrolled there: the caret's row is in the area.
        QVERIFY(memo.viewport()->rect().contains(memo.CursorRect().center()));
    }
};

QTEST_MAIN(FindWindowTest)
#include "FindWindowTest.moc"
