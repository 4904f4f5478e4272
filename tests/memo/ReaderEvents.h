// What a screen reader hears of the output area: Qt's accessibility events
// of a TMemo's text, caret and selection, recorded by an update handler, and
// the platform's switch that a listening reader turns on.
#pragma once

#include "Memo.h"

#include <QAccessible>
#include <QString>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace testing_support {

// What the update handler saw of one event.
struct TSeen {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1; // where text changed; the caret for caret events
    QString removed, inserted;
    int selStart = -1, selEnd = -1;
};

inline std::vector<TSeen>& Seen() {
    static std::vector<TSeen> seen;
    return seen;
}

inline void Record(QAccessibleEvent* event) {
    TSeen seen;
    seen.type = event->type();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        seen.position = e->changePosition();
        seen.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        seen.position = e->changePosition();
        seen.removed = e->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        seen.position = e->changePosition();
        seen.removed = e->textRemoved();
        seen.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
        seen.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        seen.position = e->cursorPosition();
        seen.selStart = e->selectionStart();
        seen.selEnd = e->selectionEnd();
        break;
    }
    default:
        return; // focus, state and the like are not the area's text
    }
    if (qobject_cast<TMemo*>(event->object()) != nullptr)
        Seen().push_back(seen);
}

inline std::vector<TSeen> SeenOf(QAccessible::Event type) {
    std::vector<TSeen> of;
    for (const TSeen& seen : Seen())
        if (seen.type == type)
            of.push_back(seen);
    return of;
}

// As a reader turning accessibility on: the platform's switch, which
// QAccessible::isActive() reports.
inline void SetReaderListening(bool on) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(on);
}

} // namespace testing_support
