// What the output area asks of whoever holds it: where a command the user
// asked for ends when it fails, and, for a save, where its progress goes and
// when it can no longer be cancelled. The area knows nothing else of its
// window; the window answers both with its own general error box and its
// long-work dialog.
#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

class TMemoHost {
  public:
    virtual ~TMemoHost() = default;

    // Runs `command`, which the user asked for in `area` (a copy to the
    // clipboard, say); a failure it raises ends it and is shown. Nothing
    // escapes. The default shows the area's own box: the failure's message
    // (the memory check's "Zu wenig Arbeitsspeicher" for a lack of memory),
    // the application's display name as caption, an error icon, OK; it is
    // made once the failure and the memory it held are gone.
    virtual void RunCommand(QWidget* area, const std::function<void()>& command) noexcept;
};

// The progress of one save, told by the area as it writes.
class TMemoSaveProgress {
  public:
    // Every few MB: `done` of `total` characters written. Returns false to
    // cancel the save while it may still be cancelled.
    virtual bool Step(qint64 done, qint64 total) = 0;
    // From here on the save runs to its end (a file written in place has
    // lost its earlier content): a later Step's false is not heeded, so
    // whoever offers a cancel should offer it no longer.
    virtual void EndCancelling() = 0;

  protected:
    ~TMemoSaveProgress() = default;
};
