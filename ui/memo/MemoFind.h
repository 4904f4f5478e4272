// Finding a text in the output area: the engine, without widgets, over the
// model's public interface. It cuts the CR LF text into stretches that
// several threads search at once, each stretch read on by the needle's
// length less one, so that a match across a stretch's edge is found as in
// one plain scan. A stretch is read line by line, as a copy that shares the
// model's strings and line sources: text lines are searched as they are
// held, the lines of a source as the ASCII bytes it writes.
//
// The needle is one line, typed in a one-line field: a needle that holds a
// line break (CR or LF) matches nothing, so no match ever spans a line
// break. Matching is literal, character by character as QString::indexOf
// compares them (case-insensitively by Unicode's simple case folding unless
// asked to respect case).
#pragma once

#include <QString>

#include <functional>

class TMemoModel;

// The progress of a long find: the characters searched and the total;
// returns false once the find is to stop. Called on the calling thread only.
using TMemoFindTick = std::function<bool(qint64 done, qint64 total)>;

struct TMemoFindRequest {
    QString needle;
    // Where the search starts: forward, the first match starting at or
    // after `from`; backward, the last one starting before `from`.
    qint64 from = 0;
    bool forward = true;
    Qt::CaseSensitivity cs = Qt::CaseInsensitive;
    // When nothing is found on that side of `from`, the search goes on from
    // the other end of the text.
    bool wrap = true;
};

struct TMemoFindResult {
    enum class EState { Found, NotFound, Cancelled };
    EState state = EState::NotFound;
    qint64 start = -1;    // the match, when found
    qint64 length = 0;    // its length: the needle's
    bool wrapped = false; // found only beyond the end (or start) of the text
};

// Finds request.needle in `model` as described above. Calls tick now and
// then (about every quarter million characters searched on the calling
// thread);
// when it returns false, the find stops and reports Cancelled. The model
// must not change meanwhile (it is read by several threads). Raises nothing
// but what the model's reading raises (rtl::EOutOfMemory). Cost: linear in
// the text searched, shared among the cores when it is long; a forward find
// stops soon after its match.
TMemoFindResult FindInMemo(const TMemoModel& model, const TMemoFindRequest& request,
                           const TMemoFindTick& tick = {});

// The match starting in [lo, hi) that comes first (forward) or last
// (backward), or -1; `cancelled` (when given) is set when tick stopped it.
// The stretches are `stretch` characters long, or of the engine's own size
// for 0 (tests take a few characters, to put edges everywhere). The same
// threads as FindInMemo, without wrapping; for FindInMemo and its tests.
// Raises and costs as FindInMemo.
qint64 FindStartIn(const TMemoModel& model, QStringView needle, Qt::CaseSensitivity cs, qint64 lo,
                   qint64 hi, bool forward, const TMemoFindTick& tick, bool* cancelled,
                   qint64 stretch = 0);
