#include "MemoClipboard.h"

#include "MemoModel.h"

#include "Memory.h"
#include "Parallel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Moves the characters of [at, end) to `out` (not behind `at`), each CR of
// a CR LF left out; returns where they end.
template <class Char> Char* DropLineFeedCarriageReturns(Char* at, Char* const end, Char* out) {
    const Char cr(u'\r'), lf(u'\n');
    for (;;) {
        // Each line moves as one block.
        Char* const next = std::find(at, end, cr);
        out = std::move(at, next, out);
        at = next;
        if (at == end)
            return out;
        if (at + 1 != end && at[1] == lf)
            ++at;
        else
            *out++ = *at++;
    }
}

// `text` with each CR LF made a LF, in place: the area's lines are joined by
// CR LF, the clipboard's by LF, as QPlainTextEdit offers them (Qt's Windows
// clipboard turns them into CR LF there itself). A long text is done in
// parts on all cores, as the model writes it, then the parts are closed up.
template <class Text> void ToLineFeeds(Text& text) {
    auto* const begin = text.data();
    using Char = std::remove_pointer_t<decltype(begin)>;
    const qsizetype size = text.size();
    constexpr qsizetype kOneThread = 1 << 22;
    const auto cores =
        static_cast<std::uint64_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 32u));
    const int parts =
        size < kOneThread ? 1 : static_cast<int>(1 + rtl::ThreadsThatFit(cores - 1, 0));
    // No cut between a CR and its LF.
    std::vector<Char*> cuts(static_cast<std::size_t>(parts) + 1, begin + size);
    cuts[0] = begin;
    for (int p = 1; p < parts; ++p) {
        Char* cut = begin + size * p / parts;
        if (cut[-1] == Char(u'\r') && cut[0] == Char(u'\n'))
            ++cut;
        cuts[static_cast<std::size_t>(p)] = std::max(cut, cuts[static_cast<std::size_t>(p) - 1]);
    }
    std::vector<Char*> ends(static_cast<std::size_t>(parts));
    Berechnungen::detail::RunWorkers(parts, [&](int p) {
        const auto i = static_cast<std::size_t>(p);
        ends[i] = DropLineFeedCarriageReturns(cuts[i], cuts[i + 1], cuts[i]);
    });
    Char* out = ends[0];
    for (std::size_t i = 1; i < ends.size(); ++i)
        out = std::move(cuts[i], ends[i], out);
    text.truncate(out - begin);
}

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
        // a string: either is written straight, on all cores, while the
        // window waits for it, then given LF line ends.
        try {
            if (type.id() == QMetaType::QByteArray) {
                QByteArray bytes = text_->Utf8(0, text_->Length());
                ToLineFeeds(bytes);
                return bytes;
            }
            QString text = text_->Text(0, text_->Length());
            ToLineFeeds(text);
            return text;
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
