// The generator and the evaluation watched through a TProgress: what they
// report, and how they end when the user cancels from another thread.
#include "Berechnungen.h"
#include "BerechnungenDetail.h"
#include "CoreSupport.h"
#include "Memory.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Berechnungen;
using namespace Berechnungen::detail;
using testing_support::Texts;
using namespace std::chrono_literals;

// Shares the work as given and pauses every block of draws, for as long as
// it lives; then the defaults.
struct Setting {
    explicit Setting(int threads, std::chrono::microseconds pause = 0us)
        : sharing(threads), pausing(pause) {}
    testing_support::Sharing sharing;
    testing_support::PausePerBlock pausing;
};

constexpr int kThreadCounts[] = {1, 15};

TEST(Progress, DoneReachesTotalAndNeverPassesIt) {
    // Fewer draws than a block, a whole number of blocks' worth, and more
    // than fit one block on every worker.
    const std::pair<int, int> cases[] = {{2, 10}, {1, 4096}, {1, 4097}, {5, 30}, {3, 2}};
    for (const int threads : kThreadCounts) {
        Setting setting(threads);
        for (const auto& [k, n] : cases) {
            TProgress progress;
            TStringList list;
            GeneratePossibilities(k, n, list, &progress);
            const auto draws = static_cast<std::uint64_t>(list.Count());
            EXPECT_EQ(progress.Step(), TProgress::TStep::Generate);
            EXPECT_EQ(progress.Total(), CountDraws(k, n, kMaxCount));
            EXPECT_EQ(progress.Done(), draws) << k << " of " << n << " on " << threads;

            // The evaluation is one step: each unit a draw written and counted.
            TPrefInXofY_Result r;
            PrefInXofY(1, k, n, r, &progress);
            EXPECT_EQ(r.ErrorText, "");
            EXPECT_EQ(progress.Step(), TProgress::TStep::Generate);
            EXPECT_EQ(progress.Total(), draws);
            EXPECT_EQ(progress.Done(), draws);
        }
    }
}

TEST(Progress, WatcherNeverSeesMoreDoneThanTotal) {
    for (const int threads : kThreadCounts) {
        Setting setting(threads, 200us);
        TProgress progress;
        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            while (!finished.load()) {
                // Done first: once a worker reported, Total is the step's.
                const std::uint64_t done = progress.Done();
                EXPECT_LE(done, progress.Total());
                std::this_thread::sleep_for(100us);
            }
        });
        progress.BeginStep(TProgress::TStep::Generate, 0);
        TStringList list;
        GeneratePossibilities(5, 30, list, &progress);
        finished.store(true);
        watcher.join();
        EXPECT_EQ(progress.Done(), progress.Total());
    }
}

// Starts `work` on a thread of its own, cancels once the workers have
// reported their first block, and waits for the work to end. With a long
// pause per block the cancel always lands before the work is done.
template <class Work> void CancelWhileRunning(TProgress& progress, Work&& work) {
    std::thread worker(std::forward<Work>(work));
    while (progress.Done() == 0)
        std::this_thread::sleep_for(1ms);
    progress.Cancel();
    worker.join();
}

TEST(Progress, CancelStopsTheGeneratorAndLeavesTheListAsItWas) {
    const std::uint64_t claimedBefore = rtl::ClaimedMemory();
    for (const int threads : kThreadCounts) {
        // 5 of 30 is 142,506 draws: 35 blocks on one thread, whose pauses
        // would take seven seconds without the cancel.
        Setting setting(threads, 200ms);
        TProgress progress;
        TStringList list;
        list.Add("vorher");
        bool aborted = false;
        CancelWhileRunning(progress, [&] {
            try {
                GeneratePossibilities(5, 30, list, &progress);
            } catch (const rtl::EAbort& e) {
                aborted = std::string(e.what()) == "Berechnung abgebrochen";
            }
        });
        EXPECT_TRUE(aborted) << threads;
        EXPECT_LT(progress.Done(), progress.Total());
        EXPECT_EQ(Texts(list), std::vector<std::string>{"vorher"});
    }
    EXPECT_EQ(rtl::ClaimedMemory(), claimedBefore);
}

TEST(Progress, CancelEndsTheEvaluationWithItsText) {
    const std::uint64_t claimedBefore = rtl::ClaimedMemory();
    for (const int threads : kThreadCounts) {
        Setting setting(threads, 200ms);
        TProgress progress;
        TPrefInXofY_Result r;
        CancelWhileRunning(progress, [&] { PrefInXofY(3, 5, 30, r, &progress); });
        EXPECT_EQ(r.ErrorText, "Berechnung abgebrochen") << threads;
        EXPECT_EQ(rtl::ClaimedMemory(), claimedBefore);
    }
}

TEST(Progress, CancelledBeforeTheStartDoesNoWork) {
    for (const int threads : kThreadCounts) {
        Setting setting(threads);
        TProgress progress;
        progress.Cancel();
        TStringList list;
        list.Add("vorher");
        EXPECT_THROW(GeneratePossibilities(4, 40, list, &progress), rtl::EAbort);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(progress.Done(), 0u);

        TPrefInXofY_Result r;
        PrefInXofY(1, 4, 40, r, &progress);
        EXPECT_EQ(r.ErrorText, "Berechnung abgebrochen");
    }
}

TEST(Progress, WithoutProgressNothingChanges) {
    // The calls without a progress and with one that is never cancelled give
    // the same list and the same result.
    for (const int threads : kThreadCounts) {
        Setting setting(threads);
        TStringList plain, watched;
        TProgress progress;
        GeneratePossibilities(4, 25, plain);
        GeneratePossibilities(4, 25, watched, &progress);
        EXPECT_EQ(Texts(watched), Texts(plain));

        TPrefInXofY_Result r1, r2;
        PrefInXofY(6, 4, 25, r1);
        PrefInXofY(6, 4, 25, r2, &progress);
        EXPECT_EQ(r1.ErrorText, r2.ErrorText);
        EXPECT_EQ(r1.Possibilities, r2.Possibilities);
        EXPECT_EQ(r1.Probability, r2.Probability);
    }
}

} // namespace
