// The arcade's frames read by the player's decoder: what the decoder recognises must be exactly
// what the arcade placed, object by object, in drawing order.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "arcade/display.hpp"
#include "arcade/game.hpp"
#include "model/heading_table.hpp"
#include "model/object_tracking.hpp"
#include "screen/display_list_decoder.hpp"

namespace {

using quorvane::screen_object;

// Explosion looks are numbered on from explosion_kind by pattern, and rock looks from rock_kind by
// kind_index.
constexpr std::int32_t rock_kind = 1, ship_kind = 5, intruder_kind = 6, shot_kind = 7,
                       explosion_kind = 8;

// Converts fine world coordinates to display coordinates the same way the arcade does, so
// positions compare exactly.
screen_object at(std::int32_t fine_x, std::int32_t fine_y, std::int32_t kind, std::int32_t scale) {
    return {arcade::display_x(fine_x), arcade::display_y(fine_y), kind, scale};
}

// What the frame shows, in the order the arcade draws it.
std::vector<screen_object> placed_objects(const arcade::world& w) {
    // The order must match the drawing order, shots, then the intruder or its explosion, then the
    // ship, then the rocks, because the whole vector is compared at once.
    std::vector<screen_object> objects;
    for (const arcade::shot_slot& shot : w.shots) {
        if (shot.life != 0) objects.push_back(at(shot.x, shot.y, shot_kind, 0));
    }
    const arcade::intruder_state& intruder = w.intruder;
    const int intruder_scale = arcade::intruder_scale(intruder.large);
    if (intruder.present) {
        objects.push_back(at(intruder.x, intruder.y, intruder_kind, intruder_scale));
    } else if (intruder.explosion > 0) {
        // As explosion counts from intruder_explosion_frames down to 1, the pattern rises from 0
        // to 3; the factor 4 gives four looks.
        const int pattern = (arcade::intruder_explosion_frames - intruder.explosion) * 4 /
                            arcade::intruder_explosion_frames;
        objects.push_back(at(intruder.x, intruder.y, explosion_kind + pattern, intruder_scale));
    }
    if (w.ship.present) objects.push_back(at(w.ship.x, w.ship.y, ship_kind, 0));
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

// Compares in modular 8-bit arithmetic so an interval may wrap: with lo 250 and hi 5, heading 2
// gives 8 ≤ 11 and is inside, while heading 10 gives 16 > 11 and is outside.
bool heading_within(std::uint8_t heading, quorvane::heading_interval interval) {
    return static_cast<std::uint8_t>(heading - interval.lo) <=
           static_cast<std::uint8_t>(interval.hi - interval.lo);
}

// Turns, thrusts, fires in bursts and jumps now and then.
std::uint8_t buttons_for(std::int64_t frame) {
    // Left in the first 14 frames of every 50, right in frames 30 to 36, thrust in the first 25 of
    // every 120, fire every fourth frame and hyperspace once every 900 frames, at 450.
    std::uint8_t buttons = 0;
    if (frame % 50 < 14) buttons |= arcade::button_left;
    if (frame % 50 >= 30 && frame % 50 < 37) buttons |= arcade::button_right;
    if (frame % 120 < 25) buttons |= arcade::button_thrust;
    if (frame % 4 == 0) buttons |= arcade::button_fire;
    if (frame % 900 == 450) buttons |= arcade::button_hyperspace;
    return buttons;
}

// The parameter is the game's seed.
class DecoderCrossCheck : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DecoderCrossCheck, DecodedFramesMatchWhatTheArcadePlaced) {
    arcade::game g(GetParam());
    // Zeroed before the first draw so the decoder never reads uninitialised bytes.
    std::array<std::uint8_t, arcade::vector_ram_size> ram{};
    quorvane::decoded_frame frame;
    std::ostringstream messages;
    int with_intruder = 0, with_explosion = 0, without_ship = 0, with_shot = 0;

    for (std::int64_t f = 0; f < 4000; ++f) {
        g.run_frame(buttons_for(f));
        g.draw(ram);
        quorvane::display_list_decoder(std::span<const std::uint8_t, quorvane::vector_ram_size>(ram), frame,
                                       messages);
        const arcade::world& w = g.state();

        const std::vector<screen_object> expected = placed_objects(w);
        ASSERT_EQ(frame.objects, expected) << "frame " << f;
        // The decoder must report the same buffer as the arcade's frame_phase.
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
            // The player's table gives a remaining lifetime for each pattern and scale.
            const std::int32_t lifetime = quorvane::explosion_life_table[static_cast<std::size_t>(look.pattern)]
                                                                        [static_cast<std::size_t>(look.scale)];
            ASSERT_GE(lifetime, rock.life);
            // No entry falls in [rock.life, lifetime), so the lifetime used is the smallest one in
            // the table that still covers the rock's remaining life.
            for (const auto& row : quorvane::explosion_life_table) {
                for (const std::int8_t other : row) ASSERT_FALSE(other >= rock.life && other < lifetime);
            }
            ++with_explosion;
        }
        with_intruder += w.intruder.present ? 1 : 0;
        without_ship += w.ship.present ? 0 : 1;
        // Only the third shot slot is counted.
        with_shot += w.shots[2].life != 0 ? 1 : 0;
    }
    // The decoder writes a message for each problem it meets, so an empty log means every frame
    // decoded cleanly.
    EXPECT_EQ(messages.str(), "");  // every list has its halt
    // The run went through the situations the checks are about.
    EXPECT_GT(with_intruder, 0);
    EXPECT_GT(with_explosion, 0);
    EXPECT_GT(without_ship, 0);
    EXPECT_GT(with_shot, 0);
}

// Each seed runs its own 4000-frame game.
INSTANTIATE_TEST_SUITE_P(Seeds, DecoderCrossCheck, ::testing::Values(1u, 2024u, 31337u));

}  // namespace
