// Long work on the real window: the progress dialog that appears after half
// a second, its Abbrechen, the window closed while the work runs, and the
// commands that must not start meanwhile. The core's pause hook makes small
// cases run long.
#include "MainForm.h"

#include "../Support.h"
#include "Memo.h"
#include "ProgressSupport.h"
#include "UiSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using testing_support::AnswerNextBox;
using testing_support::Box;
using testing_support::CancelButton;
using testing_support::Lines;
using testing_support::OnNextModal;
using testing_support::PausePerBlock;
using testing_support::ReadFile;
using testing_support::Sharing;
using testing_support::VisibleProgressDialog;

// 1 of 4 out of 40: 91,390 draws, 23 blocks on two workers; at 100 ms per
// block the list takes over a second.
constexpr auto kLongPause = 100ms;

const QString kCancelLine = QStringLiteral("Es trat ein Fehler auf: Berechnung abgebrochen");
const QString kCancelStatus = QStringLiteral("Fehler beim Berechnen: Berechnung abgebrochen");

QStringList EchoLines(const QString& a, const QString& k, const QString& n) {
    return {QStringLiteral("Parameter: ") + a + QStringLiteral(" günstiges Ereignis"),
            QStringLiteral("Beim Ziehen von ") + k + QStringLiteral(" aus ") + n,
            QStringLiteral("-------------------------------------------"),
            QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten...")};
}

// The threads of this process but Qt's pooled ones, which Qt starts and
// ends on its own (for painting, say); the workers of a command are gone
// once it has returned.
int ThreadCount() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && !comm.readAll().startsWith("Thread (pooled)"))
            ++count;
    }
    return count;
}

} // namespace

class ProgressTest : public QObject, testing_support::FormFixture {
    Q_OBJECT

  private slots:
    void init() { OpenForm(); }
    void cleanup() { CloseForm(); }

    // The dialog appears after half a second, German and window-modal, its
    // bar moving; Abbrechen ends the command on its error path, with the
    // four echo lines kept.
    void longComputeShowsTheDialogAndAbbrechenEndsIt() {
        const PausePerBlock pause(kLongPause);
        const Sharing workers(2);
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        const int threadsBefore = ThreadCount();
        QElapsedTimer clock;
        qint64 shownAfter = -1;
        QString caption, label;
        Qt::WindowModality modality = Qt::NonModal;
        int barValue = -1;
        OnNextModal<QProgressDialog>([&](QProgressDialog* dialog) {
            shownAfter = clock.elapsed();
            caption = dialog->windowTitle();
            label = dialog->labelText();
            modality = dialog->windowModality();
            auto* bar = dialog->findChild<QProgressBar*>();
            QVERIFY(bar != nullptr);
            // The window repaints and the bar follows the workers meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 2000);
            barValue = bar->value();
            QPushButton* cancel = CancelButton(dialog);
            QVERIFY(cancel != nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        clock.start();
        Click(form->BitBtn4);

        QVERIFY2(shownAfter >= 500, qPrintable(QString::number(shownAfter)));
        QCOMPARE(caption, QStringLiteral("Losomat"));
        QCOMPARE(label, QStringLiteral("Möglichkeiten werden erzeugt …"));
        QCOMPARE(modality, Qt::WindowModal);
        QVERIFY(barValue > 0 && barValue < 1000);
        QCOMPARE(Lines(*form),
                 EchoLines(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"))
                     << kCancelLine);
        QCOMPARE(form->StatusBar1->currentMessage(), kCancelStatus);
        QCOMPARE(VisibleProgressDialog(), nullptr);
        QCOMPARE(ThreadCount(), threadsBefore);

        // The next run is whole again.
        Berechnungen::detail::SetPausePerBlock({});
        Click(form->BitBtn4);
        QCOMPARE(Lines(*form).value(5), QStringLiteral("Möglichkeiten:        91390"));
    }

    // Short work shows no dialog at all, not even for a moment; the results
    // are those of the window without a runner.
    void shortRunsShowNoDialog_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("k");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("possibilities");
        QTest::addColumn<QString>("probability");
        QTest::newRow("1, 5, 8") << 0 << "5"
                                 << "8"
                                 << "56"
                                 << "0,625";
        // Two blocks on one worker: about 0.1 s.
        QTest::newRow("paused, under half a second") << 50 << "4"
                                                     << "24"
                                                     << "10626"
                                                     << "0,166666666666667";
    }
    void shortRunsShowNoDialog() {
        QFETCH(int, pauseMs);
        QFETCH(QString, k);
        QFETCH(QString, n);
        QFETCH(QString, possibilities);
        QFETCH(QString, probability);
        const PausePerBlock pause{std::chrono::milliseconds(pauseMs)};
        const Sharing workers(1);
        SetInputs(QStringLiteral("1"), k, n);
        bool seen = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&seen] { seen = seen || VisibleProgressDialog(); });
        watch.start();
        Click(form->BitBtn4);
        watch.stop();
        QVERIFY(!seen);
        const QStringList lines = Lines(*form);
        QCOMPARE(lines.value(5), QStringLiteral("Möglichkeiten:        ") + possibilities);
        QCOMPARE(lines.value(6), QStringLiteral("Wahrscheinlichkeit:   ") + probability);
        QCOMPARE(form->findChildren<QProgressDialog*>().size(), 0);
    }

    // The list command cancelled appends nothing and shows no box.
    void cancelledListAppendsNothing() {
        const PausePerBlock pause(kLongPause);
        const Sharing workers(2);
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        Box box;
        const QPointer<QTimer> boxWatch = AnswerNextBox(box);
        OnNextModal<QProgressDialog>([](QProgressDialog* dialog) {
            QCOMPARE(dialog->labelText(), QStringLiteral("Möglichkeiten werden erzeugt …"));
            QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
        });
        Click(form->BitBtn5);
        QCOMPARE(form->Memo1->Text(), QStringLiteral("Bericht\r\n"));
        QCOMPARE(box.text, QString());
        delete boxWatch.data();
    }

    // A failure raised on a worker reaches the general error box on the
    // window's thread, as it did without the runner.
    void failureOnAWorkerReachesTheGeneralErrorBox() {
        Berechnungen::detail::SetFailAtDraw(5000);
        const Sharing workers(2);
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn5);
        Berechnungen::detail::SetFailAtDraw(Berechnungen::detail::kNoDraw);
        QCOMPARE(box.caption, QStringLiteral("Losomat"));
        QCOMPARE(box.text, QStringLiteral("Zu wenig Arbeitsspeicher."));
        QCOMPARE(form->Memo1->Text(), QStringLiteral("Bericht\r\n"));
    }

    // While a command works, the window takes no other: not by Enter in an
    // edit, a click, a programmatic click or Esc, even before the dialog
    // shows.
    void noOtherCommandMeanwhile() {
        const PausePerBlock pause(kLongPause);
        const Sharing workers(2);
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        bool tried = false;
        QTimer::singleShot(100, this, [&] {
            QVERIFY(VisibleProgressDialog() == nullptr);
            QTest::keyClick(form->Edit1, Qt::Key_Return);
            QTest::keyClicks(form->Edit3, QStringLiteral("9"));
            Click(form->BitBtn5);
            Click(form->BitBtn1);
            form->BitBtn4->click();
            QTest::keyClick(form.get(), Qt::Key_Escape);
            tried = true;
        });
        OnNextModal<QProgressDialog>([](QProgressDialog* dialog) {
            QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
        });
        Click(form->BitBtn4);
        QVERIFY(tried);
        QVERIFY(form->isVisible());
        QCOMPARE(form->Edit3->text(), QStringLiteral("40"));
        QCOMPARE(Lines(*form),
                 EchoLines(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"))
                     << kCancelLine);
    }

    // A close during the work (the title bar's button, say) stops it and
    // closes the window; the command ends on its error path, and no worker
    // is left.
    void closingDuringWorkEndsCleanly_data() {
        QTest::addColumn<bool>("withDialog");
        QTest::newRow("before the dialog shows") << false;
        QTest::newRow("with the dialog shown") << true;
    }
    void closingDuringWorkEndsCleanly() {
        QFETCH(bool, withDialog);
        const PausePerBlock pause(kLongPause);
        const Sharing workers(2);
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        const int threadsBefore = ThreadCount();
        bool closed = false;
        const auto close = [&] { closed = form->close(); };
        if (withDialog)
            OnNextModal<QProgressDialog>([&](QProgressDialog*) { close(); });
        else
            QTimer::singleShot(100, this, close);
        Click(form->BitBtn4);
        QVERIFY(closed);
        QVERIFY(!form->isVisible());
        QCOMPARE(VisibleProgressDialog(), nullptr);
        QCOMPARE(ThreadCount(), threadsBefore);
        QCOMPARE(Lines(*form).value(4), kCancelLine);
    }

    // A save of a large area shows the dialog too; Abbrechen keeps the
    // earlier file as it was and shows no box. A slow disk is played by a
    // timer that stalls the first look at the events during the save.
    void cancelledSaveKeepsTheEarlierFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("alt\r\n");
        }
        const QString line(999, QLatin1Char('x'));
        QString text;
        text.reserve(40 * 1000 * 1000);
        for (int i = 0; i < 40000; ++i)
            text += line + QLatin1Char('\n');
        form->Memo1->SetText(text);
        text.clear();

        bool stalled = false;
        QTimer stall;
        stall.setInterval(5);
        connect(&stall, &QTimer::timeout, [&] {
            // The wait cursor shows while the save runs and its dialog is not up.
            if (stalled || QApplication::overrideCursor() == nullptr)
                return;
            stalled = true;
            QThread::msleep(600);
        });
        stall.start();
        QString label;
        testing_support::AnswerSaveDialog(path);
        OnNextModal<QProgressDialog>([&](QProgressDialog* dialog) {
            label = dialog->labelText();
            QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
        });
        Box box;
        const QPointer<QTimer> boxWatch = AnswerNextBox(box);
        Click(form->BitBtn3);
        stall.stop();
        delete boxWatch.data();

        QVERIFY(stalled);
        QCOMPARE(label, QStringLiteral("Ausgabe wird gespeichert …"));
        QCOMPARE(box.text, QString());
        QCOMPARE(ReadFile(path), QByteArray("alt\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("ausgabe.txt")});
    }
};

QTEST_MAIN(ProgressTest)
#include "ProgressTest.moc"
