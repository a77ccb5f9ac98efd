#pragma once

#include <cstdint>
#include <optional>

#include "format/believed_view.hpp"
#include "game/game_state.hpp"
#include "player/frame_pipeline.hpp"

namespace quorvane {

// What the player believed after it took in a frame and decided a command on it, as its
// recording and the arcade's keep it.
using recording_format::believed_target_intruder;
using recording_format::believed_track;
using recording_format::believed_track_room;
using recording_format::believed_view;

// The view after the pipeline's world model took in the frame numbered `frame` and the first
// thread's decision chose `command` on it. Reads the pipeline and changes nothing in it, so a
// game plays the same whether its views are taken or not; allocates nothing.
believed_view capture_believed_view(const frame_pipeline& pipeline, std::int64_t frame, std::uint8_t command);

// The fate of a shot fired in `state`, found as the decision's predict_shot finds it, with
// the place where the shot ends: `frames` after firing it is gone, having hit `target`.
struct expected_shot {
    std::int32_t frames = 0;
    std::int32_t target = 0;  // a rock slot, or believed_target_intruder
    std::int32_t x = 0, y = 0;  // the shot's last place, fine units
    bool operator==(const expected_shot&) const = default;
};
std::optional<expected_shot> follow_shot(const game_state& state);

}  // namespace quorvane
