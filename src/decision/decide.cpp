#include "decision/decide.hpp"

#include <array>
#include <cstdlib>
#include <limits>

#include "decision/random_lock.hpp"
#include "decision/simulation.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

// The random lock is tried only this many frames into a wave.
constexpr std::int32_t lock_search_frames = 32;
// No firing in the frame new rocks appear and the eight after it.
constexpr std::int32_t first_fire_frame = 9;
// Threat urgencies: 1000 for a rock covering the ship now, one less per frame ahead.
constexpr std::int32_t most_urgent = 1000;
constexpr std::int32_t threat_look_ahead = 100;
// Margin added to a rock's hit radius when it is tested against the ship, fine units.
constexpr std::int32_t ship_margin = 120;
// Turn steps of 3 units tried either way: up to 126 units, just under half a turn.
constexpr std::int32_t turn_steps = 43;
constexpr std::int32_t intruder_score = 1000000;
// Below this many weight units left, any rock hit is preferred to the intruder.
constexpr std::int32_t intruder_preferred_weight = 3;
constexpr point playfield_centre{4096, 3072};

// Speeds are in 1/256 fine unit per frame, squared.
constexpr std::int64_t idle_thrust_below = 20000000;
constexpr std::int64_t attack_thrust_below = 2000000;
constexpr std::int64_t intruder_thrust_below = 40000000;
constexpr std::int64_t intruder_in_line_below = 8000000;
constexpr std::int32_t threat_distance_squared = 10000;  // 100 fine units

std::int32_t rock_weight_of(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 3;
        case 2: return 7;
        default: return 1;
    }
}

std::int32_t rock_radius(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 72;
        case 2: return 132;
        default: return 42;
    }
}

// Finishes the current frame under `command` and starts the next one up to its fire.
void turn_into_next_frame(game_state& state, std::uint8_t command) {
    apply_controls(state, command);
    move_objects(state);
    resolve_hits(state);
    advance_random_position(state);
    count_frame(state);
}

void clear_random_lock(decision_context& context) {
    context.random_locked = 0;
    context.observed.random_pos = -1;
}

// Thrust and the idle manoeuvre; may replace the command when there is nothing to shoot.
std::uint8_t add_motion(const decision_context& context, const game_state& p,
                        std::uint8_t command) {
    const point direction = direction_vector(p.ship_heading);
    const std::int64_t cos = direction.x;
    const std::int64_t sin = direction.y;
    const std::int64_t vx = p.ship_vx;
    const std::int64_t vy = p.ship_vy;
    const std::int64_t speed2 = vx * vx + vy * vy;
    const point ship{p.ship_x, p.ship_y};

    if (context.rock_weight == 0 && p.intruder_visible == 0) {
        // Nothing to shoot: turn towards the velocity change that brings the ship back to
        // the centre, and keep some speed.
        const point to_centre = wrap_delta(playfield_centre, ship);
        const std::int64_t dx = (to_centre.x >> 5) - (p.ship_vx >> 8);
        const std::int64_t dy = (to_centre.y >> 5) - (p.ship_vy >> 8);
        const std::int64_t side = dx * sin - dy * cos;
        command = side < 0 ? key_left : key_right;
        if (speed2 < idle_thrust_below || cos * vx + sin * vy < 0) command |= key_thrust;
    } else {
        // Close in on the rocks' weighted centre while it lies ahead and the ship is slow.
        std::int64_t weight_sum = 0;
        std::int64_t sum_x = 0;
        std::int64_t sum_y = 0;
        for (const rock_slot& rock : p.rocks) {
            if (rock.life != rock_alive) continue;
            const std::int32_t w = rock_weight_of(rock.size_class);
            const point r = wrap_delta({rock.x, rock.y}, ship);
            weight_sum += w;
            sum_x += static_cast<std::int64_t>(w) * r.x;
            sum_y += static_cast<std::int64_t>(w) * r.y;
        }
        if (weight_sum > 0) {
            const std::int64_t mx = sum_x / weight_sum;
            const std::int64_t my = sum_y / weight_sum;
            if (mx * cos + my * sin > 0 && speed2 < attack_thrust_below) command |= key_thrust;
        }
    }

    if (p.intruder_visible != 0) {
        const point w = wrap_delta({p.intruder_x, p.intruder_y}, ship);
        const std::int64_t along = w.x * cos + w.y * sin;
        if (std::llabs(along) < intruder_in_line_below && speed2 < intruder_thrust_below) {
            command |= key_thrust;
        }
    }
    return command;
}

}  // namespace

void decide(decision_context& context, int thread_index, std::int32_t& score,
            std::uint8_t& command) {
    if (thread_index != 0) return;
    score = 1;
    if (context.world.frame == nullptr) {
        command = 0;
        return;
    }

    // An old or repeated frame leaves the world model as it was: `observed` already stands for
    // it, and only the commands sent since have changed.
    if (context.world.frames_advanced > 0) {
        sync_from_world(context.world, context.observed);
        update_rock_weight(context);
        if (context.random_locked == 0 && context.frames_since_rise < lock_search_frames) {
            find_random_position(context);
        }
        // The intruder takes random bytes of its own, and a lost ship means frames the model
        // did not follow: either way the position in the sequence is lost.
        if (context.observed.intruder_visible != 0) clear_random_lock(context);
        if (context.observed.ship_present == 0) clear_random_lock(context);
    }

    context.predicted = context.observed;
    // Replay the commands already handed to the network side that this frame does not show
    // yet; the newest is the one sent in answer to this very frame.
    std::array<std::uint8_t, 256> pending{};
    const std::int32_t count = pending_commands(context.world.snapshot, pending);
    for (std::int32_t k = 0; k < count; ++k) step_frame(context.predicted, pending[static_cast<std::size_t>(k)]);

    command = choose_keys(context);
}

void update_rock_weight(decision_context& context) {
    std::int32_t weight = 0;
    for (const rock_slot& rock : context.observed.rocks) {
        if (rock.life == rock_alive) weight += rock_weight_of(rock.size_class);
    }
    // A hit lowers the weight by exactly one, so only new rocks make it rise.
    if (weight > context.rock_weight) {
        context.wave_weight = weight;
        context.frames_since_rise = 0;
        context.random_locked = 0;
    } else if (context.frames_since_rise < std::numeric_limits<std::int32_t>::max()) {
        ++context.frames_since_rise;  // stops counting after a year of one wave
    }
    context.rock_weight = weight;
}

std::uint8_t choose_keys(decision_context& context) {
    game_state& p = context.predicted;
    // The first half of the coming frame; its fire follows below, and its turn and motion
    // are left to the look-aheads.
    resolve_hits(p);
    advance_random_position(p);
    count_frame(p);

    if (shot_threat(context)) return key_escape;

    std::uint8_t command = should_fire(context) ? key_fire : 0;
    scan_threats(context);

    p.last_shot = no_slot;
    if ((command & key_fire) != 0) {
        fire_shot(p, true);
    } else {
        p.fire_held = 0;
    }

    std::uint8_t turn = 0;
    if (context.has_target != 0) {
        const steering steer = steer_to_target(context);
        if (steer.found) {
            turn = steer.turn;
        } else {
            context.has_target = 0;
        }
    }
    if (context.has_target == 0) turn = aim_search(context);
    command |= turn;

    return add_motion(context, p, command);
}

bool shot_threat(const decision_context& context) {
    const game_state& p = context.predicted;
    if (p.ship_present == 0) return false;
    const point ship{p.ship_x, p.ship_y};
    game_state ahead = p;
    move_objects(ahead);
    move_objects(ahead);
    for (const shot_slot& shot : ahead.shots) {
        if (shot.life == 0) continue;
        const point r = wrap_delta({shot.x, shot.y}, ship);
        const std::int64_t distance2 = static_cast<std::int64_t>(r.x) * r.x +
                                       static_cast<std::int64_t>(r.y) * r.y;
        const std::int64_t closing = static_cast<std::int64_t>(r.x) * shot.vx +
                                     static_cast<std::int64_t>(r.y) * shot.vy;
        if (distance2 < threat_distance_squared && closing < 0) return true;
    }
    return false;
}

bool should_fire(const decision_context& context) {
    const auto shot = predict_shot(context.predicted);
    return shot.has_value() && context.has_target != 0 && shot->target == context.target &&
           context.frames_since_rise >= first_fire_frame;
}

void scan_threats(decision_context& context) {
    const game_state& p = context.predicted;
    if (p.ship_present == 0) return;
    game_state ahead = p;
    apply_controls(ahead, 0);
    move_objects(ahead);
    // The ship is taken as standing where it is at the end of this frame.
    const point ship{ahead.ship_x, ahead.ship_y};

    for (std::int32_t urgency = most_urgent; urgency > most_urgent - threat_look_ahead;
         --urgency) {
        for (std::size_t j = 0; j < rock_slots; ++j) {
            const rock_slot& rock = ahead.rocks[j];
            if (rock.life != rock_alive) continue;
            const std::int32_t r = rock_radius(rock.size_class) + ship_margin;
            const std::int32_t a = half_distance(rock.x - ship.x);
            const std::int32_t b = half_distance(rock.y - ship.y);
            if (!(a <= r && b <= r && a + b < r + (r >> 1))) continue;
            if (context.has_target == 0 || context.target_urgency < urgency) {
                context.has_target = 1;
                context.target = static_cast<std::int32_t>(j);
                context.target_urgency = urgency;
            }
        }
        step_frame(ahead, 0);
    }
}

steering steer_to_target(const decision_context& context) {
    game_state left = context.predicted;
    game_state right = context.predicted;
    for (std::int32_t i = 0; i < turn_steps; ++i) {
        turn_into_next_frame(left, key_left);
        if (const auto shot = predict_shot(left); shot && shot->target == context.target) {
            return {true, key_left};
        }
        turn_into_next_frame(right, key_right);
        if (const auto shot = predict_shot(right); shot && shot->target == context.target) {
            return {true, key_right};
        }
    }
    return {};
}

std::uint8_t aim_search(decision_context& context) {
    game_state turned = context.predicted;
    if (turned.shots_in_flight >= own_shot_slots) {
        // All four shots are out: look one frame later, when one may have ended.
        move_objects(turned);
        resolve_hits(turned);
        advance_random_position(turned);
        count_frame(turned);
    }
    const std::uint8_t heading = turned.ship_heading;
    std::uint8_t turn = 0;
    for (std::int32_t i = 0; i < turn_steps; ++i) {
        const auto offset = static_cast<std::uint8_t>(3 * i);
        turned.ship_heading = static_cast<std::uint8_t>(heading + offset);
        if (const auto shot = predict_shot(turned);
            shot && offer_target(context, shot->target, i, shot->frames) && i > 0) {
            turn = key_left;
        }
        turned.ship_heading = static_cast<std::uint8_t>(heading - offset);
        if (const auto shot = predict_shot(turned);
            shot && offer_target(context, shot->target, i, shot->frames) && i > 0) {
            turn = key_right;
        }
    }
    return turn;
}

bool offer_target(decision_context& context, std::int32_t target, std::int32_t turn_steps_needed,
                  std::int32_t frames) {
    std::int32_t score = 0;
    if (target == intruder_target) {
        score = context.rock_weight >= intruder_preferred_weight ? intruder_score : 1;
    } else {
        // Fewer turn steps and an earlier hit are better: 35..179.
        score = 180 - 2 * turn_steps_needed - frames;
    }
    if (context.has_target == 0) {
        context.has_target = 1;
        context.target_urgency = 0;
    } else if (context.target_urgency != 0 || score <= context.target_score) {
        // A threat is not overridden by aiming; ties keep the earlier candidate.
        return false;
    }
    context.target = target;
    context.target_score = score;
    return true;
}

}  // namespace quorvane
