// The window under the process's own memory limits, as `ulimit -v` or an
// administrator's RLIMIT_DATA set them. Each case runs this executable again
// as a child process that lowers its limit at start-up, builds the real
// window offscreen, runs one command at a size that cannot fit, answers the
// general error box and prints what the user saw. The parent checks that the
// child ended normally (never by a signal) and what it showed.
#include "MainForm.h"

#include "Memo.h"
#include "UiSupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// The child's task: "<as|data> <megabytes> <compute|list> <a> <k> <n>".
constexpr char kChildVariable[] = "LOSOMAT_LIMITS_CHILD";

// What the area holds before the command; the list command must leave it.
const QString kEarlierText = QStringLiteral("Bericht von vorher");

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

// The child: lowers its limit before anything of Qt's is loaded, as
// `ulimit` would, builds the window and acts as a user would. Returns the
// process's exit code.
int RunChild(int argc, char** argv, const QStringList& task) {
    if (task.size() != 6)
        return 2;
    const int resource = task[0] == QLatin1String("as") ? RLIMIT_AS : RLIMIT_DATA;
    rlimit unlimited{};
    getrlimit(resource, &unlimited);
    const rlim_t bytes = static_cast<rlim_t>(task[1].toULongLong()) << 20;
    if (!SetSoftLimit(resource, bytes))
        return 3;

    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 4;
    Print(QStringLiteral("start"), QStringLiteral("VmSize %1 kB, VmData %2 kB")
                                       .arg(StatusField("VmSize"))
                                       .arg(StatusField("VmData")));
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
    return 0;
}

// What a child printed.
struct ChildRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString box;
    QString statusLine;
    QStringList lines;
    QString output; // all of it, for the failure messages
};

ChildRun RunInChild(const QString& task) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), task);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {});
    ChildRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("<timed out>");
        return run;
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("box: ")))
            run.box = line.mid(5);
        else if (line.startsWith(QLatin1String("status: ")))
            run.statusLine = line.mid(8);
        else if (line.startsWith(QLatin1String("line: ")))
            run.lines << line.mid(6);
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

    // Each row: the child's task, then what it must show when the command
    // does not fit: the box, the area's lines, the status line. Rows with a
    // head of the list may also fit, depending on the machine's cores (the
    // memory check keeps room for one worker per core): then the area holds
    // the earlier text and the list.
    void tooLittleMemoryEndsSoundly_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("head");
        const QString outOfMemory = QStringLiteral("Zu wenig Arbeitsspeicher.");
        const QString ready = QStringLiteral("Bereit");
        const QStringList earlier{kEarlierText};
        const auto head = [](const char* heading, const char* first) {
            return QStringList{kEarlierText, QString::fromUtf8(heading), QString::fromUtf8(first)};
        };

        // 76,904,685 texts: some GB, more than the whole limit.
        QTest::newRow("list 8 of 40, address space 2 GB")
            << "as 1950 list 1 8 40" << outOfMemory << earlier << ready << QStringList();
        QTest::newRow("list 6 of 35, address space 2 GB")
            << "as 1950 list 1 6 35" << outOfMemory << earlier << ready
            << head("Insgesamt 1623160 Ergebnisse werden ausgegeben:", "Ergebnis 1: 1,2,3,4,5,6");
        QTest::newRow("list 5 of 30, address space 400 MB")
            << "as 390 list 1 5 30" << outOfMemory << earlier << ready
            << head("Insgesamt 142506 Ergebnisse werden ausgegeben:", "Ergebnis 1: 1,2,3,4,5");
        // 13,983,816 texts, about 280 MB for the list alone.
        QTest::newRow("list 6 of 49, data 200 MB")
            << "data 200 list 1 6 49" << outOfMemory << earlier << ready << QStringList();
    }

    // The compute holds no list: 6 of 49, whose list alone takes some
    // 280 MB, is answered under limits that refuse that list.
    void computeFitsWhereItsListWouldNot_data() {
        QTest::addColumn<QString>("task");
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
    }

    void tooLittleMemoryEndsSoundly() {
        QFETCH(QString, task);
        QFETCH(QString, box);
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        QFETCH(QStringList, head);
        const ChildRun run = RunInChild(task);
        QVERIFY2(run.status == QProcess::NormalExit && run.code == 0, qPrintable(run.output));
        if (!head.isEmpty() && run.box.isEmpty()) {
            QCOMPARE(run.lines.mid(0, head.size()), head);
            QCOMPARE(run.statusLine, QStringLiteral("Bereit"));
            return;
        }
        QCOMPARE(run.box, box);
        QCOMPARE(run.lines, lines);
        QCOMPARE(run.statusLine, status);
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
