// The player's ship tracking against the arcade's true ship when the player sees only every
// second or third frame: the frames in between are replayed from the key commands sent for
// them, and the replay must land on the game's own fine position, velocity and heading.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <tuple>

#include "arcade/game/game.hpp"
#include "arcade/game/rules.hpp"
#include "model/world_model.hpp"
#include "screen/display_list_decoder.hpp"
#include "shown_to_player.hpp"

namespace {

bool heading_within(std::uint8_t heading, std::uint8_t lo, std::uint8_t hi) {
    return static_cast<std::uint8_t>(heading - lo) <= static_cast<std::uint8_t>(hi - lo);
}

// Turns both ways and fires in bursts; thrusts for a few frames once the turns have told the
// player the exact heading.
std::uint8_t buttons_for(std::int64_t frame) {
    std::uint8_t buttons = 0;
    if (frame % 50 < 14) buttons |= arcade::button_left;
    if (frame % 50 >= 30 && frame % 50 < 37) buttons |= arcade::button_right;
    if (frame % 300 >= 60 && frame % 300 < 66) buttons |= arcade::button_thrust;
    if (frame % 4 == 0) buttons |= arcade::button_fire;
    return buttons;
}

// Seed, and the player sees one frame in this many.
class LostFramesCrossCheck : public ::testing::TestWithParam<std::tuple<std::uint32_t, int>> {};

// The first ship starts at rest at the start position, as the player's tracking assumes, so
// from its second sighting on the estimate is the game's state itself. Every frame has its own
// key command under its own ping, as a prompt client sends them; only the frames shown to the
// player are missing.
TEST_P(LostFramesCrossCheck, ReplayedFramesLandOnTheArcadesShip) {
    const auto [seed, one_in] = GetParam();
    arcade::game g(seed);
    std::array<std::uint8_t, arcade::vector_ram_size> ram{};
    quorvane::decoded_frame frame;
    quorvane::world_model model;
    quorvane::reset_model(model);
    std::ostringstream messages;  // the model warns of every lost frame
    std::array<std::uint8_t, 256> key_history{};
    int checks = 0, checks_after_thrust = 0;
    bool seen_before = false;

    for (std::int64_t f = 0; f < 6000; ++f) {
        const std::uint8_t buttons = buttons_for(f);
        const auto ping = static_cast<std::uint8_t>(f);
        key_history[ping] = buttons;
        key_history[static_cast<std::uint8_t>(ping + 128)] = 0;
        g.run_frame(buttons);
        if (f % one_in != 0) continue;

        arcade::show_to_player(g, ram, frame, f, ping, key_history, model, messages);

        const arcade::ship_state& ship = g.state().ship;
        if (g.statistics().ships_lost > 0 || !ship.present) break;
        if (seen_before) {
            ASSERT_EQ(model.ship.tracked, 1) << "frame " << f;
            ASSERT_TRUE(heading_within(ship.heading, model.ship.heading_min, model.ship.heading_max))
                << "frame " << f << " heading " << int{ship.heading} << " interval "
                << int{model.ship.heading_min} << ".." << int{model.ship.heading_max};
            ASSERT_EQ(model.ship.vx, ship.vx) << "frame " << f;
            ASSERT_EQ(model.ship.vy, ship.vy) << "frame " << f;
            ASSERT_EQ(model.ship.x, ship.x) << "frame " << f;
            ASSERT_EQ(model.ship.y, ship.y) << "frame " << f;
            ++checks;
            checks_after_thrust += f % 300 >= 60 ? 1 : 0;
        }
        seen_before = true;
    }
    EXPECT_EQ(model.correction_rate_x, 0.0);
    EXPECT_EQ(model.correction_rate_y, 0.0);
    // The first ship lived through a thrust and the turns around it.
    EXPECT_GT(checks_after_thrust, 40 / one_in);
    EXPECT_GT(checks, 60 / one_in);
}

INSTANTIATE_TEST_SUITE_P(SeedsAndLosses, LostFramesCrossCheck,
                         ::testing::Combine(::testing::Values(1u, 2024u, 31337u),
                                            ::testing::Values(1, 2, 3)));

}  // namespace
