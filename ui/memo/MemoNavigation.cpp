/*
 * Computes where the caret lands for character, word, row and row-edge moves, and converts between
 * CR LF positions and those with one character a break. It keeps no state but a reference to the
 * layout, through which it reads the model. The text moves turn a position into line and column,
 * work inside that one line and return a new position; the row moves walk the layout's wrapped
 * chunks instead. Step, WordStart and WordEnd add an offset to the position given, so it must
 * already be within the text and outside a CR LF, as Normalized leaves it.
 */
#include "MemoNavigation.h"

#include "MemoLayout.h"
#include "MemoModel.h"

#include <QTextLayout>

#include <algorithm>

namespace {

// Word and character steps look this far around the caret.
constexpr qint64 kWindow = 512;

// Spaces are not in the list, so callers test for them separately. The underscore is missing too:
// from column 0, WordEnd passes over a_b whole but stops at the dot of a.b.
bool IsWordSeparator(QChar c) {
    // The characters QTextCursor stops at between words.
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

} // namespace

qint64 TMemoNavigation::Normalized(qint64 position) const {
    const TMemoModel& model = layout_.Model();
    const TMemoModel::TPlace place = model.PlaceOf(position);
    return model.PositionOf(place.line, place.column);
}

qint64 TMemoNavigation::ToDocument(qint64 position) const {
    const TMemoModel& model = layout_.Model();
    const TMemoModel::TPlace place = model.PlaceOf(position);
    // Each earlier line break counts two here and one there, so the line number is the surplus:
    // the start of "cd" in "ab", CR LF, "cd" is 4 here and 3 there.
    return model.PositionOf(place.line, place.column) - place.line;
}

qint64 TMemoNavigation::FromDocument(qint64 documentPosition) const {
    const TMemoModel& model = layout_.Model();
    if (documentPosition <= 0)
        return 0;
    // The last line whose start, counted as the document counts, is at or
    // before the position; each earlier line break counts one more here.
    qint64 low = 0, high = model.LineCount() - 1;
    while (low < high) {
        // Rounded up, so that low = middle always advances; rounded down, low 0 and high 1 would
        // give middle 0 again and again.
        const qint64 middle = low + (high - low + 1) / 2;
        if (model.LineStart(middle) - middle <= documentPosition)
            low = middle;
        else
            high = middle - 1;
    }
    // Puts back one character for each earlier break. A position beyond the text ends up on the
    // last line and is clamped by Normalized.
    return Normalized(documentPosition + low);
}

bool TMemoNavigation::RightToLeft(qint64 position) const {
    const TMemoModel& model = layout_.Model();
    const qint64 line = model.PlaceOf(position).line;
    const qint64 length = model.LineLength(line);
    // Read in windows: a line of digits and spaces may be long. A pair
    // across a window's end is read whole in the next window.
    for (qint64 from = 0; from < length;) {
        const QString text = model.LineText(line, from, 4 * kWindow);
        qsizetype end = text.size();
        // Leaves the high half for the next window. The test end > 1 keeps at least one character,
        // so that from always moves on.
        if (end > 1 && text[end - 1].isHighSurrogate() && from + end < length)
            --end;
        for (qsizetype i = 0; i < end; ++i) {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            switch (QChar::direction(c)) {
            case QChar::DirL:
                return false;
            case QChar::DirR:
            case QChar::DirAL:
                return true;
            default:
                break;
            }
        }
        from += end;
    }
    // An empty line, or one without a strong character, reads left to right.
    return false;
}

qint64 TMemoNavigation::Step(qint64 position, bool forward, bool words) const {
    const TMemoModel& model = layout_.Model();
    const TMemoModel::TPlace place = model.PlaceOf(position);
    const qint64 length = model.LineLength(place.line);
    // At a line's end the step crosses the CR LF, two characters, whether by character or by word;
    // on the last line the caret stays.
    if (forward && place.column >= length)
        return place.line + 1 < model.LineCount() ? position + 2 : position;
    if (!forward && place.column == 0)
        return place.line > 0 ? position - 2 : position;
    const qint64 from = std::max<qint64>(0, place.column - kWindow);
    const qint64 to = std::min(length, place.column + kWindow);
    // Only the window is laid out, so a step costs the same in a very long line; a word step
    // therefore moves at most 512 characters.
    QTextLayout layout(model.LineText(place.line, from, to - from), layout_.Font());
    const QTextLayout::CursorMode mode =
        words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const int local = static_cast<int>(place.column - from);
    const int moved = forward ? layout.nextCursorPosition(local, mode)
                              : layout.previousCursorPosition(local, mode);
    // The difference needs no window offset: at column 1000 the window starts at 488 and local is
    // 512, so a move to 517 adds 5.
    return position + (moved - local);
}

qint64 TMemoNavigation::WordStart(qint64 position) const {
    // As QTextCursor::StartOfWord: nothing to do at a line's start or after
    // a space or separator at its end.
    const TMemoModel& model = layout_.Model();
    const TMemoModel::TPlace place = model.PlaceOf(position);
    const qint64 length = model.LineLength(place.line);
    if (place.column == 0)
        return position;
    const qint64 from = std::max<qint64>(0, place.column - kWindow);
    const qint64 to = std::min(length, place.column + kWindow);
    const QString text = model.LineText(place.line, from, to - from);
    const int local = static_cast<int>(place.column - from);
    // Column 0 has already returned, so local is at least 1 and local - 1 is a valid index.
    if (place.column == length && (text[local - 1].isSpace() || IsWordSeparator(text[local - 1])))
        return position;
    QTextLayout layout(text, layout_.Font());
    // Searching from one character further finds a word that begins right at the caret. In "ab cd"
    // at column 3, the search from 4 gives 3, while from 3 it would give 0, the word before.
    const int start = local < text.size() ? local + 1 : local;
    return position + (layout.previousCursorPosition(start, QTextLayout::SkipWords) - local);
}

qint64 TMemoNavigation::WordEnd(qint64 position) const {
    const TMemoModel& model = layout_.Model();
    const TMemoModel::TPlace place = model.PlaceOf(position);
    const qint64 length = model.LineLength(place.line);
    if (place.column >= length)
        return position;
    const qint64 to = std::min(length, place.column + kWindow);
    const QString text = model.LineText(place.line, place.column, to - place.column);
    qsizetype i = 0;
    // A run of separators counts as a word of its own. On a space neither loop advances, and the
    // position comes back unchanged.
    if (IsWordSeparator(text[0])) {
        ++i;
        while (i < text.size() && IsWordSeparator(text[i]))
            ++i;
    } else {
        while (i < text.size() && !text[i].isSpace() && !IsWordSeparator(text[i]))
            ++i;
    }
    return position + i;
}

qint64 TMemoNavigation::VerticalMove(qint64 position, int rows, qreal& wantedX,
                                     qreal* moved) const {
    const qint64 units = layout_.Model().Units();
    qint64 column = 0;
    qint64 unit = layout_.UnitOf(position, &column);
    std::shared_ptr<const TMemoChunk> chunk = layout_.Chunk(unit);
    const int local = static_cast<int>(column - chunk->from);
    const QTextLine row = chunk->layout.lineForTextPosition(local);
    // Set only when negative, and handed back to the caller: passing the same value to the next
    // move keeps the column even after a short row.
    if (wantedX < 0)
        wantedX = row.cursorToX(local);
    int index = row.lineNumber();
    qreal distance = 0;
    const int step = rows > 0 ? 1 : -1;
    for (int i = 0; i != rows; i += step) {
        if (step > 0 && index + 1 < chunk->layout.lineCount()) {
            // Going down adds the height of the row left, going up that of the row entered, so
            // distance is the gap between the tops of the two rows.
            distance += chunk->layout.lineAt(index).height();
            ++index;
        } else if (step < 0 && index > 0) {
            --index;
            distance += chunk->layout.lineAt(index).height();
        } else if (step > 0 && unit + 1 < units) {
            distance += chunk->layout.lineAt(index).height();
            // The next unit may be a further chunk of the same line or the start of the next line;
            // both are entered at their first row.
            chunk = layout_.Chunk(++unit);
            index = 0;
        } else if (step < 0 && unit > 0) {
            chunk = layout_.Chunk(--unit);
            index = chunk->layout.lineCount() - 1;
            distance += chunk->layout.lineAt(index).height();
        } else {
            break;
        }
    }
    if (moved != nullptr)
        *moved = distance * step;
    // No row was passed, at the text's edge or with zero rows: the caret keeps its place rather
    // than jump to wantedX. If only some of the rows exist, it goes as far as they reach.
    if (distance == 0)
        return position;
    const int target = chunk->layout.lineAt(index).xToCursor(wantedX);
    return layout_.Model().PositionOf(chunk->line, chunk->from + target);
}

qint64 TMemoNavigation::RowEdge(qint64 position, bool end) const {
    qint64 column = 0;
    const std::shared_ptr<const TMemoChunk> chunk =
        layout_.Chunk(layout_.UnitOf(position, &column));
    const QTextLine row = chunk->layout.lineForTextPosition(static_cast<int>(column - chunk->from));
    qint64 target = chunk->from + row.textStart();
    if (end) {
        // The offset behind a wrapped row's last character is also where the next row starts. For
        // a row "hello " wrapped before "world" this gives 6, and the step back over the space
        // makes it 5, still on the first row. A chunk's last row keeps its trailing space.
        target += row.textLength();
        // A wrapped row ends before the space it broke at.
        if (row.lineNumber() + 1 < chunk->layout.lineCount() && row.textLength() > 0 &&
            chunk->layout.text().at(row.textStart() + row.textLength() - 1).isSpace())
            --target;
    }
    return layout_.Model().PositionOf(chunk->line, target);
}
