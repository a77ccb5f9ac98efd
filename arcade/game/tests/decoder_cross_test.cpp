// The arcade's frames read by the player's decoder: what the decoder recognises must be exactly
// what the arcade placed, object by object, in drawing order.

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>
#include <vector>

#include "arcade/game/display.hpp"
#include "arcade/game/game.hpp"
#include "arcade/game/rules.hpp"
#include "game/game_state.hpp"
#include "game/random_lock.hpp"
#include "game/simulation.hpp"
#include "model/heading_table.hpp"
#include "model/object_tracking.hpp"
#include "model/world_model.hpp"
#include "screen/display_list_decoder.hpp"
#include "shown_to_player.hpp"

namespace {

using quorvane::screen_object;

constexpr std::int32_t rock_kind = 1, ship_kind = 5, intruder_kind = 6, shot_kind = 7,
                       explosion_kind = 8;

screen_object at(std::int32_t fine_x, std::int32_t fine_y, std::int32_t kind, std::int32_t scale) {
    return {arcade::display_x(fine_x), arcade::display_y(fine_y), kind, scale};
}

// What the frame shows, in the order the arcade draws it.
std::vector<screen_object> placed_objects(const arcade::world& w, const arcade::variant& choices) {
    std::vector<screen_object> objects;
    for (const arcade::shot_slot& shot : w.shots) {
        if (shot.life != 0) objects.push_back(at(shot.x, shot.y, shot_kind, 0));
    }
    const arcade::intruder_state& intruder = w.intruder;
    const int intruder_scale = arcade::intruder_scale(intruder.large);
    if (intruder.present) {
        objects.push_back(at(intruder.x, intruder.y, intruder_kind, intruder_scale));
    } else if (intruder.explosion > 0) {
        const int pattern = (arcade::intruder_explosion_frames - intruder.explosion) * 4 /
                            arcade::intruder_explosion_frames;
        objects.push_back(at(intruder.x, intruder.y, explosion_kind + pattern, intruder_scale));
    }
    if (w.ship.present) {
        objects.push_back(at(w.ship.x, w.ship.y, ship_kind, 0));
    } else if (arcade::wreck_shown(w.ship, choices)) {
        objects.push_back(at(w.ship.x, w.ship.y, ship_kind, arcade::wreck_scale(choices.wreck)));  // no direction
    }
    for (const arcade::rock_slot& rock : w.rocks) {
        if (rock.life == arcade::rock_alive) {
            objects.push_back(at(rock.x, rock.y, rock_kind + rock.kind_index, arcade::rock_scale(rock.size_class)));
        } else if (rock.life != 0) {
            const arcade::explosion_look look = arcade::explosion_for_life(rock.life);
            objects.push_back(at(rock.x, rock.y, explosion_kind + look.pattern, look.scale));
        }
    }
    return objects;
}

bool heading_within(std::uint8_t heading, quorvane::heading_interval interval) {
    return static_cast<std::uint8_t>(heading - interval.lo) <=
           static_cast<std::uint8_t>(interval.hi - interval.lo);
}

// Turns, thrusts, fires in bursts and jumps now and then.
std::uint8_t buttons_for(std::int64_t frame) {
    std::uint8_t buttons = 0;
    if (frame % 50 < 14) buttons |= arcade::button_left;
    if (frame % 50 >= 30 && frame % 50 < 37) buttons |= arcade::button_right;
    if (frame % 120 < 25) buttons |= arcade::button_thrust;
    if (frame % 4 == 0) buttons |= arcade::button_fire;
    if (frame % 900 == 450) buttons |= arcade::button_hyperspace;
    return buttons;
}

// A seed and a variant of the arcade's own choices: what the player's model covers is the same
// in every variant.
class DecoderCrossCheck : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::size_t>> {
protected:
    std::uint32_t seed() const { return std::get<0>(GetParam()); }
    const arcade::variant& choices() const { return arcade::variants[std::get<1>(GetParam())]; }
};

std::string seed_and_variant(const ::testing::TestParamInfo<DecoderCrossCheck::ParamType>& info) {
    return "seed" + std::to_string(std::get<0>(info.param)) + "_variant" + std::to_string(std::get<1>(info.param));
}

// The frames are checked on every variant, as each draws the wreck of a lost ship its own way.
class DecodedFrames : public DecoderCrossCheck {};

TEST_P(DecodedFrames, DecodedFramesMatchWhatTheArcadePlaced) {
    const arcade::variant& choices = this->choices();
    arcade::game g(seed(), choices);
    std::array<std::uint8_t, arcade::vector_ram_size> ram{};
    quorvane::decoded_frame frame;
    std::ostringstream messages;
    int with_intruder = 0, with_explosion = 0, with_wreck = 0, without_ship = 0, with_shot = 0;

    for (std::int64_t f = 0; f < 4000; ++f) {
        g.run_frame(buttons_for(f));
        g.draw(ram);
        quorvane::display_list_decoder(std::span<const std::uint8_t, quorvane::vector_ram_size>(ram), frame,
                                       messages);
        const arcade::world& w = g.state();

        const std::vector<screen_object> expected = placed_objects(w, choices);
        ASSERT_EQ(frame.objects, expected) << "frame " << f;
        ASSERT_EQ(frame.buffer_select, w.frame_phase ? 1 : 0) << "frame " << f;
        ASSERT_EQ(frame.direction_valid, w.ship.present ? 1 : 0) << "frame " << f;
        if (w.ship.present) {
            const arcade::vector2 row = arcade::heading_direction(w.ship.heading);
            ASSERT_EQ(frame.direction_dx, row.x) << "frame " << f;
            ASSERT_EQ(frame.direction_dy, row.y) << "frame " << f;
            // The player's own table reads the direction back as an interval holding the heading.
            ASSERT_TRUE(heading_within(w.ship.heading, quorvane::heading_range(row.x, row.y)))
                << "frame " << f << " heading " << int{w.ship.heading};
        }
        for (const arcade::rock_slot& rock : w.rocks) {
            if (rock.life == 0 || rock.life == arcade::rock_alive) continue;
            // The lifetime the player gives this look covers the remaining life, and no look
            // with a lifetime between the two exists.
            const arcade::explosion_look look = arcade::explosion_for_life(rock.life);
            const std::int32_t lifetime = quorvane::explosion_life_table[static_cast<std::size_t>(look.pattern)]
                                                                        [static_cast<std::size_t>(look.scale)];
            ASSERT_GE(lifetime, rock.life);
            for (const auto& row : quorvane::explosion_life_table) {
                for (const std::int8_t other : row) ASSERT_FALSE(other >= rock.life && other < lifetime);
            }
            ++with_explosion;
        }
        with_intruder += w.intruder.present ? 1 : 0;
        with_wreck += arcade::wreck_shown(w.ship, choices) ? 1 : 0;
        without_ship += w.ship.present || arcade::wreck_shown(w.ship, choices) ? 0 : 1;
        with_shot += w.shots[2].life != 0 ? 1 : 0;
    }
    EXPECT_EQ(messages.str(), "");  // every list has its halt
    // The run went through the situations the checks are about.
    EXPECT_GT(with_intruder, 0);
    EXPECT_GT(with_explosion, 0);
    EXPECT_EQ(with_wreck > 0, choices.wreck != arcade::wreck_look::none);
    EXPECT_GT(without_ship, 0);
    EXPECT_GT(with_shot, 0);
}

INSTANTIATE_TEST_SUITE_P(SeedsAndVariants, DecodedFrames,
                         ::testing::Combine(::testing::Values(1u, 2024u, 31337u),
                                            ::testing::Range<std::size_t>(0, arcade::variant_count)),
                         seed_and_variant);

// The checks further down the player run on the default and on variant 1, whose wreck is drawn
// in long vectors and whose waits and intruder differ from the default's.
INSTANTIATE_TEST_SUITE_P(SeedsAndVariants, DecoderCrossCheck,
                         ::testing::Combine(::testing::Values(1u, 2024u, 31337u), ::testing::Values(0u, 1u)),
                         seed_and_variant);

// A frame that draws a rock's explosion right after the shots, with neither the intruder (nor
// its explosion) nor the ship (nor its wreck) before it: the player takes that explosion for
// the intruder's entry, and the rocks behind it reach the tracks one place early.
bool explosion_drawn_first(const arcade::world& w, const arcade::variant& choices) {
    if (w.intruder.present || w.intruder.explosion > 0 || w.ship.present || arcade::wreck_shown(w.ship, choices)) {
        return false;
    }
    for (const arcade::rock_slot& rock : w.rocks) {
        if (rock.life != 0) return rock.life != arcade::rock_alive;
    }
    return false;
}

// Further down the player: its world model, fed the frames with the key commands that made
// them, keeps one track per rock slot with the slot's life, outline, size and, once locked, its
// exact velocity; it tracks the ship exactly while one is on screen, through lost ships and new
// ones; it keeps the ship's true heading within its heading interval, a new ship's included;
// and it restarts a new ship's velocity as the arcade does. Checked up to the first frame that
// draws an explosion first.
TEST_P(DecoderCrossCheck, WorldModelFollowsTheArcadesObjects) {
    arcade::game g(seed(), choices());
    std::array<std::uint8_t, arcade::vector_ram_size> ram{};
    quorvane::decoded_frame frame;
    quorvane::world_model model;
    quorvane::reset_model(model);
    std::ostringstream messages;
    std::array<std::uint8_t, 256> key_history{};
    int locked_checks = 0, explosion_checks = 0, ship_checks = 0, checks_after_a_loss = 0, new_ships = 0;
    std::int32_t lost_ship_vx = 0, lost_ship_vy = 0, lost_model_vx = 0, lost_model_vy = 0;
    bool ship_before = false;

    for (std::int64_t f = 0; f < 6000; ++f) {
        // The command of frame f goes with ping f; the frame shown after it echoes ping f + 1.
        std::uint8_t buttons = buttons_for(f) & ~(arcade::button_thrust | arcade::button_hyperspace);
        if (f % 300 < 6) buttons |= arcade::button_thrust;
        const auto ping = static_cast<std::uint8_t>(f);
        key_history[ping] = buttons;
        key_history[static_cast<std::uint8_t>(ping + 128)] = 0;
        g.run_frame(buttons);
        const arcade::world& w = g.state();
        if (explosion_drawn_first(w, choices())) break;
        const std::int32_t ships_lost = g.statistics().ships_lost;

        arcade::show_to_player(g, ram, frame, f, ping, key_history, model, messages);

        for (std::size_t i = 0; i < w.rocks.size(); ++i) {
            const arcade::rock_slot& rock = w.rocks[i];
            const quorvane::track& t = model.tracks[i];
            ASSERT_EQ(t.life != 0, rock.life != 0) << "frame " << f << " slot " << i;
            if (rock.life == 0) continue;
            if (rock.life != arcade::rock_alive) {
                ASSERT_EQ(t.life, rock.life) << "frame " << f << " slot " << i;
                ++explosion_checks;
                continue;
            }
            ASSERT_EQ(t.life, 100) << "frame " << f << " slot " << i;
            ASSERT_EQ(t.kind_index, rock.kind_index) << "frame " << f << " slot " << i;
            ASSERT_EQ(t.size_class, rock.size_class) << "frame " << f << " slot " << i;
            if (!t.locked) continue;
            ASSERT_EQ(t.vx, rock.vx) << "frame " << f << " slot " << i;
            ASSERT_EQ(t.vy, rock.vy) << "frame " << f << " slot " << i;
            ASSERT_EQ(t.x >> 3, rock.x >> 3) << "frame " << f << " slot " << i;
            ASSERT_EQ(t.y >> 3, rock.y >> 3) << "frame " << f << " slot " << i;
            ++locked_checks;
        }

        // The wreck of a lost ship reads as a ship without a direction: dead reckoning stops
        // with it and starts again, from the start position, with the next ship.
        ASSERT_EQ(model.ship.tracked, w.ship.present ? 1 : 0) << "frame " << f;
        if (w.ship.present) {
            ASSERT_EQ(model.ship.x >> 3, w.ship.x >> 3) << "frame " << f;
            ASSERT_EQ(model.ship.y >> 3, w.ship.y >> 3) << "frame " << f;
        }
        // A new ship keeps the lost one's heading, so the interval the player carries over
        // holds it from the new ship's first frame on, as on every other frame.
        if (w.ship.present) {
            ASSERT_TRUE(heading_within(w.ship.heading, {model.ship.heading_min, model.ship.heading_max}))
                << "frame " << f << " heading " << int{w.ship.heading} << " interval "
                << int{model.ship.heading_min} << ".." << int{model.ship.heading_max};
            ++ship_checks;
            checks_after_a_loss += ships_lost > 0 ? 1 : 0;
        }
        // Its velocity is the low byte of each component of the lost one's, in the arcade and
        // in the player's restart alike, so the player's error carries over no larger.
        if (w.ship.present && !ship_before && ships_lost > 0) {
            ASSERT_EQ(w.ship.vx, lost_ship_vx & 0xFF) << "frame " << f;
            ASSERT_EQ(w.ship.vy, lost_ship_vy & 0xFF) << "frame " << f;
            ASSERT_EQ(model.ship.vx, lost_model_vx & 0xFF) << "frame " << f;
            ASSERT_EQ(model.ship.vy, lost_model_vy & 0xFF) << "frame " << f;
            ++new_ships;
        }
        if (w.ship.present) {
            lost_ship_vx = w.ship.vx;
            lost_ship_vy = w.ship.vy;
            lost_model_vx = model.ship.vx;
            lost_model_vy = model.ship.vy;
        }
        ship_before = w.ship.present;
    }
    EXPECT_GT(locked_checks, 300);
    EXPECT_GT(explosion_checks, 0);
    EXPECT_GT(ship_checks, 150);
    EXPECT_GT(new_ships, 0);
    EXPECT_GT(checks_after_a_loss, 100);
}

}  // namespace

namespace {

// The player's game model, set to the arcade's state before a frame and stepped with the same
// buttons, must land on the arcade's state after it: shots, splits with their random bytes, the
// turn, the speed update of first-buffer frames and motion. Frames in which the arcade does
// what the model leaves out (a wave, the ship's loss or return, the intruder) are not compared.
quorvane::game_state model_of(const arcade::world& w) {
    quorvane::game_state s;
    for (std::size_t i = 0; i < w.rocks.size(); ++i) {
        const arcade::rock_slot& rock = w.rocks[i];
        quorvane::rock_slot& slot = s.rocks[i];
        slot.x = rock.x;
        slot.y = rock.y;
        slot.vx = rock.vx;
        slot.vy = rock.vy;
        slot.life = rock.life;
        slot.kind_index = rock.kind_index;
        slot.size_class = rock.size_class;
    }
    for (std::size_t i = 0; i < w.shots.size(); ++i) {
        const arcade::shot_slot& shot = w.shots[i];
        quorvane::shot_slot& slot = s.shots[i];
        slot.x = shot.x;
        slot.y = shot.y;
        slot.vx = shot.vx;
        slot.vy = shot.vy;
        slot.life = shot.life;
        s.shots_in_flight += shot.life != 0 ? 1 : 0;
    }
    s.ship_present = w.ship.present ? 1 : 0;
    s.ship_heading = w.ship.heading;
    s.ship_x = w.ship.x;
    s.ship_y = w.ship.y;
    s.ship_vx = w.ship.vx;
    s.ship_vy = w.ship.vy;
    s.random_pos = w.random_pos;
    s.fire_held = w.ship.fire_held ? 1 : 0;
    // As the model's synchronisation sets it: 1 after a frame whose list holds 0xE001.
    s.frame_phase = w.frame_phase ? 1 : 0;
    return s;
}

TEST_P(DecoderCrossCheck, GameModelStepsLikeTheArcade) {
    int compared = 0, with_split = 0, with_shot = 0;
    // Two games, the second on the next seed, so that a variant whose intruder comes often
    // still leaves enough quiet frames.
    for (const std::uint32_t game_seed : {seed(), seed() + 1}) {
        arcade::game g(game_seed, choices());
        for (std::int64_t f = 0; f < 6000; ++f) {
            const std::uint8_t buttons = buttons_for(f) & ~arcade::button_hyperspace;
            const arcade::world before = g.state();
            const std::int32_t waves = g.statistics().waves;
            g.run_frame(buttons);
            const arcade::world& after = g.state();
            if (!before.ship.present || !after.ship.present || before.intruder.present ||
                after.intruder.present || g.statistics().waves != waves) {
                continue;
            }
            quorvane::game_state s = model_of(before);
            quorvane::step_frame(s, buttons);
            const quorvane::game_state expected = model_of(after);
            for (std::size_t i = 0; i < s.rocks.size(); ++i) {
                const quorvane::rock_slot& a = s.rocks[i];
                const quorvane::rock_slot& b = expected.rocks[i];
                ASSERT_TRUE(a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy && a.life == b.life &&
                            a.kind_index == b.kind_index && a.size_class == b.size_class)
                    << "seed " << game_seed << " frame " << f << " slot " << i;
            }
            for (std::size_t i = 0; i < s.shots.size(); ++i) {
                const quorvane::shot_slot& a = s.shots[i];
                const quorvane::shot_slot& b = expected.shots[i];
                ASSERT_TRUE(a.life == b.life && (a.life == 0 || (a.x == b.x && a.y == b.y && a.vx == b.vx && a.vy == b.vy)))
                    << "seed " << game_seed << " frame " << f << " shot " << i;
            }
            ASSERT_EQ(s.ship_heading, expected.ship_heading) << "seed " << game_seed << " frame " << f;
            ASSERT_EQ(s.ship_vx, expected.ship_vx) << "seed " << game_seed << " frame " << f;
            ASSERT_EQ(s.ship_vy, expected.ship_vy) << "seed " << game_seed << " frame " << f;
            ASSERT_EQ(s.ship_x, expected.ship_x) << "seed " << game_seed << " frame " << f;
            ASSERT_EQ(s.ship_y, expected.ship_y) << "seed " << game_seed << " frame " << f;
            ASSERT_EQ(s.random_pos, expected.random_pos) << "seed " << game_seed << " frame " << f;
            ++compared;
            if (expected.random_pos != (before.random_pos + 1) % arcade::random_period) ++with_split;
            if (s.last_shot != quorvane::no_slot) ++with_shot;
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(with_split, 3);
    EXPECT_GT(with_shot, 50);
}

}  // namespace

namespace {

// The largest power of two up to 8 that divides a velocity component.
std::uint8_t grain_of(std::int32_t v) {
    const std::int32_t low = v & 7;
    return static_cast<std::uint8_t>(low == 0 ? 8 : (low & -low));
}

// A wave of six rocks, seen a few frames after it came in, tells the player's random lock
// where the arcade stands in its random sequence.
TEST_P(DecoderCrossCheck, RandomLockFindsTheArcadesPositionFromTheSecondWave) {
    for (const int frames_after : {0, 3, 12}) {
        arcade::game g(seed(), choices());
        arcade::world& w = g.mutable_state();
        w.ship.present = false;  // nothing may hit the first wave
        w.ship.respawn_timer = 1000000;
        while (g.statistics().waves < 1) g.run_frame(0);
        for (arcade::rock_slot& rock : w.rocks) rock.life = 0;
        w.intruder.next_timer = 1000000;
        while (g.statistics().waves < 2) g.run_frame(0);
        for (int f = 0; f < frames_after; ++f) g.run_frame(0);

        quorvane::wave_state wave;
        quorvane::game_state observed;
        for (std::size_t i = 0; i < w.rocks.size(); ++i) {
            const arcade::rock_slot& rock = w.rocks[i];
            quorvane::rock_slot& slot = observed.rocks[i];
            slot = {rock.x, rock.y, rock.vx, rock.vy, rock.life, grain_of(rock.vx), grain_of(rock.vy),
                    rock.kind_index, rock.size_class, 1};
            if (rock.life == 0) slot = {};
        }
        wave.rock_weight = wave.wave_weight = 6 * 7;
        quorvane::find_random_position(wave, observed);
        EXPECT_EQ(wave.random_locked, 1) << frames_after;
        EXPECT_EQ(observed.random_pos, w.random_pos) << frames_after;
    }
}

}  // namespace
