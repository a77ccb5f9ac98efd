#include "arcade/game/variant.hpp"

namespace arcade {

namespace {

constexpr variant make_variant(std::int32_t number) {
    variant v;
    v.number = number;
    switch (number) {
    case 1:  // busy: an intruder soon and often, aimed fire, short waits
        v.intruder_min_delay = 200;
        v.intruder_max_delay = 500;
        v.intruder_speed = 12;
        v.intruder_turn_period = 48;
        v.climb = intruder_climb::zigzag;
        v.intruder_fire_period = 20;
        v.large_intruder_aims = true;
        v.small_intruder_aims = true;
        v.small_intruders_only_from = 5000;
        v.hyperspace_frames = 20;
        v.return_place = hyperspace_return::same_place_moving;
        v.wave_delay = 45;
        v.respawn_delay = 60;
        v.respawn_clearance = 1536;
        v.wreck = wreck_look::struts;
        v.wreck_frames = 30;
        break;
    case 2:  // slow: a rare, slow intruder that never aims, long waits, no wreck
        v.intruder_min_delay = 900;
        v.intruder_max_delay = 1600;
        v.intruder_speed = 8;
        v.intruder_turn_period = 96;
        v.climb = intruder_climb::up_or_down;
        v.intruder_fire_period = 48;
        v.large_intruder_aims = false;
        v.small_intruder_aims = false;
        v.small_intruders_only_from = 20000;
        v.hyperspace_frames = 80;
        v.return_place = hyperspace_return::opposite_place_at_rest;
        v.wave_delay = 150;
        v.respawn_delay = 200;
        v.respawn_clearance = 768;
        v.wreck = wreck_look::none;
        v.wreck_frames = 0;
        break;
    case 3:  // odd: the large intruder aims and the small one does not, waves at once
        v.intruder_min_delay = 250;
        v.intruder_max_delay = 700;
        v.intruder_speed = 14;
        v.intruder_turn_period = 32;
        v.climb = intruder_climb::steps;
        v.intruder_fire_period = 26;
        v.large_intruder_aims = true;
        v.small_intruder_aims = false;
        v.small_intruders_only_from = 15000;
        v.hyperspace_frames = 60;
        v.return_place = hyperspace_return::random_row_moving;
        v.wave_delay = 20;
        v.respawn_delay = 30;
        v.respawn_clearance = 1280;
        v.wreck = wreck_look::sparks;
        v.wreck_frames = 90;
        break;
    default:  // 0: the arcade's own choices, as the defaults of `variant` give them
        break;
    }
    return v;
}

}  // namespace

const std::array<variant, variant_count> variants = {make_variant(0), make_variant(1), make_variant(2),
                                                     make_variant(3)};

std::optional<variant> find_variant(std::int32_t number) {
    if (number < 0 || static_cast<std::size_t>(number) >= variants.size()) return std::nullopt;
    return variants[static_cast<std::size_t>(number)];
}

}  // namespace arcade
