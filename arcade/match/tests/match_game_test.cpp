#include "arcade/match/match_game.hpp"

#include <array>
#include <sstream>

#include <gtest/gtest.h>

#include "player/frame_pipeline.hpp"
#include "replayed_keys.hpp"

namespace arcade {
namespace {

constexpr std::int64_t frames = 400;  // past one wrap of the frame number and the ping

std::vector<recorded_game> record_one_game(match_game_result& result, const variant& choices = variants[0]) {
    std::ostringstream out(std::ios::binary);
    {
        recording_writer writer(out);
        match_game_options options;
        options.choices = choices;
        result = play_match_game(1, 5, frames, &writer, options);
    }
    std::istringstream in(std::move(out).str(), std::ios::binary);
    return read_recording(in);
}

// The game as a prompt UDP client would have played it: keys, pings and latch in step.
TEST(play_match_game, keeps_the_timing_of_a_prompt_client) {
    match_game_result result;
    const std::vector<recorded_game> games = record_one_game(result);
    ASSERT_EQ(games.size(), 1u);
    const recorded_game& game = games[0];
    const std::size_t played = game.frames.size();
    ASSERT_GE(played, 1u);
    EXPECT_EQ(game.header, (recording_header{1, 5, frames, 0, 0}));
    EXPECT_EQ(game.summary, result.summary);
    EXPECT_EQ(result.summary.frames, static_cast<std::int64_t>(played));
    EXPECT_EQ(result.summary.late_frames, 0);
    EXPECT_EQ(result.summary.player, "Quorvane");
    // The player's frame accounting must find nothing lost and every ping distance 2.
    EXPECT_EQ(result.summary.player_warnings, 0);
    EXPECT_TRUE(result.first_messages.empty()) << result.first_messages.front();

    // One key datagram before the first frame and one answer to every frame but the last,
    // each arriving after the frame it answers, with the next ping number; and the keep-alive
    // that was waiting when the first frame came, five seconds after the first key datagram
    // (by the tick of frame 300), with the command answered last.
    constexpr std::size_t keep_alive = 300;  // its place among the keys
    ASSERT_GT(played, keep_alive);
    ASSERT_EQ(game.keys.size(), played + 1);
    for (std::size_t k = 0; k < game.keys.size(); ++k) {
        const std::size_t arrival = k < keep_alive ? k : k - 1;
        EXPECT_EQ(game.keys[k].arrival_frame, static_cast<std::int64_t>(arrival)) << "key " << k;
        EXPECT_EQ(game.keys[k].key.ping, static_cast<std::uint8_t>(k)) << "key " << k;
    }
    EXPECT_EQ(game.keys[0].key.command, 0);
    EXPECT_EQ(game.keys[keep_alive].key.command, game.keys[keep_alive - 1].key.command);
    ASSERT_EQ(game.names.size(), std::min<std::size_t>(2, played - 1));

    // Frame f echoes the newest key that arrived before it ran: the answer to frame f - 1,
    // or the keep-alive; it runs with the command the frame before echoed.
    const auto echoed = [&](std::size_t f) { return f < keep_alive ? f - 1 : f; };
    for (std::size_t f = 1; f <= played; ++f) {
        const recorded_frame& frame = game.frames[f - 1];
        EXPECT_EQ(frame.frame_number(), static_cast<std::uint8_t>(f));
        EXPECT_EQ(frame.ping_echo(), static_cast<std::uint8_t>(echoed(f))) << "frame " << f;
        const std::uint8_t expected_buttons = f >= 2 ? game.keys[echoed(f - 1)].key.command : 0;
        EXPECT_EQ(frame.buttons, expected_buttons) << "frame " << f;
    }
}

// The answer to frame f carries the decision made after the update from frame f - 1: replay
// the recorded frames through a fresh pipeline and compare its decisions with the keys sent.
TEST(play_match_game, answers_each_frame_with_the_decision_on_the_frame_before) {
    match_game_result result;
    const std::vector<recorded_game> games = record_one_game(result);
    ASSERT_EQ(games.size(), 1u);
    const recorded_game& game = games[0];

    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    std::ostringstream messages;
    pipeline->reset();
    std::int32_t score = 0;
    std::uint8_t decided = 0;
    pipeline->decide(0, score, decided);
    std::size_t answers = 0;
    replay_keys(game, [&](std::size_t f, const recorded_key& answer, const quorvane::sent_keys& sent) {
        ASSERT_EQ(answer.key.command, decided) << "answer to frame " << f;
        pipeline->take_datagram(game.frames[f - 1].datagram, answer.key.ping, sent, answer.key.command, messages);
        pipeline->update(messages);
        pipeline->decide(0, score, decided);
        ++answers;
    });
    EXPECT_EQ(answers, game.frames.size() - 1);
    EXPECT_EQ(messages.str(), "");
}

// Through a faulty network the game replays exactly from its seed, faults and all; the frames
// lost or overtaken show in the player's warnings and in late frames at the server.
TEST(play_match_game, a_faulty_network_replays_exactly) {
    match_game_options options;
    options.network = {0.1, 0.1, 0.1};
    const match_game_result first = play_match_game(1, 5, frames, nullptr, options);
    const match_game_result second = play_match_game(1, 5, frames, nullptr, options);
    EXPECT_EQ(first.summary, second.summary);
    EXPECT_EQ(first.report, second.report);

    const game_summary& summary = first.summary;
    ASSERT_TRUE(summary.network.has_value());
    const network_counts& network = *summary.network;
    EXPECT_EQ(network.to_player.datagrams, summary.frames - 1);  // the last frame ends the game
    EXPECT_GT(network.to_player.lost, 0);
    EXPECT_GT(network.to_player.duplicated, 0);
    EXPECT_GT(network.to_player.delayed, 0);
    EXPECT_GT(network.from_player.lost, 0);
    EXPECT_GT(summary.late_frames, 0);
    EXPECT_GT(summary.player_warnings, 0);

    const match_game_result clean = play_match_game(1, 5, frames, nullptr);
    EXPECT_FALSE(clean.summary.network.has_value());
    EXPECT_NE(clean.summary, summary);
}

// Through a faulty network the client sends extra key datagrams where asked: the answer twice,
// its command once more before the next tick, and answers to frames that are overdue. Nearly
// every tick then latches a fresh one, where without them about one tick in four would not (a
// frame lost or late, an answer lost or late, a tenth each); without the asking, one answer a
// frame, as on any path.
TEST(play_match_game, through_a_faulty_network_nearly_every_tick_latches_a_fresh_answer_where_asked) {
    constexpr std::int64_t long_game = 1800;
    match_game_options options;
    options.report = false;
    options.network = {0.1, 0.1, 0.1};
    const game_summary plain = play_match_game(1, 5, long_game, nullptr, options).summary;
    options.redundant_keys = true;
    const game_summary redundant = play_match_game(1, 5, long_game, nullptr, options).summary;
    for (const game_summary* summary : {&plain, &redundant}) ASSERT_EQ(summary->frames, long_game);
    EXPECT_GT(redundant.network->from_player.datagrams, redundant.network->to_player.datagrams * 3 / 2);
    EXPECT_LT(redundant.late_frames, long_game / 20) << "late frames";
    EXPECT_EQ(plain.keys_sent, plain.frames_answered + 2);  // the first key datagram and the keep-alive
    EXPECT_GT(plain.late_frames, long_game / 10) << "late frames";
}

// The recording holds each ship lost, in the frame and with the cause that the match report
// counts it by: here a rock set on the ship before the first frame, and what follows.
TEST(play_match_game, records_each_ship_lost_as_the_report_counts_it) {
    std::ostringstream out(std::ios::binary);
    match_game_result result;
    {
        recording_writer writer(out);
        match_game_options options;
        options.setup = [](game& g) {
            world& w = g.mutable_state();
            w.rocks[0] = {w.ship.x, w.ship.y, 0, 0, rock_alive, 1, 2};
        };
        result = play_match_game(1, 5, frames, &writer, options);
    }
    std::istringstream in(std::move(out).str(), std::ios::binary);
    const std::vector<recorded_game> games = read_recording(in);
    ASSERT_EQ(games.size(), 1u);
    const recorded_game& game = games[0];
    EXPECT_TRUE(game.losses_recorded);
    ASSERT_FALSE(game.losses.empty());
    EXPECT_EQ(game.losses.front(), (recorded_loss{1, loss_cause::rock}));
    ASSERT_EQ(game.losses.size(), result.report.ship_losses.size());
    for (std::size_t i = 0; i < game.losses.size(); ++i) {
        EXPECT_EQ(game.losses[i].frame, result.report.ship_losses[i].frame) << i;
        EXPECT_EQ(game.losses[i].cause, result.report.ship_losses[i].cause) << i;
    }
    EXPECT_EQ(static_cast<std::int32_t>(game.losses.size()), result.summary.ships_lost);
}

// Another variant plays another game from the same seed, and its summary and recording say
// which.
TEST(play_match_game, plays_the_variant_asked_for_and_names_it) {
    match_game_result zero_result, other_result;
    const std::vector<recorded_game> zero = record_one_game(zero_result);
    const std::vector<recorded_game> other = record_one_game(other_result, variants[3]);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].header.variant, 3);
    EXPECT_EQ(other_result.summary.variant, 3);
    EXPECT_EQ(other[0].summary, other_result.summary);
    EXPECT_EQ(zero_result.summary.variant, 0);
    EXPECT_EQ(other_result.summary.player_warnings, 0);
    std::size_t same = 0;
    while (same < std::min(zero[0].frames.size(), other[0].frames.size()) &&
           zero[0].frames[same].datagram == other[0].frames[same].datagram) {
        ++same;
    }
    // The same first frames, until variant 3 brings its first wave in sooner.
    EXPECT_GE(same, static_cast<std::size_t>(variants[3].wave_delay - 1));
    EXPECT_LT(same, zero[0].frames.size());
}

// The extended model beside the world model changes nothing in the game the first thread
// plays or in its report, and it follows what the world model cannot: the intruder's shots,
// the ship's velocity and the own shots fired from it.
TEST(play_match_game, reports_the_extended_model_beside_the_unchanged_world_model) {
    constexpr std::int64_t length = 3000;
    match_game_options options;
    options.choices = variants[1];  // an intruder that comes often and fires often
    const match_game_result with = play_match_game(1, 5, length, nullptr, options);
    options.decision = [](quorvane::frame_pipeline& pipeline, std::int32_t& score, std::uint8_t& command) {
        pipeline.extended_enabled = false;
        pipeline.decide(0, score, command);
    };
    const match_game_result without = play_match_game(1, 5, length, nullptr, options);
    EXPECT_EQ(with.summary, without.summary);
    EXPECT_EQ(with.report, without.report);
    EXPECT_EQ(without.extended.ship_velocity.total, 0);  // never updated: the ship never tracked

    const match_report& world = with.report;
    const match_report& extended = with.extended;
    ASSERT_GT(extended.intruder_shots_predicted.total, 100);
    EXPECT_GE(extended.intruder_shots_predicted.value(), 0.85);
    EXPECT_LT(world.intruder_shots_predicted.value(), 0.5);
    EXPECT_GE(extended.ship_velocity.value(), 0.98);
    EXPECT_GE(extended.own_shots_predicted.value(), 0.98);
    EXPECT_GT(extended.rocks_predicted.value(), world.rocks_predicted.value());
    // The random position is known more often, found again from the splits it did not foresee,
    // and never wrong here.
    EXPECT_GT(extended.locked_decisions_true.total, world.locked_decisions_true.total);
    EXPECT_EQ(extended.locked_decisions_true.hits, extended.locked_decisions_true.total);
    EXPECT_EQ(extended.ship_pixel, world.ship_pixel);
}

}  // namespace
}  // namespace arcade
