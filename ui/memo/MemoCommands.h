// What the output area's keys and its context menu do, in one table: each
// command with the keys that ask for it and, for the menu, its entry. The
// widget carries the commands out (TMemo::Run).
#pragma once

#include <QKeySequence>

#include <exception>
#include <functional>
#include <optional>

class QKeyEvent;
class QMenu;
class QObject;

enum class EMemoCommand {
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    DeleteSelection, // the menu's "Löschen"
    SelectAll,
    Find,         // Ctrl+F: the find dialog
    GoTo,         // Ctrl+G: "Gehe zu"
    FindNext,     // F3
    FindPrevious, // Shift+F3
    Keep,         // Esc: taken, so that it closes nothing
    NewLine,
    DeleteBack,     // Backspace
    DeleteForward,  // Delete
    DeleteWordBack, // Ctrl+Backspace
    DeleteWordForward,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
};

// The command `key` asks for; none for typing and for keys the area leaves
// to others. The first match in the table counts. O(table).
std::optional<EMemoCommand> CommandForKey(const QKeyEvent& key);
// Whether `key` types a character into the area.
bool TypesText(const QKeyEvent& key);
// Whether the area takes `key` before the window's shortcuts see it.
bool ClaimsKey(const QKeyEvent& key);

// Adds the context menu's entries, in order, with their shortcuts shown:
// enabled(command) says whether an entry can be chosen now, run(command)
// carries it out when it is.
void AddMenuCommands(QMenu& menu, QObject* context,
                     const std::function<bool(EMemoCommand)>& enabled,
                     const std::function<void(EMemoCommand)>& run);

// Tells the user that a command could not be carried out: a beep.
void SignalFailure();

// Runs `command`; when the memory check refuses what it needs (the text
// stays as it was), signals the failure and returns false. The one place
// where an edit's failure ends, so that no exception reaches Qt's event loop.
template <class F> bool Attempt(F&& command) noexcept {
    try {
        command();
        return true;
    } catch (const std::exception&) {
        SignalFailure();
        return false;
    }
}
