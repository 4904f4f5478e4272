#include "MemoModel.h"

#include "Cpus.h"
#include "MemoListLines.h"
#include "MemoModelDetail.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "MemoLineSource.h"
#include "Memory.h"
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace memo_detail;

// What a line string costs beyond its characters (QString in the vector,
// heap header, rounding).
constexpr std::uint64_t kLineBytes = 64;
// Claims are taken in steps of this, so that typing does not ask every time.
constexpr std::uint64_t kClaimStep = 1u << 20;
// Edits the model keeps for its layouts: more than a group of undo steps
// makes, few enough that journaling costs nothing.
constexpr std::size_t kJournal = 64;
// Check() looks at each line of a source piece up to this many lines.
constexpr qint64 kCheckedLines = 1 << 20;
// Characters of the source lines [first, first + j) of the piece.
qint64 SourceChars(const TMemoPiece& p, qint64 j) {
    return p.source->CharsBefore(p.first + j) - p.source->CharsBefore(p.first);
}

qint64 LineLen(const TMemoPiece& p, qint64 j) {
    if (!p.source)
        return p.lines[static_cast<std::size_t>(j)].size();
    const qint64 line = p.first + j;
    return p.source->CharsBefore(line + 1) - p.source->CharsBefore(line);
}

// Position of line j inside the piece.
qint64 OffsetOf(const TMemoPiece& p, qint64 j) {
    if (!p.source) {
        qint64 offset = 0;
        for (qint64 t = 0; t < j; ++t)
            offset += p.lines[static_cast<std::size_t>(t)].size() + kBreak;
        return offset;
    }
    return SourceChars(p, j) + kBreak * j;
}

// The line j of the piece whose span (with its CR LF) holds `offset`.
qint64 LineAtOffset(const TMemoPiece& p, qint64 offset) {
    if (!p.source) {
        qint64 start = 0;
        for (qint64 t = 0; t + 1 < p.count; ++t) {
            start += p.lines[static_cast<std::size_t>(t)].size() + kBreak;
            if (start > offset)
                return t;
        }
        return p.count - 1;
    }
    qint64 low = 0, high = p.count - 1; // the answer lies in [low, high]
    while (low < high) {
        const qint64 mid = low + (high - low + 1) / 2;
        if (OffsetOf(p, mid) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

void Recount(TMemoPiece& p, const TMemoLimits& limits) {
    if (!p.source) {
        p.count = static_cast<qint64>(p.lines.size());
        p.chars = 0;
        p.units = 0;
        for (const QString& line : p.lines) {
            p.chars += line.size();
            p.units += limits.ChunksOf(line.size());
        }
        return;
    }
    p.chars = SourceChars(p, p.count);
    // A source piece of several lines holds only short ones (see
    // SourceFragment).
    p.units = p.count == 1 ? limits.ChunksOf(p.chars) : p.count;
}

TMemoPiece TextPiece(std::vector<QString>&& lines, const TMemoLimits& limits) {
    TMemoPiece p;
    p.lines = std::move(lines);
    Recount(p, limits);
    return p;
}

TMemoPiece SourcePiece(std::shared_ptr<const TMemoLineSource> source, qint64 first, qint64 count,
                       const TMemoLimits& limits) {
    TMemoPiece p;
    p.source = std::move(source);
    p.first = first;
    p.count = count;
    Recount(p, limits);
    return p;
}

// Splits `p` before its line j (0 < j < count): `p` keeps the head.
TMemoPiece SplitOff(TMemoPiece& p, qint64 j, const TMemoLimits& limits) {
    TMemoPiece tail;
    if (!p.source) {
        const auto at = p.lines.begin() + static_cast<std::ptrdiff_t>(j);
        tail.lines.assign(std::make_move_iterator(at), std::make_move_iterator(p.lines.end()));
        p.lines.erase(at, p.lines.end());
    } else {
        tail.source = p.source;
        tail.first = p.first + j;
        tail.count = p.count - j;
        p.count = j;
    }
    Recount(p, limits);
    Recount(tail, limits);
    return tail;
}

// Appends the characters [from, from + count) of line j to `out`.
void AppendLine(const TMemoPiece& p, qint64 j, qint64 from, qint64 count, QString& out,
                std::string& scratch) {
    if (!p.source) {
        out += QStringView(p.lines[static_cast<std::size_t>(j)]).mid(from, count);
        return;
    }
    AppendSourceLine(p.source, p.first + j, from, count, out, scratch);
}

// Source lines written at a time when a stretch of them is streamed: about
// `part` characters' worth, at least one.
qint64 LinesPerBatch(const TMemoPiece& p, qint64 j, qint64 part) {
    const qint64 rest = p.count - j;
    const qint64 chars = SourceChars(p, p.count) - SourceChars(p, j);
    const qint64 average = std::max<qint64>(1, chars / std::max<qint64>(rest, 1)) + kBreak;
    return std::clamp<qint64>(part / average, 1, rest);
}

// The line and column of the two ends of the span from `start` to `end`,
// in either order, the earlier end first.
std::pair<TMemoModel::TPlace, TMemoModel::TPlace> EndsOf(const TMemoModel& model, qint64 start,
                                                         qint64 end) {
    if (start > end)
        std::swap(start, end);
    return {model.PlaceOf(start), model.PlaceOf(end)};
}

} // namespace

qint64 TMemoFragment::Length() const {
    qint64 length = first.size();
    if (broken) {
        length += kBreak + last.size();
        for (const TMemoPiece& p : middle)
            length += p.chars + kBreak * p.count;
    }
    return length;
}

qint64 TMemoFragment::StringChars() const {
    qint64 chars = first.size() + last.size();
    for (const TMemoPiece& p : middle)
        if (!p.source)
            chars += p.chars + p.count;
    return chars;
}

TMemoFragment TMemoFragment::FromText(QStringView text, const TMemoLimits& limits) {
    TMemoFragment fragment;
    std::vector<QString> lines;
    qsizetype start = 0;
    bool any = false;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != u'\n' && text[i] != u'\r')
            continue;
        QString line = text.mid(start, i - start).toString();
        if (!any) {
            fragment.first = std::move(line);
            any = true;
        } else {
            lines.push_back(std::move(line));
        }
        if (!end && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (!lines.empty()) {
        fragment.broken = true;
        fragment.last = std::move(lines.back());
        lines.pop_back();
        const auto most = static_cast<std::size_t>(limits.textLines);
        for (std::size_t i = 0; i < lines.size(); i += most) {
            const std::size_t end = std::min(lines.size(), i + most);
            fragment.middle.push_back(
                TextPiece(std::vector<QString>(std::make_move_iterator(lines.begin() + i),
                                               std::make_move_iterator(lines.begin() + end)),
                          limits));
        }
    }
    return fragment;
}

TMemoModel::TMemoModel(const TMemoLimits& limits) : limits_(limits) {
    Clear();
}

TMemoModel::~TMemoModel() {
    pieces_.clear();
    rtl::ReleaseMemory(claimed_);
}

void TMemoModel::Clear() {
    // Every layout of the old text starts afresh.
    journal_.clear();
    revision_ += kJournal + 1;
    pieces_.clear();
    pieces_.push_back(TextPiece({QString()}, limits_));
    dirty_ = true;
    Settle();
}

void TMemoModel::Rebuild() const {
    if (!dirty_)
        return;
    textChars_ = textLines_ = 0;
    sums_.Build(pieces_.size(), [this](std::size_t i) {
        const TMemoPiece& p = pieces_[i];
        if (!p.source) {
            textChars_ += static_cast<std::uint64_t>(p.chars);
            textLines_ += static_cast<std::uint64_t>(p.count);
        }
        return TMemoSums::TSums{p.count, p.chars + kBreak * p.count, p.units};
    });
    dirty_ = false;
}

void TMemoModel::Changed(std::size_t piece, qint64 dLines, qint64 dChars, qint64 dUnits) {
    if (dirty_)
        return;
    sums_.Add(piece, {dLines, dChars + kBreak * dLines, dUnits});
    if (!pieces_[piece].source) {
        textChars_ = static_cast<std::uint64_t>(static_cast<qint64>(textChars_) + dChars);
        textLines_ = static_cast<std::uint64_t>(static_cast<qint64>(textLines_) + dLines);
    }
}

qint64 TMemoModel::Length() const {
    Rebuild();
    return sums_.Prefix(pieces_.size()).weight - kBreak;
}

qint64 TMemoModel::LineCount() const {
    Rebuild();
    return sums_.Prefix(pieces_.size()).lines;
}

qint64 TMemoModel::Units() const {
    Rebuild();
    return sums_.Prefix(pieces_.size()).units;
}

TMemoModel::TFound TMemoModel::FoundAt(std::size_t piece) const {
    TFound f;
    f.piece = std::min(piece, pieces_.size() - 1);
    const TMemoSums::TSums s = sums_.Prefix(f.piece);
    f.line = s.lines;
    f.start = s.weight;
    f.unit = s.units;
    return f;
}

TMemoModel::TFound TMemoModel::FindPosition(qint64 position) const {
    Rebuild();
    return FoundAt(sums_.Count(&TMemoSums::TSums::weight, position));
}

TMemoModel::TFound TMemoModel::FindLine(qint64 line) const {
    Rebuild();
    return FoundAt(sums_.Count(&TMemoSums::TSums::lines, line));
}

TMemoModel::TFound TMemoModel::FindUnit(qint64 unit) const {
    Rebuild();
    return FoundAt(sums_.Count(&TMemoSums::TSums::units, unit));
}

TMemoModel::TPlace TMemoModel::PlaceOf(qint64 position) const {
    position = std::clamp<qint64>(position, 0, Length());
    const TFound f = FindPosition(position);
    const TMemoPiece& p = pieces_[f.piece];
    const qint64 j = LineAtOffset(p, position - f.start);
    const qint64 column = position - f.start - OffsetOf(p, j);
    return {f.line + j, std::min(column, LineLen(p, j))};
}

qint64 TMemoModel::PositionOf(qint64 line, qint64 column) const {
    line = std::clamp<qint64>(line, 0, LineCount() - 1);
    const TFound f = FindLine(line);
    const TMemoPiece& p = pieces_[f.piece];
    const qint64 j = line - f.line;
    return f.start + OffsetOf(p, j) + std::clamp<qint64>(column, 0, LineLen(p, j));
}

qint64 TMemoModel::LineLength(qint64 line) const {
    const TFound f = FindLine(line);
    return LineLen(pieces_[f.piece], line - f.line);
}

qint64 TMemoModel::UnitOfLine(qint64 line) const {
    const TFound f = FindLine(line);
    const TMemoPiece& p = pieces_[f.piece];
    qint64 unit = f.unit;
    if (!p.source) {
        for (qint64 t = 0; t < line - f.line; ++t)
            unit += limits_.ChunksOf(p.lines[static_cast<std::size_t>(t)].size());
    } else {
        unit += line - f.line; // several lines only when all are short
    }
    return unit;
}

TMemoModel::TUnitPlace TMemoModel::LineOfUnit(qint64 unit) const {
    unit = std::clamp<qint64>(unit, 0, Units() - 1);
    const TFound f = FindUnit(unit);
    const TMemoPiece& p = pieces_[f.piece];
    qint64 rest = unit - f.unit;
    if (p.source)
        return p.count == 1 ? TUnitPlace{f.line, rest} : TUnitPlace{f.line + rest, 0};
    for (qint64 t = 0; t < p.count; ++t) {
        const qint64 chunks = limits_.ChunksOf(p.lines[static_cast<std::size_t>(t)].size());
        if (rest < chunks)
            return {f.line + t, rest};
        rest -= chunks;
    }
    return {f.line + p.count - 1, 0};
}

QString TMemoModel::LineText(qint64 line, qint64 from, qint64 count) const {
    const TFound f = FindLine(line);
    const TMemoPiece& p = pieces_[f.piece];
    const qint64 j = line - f.line;
    const qint64 length = LineLen(p, j);
    from = std::clamp<qint64>(from, 0, length);
    count = count < 0 ? length - from : std::min(count, length - from);
    if (!p.source && from == 0 && count == length)
        return p.lines[static_cast<std::size_t>(j)]; // shared, no copy
    QString out;
    out.reserve(count);
    std::string scratch;
    AppendLine(p, j, from, count, out, scratch);
    return out;
}

bool TMemoModel::ForEachPart(qint64 start, qint64 end,
                             const std::function<bool(QStringView)>& visit) const {
    start = std::clamp<qint64>(start, 0, Length());
    end = std::clamp<qint64>(end, 0, Length());
    if (start >= end)
        return true;
    TPlace a = PlaceOf(start);
    const TPlace b = PlaceOf(end);
    // A place is a line's end for a position inside its CR LF: such an end
    // gives its part of the break on its own.
    const bool startsInBreak = start > PositionOf(a.line, a.column);
    const bool endsInBreak = end > PositionOf(b.line, b.column);
    QString buffer;
    buffer.reserve(kPart + 64);
    std::string scratch;
    QString line;
    bool go = true;
    auto flush = [&] {
        if (go && !buffer.isEmpty())
            go = visit(buffer);
        buffer.clear();
    };
    auto add = [&](QStringView text) {
        while (go && !text.isEmpty()) {
            qsizetype n = std::min<qsizetype>(text.size(), kPart - buffer.size());
            if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate())
                --n;
            buffer += text.left(n);
            text = text.mid(n);
            if (buffer.size() >= kPart - 1 || (!text.isEmpty() && n == 0))
                flush();
        }
    };
    if (startsInBreak) {
        // The LF alone, then on from the next line's start (there is one:
        // the end lies beyond the break).
        add(u"\n");
        a = {a.line + 1, 0};
    }
    TFound f = FindLine(a.line);
    qint64 j = a.line - f.line;
    for (qint64 l = a.line; l <= b.line && go; ++l, ++j) {
        while (j >= pieces_[f.piece].count) {
            j -= pieces_[f.piece].count;
            ++f.piece;
        }
        const TMemoPiece& p = pieces_[f.piece];
        if (p.source && l > a.line && l < b.line) {
            // Whole source lines, each with its break: written a batch at a
            // time, consecutive lines from each other.
            const qint64 n = std::min(LinesPerBatch(p, j, kPart), b.line - l);
            scratch.clear();
            p.source->AppendLines(p.first + j, n, "\r\n", scratch);
            line = QString::fromLatin1(scratch.data(), static_cast<qsizetype>(scratch.size()));
            add(line);
            l += n - 1;
            j += n - 1;
            continue;
        }
        const qint64 from = l == a.line ? a.column : 0;
        const qint64 to = l == b.line ? b.column : LineLen(p, j);
        if (!p.source) {
            add(QStringView(p.lines[static_cast<std::size_t>(j)]).mid(from, to - from));
        } else if (to - from > kPart) {
            // A long source line: taken in parts rather than as one string.
            for (qint64 at = from; at < to && go; at += kPart) {
                line.clear();
                AppendLine(p, j, at, std::min(kPart, to - at), line, scratch);
                add(line);
            }
        } else {
            line.clear();
            AppendLine(p, j, from, to - from, line, scratch);
            add(line);
        }
        if (l < b.line)
            add(u"\r\n");
    }
    if (endsInBreak)
        add(u"\r");
    flush();
    return go;
}

namespace {

// Where Write puts the text: UTF-16 characters.
struct TUtf16Out {
    static constexpr bool kCountsOnly = false;
    char16_t* at = nullptr;
    void Ascii(const char* chars, qint64 count) {
        for (const char* end = chars + count; chars != end; ++chars)
            *at++ = static_cast<unsigned char>(*chars);
    }
    void Text(QStringView text) {
        if (text.isEmpty())
            return; // an empty line's characters may be null
        std::memcpy(at, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
        at += text.size();
    }
};

// Where Write puts bytes: the ASCII of source pieces and line ends copied
// as they are; the text pieces' characters encoded by the derived output.
struct TBytesOut {
    static constexpr bool kCountsOnly = false;
    char* at = nullptr;
    void Ascii(const char* chars, qint64 count) {
        if (count == 0)
            return;
        std::memcpy(at, chars, static_cast<std::size_t>(count));
        at += count;
    }
};

// UTF-8 bytes, as QString::toUtf8() writes them: a lone surrogate as '?'.
struct TUtf8Out : TBytesOut {
    void Text(QStringView text) {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            char32_t c = text[i].unicode();
            if (c < 0x80) {
                *at++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *at++ = static_cast<char>(0xC0 | (c >> 6));
                *at++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                if (!QChar::isHighSurrogate(c) || i + 1 == size || !text[i + 1].isLowSurrogate()) {
                    *at++ = '?';
                    continue;
                }
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
                *at++ = static_cast<char>(0xF0 | (c >> 18));
                *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *at++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                *at++ = static_cast<char>(0xE0 | (c >> 12));
                *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *at++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
};

// Windows-1252 bytes, one a character: Latin-1 characters are their own
// bytes; the few others go through the character set's table, and one that
// it lacks becomes '?'.
struct TWindows1252Out : TBytesOut {
    void Text(QStringView text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = text[i].unicode();
            if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
                *at++ = static_cast<char>(ch);
                continue;
            }
            const QByteArray one = text.mid(i, 1).toUtf8();
            const auto byte = rtl::ToWindows1252(std::string_view(one.constData(), one.size()));
            *at++ = byte && byte->size() == 1 ? (*byte)[0] : '?';
        }
    }
};

// The UTF-8 bytes beyond one a character: all that the source lines (ASCII)
// never add, so that it reads the text pieces only.
struct TUtf8Extra {
    static constexpr bool kCountsOnly = true;
    qint64 extra = 0;
    void Ascii(const char*, qint64) {}
    void Text(QStringView text) {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = text[i].unicode();
            if (c < 0x80)
                continue;
            if (c < 0x800)
                extra += 1;
            else if (!QChar::isSurrogate(c))
                extra += 2;
            else if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
                extra += 2, ++i; // four bytes for two characters
        }
    }
};

// Threads a long text is written on, each taking ranges of lines in turn.
int WritersFor(qint64 chars, const TMemoLimits& limits) {
    if (chars < limits.parallel)
        return 1;
    const auto cores = static_cast<std::uint64_t>(std::clamp(rtl::UsableCpus(), 1, 32));
    return static_cast<int>(1 + rtl::ThreadsThatFit(cores - 1, 0));
}

// What a line end is written as.
std::string_view LineEnd(bool lineFeeds) {
    return lineFeeds ? std::string_view("\n") : std::string_view("\r\n");
}

} // namespace

template <class Out>
void TMemoModel::Write(const TSpan& span, std::size_t r, bool lineFeeds, Out& out) const {
    const std::string_view lineEnd = LineEnd(lineFeeds);
    TPlace a = span.a;
    const TPlace b = span.b;
    qint64 first = span.lines[r];
    const qint64 end = span.lines[r + 1];
    if (r == 0 && span.startsInBreak) {
        // Of line a.line's break only the LF (in either text: with line
        // feeds alone the break counts as inside), then on from the next
        // line's start, which the end lies at or beyond.
        out.Ascii("\n", 1);
        a = {a.line + 1, 0};
        first = a.line;
    }
    TFound f = FindLine(first);
    qint64 j = first - f.line;
    std::string scratch;
    for (qint64 l = first; l < end; ++l, ++j) {
        while (j >= pieces_[f.piece].count) {
            j -= pieces_[f.piece].count;
            ++f.piece;
        }
        const TMemoPiece& p = pieces_[f.piece];
        const qint64 from = l == a.line ? a.column : 0;
        if (!p.source) {
            const QString& line = p.lines[static_cast<std::size_t>(j)];
            out.Text(QStringView(line).mid(from, (l == b.line ? b.column : line.size()) - from));
        } else if constexpr (Out::kCountsOnly) {
            // Nothing to count in a source piece (ASCII): on behind it.
            const qint64 rest = std::min(p.count - 1 - j, end - 1 - l);
            l += rest;
            j += rest;
            continue;
        } else if (from == 0 && l < b.line) {
            // Whole lines with their breaks, a batch at a time.
            const qint64 n = std::min({LinesPerBatch(p, j, kPart), b.line - l, end - l});
            scratch.clear();
            p.source->AppendLines(p.first + j, n, lineEnd, scratch);
            out.Ascii(scratch.data(), static_cast<qint64>(scratch.size()));
            l += n - 1;
            j += n - 1;
            continue;
        } else {
            scratch.clear();
            p.source->AppendLines(p.first + j, 1, {}, scratch);
            const qint64 to = l == b.line ? b.column : static_cast<qint64>(scratch.size());
            out.Ascii(scratch.data() + from, to - from);
        }
        if (l < b.line)
            out.Ascii(lineEnd.data(), static_cast<qint64>(lineEnd.size()));
    }
    // The CR of the break the stretch ends inside; with line feeds alone
    // that break counts as outside.
    if (end == b.line + 1 && span.endsInBreak && !lineFeeds)
        out.Ascii("\r", 1);
}

TMemoModel::TSpan TMemoModel::SpanOf(qint64 start, qint64 end) const {
    TSpan span;
    span.start = std::clamp<qint64>(start, 0, Length());
    span.end = std::clamp<qint64>(end, span.start, Length());
    span.a = PlaceOf(span.start);
    span.b = PlaceOf(span.end);
    if (span.start < span.end) {
        span.startsInBreak = span.start > PositionOf(span.a.line, span.a.column);
        span.endsInBreak = span.end > PositionOf(span.b.line, span.b.column);
    }
    span.writers = WritersFor(span.end - span.start, limits_);
    // A few ranges per thread, so that one slow thread holds up little;
    // cut so even where there is one thread.
    const qint64 ranges =
        span.end - span.start < limits_.parallel ? 1 : 4 * std::max(span.writers, 2);
    span.lines.push_back(span.a.line);
    span.offsets.push_back(0);
    for (qint64 r = 1; r < ranges; ++r) {
        const qint64 line = PlaceOf(span.start + (span.end - span.start) * r / ranges).line;
        if (line <= span.lines.back())
            continue;
        span.lines.push_back(line);
        span.offsets.push_back(LineStart(line) - span.start);
    }
    span.lines.push_back(span.b.line + 1);
    return span;
}

template <class Work> void TMemoModel::ForEachRange(const TSpan& span, Work&& work) const {
    const auto ranges = static_cast<int>(span.offsets.size());
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(span.writers));
    Berechnungen::detail::RunWorkers(std::min(span.writers, ranges), [&](int w) {
        failures[static_cast<std::size_t>(w)] = Berechnungen::detail::CaptureFailure([&] {
            for (int r; (r = next.fetch_add(1)) < ranges;)
                work(r);
        });
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// With line feeds alone the text runs from place a to place b, which lie
// before a start or an end inside a CR LF, and a line break is one character
// less for each line end before it. Range 0 starts at the text's start
// whatever its place.
qint64 TMemoModel::TSpan::Offset(std::size_t r, bool lineFeeds) const {
    if (!lineFeeds)
        return offsets[r];
    return r == 0 ? 0 : offsets[r] + startsInBreak - (lines[r] - a.line);
}

qint64 TMemoModel::TSpan::Size(bool lineFeeds) const {
    if (!lineFeeds)
        return end - start;
    return (end - endsInBreak) - (start - startsInBreak) - (b.line - a.line);
}

QString TMemoModel::Text(qint64 start, qint64 end, bool lineFeeds) const {
    const TSpan span = SpanOf(start, end);
    const qint64 size = span.Size(lineFeeds);
    rtl::RequireMemory(static_cast<std::uint64_t>(size) * sizeof(QChar));
    QString text(size, Qt::Uninitialized);
    char16_t* const chars = reinterpret_cast<char16_t*>(text.data());
    ForEachRange(span, [&](int r) {
        const auto i = static_cast<std::size_t>(r);
        TUtf16Out out{chars + span.Offset(i, lineFeeds)};
        Write(span, i, lineFeeds, out);
    });
    return text;
}

QByteArray TMemoModel::Utf8(qint64 start, qint64 end, bool lineFeeds) const {
    const TSpan span = SpanOf(start, end);
    // What each range adds beyond a byte a character, then where it starts.
    std::vector<qint64> extra(span.offsets.size() + 1, 0);
    ForEachRange(span, [&](int r) {
        TUtf8Extra count;
        Write(span, static_cast<std::size_t>(r), lineFeeds, count);
        extra[static_cast<std::size_t>(r) + 1] = count.extra;
    });
    for (std::size_t r = 1; r < extra.size(); ++r)
        extra[r] += extra[r - 1];
    const qint64 bytes = span.Size(lineFeeds) + extra.back();
    rtl::RequireMemory(static_cast<std::uint64_t>(bytes));
    QByteArray text(bytes, Qt::Uninitialized);
    ForEachRange(span, [&](int r) {
        const auto i = static_cast<std::size_t>(r);
        TUtf8Out out{text.data() + span.Offset(i, lineFeeds) + extra[i]};
        Write(span, i, lineFeeds, out);
    });
    return text;
}

void TMemoModel::Encode(qint64 start, qint64 end, bool windows1252, std::string& out) const {
    // Its ranges one after another, on this thread: each encoder is one of
    // the save's threads already.
    const TSpan span = SpanOf(start, end);
    const std::size_t ranges = span.offsets.size();
    qint64 bytes = span.end - span.start;
    if (!windows1252) {
        TUtf8Extra count;
        for (std::size_t r = 0; r < ranges; ++r)
            Write(span, r, false, count);
        bytes += count.extra;
    }
    out.resize(static_cast<std::size_t>(bytes));
    if (windows1252) {
        TWindows1252Out to{out.data()};
        for (std::size_t r = 0; r < ranges; ++r)
            Write(span, r, false, to);
        Q_ASSERT(to.at == out.data() + out.size());
    } else {
        TUtf8Out to{out.data()};
        for (std::size_t r = 0; r < ranges; ++r)
            Write(span, r, false, to);
        Q_ASSERT(to.at == out.data() + out.size());
    }
}

qint64 TMemoModel::BlockEdge(qint64 position) const {
    const TPlace place = PlaceOf(position);
    qint64 column = place.column;
    // A pair's halves go to the same stretch: each half alone would be
    // encoded as a '?' of its own.
    if (column > 0 && column < LineLength(place.line) &&
        LineText(place.line, column - 1, 1).front().isHighSurrogate() &&
        LineText(place.line, column, 1).front().isLowSurrogate())
        ++column;
    return PositionOf(place.line, column);
}

TMemoFragment TMemoModel::Copy(qint64 start, qint64 end) const {
    const auto [a, b] = EndsOf(*this, start, end);
    TMemoFragment fragment;
    if (a.line == b.line) {
        fragment.first = LineText(a.line, a.column, b.column - a.column);
        return fragment;
    }
    fragment.broken = true;
    fragment.first = LineText(a.line, a.column);
    fragment.last = LineText(b.line, 0, b.column);
    qint64 line = a.line + 1;
    while (line < b.line) {
        const TFound f = FindLine(line);
        TMemoPiece piece = pieces_[f.piece];
        if (line > f.line)
            piece = SplitOff(piece, line - f.line, limits_);
        if (piece.count > b.line - line)
            SplitOff(piece, b.line - line, limits_);
        line += piece.count;
        fragment.middle.push_back(std::move(piece));
    }
    return fragment;
}

bool TMemoModel::FitsWindows1252() const {
    for (const TMemoPiece& p : pieces_) {
        if (p.source)
            continue; // a source's lines are ASCII
        for (const QString& line : p.lines) {
            const QByteArray utf8 = line.toUtf8();
            if (!rtl::ToWindows1252(std::string_view(utf8.constData(), utf8.size())))
                return false;
        }
    }
    return true;
}

std::size_t TMemoModel::SplitAt(qint64 line) {
    if (line >= LineCount())
        return pieces_.size();
    const TFound f = FindLine(line);
    const qint64 j = line - f.line;
    if (j == 0)
        return f.piece;
    TMemoPiece tail = SplitOff(pieces_[f.piece], j, limits_);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(f.piece) + 1, std::move(tail));
    dirty_ = true;
    return f.piece + 1;
}

std::vector<TMemoPiece> TMemoModel::TakeLines(qint64 first, qint64 end) {
    std::vector<TMemoPiece> taken;
    if (first >= end)
        return taken;
    const std::size_t i = SplitAt(first);
    const std::size_t k = SplitAt(end);
    taken.assign(std::make_move_iterator(pieces_.begin() + static_cast<std::ptrdiff_t>(i)),
                 std::make_move_iterator(pieces_.begin() + static_cast<std::ptrdiff_t>(k)));
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(k));
    dirty_ = true;
    return taken;
}

void TMemoModel::MergeAround(std::size_t piece) {
    // Joins piece and piece + 1 when both are small text pieces, so that
    // lines typed one by one do not make a piece each; or when both are
    // consecutive short lines of one source, so that a range split by an
    // edit is one piece again once the edit is undone.
    if (piece + 1 >= pieces_.size())
        return;
    TMemoPiece& a = pieces_[piece];
    TMemoPiece& b = pieces_[piece + 1];
    if (a.source || b.source) {
        if (a.source != b.source || a.first + a.count != b.first || a.units != a.count ||
            b.units != b.count)
            return;
    } else if (static_cast<qint64>(a.lines.size() + b.lines.size()) > limits_.textLines) {
        return;
    }
    a.lines.insert(a.lines.end(), std::make_move_iterator(b.lines.begin()),
                   std::make_move_iterator(b.lines.end()));
    a.count += b.count;
    a.chars += b.chars;
    a.units += b.units;
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1);
    dirty_ = true;
}

void TMemoModel::Reclaim(qint64 line) {
    if (line < 0 || line >= LineCount())
        return;
    const TFound f = FindLine(line);
    const TMemoPiece& p = pieces_[f.piece];
    if (p.source)
        return;
    const qint64 j = line - f.line;
    const QString& text = p.lines[static_cast<std::size_t>(j)];
    // The source line a neighbouring source piece would continue with.
    struct TCandidate {
        std::shared_ptr<const TMemoLineSource> source;
        qint64 line = -1;
    };
    TCandidate candidates[2];
    if (j == 0 && f.piece > 0) {
        const TMemoPiece& before = pieces_[f.piece - 1];
        if (before.source && before.first + before.count < before.source->Count())
            candidates[0] = {before.source, before.first + before.count};
    }
    if (j + 1 == p.count && f.piece + 1 < pieces_.size()) {
        const TMemoPiece& after = pieces_[f.piece + 1];
        if (after.source && after.first > 0)
            candidates[1] = {after.source, after.first - 1};
    }
    std::string scratch;
    for (const TCandidate& c : candidates) {
        if (!c.source ||
            c.source->CharsBefore(c.line + 1) - c.source->CharsBefore(c.line) != text.size())
            continue;
        scratch.clear();
        c.source->AppendLines(c.line, 1, {}, scratch);
        if (text != QLatin1StringView(scratch))
            continue;
        const std::size_t i = SplitAt(line);
        SplitAt(line + 1);
        pieces_[i] = SourcePiece(c.source, c.line, 1, limits_);
        dirty_ = true;
        MergeAround(i);
        if (i > 0)
            MergeAround(i - 1);
        return;
    }
}

void TMemoModel::PutLines(qint64 before, std::vector<TMemoPiece>&& pieces) {
    if (pieces.empty())
        return;
    const std::size_t i = SplitAt(before);
    const std::size_t n = pieces.size();
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    dirty_ = true;
    MergeAround(i + n - 1);
    if (i > 0)
        MergeAround(i - 1);
}

void TMemoModel::SetLine(qint64 line, QString text) {
    const TFound f = FindLine(line);
    TMemoPiece& p = pieces_[f.piece];
    if (!p.source) {
        QString& old = p.lines[static_cast<std::size_t>(line - f.line)];
        const qint64 dChars = text.size() - old.size();
        const qint64 dUnits = limits_.ChunksOf(text.size()) - limits_.ChunksOf(old.size());
        old = std::move(text);
        p.chars += dChars;
        p.units += dUnits;
        Changed(f.piece, 0, dChars, dUnits);
        return;
    }
    // A line of a source becomes a text line of its own: the range splits
    // around it.
    const std::size_t i = SplitAt(line);
    SplitAt(line + 1);
    std::vector<QString> lines;
    lines.push_back(std::move(text));
    pieces_[i] = TextPiece(std::move(lines), limits_);
    dirty_ = true;
    MergeAround(i);
    if (i > 0)
        MergeAround(i - 1);
}

std::uint64_t TMemoModel::Usage() const {
    Rebuild();
    const std::uint64_t pieces =
        pieces_.capacity() * sizeof(TMemoPiece) + sums_.tree.capacity() * sizeof(TMemoSums::TSums);
    const std::uint64_t text = textChars_ * sizeof(QChar) + textLines_ * kLineBytes;
    return pieces + text + static_cast<std::uint64_t>(std::max<std::int64_t>(held_, 0));
}

void TMemoModel::Reserve(std::uint64_t extraBytes) {
    // Room for what the edit adds and a few more pieces.
    const std::uint64_t need = Usage() + extraBytes + 8 * sizeof(TMemoPiece) + 2 * kLineBytes;
    if (need <= claimed_)
        return;
    const std::uint64_t more = need - claimed_ + kClaimStep;
    try {
        rtl::ClaimMemory(more);
    } catch (const rtl::EOutOfMemory&) {
        // Inside a room the group's text is claimed already; what is left is
        // a copy of a line for a moment, and stopping halfway would be worse.
        if (rooms_ > 0)
            return;
        throw;
    }
    claimed_ += more;
}

std::uint64_t TMemoModel::PieceBytes(std::uint64_t morePieces) const {
    // The pieces and the running totals grow as vectors do: to at most
    // twice what they must hold.
    const std::uint64_t after = pieces_.size() + morePieces;
    std::uint64_t bytes = 0;
    if (after > pieces_.capacity())
        bytes += (2 * after - pieces_.capacity()) * sizeof(TMemoPiece);
    if (after + 1 > sums_.tree.capacity())
        bytes += (2 * (after + 1) - sums_.tree.capacity()) * sizeof(TMemoSums::TSums);
    return bytes;
}

std::uint64_t TMemoModel::InsertBytes(const TMemoFragment& fragment) const {
    auto chars = static_cast<std::uint64_t>(fragment.first.size() + fragment.last.size());
    std::uint64_t lines = fragment.broken ? 1 : 0;
    for (const TMemoPiece& p : fragment.middle) {
        if (p.source)
            continue; // its lines are the source's, written when needed
        chars += static_cast<std::uint64_t>(p.chars);
        lines += static_cast<std::uint64_t>(p.count);
    }
    // Its pieces, the one of its last line, and a source's line split off
    // around the place.
    return chars * sizeof(QChar) + lines * kLineBytes + PieceBytes(fragment.middle.size() + 3);
}

TMemoModel::TRoom::TRoom(TMemoModel& model, std::uint64_t bytes) : model_(model) {
    model_.Reserve(bytes);
    ++model_.rooms_;
}

TMemoModel::TRoom::~TRoom() {
    --model_.rooms_;
    model_.Settle();
}

void TMemoModel::Settle() {
    if (rooms_ > 0)
        return; // the room keeps its claims until the run of edits is done
    const std::uint64_t usage = Usage();
    if (claimed_ > usage + 4 * kClaimStep) {
        const std::uint64_t surplus = claimed_ - usage - kClaimStep;
        rtl::ReleaseMemory(surplus);
        claimed_ -= surplus;
    }
}

void TMemoModel::AdjustHeld(std::int64_t bytes) {
    if (bytes > 0)
        Reserve(static_cast<std::uint64_t>(bytes));
    held_ += bytes;
    Settle();
}

void TMemoModel::Journal(const TMemoLineEdit& edit) {
    if (journal_.size() == kJournal)
        journal_.erase(journal_.begin());
    journal_.push_back(edit);
    ++revision_;
}

bool TMemoModel::EditsSince(std::uint64_t revision, std::vector<TMemoLineEdit>& edits) const {
    if (revision > revision_ || revision_ - revision > journal_.size())
        return false;
    edits.insert(edits.end(), journal_.end() - static_cast<std::ptrdiff_t>(revision_ - revision),
                 journal_.end());
    return true;
}

TMemoFragment TMemoModel::Remove(qint64 start, qint64 end, bool held) {
    const auto [a, b] = EndsOf(*this, start, end);
    TMemoFragment fragment;
    if (a.line == b.line && a.column >= b.column)
        return fragment;
    TMemoLineEdit edit;
    edit.line = a.line;
    edit.oldLines = b.line - a.line + 1;
    edit.newLines = 1;
    edit.unit = UnitOfLine(a.line);
    edit.oldUnits = UnitOfLine(b.line) + limits_.ChunksOf(LineLength(b.line)) - edit.unit;
    if (a.line == b.line) {
        QString s = LineText(a.line);
        // The line copied, and made a text line of its own if a source's.
        Reserve(static_cast<std::uint64_t>(s.size()) * sizeof(QChar) + kLineBytes + PieceBytes(2));
        fragment.first = s.mid(a.column, b.column - a.column);
        s.remove(a.column, b.column - a.column);
        SetLine(a.line, std::move(s));
    } else {
        const QString s1 = LineText(a.line);
        const QString s2 = LineText(b.line);
        Reserve(static_cast<std::uint64_t>(s1.size() + s2.size()) * sizeof(QChar) + kLineBytes +
                PieceBytes(4));
        fragment.broken = true;
        fragment.first = s1.mid(a.column);
        fragment.last = s2.left(b.column);
        fragment.middle = TakeLines(a.line + 1, b.line);
        TakeLines(a.line + 1, a.line + 2);
        SetLine(a.line, s1.left(a.column) + s2.mid(b.column));
    }
    edit.newUnits = limits_.ChunksOf(LineLength(a.line));
    Journal(edit);
    Reclaim(a.line);
    if (held) // counted on, before any of it is given back
        held_ += fragment.StringChars() * static_cast<std::int64_t>(sizeof(QChar));
    Settle();
    return fragment;
}

void TMemoModel::Insert(qint64 position, TMemoFragment&& fragment, bool held) {
    if (fragment.IsEmpty())
        return;
    const TPlace a = PlaceOf(position);
    QString s = LineText(a.line);
    // Held strings move from the undo data into the text: counted once.
    const std::int64_t heldBytes =
        held ? fragment.StringChars() * static_cast<std::int64_t>(sizeof(QChar)) : 0;
    held_ -= heldBytes;
    try {
        // All the edit will use, claimed before anything changes: the
        // line's two copies (its head and tail) and what the fragment adds.
        Reserve(2 * static_cast<std::uint64_t>(s.size()) * sizeof(QChar) + kLineBytes +
                InsertBytes(fragment));
    } catch (...) {
        held_ += heldBytes;
        throw;
    }
    TMemoLineEdit edit;
    edit.line = a.line;
    edit.oldLines = 1;
    edit.newLines = 1;
    if (fragment.broken) {
        edit.newLines += 1;
        for (const TMemoPiece& p : fragment.middle)
            edit.newLines += p.count;
    }
    edit.unit = UnitOfLine(a.line);
    edit.oldUnits = limits_.ChunksOf(s.size());
    if (!fragment.broken) {
        s.insert(a.column, fragment.first);
        SetLine(a.line, std::move(s));
    } else {
        const QString tail = s.mid(a.column);
        s.truncate(a.column);
        s += fragment.first;
        std::vector<TMemoPiece> pieces = std::move(fragment.middle);
        std::vector<QString> last;
        last.push_back(fragment.last + tail);
        pieces.push_back(TextPiece(std::move(last), limits_));
        SetLine(a.line, std::move(s));
        PutLines(a.line + 1, std::move(pieces));
    }
    const qint64 lastLine = a.line + edit.newLines - 1;
    edit.newUnits = UnitOfLine(lastLine) + limits_.ChunksOf(LineLength(lastLine)) - edit.unit;
    Journal(edit);
    Reclaim(a.line);
    if (lastLine != a.line)
        Reclaim(lastLine);
    fragment = TMemoFragment();
    Settle();
}

TMemoFragment TMemoModel::SourceFragment(std::shared_ptr<const TMemoLineSource> source,
                                         const TMemoLimits& limits) {
    TMemoFragment fragment;
    fragment.broken = true;
    const qint64 count = source->Count();
    if (count == 0)
        return fragment;
    if (source->LongestLine() <= limits.chunk) {
        fragment.middle.push_back(SourcePiece(std::move(source), 0, count, limits));
        return fragment;
    }
    // Runs of short lines make one piece each; a line longer than a chunk
    // stands alone, so that a piece's scroll units are its lines or the
    // chunks of its one line.
    qint64 runStart = 0;
    auto closeRun = [&](qint64 end) {
        if (end > runStart)
            fragment.middle.push_back(SourcePiece(source, runStart, end - runStart, limits));
        runStart = end;
    };
    qint64 before = source->CharsBefore(0);
    for (qint64 j = 0; j < count; ++j) {
        const qint64 after = source->CharsBefore(j + 1);
        if (after - before > limits.chunk) {
            closeRun(j);
            closeRun(j + 1);
        }
        before = after;
    }
    closeRun(count);
    return fragment;
}

qint64 TMemoModel::LineOfKey(std::string_view key, qint64 fromLine) const {
    qint64 line = 0, wrapped = -1;
    // Consecutive pieces of one source ask it once.
    const TMemoLineSource* asked = nullptr;
    qint64 answer = -1;
    for (const TMemoPiece& p : pieces_) {
        if (p.source) {
            if (p.source.get() != asked) {
                asked = p.source.get();
                answer = asked->LineOfKey(key);
            }
            if (answer >= p.first && answer < p.first + p.count) {
                const qint64 at = line + answer - p.first;
                if (at >= fromLine)
                    return at;
                if (wrapped < 0)
                    wrapped = at;
            }
        }
        line += p.count;
    }
    return wrapped;
}

QString TMemoModel::Check() const {
    if (pieces_.empty())
        return QStringLiteral("no piece");
    qint64 lines = 0, weight = 0, units = 0;
    std::uint64_t textChars = 0, textLines = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const TMemoPiece& p = pieces_[i];
        const QString where = QStringLiteral("piece %1: ").arg(i);
        if (p.count < 1)
            return where + QStringLiteral("no line");
        qint64 chars = 0, pieceUnits = 0;
        if (!p.source) {
            if (p.count != static_cast<qint64>(p.lines.size()))
                return where +
                       QStringLiteral("count %1, lines %2").arg(p.count).arg(p.lines.size());
            if (p.count > limits_.textLines)
                return where + QStringLiteral("%1 text lines").arg(p.count);
            for (const QString& line : p.lines) {
                chars += line.size();
                pieceUnits += limits_.ChunksOf(line.size());
            }
            textChars += static_cast<std::uint64_t>(chars);
            textLines += static_cast<std::uint64_t>(p.count);
        } else {
            if (!p.lines.empty())
                return where + QStringLiteral("a source piece with strings");
            if (p.first < 0 || p.first + p.count > p.source->Count())
                return where + QStringLiteral("beyond its source");
            // Several lines only when all are short: one unit each. A huge
            // range is taken at its word (its longest line).
            if (p.count > 1 && p.count <= kCheckedLines) {
                for (qint64 j = 0; j < p.count; ++j)
                    if (LineLen(p, j) > limits_.chunk)
                        return where + QStringLiteral("long line %1 among others").arg(j);
            } else if (p.count > 1 && p.source->LongestLine() > limits_.chunk) {
                return where + QStringLiteral("long lines among others");
            }
            chars = SourceChars(p, p.count);
            pieceUnits = p.count == 1 ? limits_.ChunksOf(chars) : p.count;
        }
        if (p.chars != chars || p.units != pieceUnits)
            return where + QStringLiteral("counts %1 chars, %2 units; holds %3, %4")
                               .arg(p.chars)
                               .arg(p.units)
                               .arg(chars)
                               .arg(pieceUnits);
        lines += p.count;
        weight += chars + kBreak * p.count;
        units += pieceUnits;
    }
    if (!dirty_) {
        // The totals kept up by the edits, against the pieces.
        if (sums_.tree.size() != pieces_.size() + 1)
            return QStringLiteral("running totals for %1 pieces, %2 held")
                .arg(sums_.tree.size() - 1)
                .arg(pieces_.size());
        qint64 l = 0, w = 0, u = 0;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const TMemoSums::TSums s = sums_.Prefix(i + 1);
            l += pieces_[i].count;
            w += pieces_[i].chars + kBreak * pieces_[i].count;
            u += pieces_[i].units;
            if (s.lines != l || s.weight != w || s.units != u)
                return QStringLiteral("running totals wrong at piece %1").arg(i);
        }
        if (textChars_ != textChars || textLines_ != textLines)
            return QStringLiteral("text pieces count %1 chars in %2 lines; hold %3 in %4")
                .arg(textChars_)
                .arg(textLines_)
                .arg(textChars)
                .arg(textLines);
    }
    if (LineCount() != lines || Length() != weight - kBreak || Units() != units)
        return QStringLiteral("totals disagree with the pieces");
    return {};
}
