#include "MemoHistory.h"

#include <algorithm>
#include <utility>

void TMemoHistory::Clear() {
    groups_.clear();
    state_ = 0;
    bufferEnd_ = 0;
}

void TMemoHistory::DropRedo() {
    // A new edit ends what could be redone.
    if (state_ < groups_.size())
        groups_.resize(state_);
}

TMemoChange TMemoHistory::Edit(TMemoModel& model, qint64 start, qint64 end, TMemoFragment&& text,
                               EMemoEdit kind, bool join) {
    if (start > end)
        std::swap(start, end);
    DropRedo();

    const qint64 insertedLength = text.Length();
    const bool endsInserted = kind != EMemoEdit::Lines && insertedLength > 0 &&
                              (text.broken ? !text.last.isEmpty() : !text.first.isEmpty());
    const bool leadingBreak = text.broken && text.first.isEmpty();
    model.AdjustHeld(0);
    TMemoFragment removed = model.Remove(start, end);
    try {
        model.Insert(start, std::move(text));
    } catch (...) {
        model.Insert(start, std::move(removed));
        throw;
    }
    const qint64 strPos = bufferEnd_;
    bufferEnd_ += insertedLength;
    model.AdjustHeld(removed.StringChars() * static_cast<qint64>(sizeof(QChar)));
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
        const bool plain = !removed.broken && insertedLength == 0;
        if (last->keyRemoval && plain && step.insertedLength == 0 && !step.removed.broken) {
            if (kind == EMemoEdit::Delete && step.pos == start) {
                step.removed.first += removed.first;
                return change;
            }
            if (kind == EMemoEdit::Backspace && end == step.pos) {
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

void TMemoHistory::AddFormatStep(qint64 lineStart) {
    DropRedo();
    groups_.emplace_back();
    groups_.back().formatLine = lineStart;
    ++state_;
}

TMemoHistory::TResult TMemoHistory::Undo(TMemoModel& model) {
    if (state_ == 0)
        return {};
    return Swap(model, false);
}

TMemoHistory::TResult TMemoHistory::Redo(TMemoModel& model) {
    if (state_ >= groups_.size())
        return {};
    // The swapped steps, applied again.
    ++state_;
    const TResult result = Swap(model, true);
    ++state_;
    return result;
}

TMemoHistory::TResult TMemoHistory::Swap(TMemoModel& model, bool redoing) {
    TGroup& group = groups_[--state_];
    if (group.formatLine >= 0) {
        // Either way the caret goes behind the line, as QTextDocument puts it
        // after a change of a line's format.
        const qint64 line = model.PlaceOf(group.formatLine).line;
        return {true, line + 1 < model.LineCount() ? model.LineStart(line + 1) : model.Length()};
    }
    qint64 editPos = -1, editLength = 0;
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it) {
        TMemoFragment inserted = model.Remove(it->pos, it->pos + it->insertedLength);
        if (it->insertedLength > 0) {
            editPos = it->pos;
            editLength = 0;
        }
        const qint64 back = it->removed.Length();
        const qint64 held = it->removed.StringChars() - inserted.StringChars();
        model.Insert(it->pos, std::move(it->removed));
        model.AdjustHeld(-held * static_cast<qint64>(sizeof(QChar)));
        if (back > 0) {
            if (editPos != it->pos)
                editLength = 0;
            editPos = it->pos;
            editLength += back;
        }
        it->removed = std::move(inserted);
        it->insertedLength = back;
    }
    // Redo applies the swapped steps in their first order.
    std::reverse(group.steps.begin(), group.steps.end());
    group.endsInserted = false;
    group.keyRemoval = false;
    if (group.pastedAtStart && !redoing)
        return {true, model.LineCount() > 1 ? model.LineStart(1) : model.Length()};
    return {true, editPos >= 0 ? editPos + editLength : -1};
}
