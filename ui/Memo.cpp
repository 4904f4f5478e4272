#include "Memo.h"

#include "Conversions.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "Memory.h"
#include "StringList.h"

#include <QKeyEvent>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// What the output area needs for the lines of the list command, with room to
// spare: the window benchmark measures about 270 bytes per line of 31 to 35
// characters, characters included. Each character is held twice for a while,
// in the text being inserted and in the document.
constexpr std::uint64_t kDocumentBytesPerLine = 256;
constexpr std::uint64_t kDocumentBytesPerChar = 2 * sizeof(QChar);

// "Ergebnis i: " and the i-th text, a line each, with '\n' behind every line.
template <class Visit> void ForEachNumberedLine(const rtl::TStringList& list, Visit&& visit) {
    int number = 0;
    char digits[12];
    list.ForEach([&](std::string_view text) {
        ++number;
        const int width = rtl::FormatUnsigned(static_cast<std::uint32_t>(number), digits);
        visit(std::string_view(digits, static_cast<std::size_t>(width)), text);
    });
}

std::uint64_t NumberedLinesLength(const rtl::TStringList& list) {
    std::uint64_t length = 0;
    ForEachNumberedLine(list, [&](std::string_view number, std::string_view text) {
        length += 9 + number.size() + 2 + text.size() + 1;
    });
    return length;
}

QString NumberedLines(const rtl::TStringList& list, std::uint64_t length) {
    QString lines;
    lines.reserve(static_cast<qsizetype>(length));
    ForEachNumberedLine(list, [&](std::string_view number, std::string_view text) {
        lines += QLatin1String("Ergebnis ");
        lines += QLatin1String(number.data(), static_cast<qsizetype>(number.size()));
        lines += QLatin1String(": ");
        lines += QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
        lines += QLatin1Char('\n');
    });
    return lines;
}

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

QString TMemo::Text() const {
    // The raw text keeps every character as typed (toPlainText would turn
    // non-breaking spaces into spaces); its lines are separated by paragraph
    // separators, which become CR LF.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

qsizetype TMemo::TextLength() const {
    const QTextDocument* doc = document();
    // Every block but the last is followed by CR LF.
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

void TMemo::Clear() {
    clear();
}

void TMemo::SetText(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setPlainText(lines);
}

void TMemo::AppendList(const QString& heading, rtl::TStringList&& list) {
    rtl::TStringList owned = std::move(list);
    // The lines cost the output area far more than the list: make sure the
    // machine can give that before anything is appended.
    const std::uint64_t chars = NumberedLinesLength(owned);
    rtl::RequireMemory(chars * kDocumentBytesPerChar +
                       static_cast<std::uint64_t>(owned.Count()) * kDocumentBytesPerLine);
    const QString lines = heading + QLatin1Char('\n') + NumberedLines(owned, chars);
    owned.Clear();
    AppendText(lines);
}

void TMemo::AppendLine(const QString& line) {
    AppendText(line + QLatin1Char('\n'));
}

void TMemo::AppendText(const QString& linesWithBreaks) {
    if (linesWithBreaks.isEmpty())
        return;
    QTextDocument* doc = document();
    const bool endsWithBreak = doc->lastBlock().length() == 1; // only its terminator
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (endsWithBreak) {
        cursor.insertText(linesWithBreaks);
    } else {
        // The user typed after the last break: the first line goes behind a
        // new break, and the text then ends without one.
        cursor.insertText(QLatin1Char('\n') + linesWithBreaks.chopped(1));
    }
}

int TMemo::DocumentPosition(qsizetype position) const {
    // Walk the blocks; each one takes its length plus CR LF in Text().
    qsizetype textStart = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const qsizetype length = block.length() - 1;
        if (position <= textStart + length || !block.next().isValid())
            return block.position() + static_cast<int>(std::min(position - textStart, length));
        if (position < textStart + length + 2)
            return block.position() + static_cast<int>(length); // inside the CR LF
        textStart += length + 2;
    }
    return 0;
}

void TMemo::SetSelection(qsizetype start, qsizetype length) {
    QTextCursor cursor(document());
    cursor.setPosition(DocumentPosition(start));
    cursor.setPosition(DocumentPosition(start + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QString TMemo::SelectedText() const {
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

namespace {

// The Text() position of document position `position`: every block before it
// adds one character for its CR.
qsizetype TextPosition(const QTextDocument* doc, int position) {
    return position + doc->findBlock(position).blockNumber();
}

} // namespace

qsizetype TMemo::SelStart() const {
    return TextPosition(document(), textCursor().selectionStart());
}

qsizetype TMemo::SelLength() const {
    return TextPosition(document(), textCursor().selectionEnd()) - SelStart();
}

qsizetype TMemo::CaretPosition() const {
    return TextPosition(document(), textCursor().position());
}

void TMemo::BeginUpdate() {
    setUpdatesEnabled(false);
}

void TMemo::EndUpdate() {
    setUpdatesEnabled(true);
}

void TMemo::SaveToFile(const QString& path) const {
    const QString text = Text();
    const std::string utf8 = text.toStdString();
    std::string bytes;
    if (std::optional<std::string> legacy = rtl::ToWindows1252(utf8)) {
        bytes = std::move(*legacy);
    } else {
        // Windows-1252 cannot hold every character: keep them all in UTF-8,
        // marked so that editors recognise it.
        bytes.reserve(utf8.size() + 3);
        bytes.append("\xEF\xBB\xBF").append(utf8);
    }

    // Written beside the target and renamed over it at the end, so that a
    // failed save leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rtl::EFCreateError(path.toStdString(), file.errorString().toStdString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw rtl::EWriteError();
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::ShiftModifier) {
        // Every line break of the output area is a real one: Shift+Enter
        // would insert a soft break that the text and its positions lack.
        QKeyEvent plain(event->type(), event->key(), Qt::NoModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
