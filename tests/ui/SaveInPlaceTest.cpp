// Saving where no temporary file can be made beside the target: a file the
// user may write in a folder where he may not create files, on a small
// tmpfs. The target is then written in place, so the earlier file must
// survive everything that happens before the first byte (too little room),
// and what happens after it must be said (a failed write) or must not leave
// a fragment (Abbrechen). Each case runs this executable again as a child
// that works as an ordinary user (uid 65534 when the test runs as root) and
// prints what Save did; the parent, as root, mounts the tmpfs and checks the
// file. The child runs from a copy in the test's own temporary folder, so
// that the user reaches its program and its working folder wherever the
// build lies (root's home, a private clone). Skipped, with the reason, where
// no tmpfs can be mounted or that folder is closed to the user.
#include "../memo/ListLines.h"
#include "MemoModel.h"

#include "ChildProcess.h"

#include "Exceptions.h"
#include "StringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <limits>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The child's task: "<folder> <content> <what the progress does>", the
// folder holding the target "ausgabe.txt" and, writable, "frei/".
constexpr char kChildVariable[] = "LOSOMAT_SAVE_CHILD";

// The limits of the models saved here. Under the thread sanitizer a process
// that has started a child (the test's, or the child itself) may start no
// further threads, so there each save keeps to the calling thread;
// elsewhere it runs on all cores, as in the area.
#if defined(__SANITIZE_THREAD__)
constexpr TMemoLimits kSaveLimits{256, 4096, std::numeric_limits<qint64>::max()};
#else
constexpr TMemoLimits kSaveLimits{};
#endif

// The ordinary user the child works as when the test runs as root.
constexpr uid_t kUser = 65534;

const QByteArray kEarlier = "Bericht von vorher, 34 Bytes lang.";

// The output of `content`: "list" a list of 500,000 lines (some 12 MB,
// Windows-1252), "utf8" the same with a line that needs UTF-8, and
// "<n>x" or "<n>o" one line of n characters, 'x' or (in UTF-8) 'Ω'.
void Fill(TMemoModel& model, const QString& content) {
    if (content == QLatin1String("list") || content == QLatin1String("utf8")) {
        rtl::TStringList list;
        for (int i = 0; i < 500000; ++i)
            list.Add("1,2,3,4," + std::to_string(i));
        model.Insert(0, testing_support::ListFragment(QStringLiteral("Kopf"), std::move(list)));
        if (content == QLatin1String("utf8"))
            model.Insert(0, TMemoFragment::FromText(u"Ωmega 😀 und ä\n"));
        return;
    }
    const qsizetype n = content.chopped(1).toLongLong();
    const QChar ch = content.endsWith(QLatin1Char('o')) ? QChar(0x03A9) : QLatin1Char('x');
    model.Insert(0, TMemoFragment::FromText(QString(n, ch)));
}

// The child: as the ordinary user, saves `content` over the target and
// prints "saved: <result>" or "failed: <message>", and the steps made before
// the save could no longer be cancelled ("no cancel from: -1" for never).
// The progress "cancel" cancels at the first step, "fill" fills the disk
// then, "go" goes on.
int RunChild(const QStringList& task) {
    if (task.size() != 3)
        return 2;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0))
        return 3;
    // A change of user makes the process undumpable, which would keep
    // LeakSanitizer from stopping its threads.
    ::prctl(PR_SET_DUMPABLE, 1);
    const QString folder = task[0];
    TMemoModel model(kSaveLimits);
    Fill(model, task[1]);
    int steps = 0;
    bool filled = false;
    const auto progress = [&](qint64 done, qint64) {
        if (task[2] == QLatin1String("fill")) {
            // Once the first bytes are written (the save may tell of its
            // progress before that, while its first block is still being
            // encoded): everything that is left, so that the next write fails.
            ++steps;
            if (filled || done == 0)
                return true;
            filled = true;
            QFile ballast(folder + QStringLiteral("/frei/ballast"));
            if (ballast.open(QIODevice::WriteOnly)) {
                const QByteArray block(1 << 16, 'b');
                while (ballast.write(block) == block.size() && ballast.flush()) {
                }
            }
            return true;
        }
        if (steps++ > 0)
            return true;
        return task[2] != QLatin1String("cancel");
    };
    int noCancelFrom = -1;
    try {
        const bool saved = model.Save(folder + QStringLiteral("/ausgabe.txt"), progress,
                                      [&] { noCancelFrom = steps; });
        std::printf("saved: %s\n", saved ? "true" : "false");
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
    }
    std::printf("steps: %d\n", steps);
    std::printf("no cancel from: %d\n", noCancelFrom);
    std::fflush(stdout);
    return 0;
}

// What the child printed, and how it ended.
struct ChildRun {
    bool ended = false; // normally, with status 0
    QString result;     // "saved: ..." or "failed: ..."
    QString output;     // all of it, for the failure messages
};

// Runs `program`, this executable's copy, as the child with `task`.
ChildRun RunInChild(const QString& program, const QString& task) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), task);
    const testing_support::ChildOutput child = testing_support::RunSelf(environment, program);
    ChildRun run;
    run.output = child.output;
    run.ended = child.status == QProcess::NormalExit && child.code == 0;
    for (const QString& line : run.output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("saved: ")) || line.startsWith(QLatin1String("failed: ")))
            run.result = line;
    return run;
}

// What Save writes of `content` where it can write atomically.
QByteArray Output(const QString& content) {
    QTemporaryDir dir;
    TMemoModel model(kSaveLimits);
    Fill(model, content);
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    if (!model.Save(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class SaveInPlaceTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir base_;
    QString program_; // the copy of this executable that the child runs
    QString mount_;   // the tmpfs, while mounted

    // Mounts a tmpfs of `kib` KiB (root's, so the user cannot create files
    // in it) with the earlier target, the user's, and the user's folder
    // "frei". False where that cannot be done.
    bool MakeDisk(int kib) {
        mount_ = base_.filePath(QStringLiteral("disk"));
        QDir().mkpath(mount_);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(mount_).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            mount_.clear();
            return false;
        }
        const QString target = mount_ + QStringLiteral("/ausgabe.txt");
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(kEarlier) != kEarlier.size())
            return false;
        file.close();
        QDir(mount_).mkdir(QStringLiteral("frei"));
        return ::chown(QFile::encodeName(target).constData(), kUser, kUser) == 0 &&
               ::chown(QFile::encodeName(mount_ + QStringLiteral("/frei")).constData(), kUser,
                       kUser) == 0;
    }

  private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("Mounting the small tmpfs and acting as an ordinary user need root");
        QVERIFY(base_.isValid());
        // The ordinary user works below the temporary folder, so it must be
        // able to pass every folder above it.
        for (QString dir = QFileInfo(base_.path()).path(); dir.size() > 1;
             dir = QFileInfo(dir).path())
            if (!(QFileInfo(dir).permissions() & QFile::ExeOther))
                QSKIP(qPrintable(QStringLiteral("An ordinary user cannot reach the temporary "
                                                "folder %1: %2 is closed to others (TMPDIR)")
                                     .arg(base_.path(), dir)));
        struct statvfs disk {};
        if (::statvfs(QFile::encodeName(base_.path()).constData(), &disk) == 0 &&
            (disk.f_flag & ST_NOEXEC))
            QSKIP(qPrintable(QStringLiteral("No program can run from the temporary folder %1 "
                                            "(mounted noexec)")
                                 .arg(base_.path())));
        QFile::setPermissions(base_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeGroup | QFile::ExeOther);
        program_ = base_.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program_));
        QVERIFY(QFile::setPermissions(
            program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        if (!MakeDisk(64))
            QSKIP("No tmpfs can be mounted here");
        cleanup();
    }

    void cleanup() {
        if (!mount_.isEmpty())
            ::umount2(QFile::encodeName(mount_).constData(), MNT_DETACH);
        mount_.clear();
    }

    // Each row: the disk's size, the content, what the progress does; then
    // what Save must report and what the file must hold afterwards: the
    // earlier text ("earlier"), all of the new output ("output"), or a part
    // of it ("part").
    void savesInPlaceSoundly_data() {
        QTest::addColumn<int>("kib");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("holds");
        const QString target = QStringLiteral("\"%1/ausgabe.txt\"");
        const QString saved = QStringLiteral("saved: true");
        const QString incomplete = QStringLiteral("failed: Stream-Schreibfehler. Die Datei ") +
                                   target + QStringLiteral(" ist jetzt unvollständig");
        const QString full =
            QStringLiteral("failed: Auf dem Datenträger ist nicht genug Platz für ") + target;

        QTest::newRow("fits, Windows-1252") << 64 * 1024 << "list"
                                            << "go" << saved << "output";
        QTest::newRow("fits, UTF-8") << 64 * 1024 << "utf8"
                                     << "go" << saved << "output";
        // The earlier file's own block is given back by the writing.
        QTest::newRow("fits to the last block") << 64 << "65535x"
                                                << "go" << saved << "output";
        QTest::newRow("fits to the last block, UTF-8") << 64 << "32766o"
                                                       << "go" << saved << "output";
        QTest::newRow("disk full, Windows-1252") << 4096 << "list"
                                                 << "go" << full << "earlier";
        QTest::newRow("disk full, UTF-8") << 4096 << "utf8"
                                          << "go" << full << "earlier";
        QTest::newRow("one block too many") << 64 << "65537x"
                                            << "go" << full << "earlier";
        QTest::newRow("one block too many, UTF-8") << 64 << "32767o"
                                                   << "go" << full << "earlier";
        // Once written in place, Abbrechen would leave a fragment.
        QTest::newRow("cancelled at the first step") << 64 * 1024 << "list"
                                                     << "cancel" << saved << "output";
        QTest::newRow("disk filled after the first byte") << 64 * 1024 << "list"
                                                          << "fill" << incomplete << "part";
    }

    void savesInPlaceSoundly() {
        QFETCH(int, kib);
        QFETCH(QString, content);
        QFETCH(QString, progress);
        QFETCH(QString, result);
        QFETCH(QString, holds);
        QVERIFY(MakeDisk(kib));
        const ChildRun run =
            RunInChild(program_, mount_ + QLatin1Char(' ') + content + QLatin1Char(' ') + progress);
        QVERIFY2(run.ended, qPrintable(run.output));
        QVERIFY2(run.result.startsWith(result.contains(QLatin1String("%1")) ? result.arg(mount_)
                                                                            : result),
                 qPrintable(run.output));
        const QByteArray file = Contents(mount_ + QStringLiteral("/ausgabe.txt"));
        const QByteArray output = Output(content);
        QVERIFY(output.size() > 0);
        if (holds == QLatin1String("earlier"))
            QCOMPARE(file, kEarlier);
        else if (holds == QLatin1String("output"))
            QVERIFY2(
                file == output,
                qPrintable(QStringLiteral("%1 bytes of %2").arg(file.size()).arg(output.size())));
        else
            QVERIFY2(file.size() > 0 && file.size() < output.size() && output.startsWith(file),
                     qPrintable(QString::number(file.size())));
        // No temporary file was left anywhere.
        QCOMPARE(QDir(mount_).entryList(QDir::Files), QStringList{QStringLiteral("ausgabe.txt")});
        // Cancelling ends before the earlier content is cut, before any
        // step; a save refused for want of room never got there.
        const QString noCancel = holds == QLatin1String("earlier")
                                     ? QStringLiteral("no cancel from: -1")
                                     : QStringLiteral("no cancel from: 0");
        QVERIFY2(run.output.contains(noCancel), qPrintable(run.output));
    }

    // Where a temporary file can be made, Abbrechen keeps the earlier file,
    // and may be pressed to the end.
    void cancelledBesideAWritableFolderKeepsTheEarlierFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kEarlier) == kEarlier.size());
        file.close();
        TMemoModel model(kSaveLimits);
        Fill(model, QStringLiteral("list"));
        bool noCancel = false;
        QVERIFY(!model.Save(
            path, [](qint64, qint64) { return false; }, [&] { noCancel = true; }));
        QVERIFY(!noCancel);
        QCOMPARE(Contents(path), kEarlier);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("ausgabe.txt")});
    }
};

int main(int argc, char** argv) {
    if (const char* task = std::getenv(kChildVariable))
        return RunChild(QString::fromLocal8Bit(task).split(QLatin1Char(' ')));
    QCoreApplication application(argc, argv);
    SaveInPlaceTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "SaveInPlaceTest.moc"
