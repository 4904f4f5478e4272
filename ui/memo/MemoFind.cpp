#include "MemoFind.h"

#include "Cpus.h"
#include "MemoLineSource.h"
#include "MemoModel.h"
#include "Memory.h"
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Below this many characters one thread searches alone: starting threads
// would cost more than they save.
constexpr qint64 kParallel = 1 << 22;
// The stretches of a long search: enough per thread that a slow one holds
// up little, none so small that finding its place costs more than reading.
constexpr qint64 kFewestChars = 1 << 22;
constexpr qint64 kMostChars = 1 << 24;
constexpr int kStretchesPerThread = 16;

int ThreadsFor(qint64 chars) {
    if (chars < kParallel)
        return 1;
    // As many threads as the process may use CPUs, no more: more only take
    // turns.
    const auto cpus = static_cast<std::uint64_t>(std::clamp(rtl::UsableCpus(), 1, 32));
    return static_cast<int>(1 + rtl::ThreadsThatFit(cpus - 1, 0));
}

// A place between two characters where a stretch may begin: not inside a
// CR LF, which the model reads as the end of the line (a stretch beginning
// there would read its text from the CR), and not inside a surrogate pair,
// as case folding reads a low surrogate together with the high one before
// it. The start moved by one loses no match: none begins with an LF.
qint64 CharBoundary(const TMemoModel& model, qint64 position) {
    if (position <= 0 || position >= model.Length())
        return position;
    const TMemoModel::TPlace place = model.PlaceOf(position);
    if (model.PositionOf(place.line, place.column) != position)
        return position + 1; // between CR and LF
    if (place.column == 0 || place.column == model.LineLength(place.line))
        return position;
    const QString around = model.LineText(place.line, place.column - 1, 2);
    if (around.size() == 2 && around[0].isHighSurrogate() && around[1].isLowSurrogate())
        return position + 1;
    return position;
}

// The search of the text [readStart, readEnd) as the model hands it out in
// parts: the match that lies wholly inside it and comes first (forward) or
// last (backward). A match across two parts is found in the junction, the
// last L - 1 characters of the one and the first L - 1 of the next. For
// lines too long to be written whole.
class TPartSearch {
  public:
    TPartSearch(QStringView needle, Qt::CaseSensitivity cs, bool forward)
        : needle_(needle), cs_(cs), forward_(forward) {}

    // Searches; `go(chars)` is asked after every part with the characters
    // just read, and a false answer stops. Returns the match or -1.
    template <class Go>
    qint64 Run(const TMemoModel& model, qint64 readStart, qint64 readEnd, Go&& go) {
        found_ = -1;
        qint64 at = readStart; // where the part starts
        tail_.clear();
        model.ForEachPart(readStart, readEnd, [&](QStringView part) {
            const bool done = Part(part, at);
            at += part.size();
            return !done && go(part.size());
        });
        return found_;
    }

  private:
    // Returns true when the answer is known.
    bool Part(QStringView part, qint64 at) {
        const qsizetype length = needle_.size();
        if (!tail_.isEmpty()) {
            join_ = tail_;
            join_ += part.left(length - 1);
            // Every match in the join begins in the tail and ends in the part.
            const qint64 base = at - tail_.size();
            qsizetype i = -1;
            if (join_.size() >= length)
                i = forward_ ? join_.indexOf(needle_, 0, cs_)
                             : join_.lastIndexOf(needle_, join_.size() - length, cs_);
            if (i >= 0) {
                found_ = base + i;
                if (forward_)
                    return true;
            }
        }
        if (part.size() >= length) {
            const qsizetype i = forward_ ? part.indexOf(needle_, 0, cs_)
                                         : part.lastIndexOf(needle_, part.size() - length, cs_);
            if (i >= 0) {
                found_ = at + i;
                if (forward_)
                    return true;
            }
        }
        // The last L - 1 characters: the starts not yet tried.
        if (length > 1) {
            if (part.size() >= length - 1) {
                tail_ = part.right(length - 1).toString();
            } else {
                tail_ += part;
                tail_.remove(0, tail_.size() - (length - 1));
            }
        }
        return false;
    }

    QStringView needle_;
    Qt::CaseSensitivity cs_;
    bool forward_;
    qint64 found_ = -1;
    QString tail_;
    QString join_;
};

// The needle as it matches a source's lines, which are ASCII: each character
// by its folded form when case does not count (Qt compares folded
// characters, and an ASCII character folds to an ASCII one, so a needle
// character that folds to none matches no source line: the Kelvin sign
// matches k, ä nothing).
struct TByteNeedle {
    bool possible = true;
    bool fold = false; // the lines' letters are to be lowered before comparing
    std::string bytes;
    std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searcher;

    // The searcher holds on to `bytes`: no copies.
    TByteNeedle(const TByteNeedle&) = delete;
    TByteNeedle& operator=(const TByteNeedle&) = delete;

    TByteNeedle(QStringView needle, Qt::CaseSensitivity cs) {
        for (const QChar c : needle) {
            const char16_t u =
                cs == Qt::CaseSensitive ? c.unicode() : QChar::toCaseFolded(c.unicode());
            if (u >= 0x80 || c.isSurrogate()) {
                possible = false;
                return;
            }
            bytes += static_cast<char>(u);
            fold = fold || (cs == Qt::CaseInsensitive && IsAsciiLetter(u));
        }
        searcher.emplace(bytes.begin(), bytes.end());
    }

    // The first (forward) or last match in `text`, or npos. The last is
    // the last of the matches found forward: Horspool's skips beat a
    // backward walk that compares at every place.
    std::size_t Find(std::string_view text, bool forward) const {
        std::size_t found = std::string_view::npos;
        for (auto from = text.begin();;) {
            const auto match = (*searcher)(from, text.end()).first;
            if (match == text.end())
                return found;
            found = static_cast<std::size_t>(match - text.begin());
            if (forward)
                return found;
            from = match + 1;
        }
    }
    static bool IsAsciiLetter(char16_t u) { return (u | 0x20) >= u'a' && (u | 0x20) <= u'z'; }
};

// A needle of ASCII characters that are no letters matches the same with or
// without case: nothing else folds to a digit, a comma or a space. Searching
// it with case is Qt's quicker way.
Qt::CaseSensitivity QuickerCase(QStringView needle, Qt::CaseSensitivity cs) {
    if (cs == Qt::CaseSensitive)
        return cs;
    for (const QChar c : needle)
        if (c.unicode() >= 0x80 || TByteNeedle::IsAsciiLetter(c.unicode()))
            return cs;
    return Qt::CaseSensitive;
}

// Lines of a source longer than this are read in parts (TPartSearch), not
// written whole.
constexpr qint64 kLongLine = 1 << 16;
// The most lines a stretch copies at a time.
constexpr qint64 kWindowLines = 1 << 16;
// A batch of source lines written and searched at a time.
constexpr qint64 kBatch = 1 << 18;

// The search of one stretch: the match starting in [start, end) that comes
// first (forward) or last (backward). It reads the text [start, end + L - 1)
// line by line, as a copy that shares the model's lines and sources: no
// match spans a line break, so each line, and each batch of a source's lines
// written at once, is searched alone. Text lines are searched as they are
// held; a source's lines as the bytes it writes.
class TStretchSearch {
  public:
    TStretchSearch(QStringView needle, Qt::CaseSensitivity cs, bool forward)
        : needle_(needle), cs_(QuickerCase(needle, cs)), forward_(forward), bytes_(needle, cs),
          parts_(needle, cs_, forward) {}

    template <class Go> qint64 Run(const TMemoModel& model, qint64 start, qint64 end, Go&& go) {
        const qint64 readEnd = std::min(model.Length(), end + needle_.size() - 1);
        stopped_ = false;
        read_ = 0;
        // Windows of whole lines, so that a copy holds few text lines at a
        // time (a source's lines cost nothing to copy); no match crosses
        // from one into the next, as none spans a line break.
        windows_.assign(1, start);
        const qint64 lines = model.LineCount();
        for (qint64 line = model.PlaceOf(start).line + kWindowLines; line < lines;
             line += kWindowLines) {
            const qint64 edge = model.LineStart(line);
            if (edge >= readEnd)
                break;
            windows_.push_back(edge);
        }
        windows_.push_back(readEnd);
        const auto count = static_cast<qsizetype>(windows_.size()) - 1;
        for (qsizetype k = 0; k < count; ++k) {
            const auto w = static_cast<std::size_t>(forward_ ? k : count - 1 - k);
            const qint64 match = InWindow(model, windows_[w], windows_[w + 1], go);
            if (match >= 0 || stopped_)
                return stopped_ ? -1 : match;
        }
        go(read_);
        return -1;
    }

  private:
    // The text [start, end) of the stretch as a copy that shares the model's
    // lines and sources, searched piece by piece.
    template <class Go>
    qint64 InWindow(const TMemoModel& model, qint64 start, qint64 end, Go&& go) {
        const TMemoFragment fragment = model.Copy(start, end);
        // Where each piece of the copy starts; `first` at `start`.
        segments_.clear();
        qint64 at = start;
        segments_.push_back({nullptr, &fragment.first, at});
        if (fragment.broken) {
            at += fragment.first.size() + 2;
            for (const TMemoPiece& piece : fragment.middle) {
                if (piece.source) {
                    segments_.push_back({&piece, nullptr, at});
                } else {
                    for (const QString& line : piece.lines) {
                        segments_.push_back({nullptr, &line, at});
                        at += line.size() + 2;
                    }
                    continue;
                }
                at += piece.chars + 2 * piece.count;
            }
            segments_.push_back({nullptr, &fragment.last, at});
        }
        const auto count = static_cast<qsizetype>(segments_.size());
        for (qsizetype k = 0; k < count; ++k) {
            const TSegment& segment =
                segments_[static_cast<std::size_t>(forward_ ? k : count - 1 - k)];
            const qint64 match = segment.piece ? InSource(model, *segment.piece, segment.at, go)
                                               : InLine(*segment.line, segment.at);
            if (match >= 0 || stopped_)
                return stopped_ ? -1 : match;
            if (read_ >= kBatch) {
                stopped_ = !go(read_);
                read_ = 0;
                if (stopped_)
                    return -1;
            }
        }
        return -1;
    }

    struct TSegment {
        const TMemoPiece* piece; // a source piece, or
        const QString* line;     // a text line
        qint64 at;
    };

    qint64 InLine(QStringView line, qint64 at) {
        read_ += line.size();
        const qsizetype length = needle_.size();
        if (line.size() < length)
            return -1;
        const qsizetype i = forward_ ? line.indexOf(needle_, 0, cs_)
                                     : line.lastIndexOf(needle_, line.size() - length, cs_);
        return i < 0 ? -1 : at + i;
    }

    template <class Go>
    qint64 InSource(const TMemoModel& model, const TMemoPiece& piece, qint64 at, Go&& go) {
        if (!bytes_.possible) {
            read_ += piece.chars;
            return -1;
        }
        const TMemoLineSource& source = *piece.source;
        if (source.LongestLine() > kLongLine) {
            // Lines too long to write whole: the model's parts, with their
            // junctions.
            const qint64 match = parts_.Run(model, at, at + piece.chars + 2 * piece.count,
                                            [&](qint64 chars) { return Go_(go, chars); });
            return stopped_ ? -1 : match;
        }
        const qint64 before = source.CharsBefore(piece.first);
        const qint64 perBatch = std::max<qint64>(
            1, kBatch * piece.count / std::max<qint64>(1, piece.chars + 2 * piece.count));
        const qint64 batches = (piece.count + perBatch - 1) / perBatch;
        for (qint64 k = 0; k < batches; ++k) {
            const qint64 batch = forward_ ? k : batches - 1 - k;
            const qint64 j = batch * perBatch;
            const qint64 n = std::min(perBatch, piece.count - j);
            text_.clear();
            source.AppendLines(piece.first + j, n, "\r\n", text_);
            if (bytes_.fold)
                for (char& c : text_)
                    c = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
            const std::size_t i = bytes_.Find(text_, forward_);
            if (i != std::string_view::npos)
                return at + source.CharsBefore(piece.first + j) - before + 2 * j +
                       static_cast<qint64>(i);
            if (!Go_(go, static_cast<qint64>(text_.size())))
                return -1;
        }
        return -1;
    }

    template <class Go> bool Go_(Go&& go, qint64 chars) {
        read_ += chars;
        if (read_ >= kBatch) {
            stopped_ = !go(read_);
            read_ = 0;
        }
        return !stopped_;
    }

    QStringView needle_;
    Qt::CaseSensitivity cs_;
    bool forward_;
    TByteNeedle bytes_;
    TPartSearch parts_;
    std::vector<qint64> windows_;
    std::vector<TSegment> segments_;
    std::string text_;
    qint64 read_ = 0;
    bool stopped_ = false;
};

bool HoldsBreak(QStringView needle) {
    return needle.contains(u'\n') || needle.contains(u'\r');
}

} // namespace

qint64 FindStartIn(const TMemoModel& model, QStringView needle, Qt::CaseSensitivity cs, qint64 lo,
                   qint64 hi, bool forward, const TMemoFindTick& tick, bool* cancelled,
                   qint64 stretch) {
    if (cancelled)
        *cancelled = false;
    // Settles the model's totals here, before threads read them.
    const qint64 textLength = model.Length();
    lo = CharBoundary(model, std::clamp<qint64>(lo, 0, textLength));
    hi = std::clamp<qint64>(hi, lo, textLength);
    if (needle.isEmpty() || HoldsBreak(needle) || hi <= lo)
        return -1;

    const qint64 total = hi - lo;
    const int threads = ThreadsFor(total);
    if (stretch <= 0)
        stretch =
            std::clamp<qint64>(total / (threads * kStretchesPerThread), kFewestChars, kMostChars);
    std::vector<qint64> bounds{lo};
    for (qint64 b = lo + stretch; b < hi; b += stretch) {
        const qint64 edge = CharBoundary(model, b);
        if (edge > bounds.back() && edge < hi)
            bounds.push_back(edge);
    }
    bounds.push_back(hi);
    const int stretches = static_cast<int>(bounds.size()) - 1;

    // Stretches are taken in the order of the search; once one has a match,
    // those behind it in that order are not needed, those before it are.
    std::atomic<int> next{0};
    std::atomic<int> best{stretches}; // order of the stretch with the best match
    std::atomic<bool> stop{false};
    std::atomic<qint64> done{0};
    std::vector<qint64> found(static_cast<std::size_t>(stretches), -1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));

    Berechnungen::detail::RunWorkers(std::min(threads, stretches), [&](int w) {
        failures[static_cast<std::size_t>(w)] = Berechnungen::detail::CaptureFailure([&] {
            TStretchSearch search(needle, cs, forward);
            for (int order; !stop.load() && (order = next.fetch_add(1)) < stretches;) {
                if (order > best.load())
                    break;
                const int s = forward ? order : stretches - 1 - order;
                const qint64 match =
                    search.Run(model, bounds[static_cast<std::size_t>(s)],
                               bounds[static_cast<std::size_t>(s) + 1], [&](qint64 chars) {
                                   const qint64 sum = done.fetch_add(chars) + chars;
                                   if (tick && std::this_thread::get_id() == caller &&
                                       !tick(std::min(sum, total), total))
                                       stop.store(true);
                                   return !stop.load() && order <= best.load();
                               });
                if (match >= 0) {
                    found[static_cast<std::size_t>(s)] = match;
                    for (int b = best.load(); order < b && !best.compare_exchange_weak(b, order);) {
                    }
                }
            }
        });
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    if (stop.load()) {
        if (cancelled)
            *cancelled = true;
        return -1;
    }
    const int order = best.load();
    if (order >= stretches)
        return -1;
    return found[static_cast<std::size_t>(forward ? order : stretches - 1 - order)];
}

TMemoFindResult FindInMemo(const TMemoModel& model, const TMemoFindRequest& request,
                           const TMemoFindTick& tick) {
    TMemoFindResult result;
    const qint64 length = model.Length();
    const qint64 from = std::clamp<qint64>(request.from, 0, length);
    const QStringView needle = request.needle;
    if (needle.isEmpty() || HoldsBreak(needle))
        return result;

    // The two passes count as one in the progress: the first the part of
    // the text on the search's side of `from`, the second the rest.
    qint64 before = 0;
    const TMemoFindTick counted = !tick ? TMemoFindTick() : [&](qint64 done, qint64) {
        return tick(std::min(before + done, length), length);
    };
    bool cancelled = false;
    qint64 match =
        request.forward
            ? FindStartIn(model, needle, request.cs, from, length, true, counted, &cancelled)
            : FindStartIn(model, needle, request.cs, 0, from, false, counted, &cancelled);
    if (match < 0 && !cancelled && request.wrap) {
        // Wrapped, the search reads what the first pass left, up to where
        // that one began (a match may reach across `from`).
        before = request.forward ? length - from : from;
        match =
            request.forward
                ? FindStartIn(model, needle, request.cs, 0, from, true, counted, &cancelled)
                : FindStartIn(model, needle, request.cs, from, length, false, counted, &cancelled);
        result.wrapped = match >= 0;
    }
    if (cancelled) {
        result.state = TMemoFindResult::EState::Cancelled;
        result.wrapped = false;
        return result;
    }
    if (match >= 0) {
        result.state = TMemoFindResult::EState::Found;
        result.start = match;
        result.length = needle.size();
    }
    return result;
}
