#include "player/gate.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "gate_waits.hpp"

namespace quorvane {
namespace {

enum class operation { post, take, post_all, take_all, close };

void run(gate& g, operation op) {
    switch (op) {
        case operation::post: g.post(); break;
        case operation::take: g.take(); break;
        case operation::post_all: g.post_all(); break;
        case operation::take_all: g.take_all(); break;
        case operation::close: g.close(); break;
    }
}

// A gate of the given capacity holding `count` tokens, closed if asked.
void fill(gate& g, int limit, int count, bool closed) {
    g.open(limit);
    for (int i = 0; i < count; ++i) g.post();
    if (closed) g.close();
}

constexpr int throws = -1;

struct immediate_case {
    const char* name;
    operation op;
    int limit;
    int count;
    bool closed;
    int count_after;  // or `throws`: thread_interrupted, count unchanged
};

// Operations that need no wait complete whether or not the gate is closed; one that would
// have to wait on a closed gate throws instead.
TEST(gate, operations_that_need_no_wait_complete_and_closed_waits_throw) {
    const immediate_case cases[] = {
        {"post adds a token", operation::post, 2, 0, false, 1},
        {"post below the limit on a closed gate", operation::post, 2, 1, true, 2},
        {"post on a full closed gate", operation::post, 1, 1, true, throws},
        {"take removes a token", operation::take, 2, 2, false, 1},
        {"take of the last token on a closed gate", operation::take, 1, 1, true, 0},
        {"take on an empty closed gate", operation::take, 1, 0, true, throws},
        {"post_all fills an empty gate", operation::post_all, 3, 0, false, 3},
        {"post_all on a gate of capacity 0", operation::post_all, 0, 0, false, 0},
        {"post_all on a non-empty closed gate", operation::post_all, 3, 1, true, throws},
        {"take_all empties a full gate", operation::take_all, 3, 3, false, 0},
        {"take_all of a full closed gate", operation::take_all, 1, 1, true, 0},
        {"take_all on a gate of capacity 0", operation::take_all, 0, 0, false, 0},
        {"take_all on a part-full closed gate", operation::take_all, 2, 1, true, throws},
        {"close keeps the tokens", operation::close, 2, 1, false, 1},
        {"close of a closed gate", operation::close, 2, 1, true, 1},
    };
    for (const immediate_case& c : cases) {
        SCOPED_TRACE(c.name);
        gate g;
        fill(g, c.limit, c.count, c.closed);
        if (c.count_after == throws) {
            EXPECT_THROW(run(g, c.op), boost::thread_interrupted);
            EXPECT_EQ(g.count(), c.count);
        } else {
            EXPECT_NO_THROW(run(g, c.op));
            EXPECT_EQ(g.count(), c.count_after);
        }
        EXPECT_EQ(g.is_closed(), c.closed || c.op == operation::close);
    }
}

TEST(gate, open_reopens_a_closed_gate_empty) {
    gate g;
    fill(g, 2, 2, true);
    g.open(1);
    EXPECT_FALSE(g.is_closed());
    EXPECT_EQ(g.count(), 0);
    g.post();
    EXPECT_EQ(g.count(), 1);
}

struct blocking_case {
    const char* name;
    operation waiting;
    int limit;
    int count;
    operation release;  // run on another thread while the first one waits
    int count_after;    // or `throws` when the release closes the gate
};

// One thread waits in an operation; the release from another thread lets it finish (or,
// for close, makes it throw). The check that the waiter has not finished before the
// release can only miss a fault, never report a false one.
TEST(gate, waits_end_when_the_condition_comes_true_or_the_gate_closes) {
    const blocking_case cases[] = {
        {"take waits for a post", operation::take, 1, 0, operation::post, 0},
        {"post waits for a take", operation::post, 1, 1, operation::take, 1},
        {"post_all waits until empty", operation::post_all, 2, 1, operation::take, 2},
        {"take_all waits until full", operation::take_all, 2, 1, operation::post, 0},
        {"close wakes take", operation::take, 1, 0, operation::close, throws},
        {"close wakes post", operation::post, 1, 1, operation::close, throws},
        {"close wakes post_all", operation::post_all, 2, 1, operation::close, throws},
        {"close wakes take_all", operation::take_all, 2, 1, operation::close, throws},
    };
    for (const blocking_case& c : cases) {
        SCOPED_TRACE(c.name);
        gate g;
        fill(g, c.limit, c.count, false);
        std::atomic<bool> finished{false};
        std::atomic<bool> interrupted{false};
        std::thread waiter([&] {
            try {
                run(g, c.waiting);
            } catch (const boost::thread_interrupted&) {
                interrupted = true;
            }
            finished = true;
        });
        EXPECT_TRUE(testing::threads_come_to_wait(g, 1));
        EXPECT_FALSE(finished.load());
        run(g, c.release);
        waiter.join();
        if (c.count_after == throws) {
            EXPECT_TRUE(interrupted.load());
        } else {
            EXPECT_FALSE(interrupted.load());
            EXPECT_EQ(g.count(), c.count_after);
        }
    }
}

TEST(gate, a_wait_is_an_interruption_point) {
    gate g;
    g.open(1);
    std::atomic<bool> interrupted{false};
    boost::thread waiter([&] {
        try {
            g.take();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(interrupted.load());
    EXPECT_FALSE(g.is_closed());
    EXPECT_EQ(g.count(), 0);
}

}  // namespace
}  // namespace quorvane
