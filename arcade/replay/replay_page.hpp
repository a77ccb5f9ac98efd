#pragma once

#include <string>
#include <string_view>

#include "arcade/game/display.hpp"
#include "arcade/replay/player_game.hpp"
#include "arcade/server/recording.hpp"

namespace arcade {

// The page's template, script and style, from page/ in the source tree, built into the
// program (see cmake/embed_assets.cmake). The drawing of the display and the look around it
// are the live page's (watch/page_assets.hpp), put in beside them.
std::string_view replay_page_template();
std::string_view replay_script();
std::string_view replay_style();

// One self-contained HTML page that plays `game`: the template with the styles, the scripts,
// the game's facts and markers as JSON and its frames deflated and in base64 put in.
// With `side`, what the player's own recording adds: the frames that never came, came late or
// out of order, the keys sent by kind, the frames where the player's belief parted from the
// game. Throws std::runtime_error for a game without frames.
std::string make_replay_page(const recorded_game& game, const vector_memory& memory = shape_memory,
                             const player_side* side = nullptr);

}  // namespace arcade
