#pragma once

// The arcade's own choices, where the game's rules as a player models them say nothing: when
// and how the intruder comes and shoots, how long hyperspace lasts and where the ship comes
// back, how long the field stays empty before a wave, when a new ship appears and how the wreck
// of a lost one is drawn. A variant is one set of such choices; everything else (the frame
// order, hits and splits with their random bytes, firing, the ship's controls, motion, waves,
// the display list's rules) is the same in every variant. Variant 0 is the arcade's default.
//
// Random bytes: a choice may take bytes of the game's random sequence only in a frame that ends
// with the intruder on screen or that follows a frame without the ship, as a viewer that keeps
// count of the sequence stops counting then.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace arcade {

// The intruder's vertical speed, set anew every `intruder_turn_period` frames of its flight.
enum class intruder_climb : std::uint8_t {
    random_of_three,  // -speed, 0 or +speed from a random byte
    zigzag,           // +speed and -speed in turn, first +speed; no random byte
    up_or_down,       // -speed or +speed from a random byte, never level
    steps,            // 0, +speed, 0, -speed, round again; no random byte
};

// Where the ship comes back from hyperspace, and with what velocity.
enum class hyperspace_return : std::uint8_t {
    random_place_at_rest,     // column and row from two random bytes; velocity 0
    same_place_moving,        // where it left, with the velocity it had; no random byte
    opposite_place_at_rest,   // half the field away on both axes; velocity 0; no random byte
    random_row_moving,        // its own column, a row from one random byte; the velocity it had
};

// How the wreck of a lost ship is drawn in the ship's place in the list. Every look but `none`
// reads as a ship item without a direction: short vectors, or outline vectors that never follow
// each other among the long vectors.
enum class wreck_look : std::uint8_t {
    pieces,   // four short lines drifting apart
    struts,   // long vectors: single outline-bright edges, each followed by a dim one
    sparks,   // dots spreading out, drawn as short vectors of length zero
    none,     // nothing: the ship just vanishes
};

struct variant {
    std::int32_t number = 0;

    // The intruder. Frames between two appearances, counted while rocks are out: from
    // `intruder_min_delay` to `intruder_max_delay`, chosen by a random byte.
    std::int32_t intruder_min_delay = 400;
    std::int32_t intruder_max_delay = 1000;
    std::int32_t intruder_speed = 16;        // fine units per frame, 1..16, on each axis
    std::int32_t intruder_turn_period = 64;  // frames between changes of its vertical speed
    intruder_climb climb = intruder_climb::random_of_three;
    std::int32_t intruder_fire_period = 32;  // frames between its shots
    bool large_intruder_aims = false;  // else in a random direction
    bool small_intruder_aims = true;
    std::int32_t small_intruders_only_from = 10000;  // points; above them no large one comes

    // Hyperspace.
    std::int32_t hyperspace_frames = 40;  // from the jump to the return
    hyperspace_return return_place = hyperspace_return::random_place_at_rest;

    // Frames without any rock slot in use before the next wave comes.
    std::int32_t wave_delay = 90;

    // A new ship: `respawn_delay` frames after the loss, once no rock is within
    // `respawn_clearance` fine units of the start on either axis.
    std::int32_t respawn_delay = 120;
    std::int32_t respawn_clearance = 1024;

    // The wreck is drawn for `wreck_frames` frames after the loss, or until the new ship.
    wreck_look wreck = wreck_look::pieces;
    std::int32_t wreck_frames = 60;

    bool operator==(const variant&) const = default;
};

inline constexpr std::size_t variant_count = 4;

// Variants 0..3: each differs from every other in every choice above.
extern const std::array<variant, variant_count> variants;

// The variant of this number, or none.
std::optional<variant> find_variant(std::int32_t number);

}  // namespace arcade
