#pragma once

#include "watch/feed.hpp"

namespace quorvane {

// The vector memory the live page draws the player's frames with. A server sends its display
// list but never the shapes its calls draw: the player knows only which call draws what. Here
// each call it knows draws a shape of our own making at the scale of its position (the rocks'
// four outlines, the intruder, the four explosions), and every other call (the score's digits,
// the ships left) returns at once.
const live_feed::vector_memory& stand_in_shapes();

}  // namespace quorvane
