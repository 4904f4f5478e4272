#include "MemoCommands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <iterator>

namespace {

// A command's keys: a standard key sequence, or one or two keys with
// modifiers that must (`needs`) and must not (`refuses`) be held; and its
// menu entry where it has one.
struct TBinding {
    EMemoCommand command;
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    int key = 0, otherKey = 0;
    Qt::KeyboardModifiers needs = {}, refuses = {};
    QStringView menuText = {}; // none: not in the menu
    bool separatorBefore = false;
    bool menuOnly = false;
};

constexpr Qt::KeyboardModifiers kControl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAltMeta = Qt::AltModifier | Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kControlAltMeta = Qt::ControlModifier | kAltMeta;

// In the order keys are matched, which is also the menu's order.
const TBinding kBindings[] = {
    {EMemoCommand::Undo, QKeySequence::Undo, 0, 0, {}, {}, u"&Rückgängig"},
    {EMemoCommand::Redo, QKeySequence::Redo, 0, 0, {}, {}, u"&Wiederherstellen"},
    {EMemoCommand::Cut, QKeySequence::Cut, 0, 0, {}, {}, u"&Ausschneiden", true},
    {EMemoCommand::Copy, QKeySequence::Copy, 0, 0, {}, {}, u"&Kopieren"},
    {EMemoCommand::Paste, QKeySequence::Paste, 0, 0, {}, {}, u"&Einfügen"},
    // The Delete key itself deletes a character when nothing is selected.
    {EMemoCommand::DeleteSelection, QKeySequence::Delete, 0, 0, {}, {}, u"&Löschen", false, true},
    {EMemoCommand::SelectAll, QKeySequence::SelectAll, 0, 0, {}, {}, u"Alles &markieren", true},
    {EMemoCommand::Find, QKeySequence::Find, 0, 0, {}, {}, u"&Suchen …", true},
    {EMemoCommand::GoTo, QKeySequence::UnknownKey, Qt::Key_G, 0, kControl, kShift | kAltMeta,
     u"&Gehe zu …"},
    // Keys only.
    {EMemoCommand::Redo, QKeySequence::UnknownKey, Qt::Key_Y, 0, kControl, kShift},
    {EMemoCommand::Redo, QKeySequence::UnknownKey, Qt::Key_Z, 0, kControl | kShift},
    {EMemoCommand::Keep, QKeySequence::UnknownKey, Qt::Key_Escape},
    {EMemoCommand::FindNext, QKeySequence::UnknownKey, Qt::Key_F3, 0, {}, kShift},
    {EMemoCommand::FindPrevious, QKeySequence::UnknownKey, Qt::Key_F3, 0, kShift},
    // Enter and Shift+Enter both make a real line break; with Control, Alt or
    // Meta, Enter is no line break (and types nothing), as in QPlainTextEdit.
    {EMemoCommand::NewLine,
     QKeySequence::UnknownKey,
     Qt::Key_Return,
     Qt::Key_Enter,
     {},
     kControlAltMeta},
    {EMemoCommand::DeleteBack, QKeySequence::UnknownKey, Qt::Key_Backspace, 0, {}, kControl},
    {EMemoCommand::DeleteForward,
     QKeySequence::UnknownKey,
     Qt::Key_Delete,
     0,
     {},
     kControl | kShift},
    {EMemoCommand::DeleteWordBack, QKeySequence::UnknownKey, Qt::Key_Backspace, 0, kControl},
    {EMemoCommand::DeleteWordForward, QKeySequence::UnknownKey, Qt::Key_Delete, 0, kControl},
    // Shift extends the selection, Control moves by words or to the text's ends.
    {EMemoCommand::Left, QKeySequence::UnknownKey, Qt::Key_Left},
    {EMemoCommand::Right, QKeySequence::UnknownKey, Qt::Key_Right},
    {EMemoCommand::Up, QKeySequence::UnknownKey, Qt::Key_Up, 0, {}, kControl},
    {EMemoCommand::Down, QKeySequence::UnknownKey, Qt::Key_Down, 0, {}, kControl},
    {EMemoCommand::PageUp, QKeySequence::UnknownKey, Qt::Key_PageUp},
    {EMemoCommand::PageDown, QKeySequence::UnknownKey, Qt::Key_PageDown},
    {EMemoCommand::Home, QKeySequence::UnknownKey, Qt::Key_Home},
    {EMemoCommand::End, QKeySequence::UnknownKey, Qt::Key_End},
};

// Keys the area takes from the window's shortcuts with any modifiers,
// beside the standard sequences of the table and typing.
constexpr int kClaimedKeys[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_End,
                                Qt::Key_Left,      Qt::Key_Right,  Qt::Key_Up,   Qt::Key_Down};

bool Matches(const TBinding& binding, const QKeyEvent& key) {
    if (binding.standard != QKeySequence::UnknownKey)
        return key.matches(binding.standard);
    if (key.key() != binding.key && (binding.otherKey == 0 || key.key() != binding.otherKey))
        return false;
    const Qt::KeyboardModifiers held = key.modifiers();
    return (held & binding.needs) == binding.needs && !(held & binding.refuses);
}

} // namespace

std::optional<EMemoCommand> CommandForKey(const QKeyEvent& key) {
    for (const TBinding& binding : kBindings)
        if (!binding.menuOnly && Matches(binding, key))
            return binding.command;
    return std::nullopt;
}

bool TypesText(const QKeyEvent& key) {
    // QPlainTextEdit's rule: Control alone (or with Shift) makes a shortcut,
    // not a character; Control with Alt is how AltGr arrives on Windows and
    // on some X11 layouts, and German keyboards type @, €, { and [ so.
    // Formatting characters (ZWNJ, RLM) count even with Control and Shift,
    // which some layouts use to type them.
    const QString text = key.text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers held = key.modifiers();
    if (held == Qt::ControlModifier || held == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

bool ClaimsKey(const QKeyEvent& key) {
    const bool text = !key.text().isEmpty() && key.text().at(0).isPrint() &&
                      !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (text)
        return true;
    for (const TBinding& binding : kBindings)
        if (binding.standard != QKeySequence::UnknownKey && key.matches(binding.standard))
            return true;
    return std::find(std::begin(kClaimedKeys), std::end(kClaimedKeys), key.key()) !=
           std::end(kClaimedKeys);
}

void AddMenuCommands(QMenu& menu, QObject* context,
                     const std::function<bool(EMemoCommand)>& enabled,
                     const std::function<void(EMemoCommand)>& run) {
    for (const TBinding& binding : kBindings) {
        if (binding.menuText.isEmpty())
            continue;
        if (binding.separatorBefore)
            menu.addSeparator();
        QAction* action = menu.addAction(binding.menuText.toString());
        action->setShortcut(
            binding.standard != QKeySequence::UnknownKey
                ? QKeySequence(binding.standard)
                : QKeySequence(QKeyCombination(binding.needs, static_cast<Qt::Key>(binding.key))));
        action->setEnabled(enabled(binding.command));
        const EMemoCommand command = binding.command;
        QObject::connect(action, &QAction::triggered, context, [run, command] { run(command); });
    }
}

void SignalFailure() {
    QApplication::beep();
}
