// Saving the output area's text: streamed from the pieces into a file, in
// Windows-1252 where every character has a place there, otherwise in UTF-8
// behind a byte-order mark.
#include "MemoModel.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "FileRules.h"
#include "MemoLineSource.h"
#include "MemoModelDetail.h"
#include "Memory.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace memo_detail;

namespace {

// The characters of the text a save encodes and writes at a time: a block
// of whole lines, about this long.
constexpr qint64 kBlock = 4 << 20;
// What a block's bytes take at most, with a line that runs past its end.
constexpr std::uint64_t kBlockBytes = 5u << 20;
// Encoder threads at most: more than the disks this is for can take.
constexpr qint64 kEncoders = 8;
// How often the caller hears of the progress while the threads work.
constexpr auto kTick = std::chrono::milliseconds(15);
// The characters written before the first report that the writer waits for.
constexpr qint64 kReport = 4 * kPart;
// A save done sooner than this reports nothing on its way.
constexpr auto kFirstTick = std::chrono::milliseconds(50);

// Appends `text` in Windows-1252 (`legacy`) or UTF-8 to `out`.
void Encode(QStringView text, bool legacy, std::string& out) {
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
}

// Calls visit(part) for consecutive parts of `line` of at most kPart
// characters, never splitting a surrogate pair, while it returns true.
template <class Visit> void ForEachPartOf(QStringView line, Visit&& visit) {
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

} // namespace

void TMemoModel::EncodeSpan(TPlace a, TPlace b, bool legacy, std::string& out) const {
    TFound f = FindLine(a.line);
    qint64 j = a.line - f.line;
    std::string line;
    for (qint64 l = a.line; l <= b.line;) {
        while (j >= pieces_[f.piece].count) {
            j -= pieces_[f.piece].count;
            ++f.piece;
        }
        const TMemoPiece& p = pieces_[f.piece];
        const qint64 from = l == a.line ? a.column : 0;
        if (!p.source) {
            const QString& text = p.lines[static_cast<std::size_t>(j)];
            const qint64 to = l == b.line ? b.column : text.size();
            // A long line goes in parts of at most kPart characters.
            ForEachPartOf(QStringView(text).mid(from, to - from), [&](QStringView part) {
                Encode(part, legacy, out);
                return true;
            });
        } else if (from == 0 && l < b.line) {
            // Whole source lines with their breaks, each written from the
            // one before. All of it is ASCII, the same bytes in either
            // encoding.
            const qint64 n = std::min(p.count - j, b.line - l);
            p.source->AppendLines(p.first + j, n, "\r\n", out);
            l += n;
            j += n;
            continue;
        } else {
            line.clear();
            p.source->AppendLines(p.first + j, 1, {}, line);
            const qint64 to = l == b.line ? b.column : static_cast<qint64>(line.size());
            out.append(line, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        }
        if (l < b.line)
            out.append("\r\n");
        ++l;
        ++j;
    }
}

bool TMemoModel::Save(const QString& path,
                      const std::function<bool(qint64 done, qint64 total)>& progress,
                      const std::function<void()>& endCancelling) const {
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
        if (endCancelling)
            endCancelling();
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
    // Ends the file once every byte is written: on the writer's thread.
    const auto finish = [&] {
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
    };
    const qint64 total = Length();
    // The text goes in blocks of whole lines: encoder threads take the
    // blocks in turn, the writer writes them in order, and this thread only
    // reports progress (on the window's thread it keeps the window live,
    // the final flush and commit included).
    const qint64 blocks = std::max<qint64>(1, (total + kBlock - 1) / kBlock);
    const auto cores =
        static_cast<qint64>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    int encoders = static_cast<int>(std::clamp<qint64>(cores - 1, 1, std::min(kEncoders, blocks)));
    // Blocks encoded ahead of the writer: a few for each encoder, claimed
    // through the memory check; where it refuses, one encoder and two
    // blocks, as much as one buffer of the writer would take.
    std::size_t window = 2 * static_cast<std::size_t>(encoders);
    std::uint64_t claimed = window * kBlockBytes;
    try {
        rtl::ClaimMemory(claimed);
    } catch (const rtl::EOutOfMemory&) {
        encoders = 1;
        window = 2;
        claimed = 0;
    }
    const auto release = qScopeGuard([claimed] { rtl::ReleaseMemory(claimed); });

    struct TBlock {
        std::string bytes;
        qint64 end = 0; // the characters of the text up to the block's end
        bool ready = false;
    };
    std::vector<TBlock> ahead(window); // block b in ahead[b % window]
    std::mutex mutex;
    std::condition_variable changed;
    qint64 next = 0;         // the next block to encode
    qint64 written = 0;      // blocks written
    bool stop = false;       // cancelled, or a thread failed
    bool allWritten = false; // every block written, the commit not begun
    bool commit = false, ended = false;
    bool reportDue = false; // the writer waits for the caller to hear of `done`
    qint64 reportAt = kReport;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr e) {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = std::move(e);
        stop = true;
        changed.notify_all();
    };
    // Where block b begins: at b * kBlock characters, moved past a
    // surrogate pair's first half, so that no block ends inside a pair.
    const auto blockStart = [&](qint64 b) {
        if (b >= blocks)
            return PlaceOf(total);
        TPlace place = PlaceOf(b * kBlock);
        if (place.column > 0 && place.column < LineLength(place.line) &&
            LineText(place.line, place.column - 1, 1).front().isHighSurrogate())
            ++place.column;
        return place;
    };
    const auto encode = [&] {
        for (;;) {
            qint64 b = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || next >= blocks || next < written + static_cast<qint64>(window);
                });
                if (stop || next >= blocks)
                    return;
                b = next++;
            }
            TBlock& block = ahead[static_cast<std::size_t>(b) % window];
            try {
                const TPlace from = blockStart(b), to = blockStart(b + 1);
                block.bytes.clear();
                EncodeSpan(from, to, legacy, block.bytes);
                block.end = b + 1 == blocks ? total : PositionOf(to.line, to.column);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            const std::lock_guard lock(mutex);
            block.ready = true;
            changed.notify_all();
        }
    };
    std::atomic<qint64> done{0};
    const auto write = [&] {
        try {
            for (qint64 b = 0; b < blocks; ++b) {
                TBlock& block = ahead[static_cast<std::size_t>(b) % window];
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || block.ready; });
                    if (stop)
                        return;
                }
                const auto size = static_cast<qint64>(block.bytes.size());
                if (size > 0 && file->write(block.bytes.data(), size) != size)
                    writeFailed();
                done = block.end;
                std::unique_lock lock(mutex);
                block.ready = false;
                ++written;
                changed.notify_all();
                if (progress && done >= reportAt && done < total) {
                    // Every few MB (further apart as the file grows) the
                    // writing waits until the caller has heard how far it is:
                    // what it sees of the file then stays as it was told.
                    reportAt = done + std::clamp<qint64>(done, kReport, 64 * kReport);
                    reportDue = true;
                    changed.wait(lock, [&] { return stop || !reportDue; });
                    if (stop)
                        return;
                }
            }
            {
                // The last chance to stop is this thread's caller's: the
                // commit waits for its word.
                std::unique_lock lock(mutex);
                allWritten = true;
                changed.notify_all();
                changed.wait(lock, [&] { return stop || commit; });
                if (stop)
                    return;
            }
            finish();
        } catch (...) {
            fail(std::current_exception());
        }
        const std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    bool cancelled = false;
    {
        // Whatever happens here, the threads are stopped and joined before
        // what they share goes.
        const auto join = qScopeGuard([&] {
            {
                const std::lock_guard lock(mutex);
                if (!ended)
                    stop = true;
                changed.notify_all();
            }
            for (std::thread& thread : threads)
                thread.join();
        });
        threads.emplace_back(write);
        for (int e = 0; e < encoders; ++e)
            threads.emplace_back(encode);
        const auto started = std::chrono::steady_clock::now();
        auto ticked = started;
        std::unique_lock lock(mutex);
        while (!ended && !(stop && failure)) {
            changed.wait_for(lock, kTick);
            if (allWritten && !commit && !stop) {
                // The last chance to stop (a close that came during the
                // last stretch): once the file is committed, the save is
                // done, and the dialog no longer offers to stop it.
                lock.unlock();
                cancelled = progress && !inPlace && !progress(total, total);
                // (In place that was the cut, told of already.)
                if (!cancelled && !inPlace && endCancelling)
                    endCancelling();
                lock.lock();
                if (cancelled)
                    break;
                commit = true;
                changed.notify_all();
                continue;
            }
            // The caller hears of the progress when the writer waits for it,
            // and every tick, but not at once (a small save asks only its
            // last question) and not at the very end of the writing, where
            // that question comes next.
            const auto now = std::chrono::steady_clock::now();
            const bool due = reportDue;
            if (!due && (!progress || ended || now - started < kFirstTick || now - ticked < kTick ||
                         (!commit && done >= total)))
                continue;
            ticked = now;
            lock.unlock();
            // Once bytes are written in place, stopping would leave a
            // fragment: the file is written to its end.
            const bool go = progress(std::min<qint64>(done, total), total) || inPlace || commit;
            lock.lock();
            if (due) {
                reportDue = false;
                changed.notify_all();
            }
            if (!go) {
                cancelled = true;
                break;
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled) {
        atomic.cancelWriting();
        return false;
    }
    return true;
}
