#include "MemoListLines.h"

#include "MemoLineSource.h"

#include <algorithm>

namespace memo_detail {

namespace {

// Lines this long are kept once written: a layout reads one chunk of such a
// line after another, and writing all of it for each would cost its length
// every time.
constexpr qint64 kKeptLine = 1 << 16;

// The last long line written on this thread. The source is held weakly, so
// that a source gone is never mistaken for a new one at the same address.
struct TKeptLine {
    std::weak_ptr<const TMemoLineSource> source;
    qint64 line = -1;
    std::string text;
};

thread_local TKeptLine kept;

} // namespace

void AppendSourceLine(const std::shared_ptr<const TMemoLineSource>& source, qint64 line,
                      qint64 from, qint64 count, QString& out, std::string& scratch) {
    const qint64 length = source->CharsBefore(line + 1) - source->CharsBefore(line);
    from = std::clamp<qint64>(from, 0, length);
    count = std::clamp<qint64>(count, 0, length - from);
    if (count == 0)
        return;
    const std::string* text = &scratch;
    if (length > kKeptLine) {
        if (kept.line != line || kept.source.lock() != source) {
            kept.text.clear();
            kept.text.shrink_to_fit();
            source->AppendLines(line, 1, {}, kept.text);
            kept.source = source;
            kept.line = line;
        }
        text = &kept.text;
    } else {
        scratch.clear();
        source->AppendLines(line, 1, {}, scratch);
    }
    out += QLatin1StringView(text->data() + from, count);
}

} // namespace memo_detail
