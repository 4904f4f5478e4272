// How far a long evaluation has come, and the user's wish to stop it: shared
// between the thread that watches (the window's) and the threads that work.
#pragma once

#include "Exceptions.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Berechnungen {

class TProgress {
  public:
    enum class TStep { Generate, Count };

    // Asks the work to stop. The workers look every few thousand draws and
    // then end with rtl::EAbort. Any thread; cheap.
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
    // Raises rtl::EAbort once Cancel was called.
    void ThrowIfCancelled() const {
        if (Cancelled())
            throw rtl::EAbort();
    }

    // Starts `step`, which has `total` units of work (draws). Call it before
    // the step's workers start; it resets what they have reported.
    void BeginStep(TStep step, std::uint64_t total) noexcept {
        for (Slot& slot : slots_)
            slot.done.store(0, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        step_.store(step, std::memory_order_release);
    }

    // Worker `worker` has done `units` more. Each worker counts in its own
    // cache line, so reporting costs no contention.
    void Add(int worker, std::uint64_t units) noexcept {
        slots_[static_cast<std::size_t>(worker) % kSlots].done.fetch_add(units,
                                                                         std::memory_order_relaxed);
    }

    TStep Step() const noexcept { return step_.load(std::memory_order_acquire); }
    std::uint64_t Total() const noexcept { return total_.load(std::memory_order_relaxed); }
    // The units done in the current step so far, over all workers.
    std::uint64_t Done() const noexcept {
        std::uint64_t done = 0;
        for (const Slot& slot : slots_)
            done += slot.done.load(std::memory_order_relaxed);
        return done;
    }

  private:
    static constexpr std::size_t kSlots = 64;
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> done{0};
    };

    std::atomic<bool> cancelled_{false};
    std::atomic<TStep> step_{TStep::Generate};
    std::atomic<std::uint64_t> total_{0};
    std::array<Slot, kSlots> slots_{};
};

} // namespace Berechnungen
