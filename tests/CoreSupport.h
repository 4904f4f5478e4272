// What the core's tests share: how the core shares its work and how long it
// pauses per block of draws, each set for one test and restored however the
// test ends.
#pragma once

#include "BerechnungenDetail.h"

#include <chrono>

namespace testing_support {

// Shares the core's work as `p` says for as long as it lives, then as by
// default.
class Sharing {
  public:
    explicit Sharing(Berechnungen::detail::TParallelism p) {
        Berechnungen::detail::SetParallelism(p);
    }
    // On `threads` workers from the first draw on.
    explicit Sharing(int threads) : Sharing(Berechnungen::detail::TParallelism{threads, 0}) {}
    ~Sharing() { Berechnungen::detail::SetParallelism({}); }
    Sharing(const Sharing&) = delete;
    Sharing& operator=(const Sharing&) = delete;
};

// Every watched worker of the core sleeps `pause` per block of draws while
// this lives, so that a small case runs long.
class PausePerBlock {
  public:
    explicit PausePerBlock(std::chrono::microseconds pause) {
        Berechnungen::detail::SetPausePerBlock(pause);
    }
    ~PausePerBlock() { Berechnungen::detail::SetPausePerBlock({}); }
    PausePerBlock(const PausePerBlock&) = delete;
    PausePerBlock& operator=(const PausePerBlock&) = delete;
};

} // namespace testing_support
