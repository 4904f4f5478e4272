// The text of the output area, held compactly: a sequence of pieces, each a
// run of whole lines. A text piece holds its lines as strings; a source
// piece holds none of its own and reads its line i as line first + i of a
// line source it shares (MemoLineSource.h), written when asked for.
// Positions count in the text whose lines are joined by CR LF, as the
// reports and the saved file read it.
#pragma once

#include "MemoSums.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TMemoLineSource;

// The model's size limits. The defaults serve the area; a test shrinks them
// so that pieces split and merge on nearly every edit. (The area's layout
// expects the default chunk.)
struct TMemoLimits {
    // A text piece holds at most this many lines: its own walks stay short.
    qint64 textLines = 256;
    // A long line is laid out and scrolled in chunks of about this many
    // characters; a line takes max(1, ceil(length / chunk)) scroll units.
    qint64 chunk = 4096;
    // A text of more characters is written on several threads when asked
    // for as one string.
    qint64 parallel = 1 << 22;

    // The scroll units of a line of `length` characters.
    constexpr qint64 ChunksOf(qint64 length) const {
        return length <= chunk ? 1 : (length + chunk - 1) / chunk;
    }
};

// One run of whole lines.
struct TMemoPiece {
    std::vector<QString> lines;                    // a text piece's lines
    std::shared_ptr<const TMemoLineSource> source; // set for a source piece
    qint64 first = 0;                              // source: its line of the piece's first
    qint64 count = 0;                              // lines
    qint64 chars = 0;                              // characters, line breaks not counted
    qint64 units = 0;                              // scroll units (see TMemoModel::Units)
};

// A stretch of text as the edits move it: `first`, then when `broken` a line
// break, the whole lines of `middle`, a line break and `last`.
struct TMemoFragment {
    QString first;
    bool broken = false;
    std::vector<TMemoPiece> middle;
    QString last;

    // Its length in the CR LF text; cost O(pieces).
    qint64 Length() const;
    // Characters held in strings (what a copy of it would cost).
    qint64 StringChars() const;
    bool IsEmpty() const { return !broken && first.isEmpty(); }

    // `text` split at '\n', CR LF and lone CR, its whole lines in pieces of
    // at most limits.textLines. Cost linear.
    static TMemoFragment FromText(QStringView text, const TMemoLimits& limits = {});
};

// One edit as a layout of the lines sees it: the lines [line, line +
// oldLines), which took the scroll units [unit, unit + oldUnits), became
// [line, line + newLines) taking newUnits; the lines behind moved with them.
struct TMemoLineEdit {
    qint64 line = 0, oldLines = 0, newLines = 0;
    qint64 unit = 0, oldUnits = 0, newUnits = 0;
};

class TMemoModel {
  public:
    explicit TMemoModel(const TMemoLimits& limits = {});
    ~TMemoModel();
    TMemoModel(const TMemoModel&) = delete;
    TMemoModel& operator=(const TMemoModel&) = delete;

    const TMemoLimits& Limits() const { return limits_; }

    // Empty when the pieces, their counts and the running totals agree and
    // every piece keeps to the limits; otherwise what is wrong. For tests;
    // cost linear in the lines.
    QString Check() const;

    // Length of the CR LF text; lines (at least 1); scroll units. O(1).
    qint64 Length() const;
    qint64 LineCount() const;
    qint64 Units() const;

    // Line and column of `position` (clamped to 0 .. Length(); a position
    // inside a CR LF counts as the end of its line), and back. O(log pieces
    // + a piece's lines, or log of a source piece's lines).
    struct TPlace {
        qint64 line = 0;
        qint64 column = 0;
    };
    TPlace PlaceOf(qint64 position) const;
    qint64 PositionOf(qint64 line, qint64 column) const;
    qint64 LineStart(qint64 line) const { return PositionOf(line, 0); }
    qint64 LineLength(qint64 line) const;
    // A scroll unit's line and which of the line's chunks it is.
    struct TUnitPlace {
        qint64 line = 0;
        qint64 chunk = 0;
    };
    // The scroll unit at which `line` begins, and the line and chunk of
    // unit `unit` (clamped to the units).
    qint64 UnitOfLine(qint64 line) const;
    TUnitPlace LineOfUnit(qint64 unit) const;

    // `count` characters (all when negative) of line `line` from `from`.
    // Cost: the characters read, plus a lookup.
    QString LineText(qint64 line, qint64 from = 0, qint64 count = -1) const;
    // The CR LF text from `start` to `end` (clamped to the text, an end
    // before the start read as the start), and the same in UTF-8: exactly
    // its characters, so a lone LF when it starts between a CR and its LF
    // and a lone CR when it ends there. With `lineFeeds` its lines end in a
    // line feed alone instead (as the clipboard offers them); that text has
    // no position inside a line break, and one there counts as the end of
    // its line, as in PlaceOf: a text starting there holds the break, one
    // ending there does not (the CR LF text without its CRs). Raises
    // rtl::EOutOfMemory when the memory check refuses its size. Cost linear
    // in its length, shared among the cores when it is long (the model must
    // not change meanwhile; it is read by several threads).
    QString Text(qint64 start, qint64 end, bool lineFeeds = false) const;
    QByteArray Utf8(qint64 start, qint64 end, bool lineFeeds = false) const;
    // The text from `start` to `end` as a fragment that shares the sources and
    // line strings: O(pieces and text lines covered), no characters copied.
    // A fragment holds whole line breaks: a position inside one counts as
    // the end of its line, as in Text with `lineFeeds` (and in Remove).
    TMemoFragment Copy(qint64 start, qint64 end) const;
    // Calls visit(part) with consecutive parts (each at most about 1 M
    // characters, never splitting a surrogate pair) that make up the CR LF
    // text from `start` to `end`, exactly its characters as Text gives
    // them; stops when visit returns false.
    bool ForEachPart(qint64 start, qint64 end, const std::function<bool(QStringView)>& visit) const;
    // True when every character of the text has a place in Windows-1252
    // (source pieces always do: their lines are ASCII). Cost: the text pieces' characters.
    bool FitsWindows1252() const;

    // Removes the text from `start` to `end` and returns it; undoing is
    // Insert(start, returned). With `held`, the strings returned stay
    // counted as held for undo (see AdjustHeld), so that keeping them asks
    // the memory check for nothing. Cost: the lines touched, plus O(pieces)
    // when whole lines go. Raises rtl::EOutOfMemory, with nothing changed,
    // when the memory check refuses what the edit needs.
    TMemoFragment Remove(qint64 start, qint64 end, bool held = false);
    // Inserts `fragment` at `position`; its pieces are taken over. With
    // `held`, the fragment came from Remove(..., true) and is no longer
    // counted as held. Raises rtl::EOutOfMemory, with nothing changed, as
    // Remove does.
    void Insert(qint64 position, TMemoFragment&& fragment, bool held = false);
    // A fragment of a line break and then every line of `source`, each
    // followed by a break, shared rather than written: inserted at the end
    // of a line (its `first` set to that line's text, a heading) it puts the
    // source's lines below it. For a model of `limits`. Cost O(1) when the
    // source's longest line fits a chunk; otherwise one look at each line's
    // length (a line longer than a chunk stands in a piece of its own).
    static TMemoFragment SourceFragment(std::shared_ptr<const TMemoLineSource> source,
                                        const TMemoLimits& limits = {});
    // The first line at or after `fromLine`, wrapping to the top, that a
    // source piece names for `key` (TMemoLineSource::LineOfKey) and holds;
    // -1 when there is none. Cost: O(pieces), and one look-up of the key in
    // each source.
    qint64 LineOfKey(std::string_view key, qint64 fromLine) const;
    // Back to one empty line.
    void Clear();

    // Counts the edits: every Remove and Insert that changed the text adds
    // one, Clear() more than the journal keeps. O(1).
    std::uint64_t Revision() const { return revision_; }
    // Appends to `edits` the edits made since `revision`, oldest first, and
    // returns true; false when the model no longer keeps them all (it keeps
    // the last few), and the caller must start afresh. Cost: the edits.
    bool EditsSince(std::uint64_t revision, std::vector<TMemoLineEdit>& edits) const;

    // What inserting `fragment` adds to the memory the model counts: its
    // strings, a line's cost for each new text line, room for its pieces.
    // Cost O(pieces of the fragment).
    std::uint64_t InsertBytes(const TMemoFragment& fragment) const;

    // Room for a run of edits that must all be made or none (the steps of an
    // undo group): claims `bytes` beyond what the model uses now, raising
    // rtl::EOutOfMemory with nothing changed when the check refuses, and
    // keeps every claim while it lives. The edits meanwhile take their room
    // from it; where one still wants more (a line copied for a moment) and
    // the check refuses, it goes on rather than stop halfway, and the claims
    // catch up with the next edit. Cost: one claim.
    class TRoom {
      public:
        TRoom(TMemoModel& model, std::uint64_t bytes);
        ~TRoom();
        TRoom(const TRoom&) = delete;
        TRoom& operator=(const TRoom&) = delete;

      private:
        TMemoModel& model_;
    };

    // Memory the model has claimed through the memory check.
    std::uint64_t ClaimedBytes() const { return claimed_; }
    // Counts `bytes` more (or less) as held outside the pieces, for the
    // undo data; raises rtl::EOutOfMemory when the check refuses growth.
    void AdjustHeld(std::int64_t bytes);

    // Writes the text to `path` (MemoSave.cpp): Windows-1252 when every character has a
    // place there, otherwise UTF-8 behind a byte-order mark, CR LF between
    // lines. Atomic where a temporary file can be made beside the target;
    // where it cannot, an existing target is written in place, once the
    // whole output is known to fit its disk (else rtl::EDiskFull, the file
    // unchanged). A target that is no regular file is refused. Calls
    // progress(done, total) every few MB; when it returns false the writing
    // is cancelled, the earlier file kept, and false returned (in place the
    // writing goes on to the end, and endCancelling() is called first, once
    // the earlier content is about to be cut). Raises rtl::EFCreateError
    // when the file cannot be created, rtl::EWriteError when writing fails,
    // and in place rtl::EIncompleteFile. A long text is encoded in blocks on
    // several threads while the calling one writes them in order and hears
    // the progress (the model must not change meanwhile; it is read by
    // several threads); memory: two encoded blocks of 2^20 characters for
    // each encoding thread, whatever the size of the text.
    bool Save(const QString& path,
              const std::function<bool(qint64 done, qint64 total)>& progress = {},
              const std::function<void()>& endCancelling = {}) const;

  private:
    struct TFound {
        std::size_t piece = 0;
        qint64 line = 0;  // first line of the piece
        qint64 start = 0; // its position
        qint64 unit = 0;  // its first unit
    };

    // The piece whose range holds `position`, line or unit (the last piece
    // for one beyond the end), with where it starts.
    TFound FindPosition(qint64 position) const;
    TFound FindLine(qint64 line) const;
    TFound FindUnit(qint64 unit) const;
    TFound FoundAt(std::size_t piece) const;
    void Rebuild() const;
    void Changed(std::size_t piece, qint64 dLines, qint64 dChars, qint64 dUnits);
    void SetLine(qint64 line, QString text);
    std::size_t SplitAt(qint64 line);
    std::vector<TMemoPiece> TakeLines(qint64 first, qint64 end);
    void PutLines(qint64 before, std::vector<TMemoPiece>&& pieces);
    void MergeAround(std::size_t piece);
    // Makes the written line `line` a source line again where it reads as
    // the line a neighbouring source piece continues with: an edit inside a
    // range, undone, gives the range back. Cost: a line's characters.
    void Reclaim(qint64 line);
    void Reserve(std::uint64_t extraBytes);
    std::uint64_t PieceBytes(std::uint64_t morePieces) const;
    void Settle();
    std::uint64_t Usage() const;

    TMemoLimits limits_;
    std::vector<TMemoPiece> pieces_;
    mutable TMemoSums sums_;
    mutable std::uint64_t textChars_ = 0, textLines_ = 0; // of the text pieces
    mutable bool dirty_ = true;
    std::int64_t held_ = 0;              // undo data, counted by the owner
    std::uint64_t claimed_ = 0;          // claimed through the memory check
    int rooms_ = 0;                      // TRooms living
    std::vector<TMemoLineEdit> journal_; // the last edits, oldest first
    std::uint64_t revision_ = 0;
    void Journal(const TMemoLineEdit& edit);

    // A stretch of the text cut into ranges of whole lines for the threads
    // that write it: range r is lines [lines[r], lines[r + 1]), starting
    // offsets[r] characters into the stretch.
    struct TSpan {
        qint64 start = 0, end = 0;
        TPlace a, b;
        // The stretch starts between the CR and the LF after line a.line
        // (ends between those after line b.line).
        bool startsInBreak = false, endsInBreak = false;
        int writers = 1;
        std::vector<qint64> lines, offsets;
        // Where range r starts in the text written, and its length, with CR
        // LF or (`lineFeeds`) LF line ends.
        qint64 Offset(std::size_t r, bool lineFeeds) const;
        qint64 Size(bool lineFeeds) const;
    };
    TSpan SpanOf(qint64 start, qint64 end) const;
    template <class Work> void ForEachRange(const TSpan& span, Work&& work) const;
    // Writes range r of `span` into `out`, each line end a CR LF or
    // (`lineFeeds`) a line feed alone.
    template <class Out>
    void Write(const TSpan& span, std::size_t r, bool lineFeeds, Out& out) const;
    // The CR LF text from `start` to `end` encoded into `out`, which it
    // replaces: one byte a character in Windows-1252 when `windows1252`
    // (a character it lacks as '?'), otherwise UTF-8 as QString::toUtf8()
    // writes it. Both ends must be BlockEdge()s. Raises std::bad_alloc
    // when `out` cannot grow. Cost linear in the stretch, on the calling
    // thread; any number of threads may encode at once while the model does
    // not change.
    void Encode(qint64 start, qint64 end, bool windows1252, std::string& out) const;
    // `position` moved to where a stretch may begin or end: out of a CR LF
    // to the end of its line, and past the low half of a surrogate pair
    // that it would split. Cost: a lookup.
    qint64 BlockEdge(qint64 position) const;
};
