#pragma once

#include <cstdint>

#include "arcade/server/recording.hpp"
#include "player/frame_pipeline.hpp"
#include "record/believed_view.hpp"

namespace arcade {

// The player's own view after it took in frame `frame` and decided `command` on it
// (record/believed_view.hpp), in the recording's terms.
player_view capture_player_view(const quorvane::frame_pipeline& pipeline, std::int64_t frame,
                                std::uint8_t command);

using quorvane::expected_shot;
using quorvane::follow_shot;

}  // namespace arcade
