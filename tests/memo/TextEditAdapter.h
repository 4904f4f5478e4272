// One face for the two widgets the ported Qt rows run on: a QPlainTextEdit and
// the output area. Texts read with '\n' between lines and positions count in
// that text, whatever the widget keeps, so that one expected value holds for
// both.
#pragma once

#include "Memo.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace testing_support {

class TextEditAdapter {
  public:
    enum class EKind { PlainTextEdit, Memo };

    virtual ~TextEditAdapter() = default;

    // The widget itself; mouse events go to its viewport.
    virtual QAbstractScrollArea* Widget() const = 0;
    QWidget* MouseTarget() const { return Widget()->viewport(); }
    // Hands the widget over to the caller; the adapter is of no further use.
    virtual QAbstractScrollArea* ReleaseWidget() = 0;

    // Replaces the text; '\n' separates lines. The caret at the start.
    virtual void SetText(const QString& text) = 0;
    // Empties the widget.
    virtual void Clear() = 0;
    // The text with '\n' between lines.
    virtual QString Text() const = 0;
    // The selected text with '\n' between lines.
    virtual QString SelectedText() const = 0;
    // The ends of the selection, in positions of Text().
    virtual qsizetype Anchor() const = 0;
    virtual qsizetype Caret() const = 0;
    qsizetype SelectionStart() const { return std::min(Anchor(), Caret()); }
    qsizetype SelectionEnd() const { return std::max(Anchor(), Caret()); }
    // Selects from `start` to `end` (positions of Text()), the caret at
    // `end`, and scrolls it into view.
    virtual void Select(qsizetype start, qsizetype end) = 0;
    // The caret's rectangle in viewport coordinates.
    virtual QRect CursorRect() const = 0;
};

class PlainTextEditAdapter final : public TextEditAdapter {
  public:
    PlainTextEditAdapter() : edit_(std::make_unique<QPlainTextEdit>()) {}

    QAbstractScrollArea* Widget() const override { return edit_.get(); }
    QAbstractScrollArea* ReleaseWidget() override { return edit_.release(); }
    void SetText(const QString& text) override { edit_->setPlainText(text); }
    void Clear() override { edit_->clear(); }
    QString Text() const override {
        return edit_->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
    }
    QString SelectedText() const override {
        return edit_->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
    }
    qsizetype Anchor() const override { return edit_->textCursor().anchor(); }
    qsizetype Caret() const override { return edit_->textCursor().position(); }
    void Select(qsizetype start, qsizetype end) override {
        QTextCursor cursor(edit_->document());
        cursor.setPosition(static_cast<int>(start));
        cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        edit_->setTextCursor(cursor);
        edit_->ensureCursorVisible();
    }
    QRect CursorRect() const override { return edit_->cursorRect(); }

  private:
    std::unique_ptr<QPlainTextEdit> edit_;
};

// The area reads with CR LF line ends and counts a CR LF as two positions.
class MemoAdapter final : public TextEditAdapter {
  public:
    MemoAdapter() : memo_(std::make_unique<TMemo>()) {}

    QAbstractScrollArea* Widget() const override { return memo_.get(); }
    QAbstractScrollArea* ReleaseWidget() override { return memo_.release(); }
    void SetText(const QString& text) override { memo_->SetText(text); }
    void Clear() override { memo_->Clear(); }
    QString Text() const override { return Normalized(memo_->Text()); }
    QString SelectedText() const override { return Normalized(memo_->SelectedText()); }
    qsizetype Anchor() const override {
        const qsizetype start = memo_->SelStart(), caret = memo_->CaretPosition();
        return ToPlain(caret == start ? start + memo_->SelLength() : start);
    }
    qsizetype Caret() const override { return ToPlain(memo_->CaretPosition()); }
    void Select(qsizetype start, qsizetype end) override {
        memo_->SetSelection(ToMemo(start), ToMemo(end) - ToMemo(start));
    }
    QRect CursorRect() const override { return memo_->CursorRect(); }

  private:
    static QString Normalized(QString text) {
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // A CR LF before `position` of the area's text counts one in Text().
    qsizetype ToPlain(qsizetype position) const {
        const QString text = memo_->Text();
        qsizetype breaks = 0;
        for (qsizetype i = 0; i + 1 < position && i + 1 < text.size(); ++i)
            breaks += text[i] == u'\r' && text[i + 1] == u'\n';
        return position - breaks;
    }
    qsizetype ToMemo(qsizetype position) const {
        const QString text = Text();
        return position + text.left(position).count(u'\n');
    }

    std::unique_ptr<TMemo> memo_;
};

inline std::unique_ptr<TextEditAdapter> MakeAdapter(TextEditAdapter::EKind kind) {
    if (kind == TextEditAdapter::EKind::Memo)
        return std::make_unique<MemoAdapter>();
    return std::make_unique<PlainTextEditAdapter>();
}

} // namespace testing_support
