#include "MemoHistory.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int64_t kCharBytes = sizeof(QChar);

} // namespace

void TMemoHistory::Clear(TMemoModel& model) {
    DropFrom(model, 0);
    state_ = 0;
    bufferEnd_ = 0;
}

void TMemoHistory::DropFrom(TMemoModel& model, std::size_t first) {
    if (first >= groups_.size())
        return;
    qint64 held = 0;
    for (std::size_t g = first; g < groups_.size(); ++g)
        for (const TStep& step : groups_[g].steps)
            held += step.removed.StringChars();
    groups_.resize(first);
    model.AdjustHeld(-held * kCharBytes);
}

TMemoChange TMemoHistory::Edit(TMemoModel& model, qint64 start, qint64 end, TMemoFragment&& text,
                               EMemoEdit kind, bool join) {
    if (start > end)
        std::swap(start, end);

    const qint64 insertedLength = text.Length();
    const bool endsInserted = kind != EMemoEdit::Lines && insertedLength > 0 &&
                              (text.broken ? !text.last.isEmpty() : !text.first.isEmpty());
    const bool leadingBreak = text.broken && text.first.isEmpty();
    // What the edit inserts is claimed before the text changes, so that no
    // refusal comes halfway (nor when putting the removed text back). What
    // it removes stays counted, as held for undo, from the moment it leaves
    // the text: keeping it costs no more than it did there.
    const TMemoModel::TRoom room(model, model.InsertBytes(text));
    TMemoFragment removed = model.Remove(start, end, true);
    try {
        model.Insert(start, std::move(text));
    } catch (...) {
        model.Insert(start, std::move(removed), true); // put back
        throw;
    }
    // A new edit ends what could be redone.
    DropFrom(model, state_);
    const qint64 strPos = bufferEnd_;
    bufferEnd_ += insertedLength;
    const TMemoChange change{start, end, insertedLength};

    TGroup* last = state_ > 0 ? &groups_[state_ - 1] : nullptr;
    if (last != nullptr && !join && !last->steps.empty()) {
        TStep& step = last->steps.back();
        if (kind == EMemoEdit::Typing && last->endsInserted && removed.IsEmpty() &&
            step.pos + step.insertedLength == start && last->strEnd == strPos) {
            step.insertedLength += insertedLength;
            last->strEnd = bufferEnd_;
            return change;
        }
        // A key's removal right behind the last one's place (Delete) or
        // right before it (Backspace), whichever key made either.
        const bool keyRemoval = kind == EMemoEdit::Backspace || kind == EMemoEdit::Delete;
        const bool plain = !removed.broken && insertedLength == 0;
        if (keyRemoval && last->keyRemoval && plain && step.insertedLength == 0 &&
            !step.removed.broken) {
            if (step.pos == start) {
                step.removed.first += removed.first;
                return change;
            }
            if (end == step.pos) {
                step.removed.first.prepend(removed.first);
                step.pos = start;
                return change;
            }
        }
    }
    if (!join || last == nullptr) {
        groups_.emplace_back();
        ++state_;
        last = &groups_.back();
        // A paste at the very start begins with a block format step in
        // QTextDocument, after which its undo puts the caret behind the
        // first line.
        last->pastedAtStart =
            kind == EMemoEdit::Paste && start == 0 && removed.IsEmpty() && !leadingBreak;
    }
    last->steps.push_back({start, std::move(removed), insertedLength});
    last->endsInserted = endsInserted;
    last->keyRemoval = (kind == EMemoEdit::Backspace || kind == EMemoEdit::Delete) &&
                       !last->steps.back().removed.broken;
    last->strEnd = insertedLength > 0 ? bufferEnd_ : -1;
    return change;
}

void TMemoHistory::AddFormatStep(TMemoModel& model, qint64 lineStart) {
    DropFrom(model, state_);
    groups_.emplace_back();
    groups_.back().formatLine = lineStart;
    ++state_;
}

TMemoHistory::TResult TMemoHistory::Undo(TMemoModel& model, TWatcher* watcher) {
    if (state_ == 0)
        return {};
    --state_;
    try {
        return Swap(model, false, watcher);
    } catch (...) {
        ++state_;
        throw;
    }
}

TMemoHistory::TResult TMemoHistory::Redo(TMemoModel& model, TWatcher* watcher) {
    if (state_ >= groups_.size())
        return {};
    // The swapped steps, applied again.
    TResult result = Swap(model, true, watcher);
    ++state_;
    return result;
}

TMemoHistory::TResult TMemoHistory::Swap(TMemoModel& model, bool redoing, TWatcher* watcher) {
    TGroup& group = groups_[state_];
    TResult result;
    result.done = true;
    if (group.formatLine >= 0) {
        // Either way the caret goes behind the line, as QTextDocument puts it
        // after a change of a line's format.
        const qint64 line = model.PlaceOf(group.formatLine).line;
        result.caret = line + 1 < model.LineCount() ? model.LineStart(line + 1) : model.Length();
        return result;
    }
    // Every step or none: what the steps bring back is claimed before the
    // first changes the text (the text each takes out moves into the undo
    // data, which costs no more than it did in the text).
    std::uint64_t need = 0;
    for (const TStep& step : group.steps) {
        const auto held = static_cast<std::uint64_t>(step.removed.StringChars()) * kCharBytes;
        const std::uint64_t bytes = model.InsertBytes(step.removed);
        need += bytes > held ? bytes - held : 0;
    }
    const TMemoModel::TRoom room(model, need);
    result.changes.reserve(group.steps.size());

    qint64 editPos = -1, editLength = 0;
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) {
        const qint64 back = it->removed.Length();
        const TMemoChange change{it->pos, it->pos + it->insertedLength, back};
        if (watcher != nullptr)
            watcher->Before(change);
        TMemoFragment inserted = model.Remove(it->pos, it->pos + it->insertedLength, true);
        if (it->insertedLength > 0) {
            editPos = it->pos;
            editLength = 0;
        }
        model.Insert(it->pos, std::move(it->removed), true);
        if (back > 0) {
            if (editPos != it->pos)
                editLength = 0;
            editPos = it->pos;
            editLength += back;
        }
        it->removed = std::move(inserted);
        it->insertedLength = back;
        result.changes.push_back(change);
        if (watcher != nullptr)
            watcher->After(change);
    }
    // Redo applies the swapped steps in their first order.
    std::reverse(group.steps.begin(), group.steps.end());
    group.endsInserted = false;
    group.keyRemoval = false;
    if (group.pastedAtStart && !redoing)
        result.caret = model.LineCount() > 1 ? model.LineStart(1) : model.Length();
    else
        result.caret = editPos >= 0 ? editPos + editLength : -1;
    return result;
}
