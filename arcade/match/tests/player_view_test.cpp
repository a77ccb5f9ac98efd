#include "record/believed_view.hpp"

#include <array>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "arcade/game/display.hpp"
#include "arcade/match/match_game.hpp"
#include "game/simulation.hpp"
#include "replayed_keys.hpp"

namespace arcade {
namespace {

// Long enough for a wave, hits, splits and a few hundred shots.
constexpr std::int64_t frames = 1500;
constexpr std::uint32_t seed = 11;

recorded_game record_game(match_game_result& result) {
    std::ostringstream out(std::ios::binary);
    {
        recording_writer writer(out);
        match_game_options options;
        options.report = false;
        result = play_match_game(1, seed, frames, &writer, options);
    }
    std::istringstream in(std::move(out).str(), std::ios::binary);
    std::vector<recorded_game> games = read_recording(in);
    EXPECT_EQ(games.size(), 1u);
    return games.empty() ? recorded_game{} : std::move(games[0]);
}

const recorded_game& recorded() {
    static match_game_result result;
    static const recorded_game game = record_game(result);
    return game;
}

TEST(believed_view, one_view_a_frame_after_the_decision_on_it) {
    const recorded_game& game = recorded();
    ASSERT_EQ(game.views.size(), game.frames.size() - 1) << "no decision after the last frame";
    std::size_t with_tracks = 0, with_target = 0;
    for (std::size_t i = 0; i < game.views.size(); ++i) {
        const believed_view& view = game.views[i];
        EXPECT_EQ(view.frame, game.frames[i].index);
        if (view.track_count > 0) ++with_tracks;
        if (view.has_target) ++with_target;
        for (const believed_track& track : view.used_tracks()) {
            EXPECT_LT(track.slot, believed_track_room);
            EXPECT_NE(track.life, 0);
        }
    }
    EXPECT_GT(with_tracks, game.views.size() / 2);
    // A firing decision drops its target (the next shot is two frames off), so about half.
    EXPECT_GT(with_target, game.views.size() / 4);
}

// The expected hit is the decision's own: only a shot at the chosen target is fired.
TEST(believed_view, a_fired_shot_is_expected_to_hit_the_target) {
    const recorded_game& game = recorded();
    std::size_t expected = 0, on_target = 0;
    for (const believed_view& view : game.views) {
        if (!view.expects_hit) continue;
        ++expected;
        // The target may still change after the fire, to a rock that threatens the ship.
        if (view.hit_target == view.target) ++on_target;
        EXPECT_EQ(view.fire_frame, view.frame + 3) << "a prompt client: two commands pending";
        EXPECT_GT(view.hit_frame, view.fire_frame);
    }
    EXPECT_GT(expected, 50u);
    EXPECT_GT(on_target, expected * 9 / 10);
}

// A shot dot of the list itself within `radius` display units of (x, y).
bool shot_near(const recorded_frame& frame, double x, double y, double radius) {
    for (const traced_line& line : trace_display_list(frame.vector_ram().first<vector_ram_size>())) {
        if (!line.in_main_list || line.brightness != 15 || line.x0 != line.x1 || line.y0 != line.y1) continue;
        if (std::hypot(line.x0 - x, line.y0 - y) <= radius) return true;
    }
    return false;
}

// The expected hit is where and when the game shows the shot for the last time: in the frame
// before the hit frame it stands at the expected place, in the hit frame it is gone. One
// frame earlier or later is found far less often.
TEST(believed_view, the_expected_hit_is_the_shot_last_seen) {
    const recorded_game& game = recorded();
    std::array<std::int32_t, 3> last_seen{};  // before hit_frame - 1, hit_frame, hit_frame + 1
    std::int32_t expectations = 0;
    for (const believed_view& view : game.views) {
        if (!view.expects_hit || view.hit_frame + 1 > static_cast<std::int64_t>(game.frames.size())) continue;
        ++expectations;
        const double x = display_x(view.hit_x), y = display_y(view.hit_y);
        for (std::int64_t offset = -1; offset <= 1; ++offset) {
            const std::int64_t f = view.hit_frame + offset;
            const recorded_frame& frame = game.frames[static_cast<std::size_t>(f - 1)];
            const recorded_frame& before = game.frames[static_cast<std::size_t>(f - 2)];
            if (shot_near(before, x, y, 1) && !shot_near(frame, x, y, 1))
                ++last_seen[static_cast<std::size_t>(offset + 1)];
        }
    }
    ASSERT_GT(expectations, 50);
    EXPECT_GT(last_seen[1], expectations * 9 / 10);
    EXPECT_LT(last_seen[0], expectations / 20);
    EXPECT_LT(last_seen[2], expectations / 20);
}

// follow_shot finds what the decision's predict_shot finds, on every state of a game.
TEST(believed_view, follows_a_shot_as_the_decision_predicts_it) {
    std::int32_t compared = 0, hits = 0;
    // Replaying the recorded frames through a fresh player gives the states the decision saw.
    const recorded_game& game = recorded();
    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    std::ostringstream messages;
    pipeline->reset();
    std::int32_t score = 0;
    std::uint8_t decided = 0;
    replay_keys(game, [&](std::size_t f, const recorded_key& answer, const quorvane::sent_keys& sent) {
        pipeline->take_datagram(game.frames[f - 1].datagram, answer.key.ping, sent, answer.key.command, messages);
        pipeline->update(messages);
        pipeline->decide(0, score, decided);
        EXPECT_EQ(quorvane::capture_believed_view(*pipeline, static_cast<std::int64_t>(f), decided), game.views[f - 1]);
        const quorvane::game_state& state = pipeline->decision.observed;
        const auto predicted = quorvane::predict_shot(state);
        const auto followed = quorvane::follow_shot(state);
        ASSERT_EQ(predicted.has_value(), followed.has_value()) << "frame " << f;
        ++compared;
        if (!predicted) return;
        ++hits;
        EXPECT_EQ(followed->frames, predicted->frames);
        EXPECT_EQ(followed->target, predicted->target);
    });
    EXPECT_GT(compared, 1000);
    EXPECT_GT(hits, 50);
}

}  // namespace
}  // namespace arcade
