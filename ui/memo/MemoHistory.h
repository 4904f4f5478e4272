// The output area's undo history: every edit goes through here, which
// applies it to the model and keeps what undoes it, joined into groups as
// QPlainTextEdit joins them. Needs no widget.
#pragma once

#include "MemoModel.h"

#include <cstddef>
#include <vector>

// What kind of edit a change is, for the joining rules: typing joins typing;
// Backspace and Delete join each other where one removes right beside what
// the last removed, as QPlainTextEdit joins them. A block stands alone, though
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
    // could be redone is dropped. Raises rtl::EOutOfMemory, with the text
    // and the steps as before, when the memory check refuses the edit or
    // the undo data it keeps. Cost: the model's edit.
    TMemoChange Edit(TMemoModel& model, qint64 start, qint64 end, TMemoFragment&& text,
                     EMemoEdit kind, bool join = false);
    // A step that changes no text but moves the caret behind the line at
    // `lineStart` when undone or redone (QPlainTextEdit's reset of an empty
    // line's format before Enter). What could be redone on `model` is dropped.
    void AddFormatStep(TMemoModel& model, qint64 lineStart);

    // What an undo or redo did: `changes`, its steps in the order made, each
    // in the positions of the text as it stood then; where the caret goes
    // (-1: it stays).
    struct TResult {
        bool done = false;
        qint64 caret = -1;
        std::vector<TMemoChange> changes;
    };
    // Told of each step as an undo or redo makes it (for screen readers,
    // which read the text that goes before it goes): Before while the text
    // is as it was, After once the step stands.
    class TWatcher {
      public:
        virtual void Before(const TMemoChange& change) = 0;
        virtual void After(const TMemoChange& change) = 0;

      protected:
        ~TWatcher() = default;
    };
    // Undoes or redoes the last group on `model`, all of its steps or, when
    // the memory check refuses what they need, none: raises
    // rtl::EOutOfMemory with the text and the history as before. done is
    // false when there was no group. Cost: the group's edits.
    TResult Undo(TMemoModel& model, TWatcher* watcher = nullptr);
    TResult Redo(TMemoModel& model, TWatcher* watcher = nullptr);
    bool CanUndo() const { return state_ > 0; }
    bool CanRedo() const { return state_ < groups_.size(); }

    // Forgets every step, and gives back the memory its undo data held in
    // `model`. Cost: the steps.
    void Clear(TMemoModel& model);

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
        // a character; Backspace and Delete join a group whose last change
        // was one of them.
        bool endsInserted = false;
        bool keyRemoval = false;
        bool pastedAtStart = false;
        qint64 strEnd = -1;
        // A step that changes no text (see AddFormatStep): the start of its line.
        qint64 formatLine = -1;
    };

    TResult Swap(TMemoModel& model, bool redoing, TWatcher* watcher);
    // Drops the groups from `first` on, giving back what they held.
    void DropFrom(TMemoModel& model, std::size_t first);

    std::vector<TGroup> groups_;
    std::size_t state_ = 0; // groups done; those behind can be redone
    qint64 bufferEnd_ = 0;  // characters inserted afresh, as the undo merging counts them
};
