#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "player/gate.hpp"

namespace quorvane::testing {

// Whether `threads` threads come to wait inside `g` within ten seconds: the tests' proof that
// an operation waits, on a machine of any speed.
inline ::testing::AssertionResult threads_come_to_wait(const gate& g, int threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g.waiting() != threads) {
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure()
                   << g.waiting() << " threads wait, not " << threads;
        std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quorvane::testing
