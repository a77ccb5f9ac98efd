#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/geometry.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane {

// Frames an explosion pattern lasts, less one, by kind - 8 and scale; 99 means it is kept
// like a rock.
inline constexpr std::array<std::array<std::int8_t, 16>, 4> explosion_life_table = {{
    {15, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 35, 32, 28, 23},
    {12, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 37, 99, 31, 27, 21},
    {8, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 34, 30, 26, 19},
    {4, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 36, 33, 29, 24, 17},
}};

// Size class by scale: 2 large at scale 0, 1 medium at scale 15, 0 small otherwise.
inline constexpr std::array<std::uint8_t, 16> size_class_table = {2, 0, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 0, 1};

// The greatest common divisor of the index and 8: the fine grain a velocity keeps.
inline constexpr std::array<std::uint8_t, 8> grain_table = {8, 1, 2, 1, 4, 1, 2, 1};

inline constexpr std::int8_t life_lasting = 100;

// Size class of an item's scale; a scale outside 0..15 reads as small.
std::uint8_t size_class_of(std::int32_t scale);
// The life a track gets from an explosion item (table entry + 1); a scale outside 0..15
// reads as lasting.
std::int8_t explosion_life(std::int32_t kind, std::int32_t scale);

// a - b of two display positions: x into -512..511, y into -384..383.
display_position display_delta(display_position a, display_position b);
// Per axis, the greater of an observed and a predicted fine position on the wrapped axis.
point wrap_max(point observed, point predicted);

void clear_track(track& t);
void start_track(track& t, const screen_object& item);
// Advances an active track by `advanced` frames, `lost` of them unseen, to the item it is
// matched to.
void follow_track(track& t, const screen_object& item, std::int8_t advanced, std::int8_t lost);

// The track pass of one update: ages explosions by the lost frames, then matches `items`
// to the tracks in order. Reads the world's frames_advanced and frames_lost.
void update_tracks(world_model& world, std::span<const screen_object> items);

}  // namespace quorvane
