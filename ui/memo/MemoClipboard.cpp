#include "MemoClipboard.h"

#include "MemoModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace {

// The clipboard's text, made only when someone asks for it.
class TLazyText : public QMimeData {
  public:
    explicit TLazyText(std::shared_ptr<TMemoModel> text) : text_(std::move(text)) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& format) const override {
        return format == QLatin1String("text/plain");
    }

  protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (format != QLatin1String("text/plain"))
            return {};
        // Another program asks for the bytes (X11 sends UTF-8), this one for
        // a string: either is written straight with LF line ends, as
        // QPlainTextEdit offers them (Qt's Windows clipboard turns them into
        // CR LF there itself), on all cores, while the window waits for it.
        try {
            if (type.id() == QMetaType::QByteArray)
                return text_->Utf8(0, text_->Length(), true);
            return text_->Text(0, text_->Length(), true);
        } catch (const std::exception&) {
            return QString(); // too large to hand out now
        }
    }

  private:
    std::shared_ptr<TMemoModel> text_;
};

QClipboard::Mode ModeOf(bool selection) {
    return selection ? QClipboard::Selection : QClipboard::Clipboard;
}

} // namespace

void OfferText(const TMemoModel& model, qint64 start, qint64 end, bool selection) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection && !clipboard->supportsSelection())
        return;
    auto copy = std::make_shared<TMemoModel>();
    copy->Insert(0, model.Copy(start, end));
    clipboard->setMimeData(new TLazyText(std::move(copy)), ModeOf(selection));
}

QString OfferedText(bool selection) {
    return QGuiApplication::clipboard()->text(ModeOf(selection));
}

bool OffersText() {
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    // An empty text offers nothing to paste; the area's own copies are never
    // empty, and reading one would build the whole text.
    return offered != nullptr && offered->hasText() &&
           (dynamic_cast<const TLazyText*>(offered) != nullptr || !offered->text().isEmpty());
}

bool HasSelectionClipboard() {
    return QGuiApplication::clipboard()->supportsSelection();
}
