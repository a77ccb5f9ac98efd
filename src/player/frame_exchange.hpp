#pragma once

#include <array>
#include <cstdint>

#include <boost/thread/mutex.hpp>

#include "player/gate.hpp"

namespace quorvane {

// Couples the network thread and the player threads. The first player thread updates the
// world model from each handed-over frame, then proposes key commands; the hand-over takes
// the best proposal made since the one before it.
//
//   gate          limit  starts  posted by                          taken by
//   proposals[i]  1      1       player thread i, per proposal      hand-over (take_all, each)
//   followers_go  N - 1  0       first player thread, per update    further player threads
//   frame_ready   1      0       hand-over, at its end (post_all)   first player thread
//   frame_free    1      1       first player thread, per update    hand-over, at its start
//
// best_score and best_key are touched only under `mutex`; no operation holds it together
// with a gate's own mutex.
//
// Each thread has a proposals gate of its own, so that the hand-over waits for one proposal
// of every thread: with one gate of N tokens for all, a thread that runs ahead could post two
// tokens in a round in place of one that is late, and the hand-over would not wait for the late
// one. With one thread the two are the same.
struct frame_exchange {
    static constexpr int thread_capacity = 4;

    // Readies every gate for `thread_count` player threads and clears the proposals.
    void prepare(int thread_count);

    // Player thread `thread`'s offer: a higher score than the best since the last hand-over
    // replaces it; among equal scores the earliest stands. Then posts the thread's token.
    void propose(int thread, std::int32_t score, std::uint8_t key);

    // The hand-over's wait for a proposal of every thread since the last: take_all on each
    // thread's gate in turn.
    void take_all_proposals();
    int proposal_tokens() const;  // tokens posted and not taken, over all threads

    // The hand-over's read of the best proposal; clears the best score but keeps the key,
    // so that without a better proposal the same key command goes out again.
    std::uint8_t take_best_key();
    // The best proposal so far, left for the next hand-over to take.
    std::uint8_t best_key_so_far() const;

    // Every later wait on the exchange throws boost::thread_interrupted.
    void close();

    std::uint32_t proposal_count() const;

    std::array<gate, thread_capacity> proposals;  // the first `threads` are in use
    int threads = 0;
    gate followers_go;
    gate frame_ready;
    gate frame_free;
    mutable boost::mutex mutex;
    std::int32_t best_score = 0;
    std::uint8_t best_key = 0;
    std::uint32_t proposals_made = 0;  // since prepare; wraps on purpose
};

}  // namespace quorvane
