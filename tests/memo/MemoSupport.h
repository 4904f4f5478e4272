// What the output area's tests share with the window's: a saved file as
// the test reads it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testing_support {

// The bytes of the file at `path`; "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace testing_support
