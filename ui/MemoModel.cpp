#include "MemoModel.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace memo_detail {

// Every kSample-th text's start among the list's characters, so that a
// position inside a list piece is found by a binary search and a short walk.
constexpr int kSample = 64;

struct TListData {
    rtl::TStringList list;
    std::vector<qint64> sample; // characters of the texts before text s * kSample
    std::uint64_t claimed = 0;

    TListData() = default;
    TListData(const TListData&) = delete;
    TListData& operator=(const TListData&) = delete;
    ~TListData() { rtl::ReleaseMemory(claimed); }

    // Characters of the texts before text `index`.
    qint64 TextStart(int index) const {
        const int s = index / kSample;
        qint64 chars = sample[static_cast<std::size_t>(s)];
        for (int i = s * kSample; i < index; ++i)
            chars += static_cast<qint64>(list[i].size());
        return chars;
    }
};

} // namespace memo_detail

namespace {

using memo_detail::TListData;

// "Ergebnis " and ": " around the number, CR LF behind the line.
constexpr qint64 kListPrefix = 9 + 2;
constexpr qint64 kBreak = 2;
// A text piece holds at most this many lines: its own walks stay short.
constexpr std::size_t kMaxTextLines = 256;
// What a line string costs beyond its characters (QString in the vector,
// heap header, rounding).
constexpr std::uint64_t kLineBytes = 64;
// Claims are taken in steps of this, so that typing does not ask every time.
constexpr std::uint64_t kClaimStep = 1u << 20;
// The parts of the text handed out at a time when streaming.
constexpr qint64 kPart = 1 << 20;
// The bytes a save collects before it writes them.
constexpr std::size_t kOutput = 4u << 20;

int Digits(qint64 value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Digits of all numbers from 1 to `value` - 1.
qint64 DigitsBelow(qint64 value) {
    qint64 total = 0;
    qint64 low = 1;
    for (int d = 1; low < value; ++d, low *= 10)
        total += static_cast<qint64>(d) * (std::min(value, low * 10) - low);
    return total;
}

qint64 DigitsOfRange(qint64 first, qint64 end) {
    return DigitsBelow(end) - DigitsBelow(first);
}

qint64 TextLength(const TMemoPiece& p, qint64 j) {
    return static_cast<qint64>(p.list->list[p.first + static_cast<int>(j)].size());
}

qint64 LineLen(const TMemoPiece& p, qint64 j) {
    if (!p.list)
        return p.lines[static_cast<std::size_t>(j)].size();
    return kListPrefix + Digits(p.number + j) + TextLength(p, j);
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

void Recount(TMemoPiece& p) {
    if (!p.list) {
        p.count = static_cast<qint64>(p.lines.size());
        p.chars = 0;
        p.units = 0;
        for (const QString& line : p.lines) {
            p.chars += line.size();
            p.units += TMemoModel::ChunksOf(line.size());
        }
        return;
    }
    p.chars = OffsetOf(p, p.count) - kBreak * p.count;
    // A list piece of several lines holds only short ones (see ListFragment).
    p.units = p.count == 1 ? TMemoModel::ChunksOf(LineLen(p, 0)) : p.count;
}

TMemoPiece TextPiece(std::vector<QString>&& lines) {
    TMemoPiece p;
    p.lines = std::move(lines);
    Recount(p);
    return p;
}

// Splits `p` before its line j (0 < j < count): `p` keeps the head.
TMemoPiece SplitOff(TMemoPiece& p, qint64 j) {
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
    Recount(p);
    Recount(tail);
    return tail;
}

// Appends the characters [from, from + count) of line j to `out`.
void AppendLine(const TMemoPiece& p, qint64 j, qint64 from, qint64 count, QString& out,
                std::string& scratch) {
    if (!p.list) {
        out += QStringView(p.lines[static_cast<std::size_t>(j)]).mid(from, count);
        return;
    }
    const std::string_view text = p.list->list[p.first + static_cast<int>(j)];
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, p.number + j).ptr;
    scratch.assign("Ergebnis ");
    scratch.append(number, end);
    scratch.append(": ");
    const auto prefix = static_cast<qint64>(scratch.size());
    if (from < prefix) {
        scratch.append(text.substr(0, static_cast<std::size_t>(std::max<qint64>(0, count))));
        out += QLatin1StringView(scratch).mid(from, count);
        return;
    }
    out += QLatin1StringView(
        text.substr(static_cast<std::size_t>(from - prefix), static_cast<std::size_t>(count)));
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

// Prefix sums over the pieces: lines, CR LF length (each line with its
// break) and scroll units.
struct TMemoModel::TFenwick {
    struct Sums {
        qint64 lines = 0, weight = 0, units = 0;
    };
    std::vector<Sums> tree; // 1-based
    std::uint64_t textChars = 0, textLines = 0;

    void Build(const std::vector<TMemoPiece>& pieces) {
        const std::size_t n = pieces.size();
        tree.assign(n + 1, Sums{});
        textChars = textLines = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const TMemoPiece& p = pieces[i];
            tree[i + 1].lines += p.count;
            tree[i + 1].weight += p.chars + kBreak * p.count;
            tree[i + 1].units += p.units;
            const std::size_t up = (i + 1) + ((i + 1) & (~(i + 1) + 1));
            if (up <= n) {
                tree[up].lines += tree[i + 1].lines;
                tree[up].weight += tree[i + 1].weight;
                tree[up].units += tree[i + 1].units;
            }
            if (!p.list) {
                textChars += static_cast<std::uint64_t>(p.chars);
                textLines += static_cast<std::uint64_t>(p.count);
            }
        }
    }
    void Add(std::size_t i, const Sums& d) {
        for (std::size_t k = i + 1; k < tree.size(); k += k & (~k + 1)) {
            tree[k].lines += d.lines;
            tree[k].weight += d.weight;
            tree[k].units += d.units;
        }
    }
    Sums Prefix(std::size_t count) const {
        Sums s;
        for (std::size_t k = count; k > 0; k -= k & (~k + 1)) {
            s.lines += tree[k].lines;
            s.weight += tree[k].weight;
            s.units += tree[k].units;
        }
        return s;
    }
    // The number of leading pieces whose sum of `field` stays <= value.
    template <class Field> std::size_t Count(Field field, qint64 value) const {
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 < tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < tree.size() && tree[pos + step].*field <= value) {
                pos += step;
                value -= tree[pos].*field;
            }
        }
        return pos;
    }
};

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

TMemoFragment TMemoFragment::FromText(QStringView text) {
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
        for (std::size_t i = 0; i < lines.size(); i += kMaxTextLines) {
            const std::size_t end = std::min(lines.size(), i + kMaxTextLines);
            fragment.middle.push_back(
                TextPiece(std::vector<QString>(std::make_move_iterator(lines.begin() + i),
                                               std::make_move_iterator(lines.begin() + end))));
        }
    }
    return fragment;
}

TMemoModel::TMemoModel() : sums_(std::make_unique<TFenwick>()) {
    Clear();
}

TMemoModel::~TMemoModel() {
    pieces_.clear();
    rtl::ReleaseMemory(claimed_);
}

void TMemoModel::Clear() {
    pieces_.clear();
    pieces_.push_back(TextPiece({QString()}));
    dirty_ = true;
    Settle();
}

void TMemoModel::Rebuild() const {
    if (!dirty_)
        return;
    sums_->Build(pieces_);
    dirty_ = false;
}

void TMemoModel::Changed(std::size_t piece, qint64 dLines, qint64 dChars, qint64 dUnits) {
    if (dirty_)
        return;
    sums_->Add(piece, {dLines, dChars + kBreak * dLines, dUnits});
    if (!pieces_[piece].list) {
        sums_->textChars =
            static_cast<std::uint64_t>(static_cast<qint64>(sums_->textChars) + dChars);
        sums_->textLines =
            static_cast<std::uint64_t>(static_cast<qint64>(sums_->textLines) + dLines);
    }
}

qint64 TMemoModel::Length() const {
    Rebuild();
    return sums_->Prefix(pieces_.size()).weight - kBreak;
}

qint64 TMemoModel::LineCount() const {
    Rebuild();
    return sums_->Prefix(pieces_.size()).lines;
}

qint64 TMemoModel::Units() const {
    Rebuild();
    return sums_->Prefix(pieces_.size()).units;
}

TMemoModel::TFound TMemoModel::FoundAt(std::size_t piece) const {
    TFound f;
    f.piece = std::min(piece, pieces_.size() - 1);
    const TFenwick::Sums s = sums_->Prefix(f.piece);
    f.line = s.lines;
    f.start = s.weight;
    f.unit = s.units;
    return f;
}

TMemoModel::TFound TMemoModel::FindPosition(qint64 position) const {
    Rebuild();
    return FoundAt(sums_->Count(&TFenwick::Sums::weight, position));
}

TMemoModel::TFound TMemoModel::FindLine(qint64 line) const {
    Rebuild();
    return FoundAt(sums_->Count(&TFenwick::Sums::lines, line));
}

TMemoModel::TFound TMemoModel::FindUnit(qint64 unit) const {
    Rebuild();
    return FoundAt(sums_->Count(&TFenwick::Sums::units, unit));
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
            unit += TMemoModel::ChunksOf(p.lines[static_cast<std::size_t>(t)].size());
    } else {
        unit += line - f.line; // several lines only when all are short
    }
    return unit;
}

TMemoModel::TPlace TMemoModel::LineOfUnit(qint64 unit) const {
    unit = std::clamp<qint64>(unit, 0, Units() - 1);
    const TFound f = FindUnit(unit);
    const TMemoPiece& p = pieces_[f.piece];
    qint64 rest = unit - f.unit;
    if (p.list)
        return p.count == 1 ? TPlace{f.line, rest} : TPlace{f.line + rest, 0};
    for (qint64 t = 0; t < p.count; ++t) {
        const qint64 chunks = TMemoModel::ChunksOf(p.lines[static_cast<std::size_t>(t)].size());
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
            piece = SplitOff(piece, line - f.line);
        if (piece.count > b.line - line)
            SplitOff(piece, b.line - line);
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
    TMemoPiece tail = SplitOff(pieces_[f.piece], j);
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
    if (a.list || b.list || a.lines.size() + b.lines.size() > kMaxTextLines)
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
        const qint64 dUnits = TMemoModel::ChunksOf(text.size()) - TMemoModel::ChunksOf(old.size());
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
    pieces_[i] = TextPiece(std::move(lines));
    dirty_ = true;
    MergeAround(i);
    if (i > 0)
        MergeAround(i - 1);
}

std::uint64_t TMemoModel::Usage() const {
    Rebuild();
    const std::uint64_t pieces =
        pieces_.capacity() * sizeof(TMemoPiece) + sums_->tree.capacity() * sizeof(TFenwick::Sums);
    const std::uint64_t text = sums_->textChars * sizeof(QChar) + sums_->textLines * kLineBytes;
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
        pieces.push_back(TextPiece(std::move(last)));
        SetLine(a.line, std::move(s));
        PutLines(a.line + 1, std::move(pieces));
    }
    fragment = TMemoFragment();
    Settle();
}

TMemoFragment TMemoModel::ListFragment(const QString& heading, rtl::TStringList&& list,
                                       qint64 firstNumber) {
    const int count = list.Count();
    const std::uint64_t index =
        (static_cast<std::uint64_t>(count) / memo_detail::kSample + 1) * sizeof(qint64);
    rtl::ClaimMemory(index);
    auto data = std::make_shared<TListData>();
    data->claimed = index;
    data->sample.reserve(static_cast<std::size_t>(count) / memo_detail::kSample + 1);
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
    data->list.ForEach([&](std::string_view text) {
        if (i % memo_detail::kSample == 0)
            data->sample.push_back(chars);
        chars += static_cast<qint64>(text.size());
        if (kListPrefix + Digits(firstNumber + i) + static_cast<qint64>(text.size()) >
            TMemoModel::kChunk)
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
        Recount(p);
    return fragment;
}

namespace {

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
// disk of `file` has free plus the blocks of the file itself, which writing
// it anew gives back.
void RequireRoomInPlace(const QFileInfo& file, qint64 bytes) {
    const QStorageInfo disk(file.absolutePath());
    if (!disk.isValid())
        return; // the system does not tell: the writes will
    const qint64 block = std::max(disk.blockSize(), 1);
    const auto blocks = [block](qint64 size) { return (size + block - 1) / block * block; };
    const qint64 room = disk.bytesAvailable() + blocks(file.size());
    if (blocks(bytes) > room)
        throw rtl::EDiskFull(QDir::toNativeSeparators(file.filePath()).toStdString(),
                             static_cast<unsigned long long>(bytes),
                             static_cast<unsigned long long>(std::max<qint64>(room, 0)));
}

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
    // failed save leaves the earlier file as it was.
    QSaveFile atomic(path);
    QFile direct;
    QFileDevice* file = &atomic;
    const bool inPlace = !atomic.open(QIODevice::WriteOnly);
    if (inPlace) {
        // Where no file can be made beside the target (a folder the user may
        // not write to), an existing file that may be written is written in
        // place. Its earlier content is gone with the first byte, so it is
        // opened without truncating it and cut only once the whole output is
        // known to fit.
        direct.setFileName(path);
        if (!target.exists() || !direct.open(QIODevice::WriteOnly | QIODevice::Append))
            throw rtl::EFCreateError(path.toStdString(), atomic.errorString().toStdString());
        // The exact size: one byte a character in Windows-1252; in UTF-8
        // the byte-order mark, and for the text pieces their parts' UTF-8
        // (list pieces are ASCII, one byte a character).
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
        if (!p.list) {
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
            char number[24];
            char* numberEnd = std::to_chars(number, number + sizeof number, p.number).ptr;
            int index = list.FirstIndexOfBlock(block);
            list.ForEachInBlocks(block, lastBlock, [&](std::string_view text) {
                const int i = index++;
                if (i < first || i >= end || failed || cancelled)
                    return;
                if (!firstLine)
                    out.append("\r\n");
                firstLine = false;
                out.append("Ergebnis ");
                out.append(number, numberEnd);
                out.append(": ");
                out.append(text);
                done +=
                    kListPrefix + (numberEnd - number) + static_cast<qint64>(text.size()) + kBreak;
                // The next number: the last digit counted up, with its carry.
                char* digit = numberEnd;
                while (digit != number && *(digit - 1) == '9') {
                    *--digit = '0';
                }
                if (digit == number) {
                    std::memmove(number + 1, number, static_cast<std::size_t>(numberEnd - number));
                    number[0] = '1';
                    ++numberEnd;
                } else {
                    ++*(digit - 1);
                }
                step();
            });
        }
        if (failed || cancelled)
            break;
    }
    if (!failed && !cancelled)
        flush();
    if (cancelled) {
        atomic.cancelWriting();
        return false;
    }
    if (failed)
        writeFailed();
    if (inPlace) {
        direct.close();
        if (direct.error() != QFileDevice::NoError)
            writeFailed();
    } else if (!atomic.commit()) {
        throw rtl::EWriteError();
    }
    if (progress)
        progress(total, total);
    return true;
}
