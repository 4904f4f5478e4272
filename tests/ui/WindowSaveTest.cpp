// "Ausgabe Speichern" runs the save on a thread of its own, to its very
// end: the window's event loop turns while the save is under way, and the
// long-work dialog follows the save's point of no return from that thread.
#include "LongWork.h"
#include "MainForm.h"
#include "Memo.h"
#include "ProgressSupport.h"
#include "UiSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using testing_support::AnswerNextBox;
using testing_support::AnswerSaveDialog;
using testing_support::Box;
using testing_support::CancelButton;
using testing_support::ReadFile;
using testing_support::VisibleProgressDialog;

namespace {

// Clears the tick hook however the test ends.
struct TickHook {
    explicit TickHook(std::function<void()> hook) { TLongWork::SetTickHook(std::move(hook)); }
    ~TickHook() { TLongWork::SetTickHook({}); }
};

// Waits up to 10 s for `flag`; true when it came.
bool WaitFor(const std::atomic<bool>& flag) {
    QElapsedTimer waited;
    waited.start();
    while (!flag && waited.elapsed() < 10000)
        QThread::msleep(1);
    return flag;
}

} // namespace

class WindowSaveTest : public QObject, testing_support::FormFixture {
    Q_OBJECT

  private slots:
    void init() { OpenForm(); }
    void cleanup() { CloseForm(); }

    // Every step of the save, its last question before the file is
    // committed among them, waits for the window's timer to fire: the save
    // would hang if it ran on the window's thread. The file is saved and
    // the box says so.
    void theSaveRunsOffTheWindowsThread() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
        form->Memo1->SetText(QString(9 << 20, QLatin1Char('x')) + QStringLiteral("\nEnde"));
        std::atomic<bool> turned{false}, offWindow{true}, waited{true};
        std::atomic<int> steps{0};
        QThread* const window = QThread::currentThread();
        const TickHook hook([&] {
            offWindow = offWindow && QThread::currentThread() != window;
            turned = false;
            waited = waited && WaitFor(turned);
            ++steps;
        });
        QTimer turns;
        turns.setInterval(1);
        QObject::connect(&turns, &QTimer::timeout, [&] { turned = true; });
        turns.start();
        AnswerSaveDialog(path);
        Box box;
        AnswerNextBox(box);
        Click(form->BitBtn3);
        QVERIFY(steps >= 2);
        QVERIFY(offWindow);
        QVERIFY(waited);
        QCOMPARE(box.text, QStringLiteral("Ausgabe wurde erfolgreich in ") +
                               QDir::toNativeSeparators(path) + QStringLiteral(" gespeichert"));
        QCOMPARE(ReadFile(path).size(), form->Memo1->TextLength());
    }

    // Work on a worker thread past its point of no return offers no
    // Abbrechen: the dialog drops it, Esc stops nothing, and its ticks go
    // on returning true; the next work may be stopped again.
    void workAsideThatCanNoLongerStopOffersNoAbbrechen() {
        TLongWork work(form.get());
        std::atomic<bool> checked{false}, ticked{true};
        bool noButton = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QProgressDialog* dialog = VisibleProgressDialog();
            if (dialog == nullptr || checked || CancelButton(dialog) != nullptr)
                return;
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
            noButton = dialog->isVisible() && CancelButton(dialog) == nullptr;
            checked = true;
        });
        look.start();
        work.RunAside(TLongWork::SaveLabel(), [&](TLongWork::TAside& aside) {
            aside.EndCancelling();
            QElapsedTimer waited;
            waited.start();
            while (!checked && waited.elapsed() < 30000) {
                ticked = ticked && aside.Tick(1, 10);
                QThread::msleep(5);
            }
            ticked = ticked && aside.Tick(5, 10);
        });
        QVERIFY(checked);
        QVERIFY(noButton);
        QVERIFY(ticked);
        // The next work is stopped by Abbrechen again.
        testing_support::OnNextProgressDialog([](QProgressDialog* dialog) {
            if (QPushButton* cancel = CancelButton(dialog))
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        bool stopped = false;
        work.RunAside(TLongWork::SaveLabel(), [&](TLongWork::TAside& aside) {
            QElapsedTimer waited;
            waited.start();
            while (aside.Tick(1, 10) && waited.elapsed() < 30000)
                QThread::msleep(5);
            stopped = !aside.Tick(1, 10);
        });
        QVERIFY(stopped);
    }
};

QTEST_MAIN(WindowSaveTest)
#include "WindowSaveTest.moc"
