// The output area's undo history: every edit goes through here, which
// applies it to the model and keeps what undoes it, joined into groups as
// QPlainTextEdit joins them. Needs no widget.
#pragma once

#include "MemoModel.h"

#include <cstddef>
#include <vector>

// What kind of edit a change is, for the joining rules: typing joins typing;
// Backspace and Delete join their own kind. A block stands alone, though
// typing right behind its inserted text joins it; lines written as text
// (with line breaks) are never joined; a paste is a block whose undo at the
// very start leaves the caret as QTextDocument's does.
enum class EMemoEdit { Typing, Backspace, Delete, Block, Lines, Paste };

// Where an edit went: the text from `start` to `end` was replaced by
// `inserted` characters.
struct TMemoChange {
    qint64 start = 0, end = 0, inserted = 0;
};

class TMemoHistory {
  public:
    // Replaces the text of `model` from `start` to `end` (either order) by
    // `text` and records the step: joined to the last group where the rules
    // allow, or with `join` always, otherwise as a group of its own. What
    // could be redone is dropped. Raises rtl::EOutOfMemory when the memory
    // check refuses; the text is then as before, unless only the undo data
    // was refused, in which case the edit stands unrecorded. Cost: the
    // model's edit.
    TMemoChange Edit(TMemoModel& model, qint64 start, qint64 end, TMemoFragment&& text,
                     EMemoEdit kind, bool join = false);
    // A step that changes no text but moves the caret behind the line at
    // `lineStart` when undone or redone (QPlainTextEdit's reset of an empty
    // line's format before Enter).
    void AddFormatStep(qint64 lineStart);

    // Where the caret goes after an undo or redo; -1: it stays.
    struct TResult {
        bool done = false;
        qint64 caret = -1;
    };
    // Undoes or redoes the last group on `model`; done is false when there
    // was none. Cost: the group's edits.
    TResult Undo(TMemoModel& model);
    TResult Redo(TMemoModel& model);
    bool CanUndo() const { return state_ > 0; }
    bool CanRedo() const { return state_ < groups_.size(); }

    // Forgets every step.
    void Clear();

  private:
    // One step: at `pos`, `removed` went and `insertedLength` chars came.
    // Undoing swaps the two, so redo applies the same steps again.
    struct TStep {
        qint64 pos = 0;
        TMemoFragment removed;
        qint64 insertedLength = 0;
    };
    struct TGroup {
        std::vector<TStep> steps;
        // Typing can join a group whose last change inserted text ending in
        // a character; Backspace and Delete join a group of the same.
        bool endsInserted = false;
        bool keyRemoval = false;
        bool pastedAtStart = false;
        qint64 strEnd = -1;
        // A step that changes no text (see AddFormatStep): the start of its line.
        qint64 formatLine = -1;
    };

    TResult Swap(TMemoModel& model, bool redoing);
    void DropRedo();

    std::vector<TGroup> groups_;
    std::size_t state_ = 0; // groups done; those behind can be redone
    qint64 bufferEnd_ = 0;  // characters inserted afresh, as the undo merging counts them
};
