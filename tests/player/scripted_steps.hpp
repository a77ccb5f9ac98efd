#pragma once

// Player steps that a test scripts: what each decision proposes, which step waits for the
// test to release it, which one fails, and what the frame held at each update.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/mutex.hpp>

#include "player/player_impl.hpp"
#include "player/player_steps.hpp"
#include "support/display_list.hpp"

namespace quorvane::testing {

// The frame's fields as the update saw them.
struct frame_view {
    std::uint8_t frame_number = 0;
    std::uint8_t ping_echo = 0;
    std::uint8_t next_ping = 0;
    std::array<std::uint8_t, 256> key_history{};
};

struct proposal {
    std::int32_t score = 1;
    std::uint8_t key = 0;
};

enum class failure { none, standard, unknown };

class scripted_steps : public player_steps {
public:
    static constexpr int never = -1;

    explicit scripted_steps(std::size_t room = 1024) { views_.reserve(room); }

    // Set before start. Decision n (0 is the one before any frame) proposes decisions[n];
    // past the table, score 1 and key 0.
    std::vector<proposal> decisions;
    int failing_decision = never;
    int failing_update = never;
    failure failure_kind = failure::standard;

    // Decision (update) n waits, when it starts, until release(); an interruption point.
    // Changing the holds releases a step that is no longer held.
    void hold(int decision, int update) {
        boost::lock_guard<boost::mutex> lock(mutex_);
        held_decision_ = decision;
        held_update_ = update;
        changed_.notify_all();
    }
    void release() { hold(never, never); }

    void decide(frame_pipeline&, int, std::int32_t& score, std::uint8_t& command) override {
        const int n = enter(decisions_entered_, held_decision_);
        if (n == failing_decision) fail();
        const proposal p = static_cast<std::size_t>(n) < decisions.size()
                               ? decisions[static_cast<std::size_t>(n)]
                               : proposal{};
        score = p.score;
        command = p.key;
    }

    void update(frame_pipeline& pipeline, std::ostream&) override {
        const int n = enter(updates_entered_, held_update_);
        if (n == failing_update) fail();
        const decoded_frame& frame = pipeline.frame;
        boost::lock_guard<boost::mutex> lock(mutex_);
        views_.push_back({frame.frame_number, frame.ping_echo, frame.next_ping, frame.key_history});
        changed_.notify_all();
    }

    // Test thread: wait (10 s at most) until so many decisions have started or updates ended.
    bool wait_for_decisions(int count) {
        return wait_until([&] { return decisions_entered_ >= count; });
    }
    bool wait_for_updates(std::size_t count) {
        return wait_until([&] { return views_.size() >= count; });
    }

    std::vector<frame_view> views() const {
        boost::lock_guard<boost::mutex> lock(mutex_);
        return views_;
    }

private:
    int enter(int& entered, const int& held) {
        boost::unique_lock<boost::mutex> lock(mutex_);
        const int n = entered++;
        changed_.notify_all();
        while (n == held) changed_.wait(lock);
        return n;
    }

    void fail() const {
        if (failure_kind == failure::standard) throw std::runtime_error("step broke");
        throw 42;
    }

    template <class Predicate>
    bool wait_until(Predicate done) {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return changed_.timed_wait(lock, boost::posix_time::seconds(10), done);
    }

    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    int held_decision_ = never;
    int held_update_ = never;
    int decisions_entered_ = 0;
    int updates_entered_ = 0;
    std::vector<frame_view> views_;
};

// Test thread: waits (10 s at most) until the player has made so many proposals. A proposal
// follows its decision at once, so the wait is short; it polls because the exchange has no
// event for it.
inline bool wait_for_proposals(const player_impl& player, std::uint32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.proposal_count() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// A frame datagram with one rock on it.
inline std::array<std::uint8_t, display_list::datagram_size> rock_frame(std::uint8_t frame_number,
                                                                        std::uint8_t ping_echo) {
    return display_list()
        .jump(0xE001)
        .position(300 + frame_number % 64, 400, 0)
        .call(address::rock[0])
        .call(address::end_of_objects)
        .datagram(frame_number, ping_echo);
}

}  // namespace quorvane::testing
