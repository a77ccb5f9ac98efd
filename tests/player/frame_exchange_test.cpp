#include "player/frame_exchange.hpp"

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "gate_waits.hpp"

namespace quorvane {
namespace {

TEST(frame_exchange, prepare_sets_every_gate_for_the_thread_count) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        frame_exchange exchange;
        exchange.close();  // prepare also reopens
        exchange.prepare(threads);
        EXPECT_EQ(exchange.proposal_tokens(), threads);  // full: the first hand-over waits for none
        EXPECT_EQ(exchange.frame_free.count(), 1);       // full: the frame is free
        EXPECT_EQ(exchange.frame_ready.count(), 0);
        EXPECT_EQ(exchange.followers_go.count(), 0);
        EXPECT_EQ(exchange.best_key, 0);
        EXPECT_EQ(exchange.best_score, 0);
        EXPECT_FALSE(exchange.proposals[0].is_closed() || exchange.frame_free.is_closed() ||
                     exchange.frame_ready.is_closed() || exchange.followers_go.is_closed());
        // followers_go has capacity N - 1: filling it posts nothing when there are no followers.
        exchange.followers_go.post_all();
        EXPECT_EQ(exchange.followers_go.count(), threads - 1);
    }
}

struct proposal {
    std::int32_t score;
    std::uint8_t key;
};

struct round_case {
    const char* name;
    std::vector<proposal> proposals;
    std::uint8_t key_taken;
};

// Rounds run one after another on one exchange, each ended by the hand-over's read, so a
// round without a winning proposal shows that the key taken last is kept.
TEST(frame_exchange, the_hand_over_takes_the_first_of_the_highest_positive_proposals) {
    const round_case rounds[] = {
        {"nothing proposed yet", {}, 0},
        {"one proposal", {{1, 0x04}}, 0x04},
        {"nothing proposed keeps the key", {}, 0x04},
        {"equal scores: the earliest stands", {{1, 0x08}, {1, 0x10}}, 0x08},
        {"a higher score wins", {{1, 0x02}, {3, 0x12}, {2, 0x14}}, 0x12},
        {"score 0 never replaces", {{0, 0x01}}, 0x12},
        {"a negative score never replaces", {{-5, 0x10}, {-1, 0x08}}, 0x12},
        {"a positive score after a zero", {{0, 0x01}, {2, 0x06}}, 0x06},
    };
    constexpr int threads = 4;  // a thread for every proposal of a round
    frame_exchange exchange;
    exchange.prepare(threads);
    for (const round_case& round : rounds) {
        SCOPED_TRACE(round.name);
        exchange.take_all_proposals();
        int thread = 0;
        for (const proposal& p : round.proposals) exchange.propose(thread++, p.score, p.key);
        EXPECT_EQ(exchange.proposal_tokens(), static_cast<int>(round.proposals.size()));
        EXPECT_EQ(exchange.take_best_key(), round.key_taken);
        EXPECT_EQ(exchange.best_score, 0);
        // The threads that did not propose this round post their tokens too.
        for (; thread < threads; ++thread) exchange.proposals[static_cast<std::size_t>(thread)].post();
    }
    EXPECT_EQ(exchange.proposal_count(), 11u);
}

TEST(frame_exchange, close_closes_all_four_gates) {
    frame_exchange exchange;
    exchange.prepare(1);
    exchange.close();
    EXPECT_TRUE(exchange.proposals[0].is_closed());
    EXPECT_TRUE(exchange.followers_go.is_closed());
    EXPECT_TRUE(exchange.frame_ready.is_closed());
    EXPECT_TRUE(exchange.frame_free.is_closed());
    EXPECT_THROW(exchange.propose(0, 1, 0x02), boost::thread_interrupted);  // its gate is full
}

// A thread that runs ahead cannot stand in for one that is late: its second proposal waits
// for the hand-over, which waits for the late thread's.
TEST(frame_exchange, each_thread_proposes_once_per_hand_over) {
    frame_exchange exchange;
    exchange.prepare(2);
    exchange.take_all_proposals();
    exchange.propose(0, 1, 0x04);
    EXPECT_EQ(exchange.proposal_tokens(), 1);
    // Thread 0 proposes again: it waits, and its token does not count for thread 1's.
    std::thread ahead([&] { exchange.propose(0, 1, 0x08); });
    EXPECT_TRUE(testing::threads_come_to_wait(exchange.proposals[0], 1));
    EXPECT_EQ(exchange.proposal_tokens(), 1);
    exchange.propose(1, 1, 0x10);
    exchange.take_all_proposals();  // both threads have proposed: it does not wait
    ahead.join();  // the hand-over freed thread 0's gate
    EXPECT_EQ(exchange.proposal_tokens(), 1);
    EXPECT_EQ(exchange.proposal_count(), 3u);
}

}  // namespace
}  // namespace quorvane
