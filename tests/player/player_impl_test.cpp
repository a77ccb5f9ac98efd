#include "player/player_impl.hpp"

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "model/key_command.hpp"
#include "scripted_steps.hpp"
#include "support/line_recorder.hpp"

namespace quorvane {
namespace {

using testing::failure;
using testing::frame_view;
using testing::proposal;
using testing::scripted_steps;
using testing::wait_for_proposals;

// The network thread's side of the exchange, as the client keeps it: the key history of
// sent commands, the next ping number and frame number.
struct network_side {
    explicit network_side(player_impl& p, std::uint8_t first_ping = 0, std::uint8_t first_frame = 1)
        : player(p), ping(first_ping), frame_number(first_frame) {}

    std::uint8_t hand_over() {
        const auto datagram =
            testing::rock_frame(frame_number, static_cast<std::uint8_t>(ping - 1));
        const std::uint8_t key = player.hand_over(datagram, ping, sent);
        sent.record(ping, key, frame_number);
        pings.push_back(ping);
        keys.push_back(key);
        ping = static_cast<std::uint8_t>(ping + 1);
        frame_number = static_cast<std::uint8_t>(frame_number + 1);
        return key;
    }

    player_impl& player;
    sent_keys sent;
    std::uint8_t ping;
    std::uint8_t frame_number;
    std::vector<std::uint8_t> pings;  // of each hand-over, in order
    std::vector<std::uint8_t> keys;   // returned by each hand-over, in order
};

class player_impl_test : public ::testing::Test {
protected:
    scripted_steps steps;
    std::ostringstream decoder_out;
    std::ostringstream model_out;
    std::ostringstream errors;
    player_impl player{steps, decoder_out, model_out, errors};
};

TEST(player_thread_count, one_thread_on_one_processor_and_two_from_two_on) {
    const std::array<std::pair<unsigned, int>, 5> cases{{{0, 1}, {1, 1}, {2, 2}, {3, 2}, {64, 2}}};
    for (const auto& [processors, threads] : cases) {
        EXPECT_EQ(player_thread_count(processors), threads) << processors << " processors";
    }
}

// Two threads: each proposes once per frame, the hand-over waits for both, and the higher score
// wins whichever thread proposed it first.
TEST(player_impl_two_threads, the_hand_over_takes_the_best_of_both_proposals) {
    scripted_steps steps;
    std::ostringstream decoder_out, model_out, errors;
    player_impl player(steps, decoder_out, model_out, errors, 2);
    // Decisions in the order they start: two before any frame, then two per frame. Score 2
    // beats score 1 whatever the order of the two threads.
    steps.decisions = {{1, key_left}, {0, 0}, {1, key_fire}, {2, key_thrust}, {2, key_thrust}, {1, key_fire},
                       {1, key_right}, {1, key_right}};
    player.start();
    EXPECT_EQ(player.thread_count(), 2);
    network_side network(player, 30);
    ASSERT_TRUE(wait_for_proposals(player, 2));
    EXPECT_EQ(network.hand_over(), key_left);  // the first frame: what was proposed before it
    ASSERT_TRUE(wait_for_proposals(player, 4));
    EXPECT_EQ(network.hand_over(), key_thrust);
    ASSERT_TRUE(wait_for_proposals(player, 6));
    EXPECT_EQ(network.hand_over(), key_thrust);
    ASSERT_TRUE(wait_for_proposals(player, 8));
    EXPECT_EQ(network.hand_over(), key_right);
    player.stop();
    EXPECT_EQ(errors.str(), "");
}

// The real steps with both threads: the planner reads its copy of the world model while the
// first thread updates the other and the network thread decodes the next frame (the thread
// sanitizer's build checks that nothing of this is shared without an order).
TEST(player_impl_two_threads, the_real_decision_and_planner_run_frame_after_frame) {
    player_steps steps;
    std::ostringstream decoder_out, model_out, errors;
    player_impl player(steps, decoder_out, model_out, errors, 2);
    player.start();
    network_side network(player, 200);
    for (int frame = 0; frame < 300; ++frame) network.hand_over();
    player.stop();
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(network.keys.size(), 300u);
}

TEST_F(player_impl_test, start_runs_one_thread) {
    player.start();
    EXPECT_EQ(player.thread_count(), 1);
    player.stop();
}

// The first hand-over waits for nothing, not even the decision made before any frame.
TEST(player_impl_first_hand_over, returns_0_at_once_and_records_it_under_its_ping) {
    for (const std::uint8_t ping : {std::uint8_t{7}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(ping));
        scripted_steps steps;
        std::ostringstream decoder_out, model_out, errors;
        player_impl player(steps, decoder_out, model_out, errors);
        steps.decisions = {{1, key_thrust}};
        steps.hold(0, scripted_steps::never);
        player.start();

        sent_keys sent;
        sent.commands.fill(0x11);
        EXPECT_EQ(player.hand_over(testing::rock_frame(40, 6), ping, sent), 0);

        steps.release();
        ASSERT_TRUE(steps.wait_for_updates(1));
        const frame_view seen = steps.views().at(0);
        EXPECT_EQ(seen.frame_number, 40);
        EXPECT_EQ(seen.ping_echo, 6);
        EXPECT_EQ(seen.next_ping, static_cast<std::uint8_t>(ping + 1));
        std::array<std::uint8_t, 256> expected = sent.commands;
        expected[ping] = 0;
        EXPECT_EQ(seen.key_history, expected);
        player.stop();
        EXPECT_EQ(errors.str(), "");
    }
}

TEST_F(player_impl_test, second_hand_over_waits_for_the_update_but_not_the_decision) {
    steps.decisions = {{1, key_fire}, {1, key_thrust}};
    steps.hold(scripted_steps::never, 0);  // the update from the first frame
    player.start();
    network_side network(player, 20);
    ASSERT_TRUE(wait_for_proposals(player, 1));
    EXPECT_EQ(network.hand_over(), key_fire);

    std::uint8_t second_key = 0xFF;
    std::thread second([&] { second_key = network.hand_over(); });
    // Cannot fail spuriously: only a hand-over that wrongly went ahead is seen here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(player.proposal_count(), 1u);
    EXPECT_EQ(steps.views().size(), 0u);

    // Releases the update and holds the decision on the first frame, which follows it.
    steps.hold(1, scripted_steps::never);
    second.join();  // returns while the decision on the first frame is still held
    EXPECT_EQ(second_key, key_fire);  // nothing new proposed: the last key again
    EXPECT_EQ(player.proposal_count(), 1u);

    steps.release();
    ASSERT_TRUE(wait_for_proposals(player, 2));
    EXPECT_EQ(network.hand_over(), key_thrust);
    ASSERT_TRUE(steps.wait_for_updates(3));
    player.stop();
    EXPECT_EQ(steps.views()[2].key_history[22], key_thrust);
    EXPECT_EQ(errors.str(), "");
}

// A frame held back or duplicated on the way arrives again after a newer one: it is answered
// with the key command sent last, so that the server goes on running the command meant for
// these frames, and the proposal made since goes out with the next new frame.
TEST_F(player_impl_test, an_old_or_repeated_frame_is_answered_with_the_key_sent_last) {
    steps.decisions = {{1, key_fire}, {1, key_thrust}, {1, key_left}, {1, key_right}, {1, key_escape}};
    player.start();
    network_side network(player);
    const std::uint8_t frame_numbers[] = {1, 2, 2, 1, 3};
    for (std::uint32_t i = 0; i < std::size(frame_numbers); ++i) {
        ASSERT_TRUE(wait_for_proposals(player, i + 1));
        network.frame_number = frame_numbers[i];
        network.hand_over();
    }
    player.stop();
    const std::vector<std::uint8_t> expected{key_fire, key_thrust, key_thrust, key_thrust, key_left};
    EXPECT_EQ(network.keys, expected);
}

TEST_F(player_impl_test, proposals_scoring_0_or_less_never_replace_the_key) {
    steps.decisions = {{1, key_fire}, {0, key_thrust}, {-7, key_left}, {1, key_right}};
    player.start();
    network_side network(player);
    for (std::uint32_t frame = 1; frame <= 4; ++frame) {
        ASSERT_TRUE(wait_for_proposals(player, frame));
        network.hand_over();
    }
    player.stop();
    const std::vector<std::uint8_t> expected{key_fire, key_fire, key_fire, key_right};
    EXPECT_EQ(network.keys, expected);
}

// Frame by frame, each hand-over returns the decision on the frame before, and each frame
// reaches the player thread with that key recorded under its ping number, through the wrap
// of the ping numbers and the frame numbers.
TEST_F(player_impl_test, commands_come_back_in_order_with_their_ping_numbers) {
    constexpr std::uint32_t frames = 300;
    for (std::uint32_t n = 0; n < frames; ++n)
        steps.decisions.push_back({1, static_cast<std::uint8_t>(n * 37 + 11)});
    player.start();
    network_side network(player, 200, 100);
    for (std::uint32_t frame = 1; frame <= frames; ++frame) {
        ASSERT_TRUE(wait_for_proposals(player, frame));
        EXPECT_EQ(network.hand_over(), steps.decisions[frame - 1].key) << "frame " << frame;
    }
    ASSERT_TRUE(steps.wait_for_updates(frames));
    player.stop();

    const std::vector<frame_view> views = steps.views();
    for (std::size_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t ping = network.pings[i];
        EXPECT_EQ(ping, static_cast<std::uint8_t>(200 + i));
        EXPECT_EQ(views[i].frame_number, static_cast<std::uint8_t>(100 + i));
        EXPECT_EQ(views[i].ping_echo, static_cast<std::uint8_t>(ping - 1));
        EXPECT_EQ(views[i].next_ping, static_cast<std::uint8_t>(ping + 1));
        EXPECT_EQ(views[i].key_history[ping], network.keys[i]);
        if (i > 0) {
            EXPECT_EQ(views[i].key_history[network.pings[i - 1]], network.keys[i - 1]);
        }
    }
    EXPECT_EQ(errors.str(), "");
}

// Without waiting for the decisions. The hand-over of frame f finds the decision on f - 2
// in, and perhaps the one on f - 1; it takes the first proposal since the hand-over before
// (equal scores), or, when there was none, sends the last key again. So the decisions come
// back in order, never ahead of f - 1, and a new one is that on f - 1 or f - 2. Decision n
// proposes key n mod 256.
TEST_F(player_impl_test, free_running_hand_overs_return_recent_decisions_in_order) {
    constexpr int frames = 300;
    for (int n = 0; n < frames; ++n) steps.decisions.push_back({1, static_cast<std::uint8_t>(n)});
    player.start();
    network_side network(player, 250);
    for (int frame = 1; frame <= frames; ++frame) network.hand_over();
    ASSERT_TRUE(steps.wait_for_updates(frames));
    player.stop();

    int last = 0;  // the decision the previous hand-over returned
    EXPECT_EQ(network.keys[0], 0);
    for (int frame = 2; frame <= frames; ++frame) {
        // The decision index, from its key: within the last 256 decisions before f.
        const int key = network.keys[static_cast<std::size_t>(frame - 1)];
        const int decision = frame - 1 - static_cast<std::uint8_t>(frame - 1 - key);
        SCOPED_TRACE(::testing::Message() << "frame " << frame << " got decision " << decision);
        EXPECT_GE(decision, last);
        if (decision != last) {
            EXPECT_GE(decision, frame - 2);
        }
        last = decision;
    }
    const std::vector<frame_view> views = steps.views();
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i].key_history[network.pings[i]], network.keys[i]) << i;
    }
    EXPECT_EQ(errors.str(), "");
}

TEST_F(player_impl_test, stop_is_silent_whether_the_thread_idles_or_waits_in_a_step) {
    struct stop_case {
        const char* name;
        int held_decision;
    };
    const stop_case cases[] = {{"between frames", scripted_steps::never},
                               {"inside the decision on the first frame", 1}};
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_steps case_steps;
        std::ostringstream decoder_out, model_out, case_errors;
        player_impl case_player(case_steps, decoder_out, model_out, case_errors);
        case_steps.hold(c.held_decision, scripted_steps::never);
        case_player.start();
        network_side network(case_player);
        network.hand_over();
        ASSERT_TRUE(case_steps.wait_for_decisions(2));
        case_player.stop();
        case_player.stop();  // a second stop finds nothing to do
        EXPECT_EQ(case_errors.str(), "");
        EXPECT_EQ(model_out.str(), "");
    }
}

TEST_F(player_impl_test, stop_without_start_and_destruction_while_running_are_harmless) {
    player.stop();
    scripted_steps running_steps;
    std::ostringstream decoder_out, model_out, running_errors;
    {
        player_impl running(running_steps, decoder_out, model_out, running_errors);
        running.start();
        network_side network(running);
        network.hand_over();
        ASSERT_TRUE(running_steps.wait_for_updates(1));
    }  // the destructor stops and joins the thread
    EXPECT_EQ(running_errors.str(), "");
    EXPECT_EQ(running_steps.views().size(), 1u);
}

struct failure_case {
    const char* name;
    int failing_decision;
    int failing_update;
    failure kind;
    int hand_overs_completed;  // before one throws thread_interrupted
    const char* message;
};

// A failing step prints one line in one write, closes the exchange and ends the thread. A hand-over
// whose condition still holds completes (a closed but full frame_free still lets the frame
// be claimed); the first that has to wait throws.
TEST(player_impl_failure, a_failing_step_prints_one_line_and_closes_the_exchange) {
    const failure_case cases[] = {
        {"update of the first frame", scripted_steps::never, 0, failure::standard, 1,
         "Error: step broke\n"},
        {"decision before any frame", 0, scripted_steps::never, failure::standard, 1,
         "Error: step broke\n"},
        {"decision on the first frame", 1, scripted_steps::never, failure::standard, 2,
         "Error: step broke\n"},
        {"not a standard exception", 1, scripted_steps::never, failure::unknown, 2,
         "Error: Unknown exception\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_steps steps;
        steps.decisions = {{1, key_fire}};
        steps.failing_decision = c.failing_decision;
        steps.failing_update = c.failing_update;
        steps.failure_kind = c.kind;
        std::ostringstream decoder_out, model_out;
        testing::line_recorder error_recorder;
        std::ostream errors(&error_recorder);
        player_impl player(steps, decoder_out, model_out, errors);
        player.start();
        network_side network(player);
        int completed = 0;
        bool interrupted = false;
        for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
            try {
                network.hand_over();
                ++completed;
            } catch (const boost::thread_interrupted&) {
                interrupted = true;
            }
        }
        EXPECT_TRUE(interrupted);
        EXPECT_EQ(completed, c.hand_overs_completed);
        player.stop();
        EXPECT_EQ(error_recorder.text(), c.message);
        EXPECT_TRUE(error_recorder.every_line_in_one_write());  // the console is shared
    }
}

// The production steps on a real pipeline, free-running: frames that follow one another
// with the usual ping distance produce neither warnings nor errors.
TEST(player_impl_pipeline, real_steps_run_hundreds_of_frames_quietly) {
    player_steps steps;
    std::ostringstream decoder_out, model_out, errors;
    player_impl player(steps, decoder_out, model_out, errors);
    player.start();
    network_side network(player, 128, 250);
    for (int frame = 0; frame < 300; ++frame) network.hand_over();
    player.stop();
    EXPECT_EQ(network.keys.size(), 300u);
    EXPECT_EQ(decoder_out.str(), "");
    EXPECT_EQ(model_out.str(), "");
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace quorvane
