#include "MemoModel.h"

#include "MemoListLines.h"
#include "MemoModelDetail.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace memo_detail;

// What a line string costs beyond its characters (QString in the vector,
// heap header, rounding).
constexpr std::uint64_t kLineBytes = 64;
// Claims are taken in steps of this, so that typing does not ask every time.
constexpr std::uint64_t kClaimStep = 1u << 20;
qint64 LineLen(const TMemoPiece& p, qint64 j) {
    if (!p.list)
        return p.lines[static_cast<std::size_t>(j)].size();
    return ListLineLength(p.number + j, p.list->TextLength(p.first + static_cast<int>(j)));
}

// Position of line j inside the piece.
qint64 OffsetOf(const TMemoPiece& p, qint64 j) {
    if (!p.list) {
        qint64 offset = 0;
        for (qint64 t = 0; t < j; ++t)
            offset += p.lines[static_cast<std::size_t>(t)].size() + kBreak;
        return offset;
    }
    const int first = p.first;
    return p.list->TextStart(first + static_cast<int>(j)) - p.list->TextStart(first) +
           (kListPrefix + kBreak) * j + DigitsOfRange(p.number, p.number + j);
}

// The line j of the piece whose span (with its CR LF) holds `offset`.
qint64 LineAtOffset(const TMemoPiece& p, qint64 offset) {
    if (!p.list) {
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
    if (!p.list) {
        p.count = static_cast<qint64>(p.lines.size());
        p.chars = 0;
        p.units = 0;
        for (const QString& line : p.lines) {
            p.chars += line.size();
            p.units += limits.ChunksOf(line.size());
        }
        return;
    }
    p.chars = OffsetOf(p, p.count) - kBreak * p.count;
    // A list piece of several lines holds only short ones (see ListFragment).
    p.units = p.count == 1 ? limits.ChunksOf(LineLen(p, 0)) : p.count;
}

TMemoPiece TextPiece(std::vector<QString>&& lines, const TMemoLimits& limits) {
    TMemoPiece p;
    p.lines = std::move(lines);
    Recount(p, limits);
    return p;
}

// Splits `p` before its line j (0 < j < count): `p` keeps the head.
TMemoPiece SplitOff(TMemoPiece& p, qint64 j, const TMemoLimits& limits) {
    TMemoPiece tail;
    if (!p.list) {
        const auto at = p.lines.begin() + static_cast<std::ptrdiff_t>(j);
        tail.lines.assign(std::make_move_iterator(at), std::make_move_iterator(p.lines.end()));
        p.lines.erase(at, p.lines.end());
    } else {
        tail.list = p.list;
        tail.first = p.first + static_cast<int>(j);
        tail.number = p.number + j;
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
    if (!p.list) {
        out += QStringView(p.lines[static_cast<std::size_t>(j)]).mid(from, count);
        return;
    }
    AppendListLine(p.number + j, p.list->list[p.first + static_cast<int>(j)], from, count, out,
                   scratch);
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
        if (!p.list)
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
        if (!p.list) {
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
    if (!pieces_[piece].list) {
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
    if (!p.list) {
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
    if (p.list)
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
    if (!p.list && from == 0 && count == length)
        return p.lines[static_cast<std::size_t>(j)]; // shared, no copy
    QString out;
    out.reserve(count);
    std::string scratch;
    AppendLine(p, j, from, count, out, scratch);
    return out;
}

bool TMemoModel::ForEachPart(qint64 start, qint64 end,
                             const std::function<bool(QStringView)>& visit) const {
    if (start >= end)
        return true;
    const TPlace a = PlaceOf(start);
    const TPlace b = PlaceOf(end);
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
    TFound f = FindLine(a.line);
    qint64 j = a.line - f.line;
    for (qint64 l = a.line; l <= b.line && go; ++l, ++j) {
        while (j >= pieces_[f.piece].count) {
            j -= pieces_[f.piece].count;
            ++f.piece;
        }
        const TMemoPiece& p = pieces_[f.piece];
        const qint64 from = l == a.line ? a.column : 0;
        const qint64 to = l == b.line ? b.column : LineLen(p, j);
        if (!p.list) {
            add(QStringView(p.lines[static_cast<std::size_t>(j)]).mid(from, to - from));
        } else if (to - from > kPart) {
            // A long list line: taken in parts rather than as one string.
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
    flush();
    return go;
}

QString TMemoModel::Text(qint64 start, qint64 end) const {
    start = std::clamp<qint64>(start, 0, Length());
    end = std::clamp<qint64>(end, start, Length());
    rtl::RequireMemory(static_cast<std::uint64_t>(end - start) * sizeof(QChar));
    QString text;
    text.reserve(end - start);
    ForEachPart(start, end, [&](QStringView part) {
        text += part;
        return true;
    });
    return text;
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
        if (p.list)
            continue; // numbers, commas and digits: ASCII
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
    // lines typed one by one do not make a piece each.
    if (piece + 1 >= pieces_.size())
        return;
    TMemoPiece& a = pieces_[piece];
    TMemoPiece& b = pieces_[piece + 1];
    if (a.list || b.list ||
        static_cast<qint64>(a.lines.size() + b.lines.size()) > limits_.textLines)
        return;
    a.lines.insert(a.lines.end(), std::make_move_iterator(b.lines.begin()),
                   std::make_move_iterator(b.lines.end()));
    a.count += b.count;
    a.chars += b.chars;
    a.units += b.units;
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1);
    dirty_ = true;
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
    if (!p.list) {
        QString& old = p.lines[static_cast<std::size_t>(line - f.line)];
        const qint64 dChars = text.size() - old.size();
        const qint64 dUnits = limits_.ChunksOf(text.size()) - limits_.ChunksOf(old.size());
        old = std::move(text);
        p.chars += dChars;
        p.units += dUnits;
        Changed(f.piece, 0, dChars, dUnits);
        return;
    }
    // A line of a list becomes a text line of its own.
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

void TMemoModel::Reserve(qint64 extraChars) {
    // Room for the strings an edit makes and a few more pieces.
    const std::uint64_t need = Usage() + static_cast<std::uint64_t>(extraChars) * sizeof(QChar) +
                               8 * sizeof(TMemoPiece) + 2 * kLineBytes;
    if (need <= claimed_)
        return;
    const std::uint64_t more = need - claimed_ + kClaimStep;
    rtl::ClaimMemory(more);
    claimed_ += more;
}

void TMemoModel::Settle() {
    const std::uint64_t usage = Usage();
    if (claimed_ > usage + 4 * kClaimStep) {
        const std::uint64_t surplus = claimed_ - usage - kClaimStep;
        rtl::ReleaseMemory(surplus);
        claimed_ -= surplus;
    }
}

void TMemoModel::AdjustHeld(std::int64_t bytes) {
    if (bytes > 0)
        Reserve(bytes / static_cast<std::int64_t>(sizeof(QChar)) + 1);
    held_ += bytes;
    Settle();
}

TMemoFragment TMemoModel::Remove(qint64 start, qint64 end) {
    const auto [a, b] = EndsOf(*this, start, end);
    TMemoFragment fragment;
    if (a.line == b.line) {
        if (a.column >= b.column)
            return fragment;
        QString s = LineText(a.line);
        Reserve(s.size());
        fragment.first = s.mid(a.column, b.column - a.column);
        s.remove(a.column, b.column - a.column);
        SetLine(a.line, std::move(s));
        Settle();
        return fragment;
    }
    const QString s1 = LineText(a.line);
    const QString s2 = LineText(b.line);
    Reserve(s1.size() + s2.size());
    fragment.broken = true;
    fragment.first = s1.mid(a.column);
    fragment.last = s2.left(b.column);
    fragment.middle = TakeLines(a.line + 1, b.line);
    TakeLines(a.line + 1, a.line + 2);
    SetLine(a.line, s1.left(a.column) + s2.mid(b.column));
    Settle();
    return fragment;
}

void TMemoModel::Insert(qint64 position, TMemoFragment&& fragment) {
    if (fragment.IsEmpty())
        return;
    const TPlace a = PlaceOf(position);
    QString s = LineText(a.line);
    Reserve(s.size() + fragment.StringChars());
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
    fragment = TMemoFragment();
    Settle();
}

TMemoFragment TMemoModel::ListFragment(const QString& heading, rtl::TStringList&& list,
                                       qint64 firstNumber, const TMemoLimits& limits) {
    const int count = list.Count();
    const int every = limits.sample;
    const std::uint64_t index = (static_cast<std::uint64_t>(count) / every + 1) * sizeof(qint64);
    rtl::ClaimMemory(index);
    auto data = std::make_shared<TListData>();
    data->claimed = index;
    data->every = every;
    data->sample.reserve(static_cast<std::size_t>(count) / every + 1);
    data->list = std::move(list);

    TMemoFragment fragment;
    fragment.first = heading;
    fragment.broken = true;
    // Runs of short lines make one piece each; a line longer than a chunk
    // stands alone, so that a piece's scroll units are its lines or the
    // chunks of its one line.
    qint64 chars = 0;
    int i = 0;
    int runStart = 0;
    auto closeRun = [&](int end) {
        if (end <= runStart)
            return;
        TMemoPiece p;
        p.list = data;
        p.first = runStart;
        p.number = firstNumber + runStart;
        p.count = end - runStart;
        fragment.middle.push_back(std::move(p));
        runStart = end;
    };
    std::vector<int> longOnes;
    int untilSample = 0; // counted down rather than divided: one test per text
    data->list.ForEach([&](std::string_view text) {
        if (untilSample-- == 0) {
            data->sample.push_back(chars);
            untilSample = every - 1;
        }
        chars += static_cast<qint64>(text.size());
        if (ListLineLength(firstNumber + i, static_cast<qint64>(text.size())) > limits.chunk)
            longOnes.push_back(i);
        ++i;
    });
    data->sample.push_back(chars);
    for (const int l : longOnes) {
        closeRun(l);
        closeRun(l + 1);
    }
    closeRun(count);
    for (TMemoPiece& p : fragment.middle)
        Recount(p, limits);
    return fragment;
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
        if (!p.list) {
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
                return where + QStringLiteral("a list piece with strings");
            if (p.first < 0 || p.first + p.count > p.list->list.Count())
                return where + QStringLiteral("beyond its list");
            for (qint64 j = 0; j < p.count; ++j) {
                const qint64 length = LineLen(p, j);
                // Several lines only when all are short: one unit each.
                if (p.count > 1 && length > limits_.chunk)
                    return where + QStringLiteral("long line %1 among others").arg(j);
                chars += length;
            }
            pieceUnits = p.count == 1 ? limits_.ChunksOf(chars) : p.count;
            if (OffsetOf(p, p.count) != chars + kBreak * p.count)
                return where + QStringLiteral("offsets disagree with the line lengths");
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
