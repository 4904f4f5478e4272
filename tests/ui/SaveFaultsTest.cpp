// Saves where the system stands in the way: a disk full to its last block,
// a link another user planted in a shared folder, a sparse file written in
// place, another user's writable file in a sticky folder. Each case runs on
// a small tmpfs that the test mounts as root; what an ordinary user does
// runs in a child forked from the test and switched to that user without an
// exec, so that the user need not reach this executable. Skipped, with the
// reason, without root or where no tmpfs can be mounted.
#include "MemoModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The limits of a model saved in a forked child. Under the thread sanitizer
// the child of a process with threads may start none of its own, so there
// the save keeps to the calling thread; elsewhere it runs on all cores, as
// in the area.
#if defined(__SANITIZE_THREAD__)
constexpr TMemoLimits kChildLimits{256, 4096, std::numeric_limits<qint64>::max()};
#else
constexpr TMemoLimits kChildLimits{};
#endif

// The ordinary users: the owner of the files, and a second one.
constexpr uid_t kUser = 65534;
constexpr uid_t kOther = 65533;

const QByteArray kEarlier = "Bericht von vorher, 34 Bytes lang.";

// An output of exactly `bytes` bytes: one line of 'x' in Windows-1252, or
// in UTF-8 the byte-order mark, an 'Ω' (two bytes) and 'x' up to the size
// (so at least 5 bytes).
void Fill(TMemoModel& model, qint64 bytes, bool utf8) {
    QString text = utf8 ? QString(QChar(0x03A9)) : QString();
    text += QString(bytes - (utf8 ? 5 : 0), QLatin1Char('x'));
    model.Insert(0, TMemoFragment::FromText(text));
}

// What Save of `model` to `path` did: "saved: true", "saved: false" or
// "failed: " and the message.
QString Attempt(const TMemoModel& model, const QString& path,
                const std::function<bool(qint64, qint64)>& progress = {}) {
    try {
        return model.Save(path, progress) ? QStringLiteral("saved: true")
                                          : QStringLiteral("saved: false");
    } catch (const std::exception& e) {
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

// Runs `work` in a child forked from this process, as the user `uid` (with
// the group of the same number and no others), and returns what it
// returned, or what went wrong with the child.
QString AsUser(uid_t uid, const std::function<QString()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("<no fork>");
    if (pid == 0) {
        ::close(pipe[0]);
        QByteArray answer = "<no user>";
        if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0)
            answer = work().toUtf8();
        for (qsizetype at = 0; at < answer.size();) {
            const ssize_t n = ::write(pipe[1], answer.constData() + at, answer.size() - at);
            if (n <= 0)
                break;
            at += n;
        }
        // No destructors, no handlers: the parent's objects are the parent's.
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(chunk, n);
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<child ended badly: %1> ").arg(status) + QString::fromUtf8(answer);
    return QString::fromUtf8(answer);
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What Save writes of the output where it has room.
QByteArray Output(qint64 bytes, bool utf8) {
    QTemporaryDir dir;
    TMemoModel model;
    Fill(model, bytes, utf8);
    const QString path = dir.filePath(QStringLiteral("ausgabe.txt"));
    if (Attempt(model, path) != QLatin1String("saved: true"))
        return "<not saved>";
    return Contents(path);
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Whether everyone may enter `folder` and every folder above it.
bool Reachable(const QString& folder) {
    for (QString dir = QDir(folder).absolutePath();; dir = QFileInfo(dir).path()) {
        struct stat st {};
        if (::stat(Native(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !(st.st_mode & S_IXOTH))
            return false;
        if (dir.size() <= 1)
            return true;
    }
}

bool Own(const QString& path, uid_t uid) {
    return ::lchown(Native(path).constData(), uid, uid) == 0;
}

// Writes `content` into a new file at `path` owned by `uid` with `mode`.
bool MakeFile(const QString& path, const QByteArray& content, uid_t uid, mode_t mode = 0644) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return Own(path, uid) && ::chmod(Native(path).constData(), mode) == 0;
}

bool MakeFolder(const QString& path, uid_t uid, mode_t mode) {
    return QDir().mkpath(path) && Own(path, uid) && ::chmod(Native(path).constData(), mode) == 0;
}

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

uid_t Owner(const QString& path) {
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The entries of `folder`, hidden ones and dangling links among them.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class SaveFaultsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> base_;
    QString mount_; // the tmpfs, while mounted
    qint64 block_ = 4096;

    // Mounts a tmpfs of `kib` KiB, root's and closed to others' files, with
    // "ballast/", the user's, where the disk is filled.
    bool MakeDisk(int kib) {
        mount_ = base_->filePath(QStringLiteral("disk"));
        QDir().mkpath(mount_);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        if (::mount("tmpfs", Native(mount_).constData(), "tmpfs", 0, options.constData()) != 0) {
            mount_.clear();
            return false;
        }
        struct statvfs disk {};
        if (::statvfs(Native(mount_).constData(), &disk) != 0)
            return false;
        block_ = static_cast<qint64>(disk.f_bsize);
        return MakeFolder(Ballast(), kUser, 0755);
    }

    QString Ballast() const { return mount_ + QStringLiteral("/ballast"); }

    // The free blocks of the disk.
    qint64 FreeBlocks() const {
        struct statvfs disk {};
        if (::statvfs(Native(mount_).constData(), &disk) != 0)
            return -1;
        return static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize) / block_;
    }

    // Fills the disk with a new file in "ballast/" until `leave` blocks are
    // left free. False where that does not work out exactly.
    bool FillDisk(qint64 leave) const {
        static int count = 0;
        const QByteArray path = Native(Ballast() + QStringLiteral("/%1").arg(++count));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(static_cast<qsizetype>(block_), 'b');
        off_t size = 0;
        while (::write(fd, block.constData(), block.size()) == block.size())
            size += block.size();
        const bool cut = size >= leave * block_ && ::ftruncate(fd, size - leave * block_) == 0;
        ::close(fd);
        return cut && FreeBlocks() == leave;
    }

    qint64 Blocks(qint64 bytes) const { return (bytes + block_ - 1) / block_; }

  private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("Mounting the small tmpfs and acting as other users need root");
        // The ordinary users must reach the disks: the first temporary
        // folder whose parents everyone may enter holds them.
        for (const QString& parent :
             {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
            if (!Reachable(parent))
                continue;
            base_ =
                std::make_unique<QTemporaryDir>(parent + QStringLiteral("/SaveFaultsTest-XXXXXX"));
            if (base_->isValid() && ::chmod(Native(base_->path()).constData(), 0711) == 0)
                break;
            base_.reset();
        }
        if (!base_)
            QSKIP("No temporary folder here may be entered by other users");
        if (!MakeDisk(64))
            QSKIP("No tmpfs can be mounted here");
        cleanup();
    }

    void cleanup() {
        if (!mount_.isEmpty())
            ::umount2(Native(mount_).constData(), MNT_DETACH);
        mount_.clear();
    }

    // A save over the user's earlier file on a disk with `free` blocks left:
    // atomically beside it where the user may create files, in place where
    // he may not (the earlier file's block then counts as room). Outputs
    // around the block (4,096) and the file's write buffer (16,384), and a
    // large one whose last block does not fit. What fits is saved whole;
    // what does not is never reported as saved, and the earlier file stays
    // as it was unless a write in place failed after its first byte.
    void fullDisk_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("free");
        for (const bool inPlace : {false, true})
            for (const bool utf8 : {false, true})
                for (const int free : {0, 1})
                    for (const qint64 bytes : {0, 1, 5, 4095, 4096, 4097, 16383, 16384, 16385}) {
                        if (utf8 ? bytes < 5 : bytes == 5)
                            continue;
                        QTest::addRow("%s, %s, %d free, %lld bytes",
                                      inPlace ? "in place" : "atomic",
                                      utf8 ? "UTF-8" : "Windows-1252", free, bytes)
                            << inPlace << utf8 << bytes << free;
                    }
        // 4 MiB go in one write, the rest stays in the device's buffer until
        // the end. Atomically the disk lacks one block from the start; in
        // place (where the room is checked first) it is filled after the
        // first write, one block short of the rest.
        for (const bool inPlace : {false, true})
            for (const bool utf8 : {false, true})
                QTest::addRow("%s, %s, last block missing", inPlace ? "in place" : "atomic",
                              utf8 ? "UTF-8" : "Windows-1252")
                    << inPlace << utf8 << qint64(4202298) << -1;
    }

    void fullDisk() {
        QFETCH(bool, inPlace);
        QFETCH(bool, utf8);
        QFETCH(qint64, bytes);
        QFETCH(int, free);
        const QByteArray output = Output(bytes, utf8);
        QCOMPARE(output.size(), bytes);
        const bool large = free < 0;
        QVERIFY(MakeDisk(large ? 8 * 1024 : 256));
        const QString folder = inPlace ? mount_ : mount_ + QStringLiteral("/frei");
        QVERIFY(inPlace || MakeFolder(folder, kUser, 0755));
        const QString path = folder + QStringLiteral("/ausgabe.txt");
        QVERIFY(MakeFile(path, kEarlier, kUser));
        if (!(large && inPlace))
            QVERIFY(FillDisk(large ? Blocks(bytes) - 1 : free));

        TMemoModel model(kChildLimits);
        Fill(model, bytes, utf8);
        bool asked = false, filled = false;
        const auto progress = [&](qint64, qint64) {
            // In place, once the first part is written: room for all but the
            // last of the blocks the rest still needs.
            if (large && inPlace && !asked) {
                asked = true;
                struct stat st {};
                filled = ::stat(Native(path).constData(), &st) == 0 &&
                         FillDisk(Blocks(bytes) - Blocks(st.st_size) - 1);
            }
            return true;
        };
        // The child's own `filled` says whether its progress filled the disk.
        const QString result = AsUser(kUser, [&] {
            const QString saved = Attempt(model, path, progress);
            return large && inPlace && !filled ? QStringLiteral("<never filled> ") + saved : saved;
        });

        const QString shown = QDir::toNativeSeparators(path);
        const QByteArray file = Contents(path);
        if (large && inPlace) {
            QCOMPARE(result, QStringLiteral("failed: Stream-Schreibfehler. Die Datei \"") + shown +
                                 QStringLiteral("\" ist jetzt unvollständig"));
            QVERIFY2(file.size() < output.size() && output.startsWith(file),
                     qPrintable(QString::number(file.size())));
        } else if (!large && Blocks(bytes) <= free + (inPlace ? Blocks(kEarlier.size()) : 0)) {
            QCOMPARE(result, QStringLiteral("saved: true"));
            QVERIFY2(file == output, qPrintable(QStringLiteral("%1 bytes").arg(file.size())));
        } else {
            if (inPlace && !large)
                QVERIFY2(result.startsWith(
                             QStringLiteral("failed: Auf dem Datenträger ist nicht genug Platz "
                                            "für \"") +
                             shown + QLatin1Char('"')),
                         qPrintable(result));
            else
                QCOMPARE(result, QStringLiteral("failed: Stream-Schreibfehler"));
            QCOMPARE(file, kEarlier);
        }
        // No temporary file was left beside the target.
        QStringList entries = Entries(folder);
        entries.removeAll(QStringLiteral("ballast"));
        QCOMPARE(entries, QStringList{QStringLiteral("ausgabe.txt")});
    }

    // A save by root to a link in a folder everyone may write to. A link
    // that another user put into a sticky such folder, and that belongs
    // neither to root nor to the folder's owner, may lead anywhere that
    // user chooses: it is not followed, and nothing is written anywhere.
    // Every other link is followed to root's own file.
    void linkInSharedFolder_data() {
        QTest::addColumn<int>("mode");         // of the shared folder
        QTest::addColumn<uint>("folderOwner"); // of the shared folder
        QTest::addColumn<uint>("linkOwner");   // who planted the link
        QTest::addColumn<bool>("chain");       // reached through root's own link
        QTest::addColumn<bool>("followed");
        QTest::newRow("another user's link, sticky shared folder")
            << 01777 << 0u << uint(kUser) << false << false;
        QTest::newRow("through root's link to another user's link")
            << 01777 << 0u << uint(kUser) << true << false;
        QTest::newRow("root's own link") << 01777 << 0u << 0u << false << true;
        QTest::newRow("the folder owner's link")
            << 01777 << uint(kUser) << uint(kUser) << false << true;
        QTest::newRow("shared folder, not sticky") << 0777 << 0u << uint(kUser) << false << true;
        QTest::newRow("sticky folder only its group may write")
            << 01775 << 0u << uint(kUser) << false << true;
    }

    void linkInSharedFolder() {
        QFETCH(int, mode);
        QFETCH(uint, folderOwner);
        QFETCH(uint, linkOwner);
        QFETCH(bool, chain);
        QFETCH(bool, followed);
        QVERIFY(MakeDisk(256));
        const QString secrets = mount_ + QStringLiteral("/geheim");
        const QString secret = secrets + QStringLiteral("/schluessel");
        QVERIFY(MakeFolder(secrets, 0, 0700));
        QVERIFY(MakeFile(secret, kEarlier, 0, 0600));
        const QString shared = mount_ + QStringLiteral("/gemeinsam");
        QVERIFY(MakeFolder(shared, folderOwner, static_cast<mode_t>(mode)));
        const QString link = shared + QStringLiteral("/ausgabe.txt");
        const auto plant = [&] {
            return ::symlink(Native(secret).constData(), Native(link).constData()) == 0
                       ? QStringLiteral("planted")
                       : QStringLiteral("not planted: ") + QString::fromLocal8Bit(strerror(errno));
        };
        // Planted by its owner where he may write to the folder; otherwise
        // by root and given to him.
        if (linkOwner != 0 && (mode & 02)) {
            QCOMPARE(AsUser(linkOwner, plant), QStringLiteral("planted"));
        } else {
            QCOMPARE(plant(), QStringLiteral("planted"));
            QVERIFY(Own(link, linkOwner));
        }
        QString path = link;
        if (chain) {
            path = mount_ + QStringLiteral("/ausgabe.txt");
            QVERIFY(QFile::link(link, path));
        }

        TMemoModel model;
        Fill(model, 100, false);
        const QString result = Attempt(model, path);
        if (followed) {
            QCOMPARE(result, QStringLiteral("saved: true"));
            QCOMPARE(Contents(secret), Output(100, false));
        } else {
            QVERIFY2(result.startsWith(QStringLiteral("failed: Datei \"") + path +
                                       QStringLiteral("\" kann nicht erstellt werden. ")),
                     qPrintable(result));
            QCOMPARE(Contents(secret), kEarlier);
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Entries(secrets), QStringList{QStringLiteral("schluessel")});
        QCOMPARE(Entries(shared), QStringList{QStringLiteral("ausgabe.txt")});
    }

    // In place over a sparse file of 1 MiB that holds a single block, on a
    // disk with 4 blocks free: the room is what is free and the one block,
    // not the file's size.
    void sparseFileInPlace_data() {
        QTest::addColumn<qint64>("blocks"); // of output, in whole blocks
        QTest::addColumn<qint64>("beyond"); // bytes more
        QTest::addColumn<bool>("fits");
        QTest::newRow("to the last block") << qint64(5) << qint64(0) << true;
        QTest::newRow("one byte more") << qint64(5) << qint64(1) << false;
        QTest::newRow("far more than the disk") << qint64(40) << qint64(0) << false;
    }

    void sparseFileInPlace() {
        QFETCH(qint64, blocks);
        QFETCH(qint64, beyond);
        QFETCH(bool, fits);
        QVERIFY(MakeDisk(256));
        const QString path = mount_ + QStringLiteral("/ausgabe.txt");
        QVERIFY(MakeFile(path, kEarlier, kUser));
        QVERIFY(::truncate(Native(path).constData(), 1 << 20) == 0);
        QVERIFY(FillDisk(4));
        const QByteArray earlier = Contents(path);
        QCOMPARE(earlier.size(), 1 << 20);

        const qint64 bytes = blocks * block_ + beyond;
        TMemoModel model;
        Fill(model, bytes, false);
        const QString result = AsUser(kUser, [&] { return Attempt(model, path); });
        if (fits) {
            QCOMPARE(result, QStringLiteral("saved: true"));
            QCOMPARE(Contents(path), Output(bytes, false));
        } else {
            QVERIFY2(result.startsWith(
                         QStringLiteral("failed: Auf dem Datenträger ist nicht genug Platz für "
                                        "\"") +
                         path +
                         QStringLiteral("\" (benötigt: %1 Bytes, frei: %2 Bytes)")
                             .arg(bytes)
                             .arg(5 * block_)),
                     qPrintable(result));
            QVERIFY(Contents(path) == earlier);
        }
    }

    // A file in a sticky folder everyone may write to (root's, as /tmp is),
    // saved by a user who owns neither: no file may be renamed over it there,
    // so one he may write is written in place; one he may not is refused
    // as it is elsewhere. His own file is still replaced atomically.
    void fileInStickyFolder_data() {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("another user's writable file")
            << uint(kUser) << 0666 << QStringLiteral("in place");
        QTest::newRow("another user's read-only file")
            << uint(kUser) << 0644 << QStringLiteral("refused");
        QTest::newRow("his own file") << uint(kOther) << 0644 << QStringLiteral("replaced");
    }

    void fileInStickyFolder() {
        QFETCH(uint, owner);
        QFETCH(int, mode);
        QFETCH(QString, outcome);
        QVERIFY(MakeDisk(256));
        const QString shared = mount_ + QStringLiteral("/gemeinsam");
        QVERIFY(MakeFolder(shared, 0, 01777));
        const QString path = shared + QStringLiteral("/ausgabe.txt");
        QVERIFY(MakeFile(path, kEarlier, owner, static_cast<mode_t>(mode)));
        const ino_t inode = Inode(path);

        TMemoModel model;
        Fill(model, 100, false);
        const QString result = AsUser(kOther, [&] { return Attempt(model, path); });
        if (outcome == QLatin1String("refused")) {
            QVERIFY2(result.startsWith(QStringLiteral("failed: Datei \"") + path +
                                       QStringLiteral("\" kann nicht erstellt werden. ")),
                     qPrintable(result));
            QCOMPARE(Contents(path), kEarlier);
        } else {
            QCOMPARE(result, QStringLiteral("saved: true"));
            QCOMPARE(Contents(path), Output(100, false));
            // In place the file stays the owner's; replaced, it is a new one.
            QCOMPARE(Inode(path) == inode, outcome == QLatin1String("in place"));
        }
        QCOMPARE(Owner(path), static_cast<uid_t>(owner));
        QCOMPARE(Entries(shared), QStringList{QStringLiteral("ausgabe.txt")});
    }
};

QTEST_GUILESS_MAIN(SaveFaultsTest)
#include "SaveFaultsTest.moc"
