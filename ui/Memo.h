// The output area: a multi-line edit whose whole text reads with CR LF line
// ends, as the reports and the saved file expect. Positions in that text
// count CR LF as two characters.
#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace rtl {
class TStringList;
}

class TMemo : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TMemo(QWidget* parent = nullptr);

    // The whole text, lines separated by CR LF.
    QString Text() const;
    // Length of Text(), without building it.
    qsizetype TextLength() const;

    void Clear();

    // Replaces the whole text; '\n' and CR LF both separate lines.
    void SetText(const QString& text);

    // Makes `line` the last line: when the text is empty or ends with a line
    // break, adds the line and CR LF; otherwise CR LF and the line.
    void AppendLine(const QString& line);

    // Appends lines, each followed by '\n', as AppendLine would one by one,
    // in one edit of the document.
    void AppendText(const QString& linesWithBreaks);

    // Appends the line `heading`, then "Ergebnis " + i + ": " + the i-th
    // text of `list` (i from 1) as lines, as AppendLine would one by one, and
    // takes the list over (it is left empty). Raises rtl::EOutOfMemory, with
    // nothing appended, when the memory check refuses what the lines need.
    void AppendList(const QString& heading, rtl::TStringList&& list);

    // Selects `length` characters of Text() from `start` and scrolls the
    // selection into view.
    void SetSelection(qsizetype start, qsizetype length);
    QString SelectedText() const;
    // The selection in Text() positions: where it starts, how long it is,
    // and the end at which the caret stands (SelStart() or its end).
    qsizetype SelStart() const;
    qsizetype SelLength() const;
    qsizetype CaretPosition() const;

    // Redrawing is suspended between the two calls.
    void BeginUpdate();
    void EndUpdate();

    // Writes Text() to `path`: in Windows-1252 when every character has a
    // place there, otherwise in UTF-8 behind a byte-order mark. The file is
    // replaced only once it is written completely. Raises rtl::EFCreateError
    // when the file cannot be created, rtl::EWriteError when writing fails.
    void SaveToFile(const QString& path) const;

    // The document position of Text() position `position`.
    int DocumentPosition(qsizetype position) const;

  protected:
    // Esc belongs to the text here: it closes nothing. Shift+Enter starts a
    // new line like Enter.
    void keyPressEvent(QKeyEvent* event) override;
};
