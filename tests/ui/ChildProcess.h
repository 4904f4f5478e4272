// This test program run again as a child, for work that must not share the
// test's own process: a limit of its own, another user, a mount.
#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testing_support {

// How the child ended and all it printed (standard output and errors).
struct ChildOutput {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString output; // "<timed out>" when it had to be killed
};

// Runs this program again with `environment`, or `copy` of it (a copy of
// this program's file elsewhere, started in the copy's folder); waits up to
// two minutes, then kills it.
inline ChildOutput RunSelf(const QProcessEnvironment& environment,
                           const QString& copy = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!copy.isEmpty())
        process.setWorkingDirectory(QFileInfo(copy).path());
    process.start(copy.isEmpty() ? QCoreApplication::applicationFilePath() : copy, {});
    ChildOutput child;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        child.output = QStringLiteral("<timed out>");
        return child;
    }
    child.status = process.exitStatus();
    child.code = process.exitCode();
    child.output = QString::fromUtf8(process.readAll());
    return child;
}

} // namespace testing_support
