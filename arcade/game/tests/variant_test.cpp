// The arcade's variants: each differs from every other in every choice of its own, plays by its
// choices, and leaves the rules that a player models as they are.

#include "arcade/game/variant.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "arcade/game/display.hpp"
#include "arcade/game/game.hpp"
#include "arcade/game/rules.hpp"
#include "button_patterns.hpp"

namespace arcade {
namespace {

constexpr std::int32_t start_x = 4192, start_y = 3168;

std::int32_t random_steps(std::int32_t from, std::int32_t to) {
    return to >= from ? to - from : to - from + random_period;
}

std::uint8_t byte_at(std::int32_t i) { return random_sequence[static_cast<std::size_t>(i % random_period)]; }

TEST(Variants, ZeroIsTheDefaultAndNumbersAreTheirPlaces) {
    EXPECT_EQ(variants[0], variant{});
    for (std::size_t n = 0; n < variants.size(); ++n) {
        EXPECT_EQ(variants[n].number, static_cast<std::int32_t>(n));
        ASSERT_TRUE(find_variant(static_cast<std::int32_t>(n)).has_value());
        EXPECT_EQ(*find_variant(static_cast<std::int32_t>(n)), variants[n]);
    }
    EXPECT_FALSE(find_variant(-1).has_value());
    EXPECT_FALSE(find_variant(static_cast<std::int32_t>(variants.size())).has_value());
}

// Every two variants differ in every choice, so that a player who leans on any one of them
// shows it on every other variant.
TEST(Variants, EveryTwoDifferInEveryChoice) {
    struct choice {
        const char* name;
        std::function<std::int64_t(const variant&)> value;
    };
    const std::vector<choice> choices = {
        {"intruder's first frames", [](const variant& v) { return v.intruder_min_delay; }},
        {"intruder's last frames", [](const variant& v) { return v.intruder_max_delay; }},
        {"intruder's speed", [](const variant& v) { return v.intruder_speed; }},
        {"intruder's turn period", [](const variant& v) { return v.intruder_turn_period; }},
        {"intruder's climb", [](const variant& v) { return static_cast<std::int64_t>(v.climb); }},
        {"intruder's fire period", [](const variant& v) { return v.intruder_fire_period; }},
        {"intruder's aim",
         [](const variant& v) { return (v.large_intruder_aims ? 2 : 0) + (v.small_intruder_aims ? 1 : 0); }},
        {"small intruders only", [](const variant& v) { return v.small_intruders_only_from; }},
        {"hyperspace frames", [](const variant& v) { return v.hyperspace_frames; }},
        {"hyperspace return", [](const variant& v) { return static_cast<std::int64_t>(v.return_place); }},
        {"wave delay", [](const variant& v) { return v.wave_delay; }},
        {"respawn delay", [](const variant& v) { return v.respawn_delay; }},
        {"respawn clearance", [](const variant& v) { return v.respawn_clearance; }},
        {"wreck look", [](const variant& v) { return static_cast<std::int64_t>(v.wreck); }},
        {"wreck frames", [](const variant& v) { return v.wreck_frames; }},
    };
    for (std::size_t a = 0; a < variants.size(); ++a) {
        for (std::size_t b = a + 1; b < variants.size(); ++b) {
            for (const choice& c : choices) {
                EXPECT_NE(c.value(variants[a]), c.value(variants[b])) << c.name << ": " << a << " and " << b;
            }
        }
    }
    // Within what the display and a player's model allow.
    for (const variant& v : variants) {
        EXPECT_GE(v.intruder_speed, 1);
        EXPECT_LE(v.intruder_speed, 16);  // a viewer clamps the intruder's step to 16
        EXPECT_GE(v.hyperspace_frames, 20);
        EXPECT_LE(v.hyperspace_frames, 80);
        EXPECT_LT(v.intruder_min_delay, v.intruder_max_delay);
    }
}

class VariantGame : public ::testing::TestWithParam<std::size_t> {
protected:
    const variant& choices() const { return variants[GetParam()]; }
    // A game of this variant with a still rock far from the start (waves stay away), and the
    // intruder not due.
    game quiet_game() const {
        game g(3, choices());
        world& w = g.mutable_state();
        w.rocks[20] = {100, 100, 0, 0, rock_alive, 0, 0};
        w.intruder.next_timer = 100000;
        return g;
    }
};

// A new ship `respawn_delay` frames after the loss, once no rock is within the clearance; it
// keeps the lost ship's heading and the low byte of each velocity component in every variant.
TEST_P(VariantGame, NewShipAfterItsDelayOnceTheStartIsClear) {
    game g = quiet_game();
    world& w = g.mutable_state();
    w.ship.heading = 77;
    w.ship.vx = -1;
    w.ship.vy = 300;
    w.rocks[0] = {start_x, start_y, 0, 0, rock_alive, 1, 0};
    g.run_frame(0);
    ASSERT_FALSE(w.ship.present);
    const std::int32_t clearance = choices().respawn_clearance;
    w.rocks[5] = {start_x + clearance - 1, start_y, 0, 0, rock_alive, 0, 0};
    for (int f = 1; f <= choices().respawn_delay + 3; ++f) {
        g.run_frame(0);
        ASSERT_FALSE(w.ship.present) << f;  // the rock keeps it away after the delay
    }
    w.rocks[5].x = wrap_x(start_x - clearance);
    g.run_frame(0);
    ASSERT_TRUE(w.ship.present);
    EXPECT_EQ(w.ship.x, start_x);
    EXPECT_EQ(w.ship.y, start_y);
    EXPECT_EQ(w.ship.heading, 77);
    EXPECT_EQ(w.ship.vx, 255);
    EXPECT_EQ(w.ship.vy, 44);

    // Without a rock in the way, it comes exactly after the delay.
    game h = quiet_game();
    h.mutable_state().rocks[0] = {start_x, start_y, 0, 0, rock_alive, 1, 0};
    h.run_frame(0);  // the loss: the first of the delay's frames
    for (int f = 1; f < choices().respawn_delay; ++f) {
        h.run_frame(0);
        ASSERT_FALSE(h.state().ship.present) << f;
    }
    h.run_frame(0);
    EXPECT_TRUE(h.state().ship.present);
}

// Hyperspace lasts the variant's frames; the ship comes back by its rule, with the random bytes
// the rule takes.
TEST_P(VariantGame, HyperspaceLastsItsFramesAndReturnsByItsRule) {
    game g = quiet_game();
    world& w = g.mutable_state();
    w.ship.x = 1000;
    w.ship.y = 2000;
    w.ship.vx = 700;
    w.ship.vy = -300;
    w.ship.heading = 30;
    g.run_frame(button_hyperspace);  // the velocity update of this frame still runs
    ASSERT_FALSE(w.ship.present);
    const std::int32_t vx = w.ship.vx, vy = w.ship.vy;
    for (int f = 2; f <= choices().hyperspace_frames; ++f) {
        g.run_frame(0);
        ASSERT_FALSE(w.ship.present) << f;
    }
    const std::int32_t before = w.random_pos;
    g.run_frame(0);
    ASSERT_TRUE(w.ship.present);
    EXPECT_EQ(w.ship.heading, 30);
    // The return is followed by the frame's motion.
    const std::int32_t moved_x = vx >> 8, moved_y = vy >> 8;
    switch (choices().return_place) {
    case hyperspace_return::random_place_at_rest:
        EXPECT_EQ(w.ship.x, byte_at(before + 1) << 5);
        EXPECT_EQ(w.ship.y, (byte_at(before + 2) % 192) << 5);
        EXPECT_EQ(w.ship.vx, 0);
        EXPECT_EQ(random_steps(before, w.random_pos), 3);
        break;
    case hyperspace_return::same_place_moving:
        EXPECT_EQ(w.ship.x, 1000 + moved_x);
        EXPECT_EQ(w.ship.y, 2000 + moved_y);
        EXPECT_EQ(w.ship.vx, vx);
        EXPECT_EQ(random_steps(before, w.random_pos), 1);
        break;
    case hyperspace_return::opposite_place_at_rest:
        EXPECT_EQ(w.ship.x, 5096);
        EXPECT_EQ(w.ship.y, 5072);
        EXPECT_EQ(w.ship.vy, 0);
        EXPECT_EQ(random_steps(before, w.random_pos), 1);
        break;
    case hyperspace_return::random_row_moving:
        EXPECT_EQ(w.ship.x, 1000 + moved_x);
        EXPECT_EQ(w.ship.y, ((byte_at(before + 1) % 192) << 5) + moved_y);
        EXPECT_EQ(w.ship.vy, vy);
        EXPECT_EQ(random_steps(before, w.random_pos), 2);
        break;
    }
}

// A wave comes after the variant's frames of an empty field.
TEST_P(VariantGame, WaveAfterItsEmptyFrames) {
    game g(77, choices());
    for (int f = 1; f < choices().wave_delay; ++f) {
        g.run_frame(0);
        ASSERT_EQ(g.statistics().waves, 0) << f;
    }
    g.run_frame(0);
    EXPECT_EQ(g.statistics().waves, 1);
    EXPECT_EQ(g.state().rocks[3].life, rock_alive);
}

// The intruder comes within the variant's interval, crosses at its speed, changes its vertical
// speed by its pattern and period, and fires by its period, aimed or not by its size.
TEST_P(VariantGame, IntruderFliesAndFiresByItsChoices) {
    const variant& v = choices();
    for (std::int32_t pos = 0; pos < 40; pos += 7) {
        game g = quiet_game();
        world& w = g.mutable_state();
        w.random_pos = pos;
        w.intruder.next_timer = 1;
        g.run_frame(0);
        ASSERT_TRUE(w.intruder.present);
        EXPECT_EQ(std::abs(w.intruder.vx), v.intruder_speed);
        EXPECT_GE(w.intruder.next_timer, v.intruder_min_delay);
        EXPECT_LE(w.intruder.next_timer, v.intruder_max_delay);
        w.ship.present = false;  // keep it out of the intruder's way
        w.ship.respawn_timer = 100000;
        std::vector<std::int32_t> climbs;
        int shots = 0;
        for (std::int32_t age = 1; age <= 4 * v.intruder_turn_period && w.intruder.present; ++age) {
            const bool slot_free = w.shots[0].life <= 1 || w.shots[1].life <= 1;
            g.run_frame(0);
            ASSERT_EQ(w.intruder.age, age);
            if (age % v.intruder_turn_period == 0) climbs.push_back(w.intruder.vy / v.intruder_speed);
            const bool fired = w.shots[0].life == shot_life || w.shots[1].life == shot_life;
            EXPECT_EQ(fired, slot_free && age % v.intruder_fire_period == 0) << age;
            shots += fired ? 1 : 0;
        }
        EXPECT_GE(shots, 2) << pos;
        ASSERT_EQ(climbs.size(), 4u) << pos;
        for (std::size_t k = 0; k < climbs.size(); ++k) {
            const std::int32_t c = climbs[k];
            switch (v.climb) {
            case intruder_climb::random_of_three: EXPECT_TRUE(c >= -1 && c <= 1); break;
            case intruder_climb::zigzag: EXPECT_EQ(c, k % 2 == 0 ? 1 : -1); break;
            case intruder_climb::up_or_down: EXPECT_TRUE(c == -1 || c == 1); break;
            case intruder_climb::steps: EXPECT_EQ(c, (std::vector<int>{1, 0, -1, 0})[k]); break;
            }
        }
    }
    // Aim: the shot of an intruder right of the ship goes left, or takes a random byte.
    for (const bool large : {true, false}) {
        game g = quiet_game();
        world& w = g.mutable_state();
        w.intruder = {};
        w.intruder.present = true;
        w.intruder.large = large;
        w.intruder.x = 7000;
        w.intruder.y = start_y;
        w.intruder.vx = -v.intruder_speed;
        w.intruder.age = v.intruder_fire_period - 1;
        w.intruder.next_timer = 500;
        const std::int32_t before = w.random_pos;
        const bool turns = v.intruder_fire_period % v.intruder_turn_period == 0;
        ASSERT_FALSE(turns);
        g.run_frame(0);
        ASSERT_NE(w.shots[0].life, 0) << large;
        const bool aims = large ? v.large_intruder_aims : v.small_intruder_aims;
        if (aims) {
            EXPECT_LT(w.shots[0].vx, -60) << large;  // towards the ship, straight left
            EXPECT_LE(std::abs(w.shots[0].vy), 8) << large;
            EXPECT_EQ(random_steps(before, w.random_pos), 1) << large;
        } else {
            EXPECT_EQ(random_steps(before, w.random_pos), 2) << large;
            EXPECT_EQ(w.shots[0].vx, direction_vector(byte_at(before + 1)).x >> 1) << large;
        }
    }
}

// Above the variant's score only small intruders come.
TEST_P(VariantGame, OnlySmallIntrudersAboveItsScore) {
    for (const std::int32_t score : {choices().small_intruders_only_from - 10, choices().small_intruders_only_from}) {
        int large = 0;
        for (std::int32_t pos = 0; pos < 64; ++pos) {
            game g = quiet_game();
            g.mutable_statistics().score = score;
            g.mutable_state().random_pos = pos;
            g.mutable_state().intruder.next_timer = 1;
            g.run_frame(0);
            ASSERT_TRUE(g.state().intruder.present);
            large += g.state().intruder.large ? 1 : 0;
        }
        if (score < choices().small_intruders_only_from) {
            EXPECT_GT(large, 0);
        } else {
            EXPECT_EQ(large, 0);
        }
    }
}

// Random bytes go one a frame, seven a wave rock, six a fragment; anything more only in frames
// that show the intruder or that end a frame without the ship (a return from hyperspace), so
// that a viewer who stops counting then stays right.
TEST_P(VariantGame, RandomBytesBeyondTheRulesOnlyWhileTheIntruderIsShownOrTheShipWasAway) {
    int intruder_frames = 0, returns = 0, waves = 0;
    for (const std::uint32_t seed : {2024u, 2025u, 2026u, 2027u}) {
        game g(seed, choices());
        for (std::int64_t f = 0; f < 6000 && !g.over(); ++f) {
            const world before = g.state();
            g.run_frame(busy_buttons(f));
            const world& after = g.state();
            std::int32_t expected = 1;
            for (std::size_t r = 0; r < after.rocks.size(); ++r) {
                if (before.rocks[r].life != 0 || after.rocks[r].life == 0) continue;
                expected += after.rocks[r].size_class == 2 ? 7 : 6;
            }
            const std::int32_t taken = random_steps(before.random_pos, after.random_pos);
            returns += before.ship.hyperspace_timer == 1 ? 1 : 0;
            if (after.intruder.present) {
                ++intruder_frames;
                EXPECT_GE(taken, expected) << seed << " " << f;
            } else if (!before.ship.present) {
                EXPECT_GE(taken, expected) << seed << " " << f;
            } else {
                ASSERT_EQ(taken, expected) << seed << " " << f;
            }
        }
        waves += g.statistics().waves;
    }
    EXPECT_GT(intruder_frames, 500);
    EXPECT_GT(returns, 3);
    EXPECT_GE(waves, 4);
}

// The same seed and buttons in another variant play another game, which shows the same first
// frames, before the first wave.
TEST(Variants, SameSeedOtherVariantOtherGame) {
    for (std::size_t n = 1; n < variants.size(); ++n) {
        game zero(2024), other(2024, variants[n]);
        std::array<std::uint8_t, vector_ram_size> zero_list{}, other_list{};
        std::int64_t first_difference = -1;
        for (std::int64_t f = 0; f < 3000 && first_difference < 0; ++f) {
            zero.run_frame(busy_buttons(f));
            other.run_frame(busy_buttons(f));
            zero.draw(zero_list);
            other.draw(other_list);
            if (zero_list != other_list) first_difference = f;
        }
        EXPECT_GE(first_difference, std::min(variants[n].wave_delay, variants[0].wave_delay) - 1) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, VariantGame, ::testing::Range<std::size_t>(0, variant_count));

}  // namespace
}  // namespace arcade
