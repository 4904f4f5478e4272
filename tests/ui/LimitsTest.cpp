// The window under the process's own memory limits, as `ulimit -v` or an
// administrator's RLIMIT_DATA set them. Each case runs this executable again
// as a child process that lowers its limit at start-up, starts up as the
// program does, builds the real window offscreen, runs one command at a size
// that cannot fit, answers the general error box and prints what the user
// saw; then, still under the limit, computes 1, 5, 8 and prints its answer.
// The parent checks that the child ended normally (never by a signal, never
// hanging) and what it showed.
//
// The child also runs under a limit set by the shell (task "keep ..."), for
// the long series of tools/limits-stress.sh.
#include "MainForm.h"

#include "Application.h"
#include "ChildProcess.h"
#include "Memo.h"
#include "Memory.h"
#include "UiSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

// The child's task: "<as|data|keep|group> <megabytes> <compute|list> <a> <k>
// <n>"; "keep" takes the soft address-space limit that the process was
// started with (`ulimit -S -v`), "group" sets none and enters the memory
// control group named by kGroupVariable first; the megabytes then go unread.
constexpr char kChildVariable[] = "LOSOMAT_LIMITS_CHILD";
constexpr char kGroupVariable[] = "LOSOMAT_LIMITS_GROUP";

// What the area holds before the command; the list command must leave it.
const QString kEarlierText = QStringLiteral("Bericht von vorher");

// The answer of the small compute 1, 5, 8 that follows.
const QString kSmallAnswer = QStringLiteral("Wahrscheinlichkeit:   0.625");

// A field of /proc/self/status ("VmSize", "VmData"), in kB; -1 if unread.
long long StatusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void Print(const QString& key, const QString& value) {
    std::printf("%s: %s\n", key.toUtf8().constData(), value.toUtf8().constData());
}

// Sets the soft limit of `resource`; false where the system refuses.
bool SetSoftLimit(int resource, rlim_t bytes) {
    rlimit limit{};
    getrlimit(resource, &limit);
    limit.rlim_cur = bytes;
    return setrlimit(resource, &limit) == 0;
}

// The rest of the child's task "paint": takes all of the address space but
// a few MB, then scales an image smoothly, which Qt splits among the threads
// of its pool. Prints the scaled size.
int PaintInLittleRoom(rlim_t limit) {
    QImage source(2400, 2400, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::darkGreen);
    // Room for the scaled image (5.5 MB), not for a new thread's stack of
    // 8 MB: the painter must do with the threads it has.
    constexpr long long kLeft = 7ll << 20;
    const long long taken = static_cast<long long>(limit) - StatusField("VmSize") * 1024 - kLeft;
    void* ballast = taken <= 0 ? MAP_FAILED
                               : mmap(nullptr, static_cast<std::size_t>(taken), PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (ballast == MAP_FAILED)
        return 10;
    const QImage scaled =
        source.scaled(1200, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    munmap(ballast, static_cast<std::size_t>(taken));
    Print(QStringLiteral("painted"),
          QStringLiteral("%1x%2").arg(scaled.width()).arg(scaled.height()));
    std::fflush(stdout);
    return 0;
}

// The child: lowers its limit before anything of Qt's is loaded, as
// `ulimit` would, builds the window and acts as a user would. Returns the
// process's exit code.
int RunChild(int argc, char** argv, const QStringList& task) {
    if (task.size() != 6)
        return 2;
    // Into the group before anything is allocated: a cgroup v1 group is
    // charged only what its members touch after they enter.
    if (task[0] == QLatin1String("group")) {
        QFile procs(QString::fromLocal8Bit(std::getenv(kGroupVariable)) +
                    QStringLiteral("/cgroup.procs"));
        if (!procs.open(QIODevice::WriteOnly) || procs.write("0") != 1 || !procs.flush())
            return 11;
    }
    const bool keep = task[0] == QLatin1String("keep") || task[0] == QLatin1String("group");
    const int resource = keep || task[0] == QLatin1String("as") ? RLIMIT_AS : RLIMIT_DATA;
    rlimit unlimited{};
    getrlimit(resource, &unlimited);
    const rlim_t bytes =
        keep ? unlimited.rlim_cur : static_cast<rlim_t>(task[1].toULongLong()) << 20;
    // The shell's soft limit is lifted up to its hard limit.
    unlimited.rlim_cur = unlimited.rlim_max;
    if (!SetSoftLimit(resource, bytes))
        return 3;

    // As the program starts.
    rtl::KeepHeapWithinLimits();
    QApplication application(argc, argv);
    SetUpApplication(application);
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 4;
    Print(QStringLiteral("start"), QStringLiteral("VmSize %1 kB, VmData %2 kB")
                                       .arg(StatusField("VmSize"))
                                       .arg(StatusField("VmData")));
    if (task[2] == QLatin1String("paint"))
        return PaintInLittleRoom(bytes);
    // The earlier text goes in with the limit lifted for a moment: under the
    // lowest limits the memory check leaves the area no room even for it.
    if (!SetSoftLimit(resource, unlimited.rlim_cur))
        return 5;
    form.Memo1->SetText(kEarlierText + QLatin1Char('\n'));
    if (!SetSoftLimit(resource, bytes))
        return 6;
    for (const auto& [edit, text] :
         {std::pair{form.Edit1, task[3]}, {form.Edit2, task[4]}, {form.Edit3, task[5]}}) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    testing_support::Box box;
    const QPointer<QTimer> answer = testing_support::AnswerNextBox(box);
    QTest::mouseClick(task[2] == QLatin1String("list") ? form.BitBtn5 : form.BitBtn4,
                      Qt::LeftButton);
    delete answer.data();
    // What the user saw is read back without the limit, which the memory
    // check would apply to the reading, too.
    if (!SetSoftLimit(resource, unlimited.rlim_cur))
        return 7;

    Print(QStringLiteral("box"), box.text);
    Print(QStringLiteral("status"), form.StatusBar1->currentMessage());
    // Of a list that did fit, only the head is read.
    const qsizetype length = form.Memo1->TextLength();
    form.Memo1->SetSelection(0, std::min<qsizetype>(length, 1000));
    QStringList lines = form.Memo1->SelectedText().split(QStringLiteral("\r\n"));
    if (length > 1000 || lines.back().isEmpty())
        lines.pop_back(); // cut off, or after the last line break
    for (const QString& line : lines)
        Print(QStringLiteral("line"), line);
    Print(QStringLiteral("peak"), QStringLiteral("VmPeak %1 kB").arg(StatusField("VmPeak")));
    std::fflush(stdout);

    // A small compute after the refused command, under the limit again,
    // its report read back as a user copying it would.
    if (!SetSoftLimit(resource, bytes))
        return 8;
    for (const auto& [edit, text] : {std::pair{form.Edit1, QStringLiteral("1")},
                                     {form.Edit2, QStringLiteral("5")},
                                     {form.Edit3, QStringLiteral("8")}}) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    testing_support::Box thenBox;
    const QPointer<QTimer> thenAnswer = testing_support::AnswerNextBox(thenBox);
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    delete thenAnswer.data();
    QString report;
    try {
        report = form.Memo1->Text();
    } catch (const std::exception& e) {
        report = QStringLiteral("<%1>").arg(QString::fromUtf8(e.what()));
    }
    if (!SetSoftLimit(resource, unlimited.rlim_cur))
        return 9;
    Print(QStringLiteral("then box"), thenBox.text);
    for (const QString& line : report.split(QStringLiteral("\r\n")))
        if (line.startsWith(QLatin1String("Wahrscheinlichkeit:")) ||
            line.startsWith(QLatin1Char('<')))
            Print(QStringLiteral("then"), line);
    std::fflush(stdout);
    return 0;
}

// What a child printed.
struct ChildRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString box;
    QString statusLine;
    QStringList lines;
    QString thenBox; // the box of the small compute after the command
    QString then;    // its probability line
    QString output;  // all of it, for the failure messages
};

// Runs the child with `task`; `group` is the memory group for task "group".
ChildRun RunInChild(const QString& task, const QString& group = QString()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), task);
    if (!group.isEmpty())
        environment.insert(QString::fromLatin1(kGroupVariable), group);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The numbers are written with a decimal point.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const testing_support::ChildOutput child = testing_support::RunSelf(environment);
    ChildRun run;
    run.status = child.status;
    run.code = child.code;
    run.output = child.output;
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("box: ")))
            run.box = line.mid(5);
        else if (line.startsWith(QLatin1String("status: ")))
            run.statusLine = line.mid(8);
        else if (line.startsWith(QLatin1String("line: ")))
            run.lines << line.mid(6);
        else if (line.startsWith(QLatin1String("then box: ")))
            run.thenBox = line.mid(10);
        else if (line.startsWith(QLatin1String("then: ")))
            run.then = line.mid(6);
    }
    return run;
}

} // namespace

class LimitsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space at start-up;
        // under RLIMIT_AS it cannot run at all.
        QSKIP("The address-space limit cannot work under AddressSanitizer");
#endif
    }

    // Each row: the child's task, the heading and first line of its list.
    // The list holds no line in memory: lists whose texts alone are larger
    // than the limit go in under it, and leave room for a small compute.
    void listsFitUnderLimits_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("first");
        QTest::newRow("list 8 of 40, address space 2 GB")
            << "as 1950 list 1 8 40"
            << "Insgesamt 76904685 Ergebnisse werden ausgegeben:"
            << "Ergebnis 1: 1,2,3,4,5,6,7,8";
        QTest::newRow("list 5 of 30, address space 400 MB")
            << "as 390 list 1 5 30"
            << "Insgesamt 142506 Ergebnisse werden ausgegeben:"
            << "Ergebnis 1: 1,2,3,4,5";
        QTest::newRow("list 6 of 49, address space 400 MB")
            << "as 390 list 1 6 49"
            << "Insgesamt 13983816 Ergebnisse werden ausgegeben:"
            << "Ergebnis 1: 1,2,3,4,5,6";
        QTest::newRow("list 6 of 49, data 200 MB")
            << "data 200 list 1 6 49"
            << "Insgesamt 13983816 Ergebnisse werden ausgegeben:"
            << "Ergebnis 1: 1,2,3,4,5,6";
        // Start-up, the list and the small compute, over the range of
        // limits where the window itself takes much of the room.
        for (const int megabytes : {381, 420, 460, 500, 540, 586})
            QTest::addRow("list 7 of 49, address space %d MB", megabytes)
                << QStringLiteral("as %1 list 1 7 49").arg(megabytes)
                << "Insgesamt 85900584 Ergebnisse werden ausgegeben:"
                << "Ergebnis 1: 1,2,3,4,5,6,7";
    }

    void listsFitUnderLimits() {
        QFETCH(QString, task);
        QFETCH(QString, heading);
        QFETCH(QString, first);
        const ChildRun run = RunInChild(task);
        QVERIFY2(run.status == QProcess::NormalExit && run.code == 0, qPrintable(run.output));
        QCOMPARE(run.box, QString());
        QCOMPARE(run.lines.mid(0, 3), QStringList({kEarlierText, heading, first}));
        QCOMPARE(run.statusLine, QStringLiteral("Bereit"));
        QCOMPARE(run.thenBox, QString());
        QCOMPARE(run.then, kSmallAnswer);
    }

    // The compute holds no list: 6 of 49, whose list alone takes some
    // 280 MB, is answered under limits that refuse that list.
    void computeFitsWhereItsListWouldNot_data() {
        QTest::addColumn<QString>("task");
        QTest::newRow("compute 6 of 49, address space 400 MB") << "as 390 compute 1 6 49";
        QTest::newRow("compute 6 of 49, address space 600 MB") << "as 585 compute 1 6 49";
        QTest::newRow("compute 6 of 49, data 200 MB") << "data 200 compute 1 6 49";
    }

    void computeFitsWhereItsListWouldNot() {
        QFETCH(QString, task);
        const ChildRun run = RunInChild(task);
        QVERIFY2(run.status == QProcess::NormalExit && run.code == 0, qPrintable(run.output));
        QCOMPARE(run.box, QString());
        const QString line(43, QLatin1Char('-'));
        QCOMPARE(run.lines.mid(0, 6),
                 QStringList({QStringLiteral("Parameter: 1 günstiges Ereignis"),
                              QStringLiteral("Beim Ziehen von 6 aus 49"), line,
                              QStringLiteral("Wahrscheinlichkeit wird berechnet, bitte warten..."),
                              line, QStringLiteral("Möglichkeiten:        13983816")}));
        QVERIFY2(run.statusLine.startsWith(QStringLiteral("Wahrscheinlichkeit wurde in ")),
                 qPrintable(run.statusLine));
        QCOMPARE(run.thenBox, QString());
        QCOMPARE(run.then, kSmallAnswer);
    }

    // A parent group's limit holds for the process in its unlimited child
    // group (cgroup v1, as root): under 300 MB the list of 6 of 49, which
    // holds none of its lines, goes in, never ended by the kernel's kill,
    // and 1, 5, 8 is answered after it.
    void aParentGroupsLimitHoldsForTheList() {
        QString own;
        QFile membership(QStringLiteral("/proc/self/cgroup"));
        if (membership.open(QIODevice::ReadOnly))
            for (const QByteArray& line : membership.readAll().split('\n'))
                if (line.split(':').value(1) == "memory")
                    own = QStringLiteral("/sys/fs/cgroup/memory") +
                          QString::fromLocal8Bit(line.split(':').value(2));
        if (own.isEmpty())
            QSKIP("no cgroup v1 memory hierarchy");
        const QString outer =
            own + QStringLiteral("/losomat-limits-%1").arg(QCoreApplication::applicationPid());
        const QString inner = outer + QStringLiteral("/child");
        // Inside a container the own group may be named but not be there;
        // no group is made above it.
        QDir root;
        if (!QFileInfo(own).isDir())
            QSKIP("the process's own memory group is not to be seen here");
        if (!root.mkdir(outer) || !root.mkdir(inner)) {
            root.rmdir(outer);
            QSKIP("cannot make a memory group (not root?)");
        }
        const auto removeGroups = qScopeGuard([&] {
            root.rmdir(inner);
            root.rmdir(outer);
        });
        QFile limit(outer + QStringLiteral("/memory.limit_in_bytes"));
        QVERIFY(limit.open(QIODevice::WriteOnly));
        QVERIFY(limit.write(QByteArray::number(300ll << 20)) > 0 && limit.flush());
        limit.close();

        const ChildRun run = RunInChild(QStringLiteral("group 0 list 1 6 49"), inner);
        QVERIFY2(run.status == QProcess::NormalExit && run.code == 0, qPrintable(run.output));
        QCOMPARE(run.box, QString());
        QCOMPARE(run.lines.mid(0, 3),
                 QStringList({kEarlierText,
                              QStringLiteral("Insgesamt 13983816 Ergebnisse werden ausgegeben:"),
                              QStringLiteral("Ergebnis 1: 1,2,3,4,5,6")}));
        QCOMPARE(run.thenBox, QString());
        QCOMPARE(run.then, kSmallAnswer);
    }

    // Under an address-space limit, Qt's painting splits the scaling of a
    // large image among the threads of its pool and waits for them. With
    // the room nearly all taken, the picture must still be drawn: no thread
    // that the painter waits for may be one that cannot be made then.
    void paintingNeedsNoNewThreadWhenTheRoomIsTaken() {
        const ChildRun run = RunInChild(QStringLiteral("as 400 paint 0 0 0"));
        QVERIFY2(run.status == QProcess::NormalExit && run.code == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QLatin1String("painted: 1200x1200")), qPrintable(run.output));
    }
};

int main(int argc, char** argv) {
    if (const char* task = std::getenv(kChildVariable))
        return RunChild(argc, argv, QString::fromLocal8Bit(task).split(QLatin1Char(' ')));
    QApplication application(argc, argv);
    LimitsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "LimitsTest.moc"
