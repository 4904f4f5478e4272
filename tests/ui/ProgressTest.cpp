// Long work on the real window: the progress dialog that appears after half
// a second, its Abbrechen, the window closed while the work runs, and the
// commands that must not start meanwhile. The core's pause hook makes small
// cases run long.
#include "MainForm.h"

#include "../Support.h"
#include "LongWork.h"
#include "Memo.h"
#include "ProgressSupport.h"
#include "UiSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

using testing_support::EarlierFile;

namespace {

using namespace std::chrono_literals;
using testing_support::AnswerNextBox;
using testing_support::AnswerSaveDialog;
using testing_support::Box;
using testing_support::CancelButton;
using testing_support::Lines;
using testing_support::OnNextProgressDialog;
using testing_support::PausePerBlock;
using testing_support::ReadFile;
using testing_support::Sharing;
using testing_support::VisibleProgressDialog;

// 1 of 4 out of 40: 91,390 draws, 23 blocks on two workers; at 100 ms per
// block the report takes over a second.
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

// The output area filled with 40 million characters, whose save takes long
// enough to show its dialog once the disk is slow.
void FillWithLargeText(TForm1& form) {
    const QString line(999, QLatin1Char('x'));
    QString text;
    text.reserve(40 * 1000 * 1000);
    for (int i = 0; i < 40000; ++i)
        text += line + QLatin1Char('\n');
    form.Memo1->SetText(text);
}

// A slow disk, played by a stall of 200 ms at each step of the save's own
// thread, so that the save takes long enough for its dialog to show and
// be answered.
class SlowDisk {
  public:
    SlowDisk() {
        TLongWork::SetTickHook([this] {
            stalled_ = true;
            QThread::msleep(200);
        });
    }
    ~SlowDisk() { TLongWork::SetTickHook({}); }
    bool Stalled() const { return stalled_; }

  private:
    std::atomic<bool> stalled_{false};
};

// The commands with long work: the report and the save.
enum class Command { Report, Save };

// What the user does just as long work ends.
enum class Input { EscInAnEdit, EnterInAnEdit, ClickOnBeenden };

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Input)

class ProgressTest : public QObject, testing_support::FormFixture {
    Q_OBJECT

  private slots:
    void init() { OpenForm(); }
    void cleanup() { CloseForm(); }

    // The dialog appears after half a second, German and above the window,
    // its bar moving; Abbrechen ends the command on its error path, with the
    // four echo lines kept.
    void longComputeShowsTheDialogAndAbbrechenEndsIt() {
        const PausePerBlock pause(kLongPause);
        const Sharing workers(2);
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        const int threadsBefore = ThreadCount();
        QElapsedTimer clock;
        qint64 shownAfter = -1;
        QString caption, label;
        Qt::WindowModality modality = Qt::ApplicationModal;
        QWidget* over = nullptr;
        int barValue = -1;
        OnNextProgressDialog([&](QProgressDialog* dialog) {
            shownAfter = clock.elapsed();
            caption = dialog->windowTitle();
            label = dialog->labelText();
            modality = dialog->windowModality();
            over = dialog->parentWidget();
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
        // Above the window as its transient, but not modal: the window must
        // still take the window manager's close.
        QCOMPARE(modality, Qt::NonModal);
        QCOMPARE(over, form.get());
        QVERIFY(barValue > 0 && barValue < 1000);
        QCOMPARE(Lines(*form),
                 EchoLines(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"))
                     << kCancelLine);
        QCOMPARE(form->StatusBar1->currentMessage(), kCancelStatus);
        QCOMPARE(VisibleProgressDialog(), nullptr);
        QCOMPARE(ThreadCount(), threadsBefore);

        // The next run is whole again (clicked from here: for a moment after
        // long work the window takes no input from the user).
        Berechnungen::detail::SetPausePerBlock({});
        form->BitBtn4->click();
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

    // The list command enumerates nothing: even with the core's blocks
    // slowed down, its lines go in at once, and no dialog shows.
    void theListGoesInWithoutTheDialog() {
        const PausePerBlock pause(kLongPause);
        form->Memo1->SetText(QStringLiteral("Bericht\n"));
        SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
        bool seen = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&seen] { seen = seen || VisibleProgressDialog(); });
        watch.start();
        Click(form->BitBtn5);
        watch.stop();
        QVERIFY(!seen);
        QVERIFY(form->Memo1->Text().endsWith(QStringLiteral("Ergebnis 91390: 37,38,39,40\r\n")));
        QCOMPARE(form->findChildren<QProgressDialog*>().size(), 0);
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
        OnNextProgressDialog([](QProgressDialog* dialog) {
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
            OnNextProgressDialog([&](QProgressDialog*) { close(); });
        else
            QTimer::singleShot(100, this, close);
        Click(form->BitBtn4);
        QVERIFY(closed);
        QVERIFY(!form->isVisible());
        QCOMPARE(VisibleProgressDialog(), nullptr);
        QCOMPARE(ThreadCount(), threadsBefore);
        QCOMPARE(Lines(*form).value(4), kCancelLine);
    }

    // The window manager's close (the title bar's button) while the dialog
    // shows stops the work and closes the window, in every step: the report
    // ends on its error path, the save keeps the earlier file and shows no box. The close is posted
    // as the window system posts it, to the window's QWindow.
    void windowManagerCloseStopsEveryStep_data() { CommandRows(); }
    void windowManagerCloseStopsEveryStep() {
        QFETCH(Command, command);
        QTemporaryDir dir;
        const QString path = EarlierFile(dir);
        Box box;
        bool requested = false;
        RunLong(command, path, box, [&](QProgressDialog*) {
            QWindowSystemInterface::handleCloseEvent(form->windowHandle());
            requested = true;
        });
        QVERIFY(requested);
        QVERIFY(!form->isVisible());
        QCOMPARE(VisibleProgressDialog(), nullptr);
        VerifyCancelled(command, path, box);
    }

    // A click on the window behind the dialog makes the window active; its
    // keys go to the dialog, so that Esc still stops the work. The window
    // keeps the activation until then: taking it back at once would race the
    // window manager's handling of that click (a press on the title bar's
    // close button, say). The key comes as the window system delivers it,
    // to the window's QWindow.
    void keysOfTheActivatedWindowGoToTheDialog() {
        Box box;
        RunLong(Command::Report, QString(), box, [&](QProgressDialog* dialog) {
            // The dialog's own activation, asked for as it showed, is taken
            // first: on a loaded machine it may still wait in the queue, and
            // would then make the dialog the active window again after the
            // window's activation below.
            QWindowSystemInterface::flushWindowSystemEvents();
            QApplication::setActiveWindow(form.get());
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::activeWindow(), form.get());
            QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
            QVERIFY(dialog->wasCanceled());
        });
        VerifyCancelled(Command::Report, QString(), box);
    }

    // The application quitting while the dialog shows (the desktop session
    // ends, say), by quit() or by exit(), stops the work, the save's too,
    // rather than waiting for it.
    void quitStopsEveryStep_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("byExit");
        for (const bool byExit : {false, true}) {
            const char* how = byExit ? "exit" : "quit";
            QTest::addRow("report, %s", how) << Command::Report << byExit;
            QTest::addRow("save, %s", how) << Command::Save << byExit;
        }
    }
    void quitStopsEveryStep() {
        QFETCH(Command, command);
        QFETCH(bool, byExit);
        QTemporaryDir dir;
        const QString path = EarlierFile(dir);
        Box box;
        bool ended = false;
        // The quit needs the application's own loop to be running.
        QTimer::singleShot(0, this, [&] {
            RunLong(command, path, box, [byExit](QProgressDialog*) {
                if (byExit)
                    QCoreApplication::exit(0);
                else
                    QCoreApplication::quit();
            });
            ended = true;
            // Ends the loop here, should the quit have been lost.
            QCoreApplication::exit(0);
        });
        QApplication::exec();
        // The window's close posted the quit that follows the last window;
        // it must not end the next test's loops.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        QVERIFY(ended);
        // exit() ends the loops without closing the window.
        QCOMPARE(form->isVisible(), byExit);
        VerifyCancelled(command, path, box);
    }

    // A key or click that comes just as long work ends (Esc meant for the
    // closing dialog) reaches no button of the window: Esc does not quit,
    // Enter does not compute, Beenden does not close. Half a second later
    // the window answers again.
    void inputJustAfterLongWorkReachesNoButton_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<Input>("input");
        QTest::newRow("report, Esc in an edit") << Command::Report << Input::EscInAnEdit;
        QTest::newRow("report, Enter in an edit") << Command::Report << Input::EnterInAnEdit;
        QTest::newRow("report, click on Beenden") << Command::Report << Input::ClickOnBeenden;
    }
    void inputJustAfterLongWorkReachesNoButton() {
        QFETCH(Command, command);
        QFETCH(Input, input);
        Box box;
        RunLong(command, QString(), box, {});
        const QString after = form->Memo1->Text();
        QVERIFY(after.contains(QStringLiteral("Möglichkeiten:        91390")));
        switch (input) {
        case Input::EscInAnEdit:
            QTest::keyClick(form->Edit2, Qt::Key_Escape);
            break;
        case Input::EnterInAnEdit:
            QTest::keyClick(form->Edit1, Qt::Key_Return);
            break;
        case Input::ClickOnBeenden:
            Click(form->BitBtn1);
            break;
        }
        QVERIFY(form->isVisible());
        QCOMPARE(form->Memo1->Text(), after);
        QCOMPARE(box.text, QString());

        const auto escCloses = [this] {
            QTest::keyClick(form->Edit2, Qt::Key_Escape);
            return !form->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(escCloses(), 5000);
    }

    // A save of a large area shows the dialog too; Abbrechen keeps the
    // earlier file as it was and shows no box.
    void cancelledSaveKeepsTheEarlierFile() {
        QTemporaryDir dir;
        const QString path = EarlierFile(dir);
        FillWithLargeText(*form);

        const SlowDisk slow;
        QString label;
        AnswerSaveDialog(path);
        OnNextProgressDialog([&](QProgressDialog* dialog) {
            label = dialog->labelText();
            QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
        });
        Box box;
        const QPointer<QTimer> boxWatch = AnswerNextBox(box);
        Click(form->BitBtn3);
        delete boxWatch.data();

        QVERIFY(slow.Stalled());
        QCOMPARE(label, QStringLiteral("Ausgabe wird gespeichert …"));
        QCOMPARE(box.text, QString());
        QCOMPARE(ReadFile(path), QByteArray("alt\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("ausgabe.txt")});
    }

    // A stop asked for during the save's last stretch (a close just before
    // the end) still keeps the earlier file: the save asks once more before
    // it replaces the file, and replaces it only when told to go on. A
    // small area is written at once, so that this is its only question.
    void stopBeforeTheCommitKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("stopped") << false;
        QTest::newRow("going on") << true;
    }
    void stopBeforeTheCommitKeepsTheEarlierFile() {
        QFETCH(bool, goOn);
        QTemporaryDir dir;
        const QString path = EarlierFile(dir);
        form->Memo1->SetText(QStringLiteral("neu\n"));
        const qint64 length = form->Memo1->TextLength();
        QList<std::pair<qint64, qint64>> asked;
        const bool saved = form->Memo1->SaveToFile(path, [&](qint64 done, qint64 total) {
            asked.append({done, total});
            return goOn;
        });
        QCOMPARE(saved, goOn);
        // Told to go on, the save may tell of its end again while the file
        // is committed (the window stays live meanwhile); it asks nothing
        // before its last question.
        if (goOn && asked.size() > 1)
            asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        QCOMPARE(asked, (QList<std::pair<qint64, qint64>>{{length, length}}));
        QCOMPARE(ReadFile(path), goOn ? QByteArray("neu\r\n") : QByteArray("alt\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("ausgabe.txt")});
    }

    // Work past its point of no return (a file written in place) offers no
    // Abbrechen: the dialog, shown before or after, has no button, Esc to
    // it or to the window stops nothing, and the ticks go on returning true.
    void workThatCanNoLongerStopOffersNoAbbrechen_data() {
        QTest::addColumn<bool>("beforeTheDialog");
        QTest::newRow("before the dialog shows") << true;
        QTest::newRow("while the dialog shows") << false;
    }
    void workThatCanNoLongerStopOffersNoAbbrechen() {
        QFETCH(bool, beforeTheDialog);
        TLongWork work(form.get());
        bool shown = false, went = false;
        work.RunHere(TLongWork::SaveLabel(), [&](const TLongWork::TTick& tick) {
            if (beforeTheDialog)
                work.EndCancelling();
            // Bounded only against a dialog that never shows.
            QElapsedTimer waited;
            waited.start();
            QProgressDialog* dialog = nullptr;
            while ((dialog = VisibleProgressDialog()) == nullptr && waited.elapsed() < 30000)
                tick(1, 10);
            shown = dialog != nullptr;
            if (!shown)
                return;
            if (!beforeTheDialog)
                work.EndCancelling();
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
            went = tick(5, 10) && dialog->isVisible() && CancelButton(dialog) == nullptr;
        });
        QVERIFY(shown);
        QVERIFY(went);
        QVERIFY(form->isVisible());
        // Work after it may be stopped again.
        bool stopped = false;
        work.RunHere(TLongWork::SaveLabel(), [&](const TLongWork::TTick& tick) {
            work.CancelAndWait();
            stopped = !tick(1, 10);
        });
        QVERIFY(stopped);
    }

  private:
    static void CommandRows() {
        QTest::addColumn<Command>("command");
        QTest::newRow("report, generating") << Command::Report;
        QTest::newRow("save") << Command::Save;
    }

    // Runs `command` so that its dialog shows, and calls `act` (when given)
    // on the dialog. The report runs 1 of 4 out of 40 on two
    // workers at 100 ms a block, into an area holding "Bericht"; the save
    // writes a large area to `path` over a slow disk. Returns once the
    // command has ended; `box` has the box it showed, if any.
    void RunLong(Command command, const QString& path, Box& box,
                 std::function<void(QProgressDialog*)> act) {
        std::optional<PausePerBlock> pause;
        std::optional<Sharing> workers;
        std::optional<SlowDisk> slow;
        QPushButton* button = form->BitBtn3;
        if (command == Command::Save) {
            FillWithLargeText(*form);
            slow.emplace();
            AnswerSaveDialog(path);
        } else {
            pause.emplace(kLongPause);
            workers.emplace(2);
            form->Memo1->SetText(QStringLiteral("Bericht\n"));
            SetInputs(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("40"));
            button = form->BitBtn4;
        }
        bool shown = false;
        const QPointer<QTimer> dialogWatch =
            OnNextProgressDialog([&shown, act = std::move(act)](QProgressDialog* dialog) {
                shown = true;
                if (act)
                    act(dialog);
            });
        const QPointer<QTimer> boxWatch = AnswerNextBox(box);
        Click(button);
        delete boxWatch.data();
        delete dialogWatch.data();
        QVERIFY(shown);
    }

    // What a cancelled `command` leaves: the report's error line, the
    // earlier file at `path`; no box.
    void VerifyCancelled(Command command, const QString& path, const Box& box) {
        QCOMPARE(box.text, QString());
        switch (command) {
        case Command::Report:
            QCOMPARE(Lines(*form).value(4), kCancelLine);
            break;
        case Command::Save:
            QCOMPARE(ReadFile(path), QByteArray("alt\r\n"));
            QCOMPARE(QFileInfo(path).dir().entryList(QDir::Files),
                     QStringList{QStringLiteral("ausgabe.txt")});
            break;
        }
    }
};

QTEST_MAIN(ProgressTest)
#include "ProgressTest.moc"
