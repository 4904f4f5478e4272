// Saving the output area's text: streamed from the pieces into a file, in
// Windows-1252 where every character has a place there, otherwise in UTF-8
// behind a byte-order mark.
#include "MemoModel.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "FileRules.h"
#include "LongWork.h"
#include "MemoLineSource.h"
#include "MemoModelDetail.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <string>

using namespace memo_detail;

namespace {

// The bytes a save collects before it writes them.
constexpr std::size_t kOutput = 4u << 20;

// Calls visit(part) for consecutive parts of `line` of at most kPart
// characters, never splitting a surrogate pair, while it returns true.
template <class Visit> void ForEachPartOf(const QString& line, Visit&& visit) {
    for (qsizetype at = 0; at < line.size();) {
        qsizetype n = std::min<qsizetype>(kPart, line.size() - at);
        if (at + n < line.size() && line[at + n - 1].isHighSurrogate())
            --n;
        if (!visit(QStringView(line).mid(at, n)))
            return;
        at += n;
    }
}

// Raises rtl::EDiskFull unless `bytes` fit, in whole blocks, into what the
// disk of `file` has free plus the blocks the file itself holds, which
// writing it anew gives back. A sparse file holds fewer than its size.
void RequireRoomInPlace(const QFileInfo& file, qint64 bytes) {
    const QStorageInfo disk(file.absolutePath());
    if (!disk.isValid())
        return; // the system does not tell: the writes will
    const qint64 block = std::max(disk.blockSize(), 1);
    const auto blocks = [block](qint64 size) { return (size + block - 1) / block * block; };
    const std::optional<long long> held =
        rtl::BytesHeld(QFile::encodeName(file.filePath()).toStdString());
    const qint64 room = disk.bytesAvailable() + blocks(held ? *held : file.size());
    if (blocks(bytes) > room)
        throw rtl::EDiskFull(QDir::toNativeSeparators(file.filePath()).toStdString(),
                             static_cast<unsigned long long>(bytes),
                             static_cast<unsigned long long>(std::max<qint64>(room, 0)));
}

// Source lines of `p` from its line j written at a time: about a MB.
qint64 LinesPerBatchOf(const TMemoPiece& p, qint64 j) {
    const qint64 rest = p.count - j;
    const qint64 chars =
        p.source->CharsBefore(p.first + p.count) - p.source->CharsBefore(p.first + j);
    const qint64 average = chars / rest + kBreak;
    return std::clamp<qint64>(kPart / average, 1, rest);
}

} // namespace

bool TMemoModel::Save(const QString& path,
                      const std::function<bool(qint64 done, qint64 total)>& progress) const {
    // A link that another user planted in a shared sticky folder (as /tmp
    // is) could point at any file of this user's: the system's own rule for
    // such links is kept, and nothing is written.
    const std::string native = QFile::encodeName(path).toStdString();
    if (!rtl::MayFollowLinks(native))
        throw rtl::EFCreateError(path.toStdString(),
                                 "Die symbolische Verknüpfung gehört einem anderen Benutzer und "
                                 "liegt in einem Ordner, in den alle schreiben dürfen");
    // A FIFO or a device at the path would be replaced by the renamed file,
    // or block the program: refused.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        throw rtl::EFCreateError(path.toStdString(), "Das Ziel ist keine gewöhnliche Datei");

    const bool legacy = FitsWindows1252();
    // Written beside the target and renamed over it at the end, so that a
    // failed save leaves the earlier file as it was.
    QSaveFile atomic(path);
    QFile direct;
    QFileDevice* file = &atomic;
    // Another user's file in a sticky folder cannot be replaced by a rename,
    // though it may be writable itself.
    const bool keptByFolder = rtl::ReplacingIsRefused(native);
    const bool inPlace = keptByFolder || !atomic.open(QIODevice::WriteOnly);
    if (inPlace) {
        // Where no file can be made beside the target (a folder the user may
        // not write to) or renamed over it, an existing file that may be
        // written is written in place. Its earlier content is gone with the
        // first byte, so it is opened without truncating it and cut only
        // once the whole output is known to fit. Opened without creating:
        // the system refuses a create over another user's file in a sticky
        // folder, where the file itself may be written.
        direct.setFileName(path);
        if (!target.exists() ||
            !direct.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            throw rtl::EFCreateError(
                path.toStdString(),
                (keptByFolder ? direct.errorString() : atomic.errorString()).toStdString());
        // The exact size: one byte a character in Windows-1252; in UTF-8
        // the byte-order mark, and for the text pieces their parts' UTF-8
        // (source pieces are ASCII, one byte a character).
        qint64 bytes = Length();
        if (!legacy) {
            bytes += 3;
            for (const TMemoPiece& p : pieces_)
                for (const QString& line : p.lines)
                    ForEachPartOf(line, [&](QStringView part) {
                        bytes += part.toUtf8().size() - part.size();
                        return true;
                    });
        }
        RequireRoomInPlace(QFileInfo(target.canonicalFilePath()), bytes);
        // From the cut on, the earlier content is gone: the writing runs to
        // its end, and the dialog no longer offers to stop it.
        TLongWork::EndCancelling();
        if (!direct.resize(0))
            throw rtl::EFCreateError(path.toStdString(), direct.errorString().toStdString());
        file = &direct;
    }
    // Raises the failure of a write; in place it leaves a file with part of
    // the output.
    const auto writeFailed = [&] {
        if (inPlace)
            throw rtl::EIncompleteFile(QDir::toNativeSeparators(path).toStdString());
        atomic.cancelWriting();
        throw rtl::EWriteError();
    };
    if (!legacy && file->write("\xEF\xBB\xBF", 3) != 3)
        writeFailed();
    const qint64 total = Length();
    qint64 done = 0, reported = 0;
    bool failed = false, cancelled = false;
    // Encoded straight into one large buffer, written whenever it is full.
    std::string out;
    out.reserve(kOutput + 4096);
    auto flush = [&] {
        if (!out.empty() && file->write(out.data(), static_cast<qint64>(out.size())) !=
                                static_cast<qint64>(out.size()))
            failed = true;
        out.clear();
    };
    // After every few MB: writes, and asks whether to go on.
    auto step = [&] {
        if (out.size() < kOutput)
            return !failed;
        flush();
        if (!failed && progress && done - reported >= 4 * kPart) {
            reported = done;
            // Once bytes are written in place, stopping would leave a
            // fragment: the file is written to its end.
            cancelled = !progress(done, total) && !inPlace;
        }
        return !failed && !cancelled;
    };
    auto encode = [&](QStringView text) {
        if (!legacy) {
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            return;
        }
        // Latin-1 characters are their own bytes; the few others go through
        // the character set's table.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text[i].unicode();
            if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
                out.push_back(static_cast<char>(ch));
                continue;
            }
            const QByteArray one = text.mid(i, 1).toUtf8();
            const auto byte = rtl::ToWindows1252(std::string_view(one.constData(), one.size()));
            out.push_back(byte && byte->size() == 1 ? (*byte)[0] : '?');
        }
    };
    bool firstLine = true;
    for (const TMemoPiece& p : pieces_) {
        if (!p.source) {
            for (const QString& line : p.lines) {
                if (!firstLine)
                    out.append("\r\n");
                firstLine = false;
                // A long line goes in parts, so that the buffer stays bounded.
                ForEachPartOf(line, [&](QStringView part) {
                    encode(part);
                    done += part.size();
                    return step();
                });
                done += kBreak;
                if (!step())
                    break;
            }
        } else {
            // A source piece: its lines written a batch at a time, each
            // batch from the one before. All of it is ASCII, the same bytes
            // in either encoding.
            for (qint64 j = 0; j < p.count && !failed && !cancelled;) {
                const qint64 n = LinesPerBatchOf(p, j);
                if (!firstLine)
                    out.append("\r\n");
                firstLine = false;
                const std::size_t at = out.size();
                p.source->AppendLines(p.first + j, n, "\r\n", out);
                done += static_cast<qint64>(out.size() - at); // the lines with their breaks
                out.resize(out.size() - 2); // the last break goes before the next line
                j += n;
                step();
            }
        }
        if (failed || cancelled)
            break;
    }
    if (!failed && !cancelled)
        flush();
    // The last chance to stop (a close that came during the last stretch):
    // once the file is committed, the save is done.
    if (!failed && !cancelled && !inPlace && progress)
        cancelled = !progress(total, total);
    if (cancelled) {
        atomic.cancelWriting();
        return false;
    }
    if (failed)
        writeFailed();
    // The device holds the last bytes (up to its buffer's size) until now:
    // every one of them must be written before the file is committed, or the
    // earlier file would be replaced by a cut one.
    if (!file->flush())
        writeFailed();
    if (inPlace) {
        direct.close();
        if (direct.error() != QFileDevice::NoError)
            writeFailed();
    } else if (!atomic.commit()) {
        throw rtl::EWriteError();
    }
    return true;
}
