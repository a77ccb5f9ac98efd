#pragma once

#include <cstdint>
#include <optional>

#include "arcade/server/recording.hpp"
#include "game/game_state.hpp"
#include "player/frame_pipeline.hpp"

namespace arcade {

// What the player held after it took in frame `frame` and decided `command` on it: the world
// model's tracks, ship and intruder, the decision's target and, when the command fires, where
// and when the decision expects the shot to end on its target. Reads the pipeline and changes
// nothing in it, so a game plays the same whether its views are recorded or not.
player_view capture_player_view(const quorvane::frame_pipeline& pipeline, std::int64_t frame,
                                std::uint8_t command);

// The fate of a shot fired in `state`, found as the decision's predict_shot finds it, with
// the place where the shot ends: `frames` after firing it is gone, having hit `target`.
struct expected_shot {
    std::int32_t frames = 0;
    std::int32_t target = 0;  // a rock slot, or view_target_intruder
    std::int32_t x = 0, y = 0;  // the shot's last place, fine units
    bool operator==(const expected_shot&) const = default;
};
std::optional<expected_shot> follow_shot(const quorvane::game_state& state);

}  // namespace arcade
