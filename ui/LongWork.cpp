// The runner of long work: a worker thread (or ticks on this thread), the
// local event loop, the progress dialog and the filter that holds input off
// the window while the work runs.
#include "LongWork.h"

#include "Application.h"
#include "Progress.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

using Berechnungen::TProgress;

namespace {

// The dialog stays away for work shorter than this, so that short work
// shows no flicker.
constexpr int kShowAfterMs = 500;
// The bar's resolution: thousandths of the work.
constexpr int kBarSteps = 1000;
// How often the bar and the label follow the workers.
constexpr int kRefreshMs = 50;
// How long after long work the window still takes no input: a key meant for
// the dialog as it closed (Esc for Abbrechen, Enter) would otherwise reach the
// window's buttons, where Esc means Beenden.
constexpr int kQuietAfterMs = 500;

int BarValue(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return 0;
    done = std::min(done, total);
    // Both below 2^63 here, so that the product of the smaller share stays exact.
    return static_cast<int>(static_cast<long double>(done) * kBarSteps /
                            static_cast<long double>(total));
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// The hook of TLongWork::SetTickHook.
std::function<void()>& TickHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

// Holds the user's input off the window for kQuietAfterMs once long work
// whose dialog was shown is over. The time counts from when the window's
// thread is back in an event loop, so that input queued while the command
// still ran (appending a long list, say) arrives within it and is dropped.
// Other windows (a box the command opens next) are not held.
class TLongWork::QuietPeriod : public QObject {
  public:
    explicit QuietPeriod(QWidget* window) : window_(window) {
        qApp->installEventFilter(this);
        end_.setTimerType(Qt::PreciseTimer);
        end_.setSingleShot(true);
        QObject::connect(&end_, &QTimer::timeout, this, [this] { qApp->removeEventFilter(this); });
        QTimer::singleShot(0, this, [this] { end_.start(kQuietAfterMs); });
    }
    ~QuietPeriod() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsUserInput(event->type()))
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == window_;
        return watched->isWindowType() && watched == window_->windowHandle();
    }

  private:
    QWidget* window_;
    QTimer end_;
};

// What one piece of work holds while it runs: the busy mark, the wait
// cursor, the input filter and, once the work has taken kShowAfterMs, the
// dialog; all undone when it ends, however it ends.
class TLongWork::Session : public QObject {
  public:
    // `onCancel` runs when the user presses Abbrechen.
    Session(TLongWork& owner, const QString& label, std::function<void()> onCancel)
        : owner_(owner), label_(label), onCancel_(std::move(onCancel)) {
        owner_.busy_ = true;
        owner_.cancelledHere_ = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(this);
        // The dialog is made only when it is due: short work never pays for
        // it. A precise timer, since a coarse one may fire a little early.
        showTimer_.setTimerType(Qt::PreciseTimer);
        showTimer_.setSingleShot(true);
        QObject::connect(&showTimer_, &QTimer::timeout, this, &Session::ShowDialog);
        showTimer_.start(kShowAfterMs);
        // The application quitting (a session's end, say) stops the work
        // rather than waiting for it; the Quit event is seen in the filter.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, &Session::Cancel);
    }

    ~Session() override {
        qApp->removeEventFilter(this);
        if (dialog_ != nullptr)
            owner_.quiet_ = std::make_unique<QuietPeriod>(owner_.window_);
        delete dialog_;
        if (cursorShown_)
            QApplication::restoreOverrideCursor();
        owner_.busy_ = false;
    }

    // Follows the work: the bar and the label. Work that reports itself
    // done no longer brings the dialog up: it would only flash at its end
    // (a small save whose last step, the flush to disk, was slow).
    void Refresh(std::uint64_t done, std::uint64_t total, const QString& label) {
        label_ = label;
        if (total != 0 && done >= total)
            showTimer_.stop();
        if (dialog_ == nullptr)
            return;
        bar_->setValue(BarValue(done, total));
        if (dialog_->labelText() != label)
            dialog_->setLabelText(label);
    }

    // Stops the work as Abbrechen does, while it may still be stopped.
    void Cancel() {
        if (!cancellable_)
            return;
        owner_.cancelledHere_ = true;
        if (onCancel_)
            onCancel_();
    }

    // True once Abbrechen was pressed (or Esc in the dialog) or the owner
    // was cancelled.
    bool Cancelled() const {
        return cancellable_ &&
               (owner_.cancelledHere_ || (dialog_ != nullptr && dialog_->wasCanceled()));
    }

    // From here on the work runs to its end: no Abbrechen, no Esc.
    void EndCancelling() {
        if (!cancellable_)
            return;
        cancellable_ = false;
        if (dialog_ != nullptr)
            DropCancelButton();
    }

  protected:
    // Drops the user's input to every window but the dialog: the window
    // takes no other command, not even before the dialog shows. Also sees
    // the application's Quit, and the window activated over the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == qApp) {
            Cancel();
            return false;
        }
        // Past the point of no return the dialog stays: neither Esc nor its
        // own close hides it.
        if (!cancellable_ && dialog_ != nullptr && IsOfDialog(watched) &&
            (event->type() == QEvent::Close ||
             (IsKey(event->type()) &&
              static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)))) {
            event->ignore();
            return true;
        }
        if (!IsUserInput(event->type()))
            return false;
        if (dialog_ != nullptr && watched == dialog_->windowHandle())
            return false;
        // A click on the window makes it the active one; its keys belong to
        // the dialog, as they would to a modal one, and are handed over.
        // The dialog is not activated on the window's activation itself:
        // that would take the focus away while the window manager still
        // handles the click on the title bar (its close button among them).
        if (dialog_ != nullptr && IsKey(event->type()) && IsOfWindow(watched)) {
            HandKeyToDialog(*static_cast<QKeyEvent*>(event));
            return true;
        }
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return dialog_ == nullptr || widget->window() != dialog_;
        return watched->isWindowType();
    }

  private:
    static bool IsKey(QEvent::Type type) {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease;
    }

    // True for the window's QWindow and for the widgets in the window.
    bool IsOfWindow(QObject* watched) const {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == owner_.window_;
        return watched->isWindowType() && watched == owner_.window_->windowHandle();
    }

    bool IsOfDialog(QObject* watched) const {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == dialog_;
        return watched == dialog_->windowHandle();
    }

    // Makes the dialog the active window for the keys that follow and hands
    // it `key`: Esc, the dialog's shortcut, cancels as it does there (a
    // shortcut is only looked up in the active window); any other key goes
    // to the dialog's focus widget, Space to its Abbrechen.
    void HandKeyToDialog(const QKeyEvent& key) {
        dialog_->activateWindow();
        if (key.matches(QKeySequence::Cancel)) {
            if (key.type() == QEvent::KeyPress && cancellable_)
                emit dialog_->canceled();
            return;
        }
        QWidget* target = dialog_->focusWidget() != nullptr ? dialog_->focusWidget() : dialog_;
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                       key.nativeVirtualKey(), key.nativeModifiers(), key.text(),
                       key.isAutoRepeat(), static_cast<quint16>(key.count()));
        QCoreApplication::sendEvent(target, &copy);
    }

    // Removes Abbrechen and, with it, the dialog's Esc.
    void DropCancelButton() {
        dialog_->setCancelButton(nullptr);
        dialog_->adjustSize();
    }

    void ShowDialog() {
        dialog_ =
            new QProgressDialog(label_, QStringLiteral("Abbrechen"), 0, kBarSteps, owner_.window_);
        dialog_->setWindowTitle(ApplicationTitle());
        // Not modal: Qt drops the window manager's close request for a window
        // behind a modal dialog, and the title bar's close button must still
        // stop the work and close the window. The filter above holds the
        // user's input off the window instead, and the dialog, as the
        // window's transient, stays above it.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setAutoReset(false);
        // Shown now, when it is due, rather than by the dialog's own clock.
        dialog_->setMinimumDuration(0);
        // The bar is set directly: QProgressDialog::setValue would process
        // events from inside the refresh.
        bar_ = new QProgressBar;
        bar_->setRange(0, kBarSteps);
        bar_->setValue(0);
        dialog_->setBar(bar_);
        QObject::connect(dialog_, &QProgressDialog::canceled, this, &Session::Cancel);
        if (!cancellable_)
            DropCancelButton();
        dialog_->show();
        // The dialog is the place to act now: the arrow over its button.
        QApplication::restoreOverrideCursor();
        cursorShown_ = false;
    }

    TLongWork& owner_;
    QString label_;
    std::function<void()> onCancel_;
    QTimer showTimer_;
    QProgressDialog* dialog_ = nullptr;
    QProgressBar* bar_ = nullptr;
    bool cursorShown_ = true;
    bool cancellable_ = true;
};

QString TLongWork::GenerateLabel() {
    return QStringLiteral("Möglichkeiten werden erzeugt …");
}

QString TLongWork::CountLabel() {
    return QStringLiteral("Ereignisse werden gezählt …");
}

QString TLongWork::SaveLabel() {
    return QStringLiteral("Ausgabe wird gespeichert …");
}

TLongWork::TLongWork(QWidget* window) : window_(window) {}

TLongWork::~TLongWork() = default;

void TLongWork::Run(TProgress& progress, const std::function<void()>& work) {
    Q_ASSERT(!busy_);
    const auto labelOf = [&progress] {
        return progress.Step() == TProgress::TStep::Generate ? GenerateLabel() : CountLabel();
    };
    Session session(*this, labelOf(), [&progress] { progress.Cancel(); });
    RunOnWorker(
        session, progress, [&] { session.Refresh(progress.Done(), progress.Total(), labelOf()); },
        work);
}

bool TLongWork::TAside::Tick(qint64 done, qint64 total) {
    if (const std::function<void()>& hook = TickHook())
        hook();
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    return endCancelling_.load(std::memory_order_relaxed) || !progress_.Cancelled();
}

void TLongWork::TAside::EndCancelling() {
    endCancelling_.store(true, std::memory_order_relaxed);
}

void TLongWork::SetTickHook(std::function<void()> hook) {
    TickHook() = std::move(hook);
}

void TLongWork::RunAside(const QString& label, const std::function<void(TAside& aside)>& work) {
    Q_ASSERT(!busy_);
    TProgress progress;
    TAside aside(progress);
    Session session(*this, label, [&progress] { progress.Cancel(); });
    const auto refresh = [&] {
        const qint64 done = aside.done_.load(std::memory_order_relaxed);
        const qint64 total = aside.total_.load(std::memory_order_relaxed);
        session.Refresh(static_cast<std::uint64_t>(std::max<qint64>(done, 0)),
                        static_cast<std::uint64_t>(std::max<qint64>(total, 0)), label);
        // The work no longer heeds a cancel from the moment it said so; the
        // dialog follows at its next refresh.
        if (aside.endCancelling_.load(std::memory_order_relaxed))
            session.EndCancelling();
    };
    RunOnWorker(session, progress, refresh, [&] { work(aside); });
}

void TLongWork::RunOnWorker(Session& session, TProgress& progress,
                            const std::function<void()>& refreshed,
                            const std::function<void()>& work) {
    QEventLoop loop;
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        workEnded_ = false;
    }
    progress_ = &progress;

    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        refreshed();
        if (session.Cancelled())
            progress.Cancel();
    });
    refresh.start();

    const auto body = [&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            workEnded_ = true;
        }
        ended_.notify_all();
        // Queued: the loop lives on the window's thread. Should the loop have
        // ended already, the call is dropped with it. By name, so that the
        // call is made and freed inside Qt alone.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    };
    std::thread worker;
    try {
        worker = std::thread(body);
    } catch (const std::system_error&) {
        // No thread to be had (under a tight address-space limit its stack
        // does not fit): the work runs here, and the window waits for it.
        refresh.stop();
        body();
        progress_ = nullptr;
        if (failure)
            std::rethrow_exception(failure);
        return;
    }

    loop.exec();
    // The loop ends early when the application quits, which ends every
    // event loop: the work then stops as if cancelled.
    {
        std::lock_guard lock(mutex_);
        if (!workEnded_)
            progress.Cancel();
    }
    worker.join();
    progress_ = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void TLongWork::RunHere(const QString& label, const std::function<void(const TTick& tick)>& work) {
    Q_ASSERT(!busy_);
    Session session(*this, label, {});
    Session* const outer = std::exchange(hereSession_, &session);
    const auto restore = qScopeGuard([this, outer] { hereSession_ = outer; });
    // The work runs inside a loop of its own: the application's exit ends
    // every running loop, and the next tick sees this one ended.
    QEventLoop loop;
    std::exception_ptr failure;
    const TTick tick = [&session, &label, &loop](qint64 done, qint64 total) {
        session.Refresh(static_cast<std::uint64_t>(std::max<qint64>(done, 0)),
                        static_cast<std::uint64_t>(std::max<qint64>(total, 0)), label);
        QCoreApplication::processEvents();
        return !session.Cancelled() && loop.isRunning();
    };
    // Should the application be exiting already, the loop does not start and
    // the work is not begun.
    QTimer::singleShot(0, &loop, [&] {
        try {
            work(tick);
        } catch (...) {
            failure = std::current_exception();
        }
        loop.quit();
    });
    loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

void TLongWork::EndCancelling() {
    if (hereSession_ != nullptr)
        hereSession_->EndCancelling();
}

void TLongWork::CancelAndWait() {
    if (!busy_)
        return;
    cancelledHere_ = true;
    if (progress_ == nullptr)
        return;
    progress_->Cancel();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return workEnded_; });
}
