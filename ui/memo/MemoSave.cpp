// Saving the output area's text: streamed from the pieces into a file, in
// Windows-1252 where every character has a place there, otherwise in UTF-8
// behind a byte-order mark.
#include "MemoModel.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "MemoListLines.h"
#include "MemoModelDetail.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <string>

using namespace memo_detail;

namespace {

// The bytes a save collects before it writes them.
constexpr std::size_t kOutput = 4u << 20;

} // namespace

bool TMemoModel::Save(const QString& path,
                      const std::function<bool(qint64 done, qint64 total)>& progress) const {
    // A FIFO or a device at the path would be replaced by the renamed file,
    // or block the program: refused.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        throw rtl::EFCreateError(path.toStdString(), "Das Ziel ist keine gewöhnliche Datei");

    const bool legacy = FitsWindows1252();
    // Written beside the target and renamed over it at the end, so that a
    // failed save leaves the earlier file as it was; where no file can be
    // made beside it (a read-only folder), the target is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw rtl::EFCreateError(path.toStdString(), file.errorString().toStdString());
    if (!legacy && file.write("\xEF\xBB\xBF", 3) != 3) {
        file.cancelWriting();
        throw rtl::EWriteError();
    }
    const qint64 total = Length();
    qint64 done = 0, reported = 0;
    bool failed = false, cancelled = false;
    // Encoded straight into one large buffer, written whenever it is full.
    std::string out;
    out.reserve(kOutput + 4096);
    auto flush = [&] {
        if (!out.empty() && file.write(out.data(), static_cast<qint64>(out.size())) !=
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
            cancelled = !progress(done, total);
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
        if (!p.list) {
            for (const QString& line : p.lines) {
                if (!firstLine)
                    out.append("\r\n");
                firstLine = false;
                // A long line goes in parts, so that the buffer stays bounded.
                for (qsizetype at = 0; at < line.size(); at += kPart) {
                    qsizetype n = std::min<qsizetype>(kPart, line.size() - at);
                    if (at + n < line.size() && line[at + n - 1].isHighSurrogate())
                        --n;
                    encode(QStringView(line).mid(at, n));
                    done += n;
                    if (!step())
                        break;
                    at += n - kPart; // the loop adds kPart
                }
                done += kBreak;
                if (!step())
                    break;
            }
        } else {
            // A list piece: its texts in one walk over the list's blocks, the
            // line numbers counted up as decimal digits. All of it is ASCII,
            // the same bytes in either encoding.
            const rtl::TStringList& list = p.list->list;
            const int first = p.first;
            const int end = p.first + static_cast<int>(p.count);
            std::size_t block = 0, blocks = list.BlockCount();
            for (std::size_t low = 0, high = blocks; low < high;) {
                const std::size_t mid = (low + high) / 2;
                if (list.FirstIndexOfBlock(mid + 1) <= first)
                    low = mid + 1;
                else
                    high = mid;
                block = low;
            }
            std::size_t lastBlock = block;
            while (lastBlock < blocks && list.FirstIndexOfBlock(lastBlock) < end)
                ++lastBlock;
            TListNumber number(p.number);
            int index = list.FirstIndexOfBlock(block);
            list.ForEachInBlocks(block, lastBlock, [&](std::string_view text) {
                const int i = index++;
                if (i < first || i >= end || failed || cancelled)
                    return;
                if (!firstLine)
                    out.append("\r\n");
                firstLine = false;
                const std::string_view digits = number.Digits();
                out.append(kListHead);
                out.append(digits);
                out.append(kListColon);
                out.append(text);
                done += kListPrefix + static_cast<qint64>(digits.size()) +
                        static_cast<qint64>(text.size()) + kBreak;
                number.Next();
                step();
            });
        }
        if (failed || cancelled)
            break;
    }
    if (!failed && !cancelled)
        flush();
    if (cancelled) {
        file.cancelWriting();
        return false;
    }
    if (failed) {
        file.cancelWriting();
        throw rtl::EWriteError();
    }
    if (!file.commit())
        throw rtl::EWriteError();
    if (progress)
        progress(total, total);
    return true;
}
