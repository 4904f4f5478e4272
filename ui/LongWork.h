// The long work of a command, kept from freezing the window: the window's
// thread runs an event loop while the work goes on, input to the window is
// held off, and a progress dialog with "Abbrechen" appears once the work has
// taken half a second. Once work with a dialog is over, the window takes no
// input for another half second, so that a key meant for the closing dialog
// reaches none of its buttons.
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace Berechnungen {
class TProgress;
}

// One per window; runs one piece of work at a time.
class TLongWork {
  public:
    // The progress function of work on the window's thread: takes the units
    // done and the total; returns false once the work is to stop.
    using TTick = std::function<bool(qint64 done, qint64 total)>;

    // The dialog's label for each step of the core's work, and for a save.
    static QString GenerateLabel(); // "Möglichkeiten werden erzeugt …"
    static QString CountLabel();    // "Ereignisse werden gezählt …"
    static QString SaveLabel();     // "Ausgabe wird gespeichert …"

    // Takes the window over which the dialog appears; it must outlive this.
    explicit TLongWork(QWidget* window);
    ~TLongWork();
    TLongWork(const TLongWork&) = delete;
    TLongWork& operator=(const TLongWork&) = delete;

    // True while Run, RunAside or RunHere is under way.
    bool Busy() const { return busy_; }

    // Runs work() on a worker thread, watched through `progress`, while this,
    // the window's, thread runs an event loop: the window repaints, user
    // input to it is dropped, and after 0.5 s the dialog ("Losomat", the
    // label of progress.Step(), the share Done() of Total(), "Abbrechen")
    // appears above the window, which stays open to the window manager's
    // close; Abbrechen calls progress.Cancel(). The wait cursor shows until
    // then. Returns once work() has returned (the application quitting
    // meanwhile cancels progress first); rethrows here what work() raised.
    // work() must not touch a widget.
    // Requires !Busy(). Costs a thread's start and the dialog's making.
    void Run(Berechnungen::TProgress& progress, const std::function<void()>& work);

    // What work run by RunAside tells the window, from its own thread.
    class TAside {
      public:
        // Moves the bar to `done` of `total`. Returns false once the work
        // is to stop (Abbrechen, CancelAndWait, the application quitting),
        // true from EndCancelling on. Cheap; never waits for the window.
        bool Tick(qint64 done, qint64 total);
        // From here on the work runs to its end (a file written in place
        // past its first byte): the dialog drops Abbrechen and Esc within
        // a refresh (50 ms), or shows without them. Never waits for the window.
        void EndCancelling();

      private:
        friend class TLongWork;
        explicit TAside(Berechnungen::TProgress& progress) : progress_(progress) {}
        Berechnungen::TProgress& progress_;
        std::atomic<qint64> done_{0}, total_{0};
        std::atomic<bool> endCancelling_{false};
    };

    // Runs work(aside) on a worker thread as Run does, its dialog labelled
    // `label`, its bar and its point of no return told through `aside`
    // (see TAside); for work that may take long to its very end (a save's
    // flush to the disk). Rethrows here what work raised. work() must not
    // touch a widget. Requires !Busy().
    void RunAside(const QString& label, const std::function<void(TAside& aside)>& work);

    // For tests: `hook` runs on the worker at each TAside::Tick before it
    // answers, as a slow disk would hold the work up; empty for none. Set
    // while no work runs.
    static void SetTickHook(std::function<void()> hook);

    // Runs work(tick) on this thread, for work that must stay here. Each
    // call of tick(done, total) moves the bar, lets the window answer (it
    // processes the pending events) and returns false once Abbrechen was
    // pressed, CancelAndWait called or the application began to quit; the
    // dialog, labelled `label`, appears at the first tick after 0.5 s.
    // Rethrows what work raised. Requires !Busy().
    void RunHere(const QString& label, const std::function<void(const TTick& tick)>& work);

    // Tells the work running through RunHere, if any, that it can no
    // longer be stopped (a file written in place past its first byte): its
    // dialog drops Abbrechen, now or when it appears, and Esc, and its ticks
    // return true from here on, but for the application quitting. For that
    // work, on the window's thread; does nothing while no such work runs.
    void EndCancelling();

    // Stops the work under way, if any, and waits until a worker thread's
    // work() has returned; work on this thread stops at its next tick. For
    // the window's thread, from an event handler (a close) while the work
    // runs; does nothing while idle.
    void CancelAndWait();

  private:
    class Session;
    class QuietPeriod;
    // Runs work() on a worker thread under `session`, with refresh() every
    // few ms on this thread; cancels `progress` as the session asks.
    void RunOnWorker(Session& session, Berechnungen::TProgress& progress,
                     const std::function<void()>& refresh, const std::function<void()>& work);
    // The session of RunHere while it runs, for EndCancelling.
    Session* hereSession_ = nullptr;

    QWidget* window_;
    bool busy_ = false;
    bool cancelledHere_ = false;
    Berechnungen::TProgress* progress_ = nullptr; // the worker's, while it runs
    // Whether the worker's work() has returned, for CancelAndWait.
    std::mutex mutex_;
    std::condition_variable ended_;
    bool workEnded_ = true;
    // Holds input off the window for a moment after work with a dialog.
    std::unique_ptr<QuietPeriod> quiet_;
};
