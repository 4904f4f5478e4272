// Saving the output area's text: streamed from the pieces into a file, in
// Windows-1252 where every character has a place there, otherwise in UTF-8
// behind a byte-order mark.
#include "MemoModel.h"

#include "Cpus.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "FileRules.h"
#include "MemoModelDetail.h"
#include "Memory.h"
#include "Parallel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace memo_detail;

namespace {

// The characters of a block, the unit in which the text is encoded and
// written: a quarter of what is long enough for several threads, so that
// such a text already goes in a few blocks, and at most kPart, so that the
// blocks in flight stay small.
qint64 BlockFor(const TMemoLimits& limits) {
    return std::clamp<qint64>(limits.parallel / 4, 1, kPart);
}

// The threads that encode beside the writing one: none for a short text,
// otherwise half the cores, as far as the memory check lets them start.
// The writer sets the pace: half the cores encode faster than a disk takes
// the bytes, and more would only take cores and the memory's bandwidth
// from the writer.
int EncodersFor(qint64 chars, const TMemoLimits& limits, bool windows1252) {
    const qint64 block = BlockFor(limits);
    if (chars < limits.parallel)
        return 0;
    const auto cores = static_cast<std::uint64_t>(std::clamp(rtl::UsableCpus(), 1, 32));
    const std::uint64_t wanted =
        std::min<std::uint64_t>(cores - 1, std::max<std::uint64_t>(cores / 2, 1));
    const std::uint64_t perThread = 2 * static_cast<std::uint64_t>(block) * (windows1252 ? 1 : 3);
    return static_cast<int>(rtl::ThreadsThatFit(wanted, 0, perThread));
}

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

} // namespace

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
    const qint64 total = Length();
    qint64 done = 0, reported = 0;
    bool failed = false, cancelled = false;
    // The text goes in blocks, encoded on several threads and written by
    // this one in their order; the progress is told every four blocks.
    const qint64 blockChars = BlockFor(limits_);
    const qint64 blocks = (total + blockChars - 1) / blockChars;
    const auto edge = [&](qint64 block) {
        return block >= blocks ? total : block == 0 ? 0 : BlockEdge(block * blockChars);
    };
    const int encoders = EncodersFor(total, limits_, legacy);
    // Each encoder has two blocks in flight at most: the memory stays
    // bounded whatever the size of the text.
    const qint64 inFlight = 2 * std::max(encoders, 1);
    // The blocks in flight, block b in slot b % inFlight. The writer and
    // the encoders hand them over through each slot's two counters, without
    // a lock: an encoder that the system suspends holds nobody up.
    struct TSlot {
        std::string bytes;
        qint64 end = 0; // where the block ends in the text
        std::exception_ptr failure;
        std::atomic<qint64> ready{-1}; // the block encoded into it
        std::atomic<qint64> free{0};   // the block that may go into it next
    };
    std::vector<TSlot> ring(static_cast<std::size_t>(inFlight));
    for (qint64 s = 0; s < inFlight; ++s)
        ring[static_cast<std::size_t>(s)].free.store(s, std::memory_order_relaxed);
    std::atomic<qint64> next{0}; // the next block for an encoder to take
    std::atomic<bool> stop{false};
    const auto encodeInto = [&](TSlot& slot, qint64 block) {
        slot.failure = Berechnungen::detail::CaptureFailure([&] {
            slot.end = edge(block + 1);
            Encode(edge(block), slot.end, legacy, slot.bytes);
        });
        slot.ready.store(block, std::memory_order_release);
        slot.ready.notify_one();
    };
    const auto encode = [&] {
        for (qint64 block; (block = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            TSlot& slot = ring[static_cast<std::size_t>(block % inFlight)];
            // Waits until the writer is done with the block before it there.
            for (qint64 free; (free = slot.free.load(std::memory_order_acquire)) < block;) {
                if (stop.load(std::memory_order_relaxed))
                    return;
                slot.free.wait(free, std::memory_order_acquire);
            }
            if (stop.load(std::memory_order_relaxed))
                return;
            encodeInto(slot, block);
        }
    };
    std::exception_ptr failure;
    int started = 0; // encoders running
    // Writes the blocks in order as they come; where no other thread
    // encodes, it encodes each block itself.
    const auto write = [&] {
        for (qint64 block = 0; block < blocks && !failed && !cancelled; ++block) {
            TSlot& slot = ring[static_cast<std::size_t>(block % inFlight)];
            if (started == 0)
                encodeInto(slot, block);
            for (qint64 ready; (ready = slot.ready.load(std::memory_order_acquire)) != block;)
                slot.ready.wait(ready, std::memory_order_acquire);
            if ((failure = std::move(slot.failure)))
                break;
            const auto size = static_cast<qint64>(slot.bytes.size());
            failed = size != 0 && file->write(slot.bytes.data(), size) != size;
            done = slot.end;
            slot.free.store(block + inFlight, std::memory_order_release);
            slot.free.notify_one();
            if (!failed && progress && done < total && done - reported >= 4 * blockChars) {
                reported = done;
                // Once bytes are written in place, stopping would leave a
                // fragment: the file is written to its end.
                cancelled = !progress(done, total) && !inPlace;
            }
        }
    };
    // The encoders start first; where fewer threads can be had than were
    // planned (under a tight limit on the address space), the ones started
    // take every block, and where none, the writer encodes them itself.
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(encoders));
    try {
        while (static_cast<int>(threads.size()) < encoders)
            threads.emplace_back(encode);
    } catch (const std::system_error&) {
    }
    started = static_cast<int>(threads.size());
    if (std::exception_ptr raised = Berechnungen::detail::CaptureFailure(write))
        failure = raised;
    // Whatever ended the writing, the encoders waiting for a slot end too.
    stop.store(true, std::memory_order_relaxed);
    for (TSlot& slot : ring) {
        slot.free.store(std::numeric_limits<qint64>::max(), std::memory_order_release);
        slot.free.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    // A block that could not be encoded (its buffer refused by the memory)
    // ends the save as a failed write would in place, where the file is
    // already cut; beside it, the earlier file stays and the failure is told.
    if (failure) {
        if (inPlace)
            writeFailed();
        atomic.cancelWriting();
        std::rethrow_exception(failure);
    }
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
