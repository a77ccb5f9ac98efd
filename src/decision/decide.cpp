#include "decision/decide.hpp"

#include <array>
#include <cstdlib>
#include <limits>

#include "game/random_lock.hpp"
#include "game/simulation.hpp"
#include "game/world_timeline.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"

namespace quorvane {

namespace {

// Threat urgencies: 1000 for a rock covering the ship now, one less per frame ahead.
constexpr std::int32_t most_urgent = 1000;
constexpr std::int32_t threat_look_ahead = 100;
// Margin added to a rock's hit radius when it is tested against the ship, fine units.
constexpr std::int32_t ship_margin = 120;
// Turn steps tried either way, with none: up to most_turn_steps.
constexpr std::int32_t turn_steps = most_turn_steps + 1;
constexpr std::int32_t intruder_score = 1000000;

// Speeds are in 1/256 fine unit per frame, squared.
constexpr std::int64_t idle_thrust_below = 20000000;
constexpr std::int64_t attack_thrust_below = 2000000;
constexpr std::int64_t intruder_thrust_below = 40000000;
constexpr std::int64_t intruder_in_line_below = 8000000;
constexpr std::int32_t threat_distance_squared = 10000;  // 100 fine units

void clear_random_lock(decision_context& context) {
    context.random_locked = 0;
    context.observed.random_pos = -1;
}

}  // namespace

std::uint8_t toward_centre(const ship_motion& ship) {
    const point direction = direction_vector(ship.heading);
    const std::int64_t cos = direction.x;
    const std::int64_t sin = direction.y;
    const std::int64_t vx = ship.velocity.x;
    const std::int64_t vy = ship.velocity.y;
    // Turn towards the velocity change that brings the ship back to the centre, and keep some
    // speed.
    const point to_centre = wrap_delta(playfield_centre, ship.position);
    const std::int64_t dx = (to_centre.x >> 5) - (vx >> 8);
    const std::int64_t dy = (to_centre.y >> 5) - (vy >> 8);
    const std::int64_t side = dx * sin - dy * cos;
    std::uint8_t command = side < 0 ? key_left : key_right;
    if (vx * vx + vy * vy < idle_thrust_below || cos * vx + sin * vy < 0) command |= key_thrust;
    return command;
}

bool rocks_centre_ahead(const game_state& p) {
    const point direction = direction_vector(p.ship_heading);
    const point ship{p.ship_x, p.ship_y};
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
    if (weight_sum == 0) return false;
    const std::int64_t mx = sum_x / weight_sum;
    const std::int64_t my = sum_y / weight_sum;
    return mx * direction.x + my * direction.y > 0;
}

namespace {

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
        command = toward_centre(ship_of(p));
    } else if (speed2 < attack_thrust_below && rocks_centre_ahead(p)) {
        // Close in on the rocks while the ship is slow.
        command |= key_thrust;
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

// A shot fired now hits the target, and the wave is at least nine frames old.
bool should_fire(const decision_context& context, world_timeline& timeline) {
    const game_state& p = context.predicted;
    const auto shot = timeline.predict_shot(0, ship_of(p), p.ship_present != 0, p.fire_held != 0);
    return shot.has_value() && context.has_target != 0 && shot->target == context.target &&
           context.frames_since_rise >= first_fire_frame;
}

void scan_threats(decision_context& context, world_timeline& timeline) {
    const game_state& p = context.predicted;
    if (p.ship_present == 0) return;
    // The ship is taken as standing where it is at the end of this frame, finished with
    // nothing pressed.
    ship_motion ship = ship_of(p);
    control_ship(ship, p.frame_phase, 0);
    move_ship(ship);
    // The urgency falls by one with every frame ahead; the earliest threat, lowest slot first,
    // is the only one that can be taken, as a later one is less urgent.
    const auto threat = timeline.first_threat(ship.position, ship_margin, threat_look_ahead);
    if (!threat) return;
    const std::int32_t urgency = most_urgent + 1 - threat->frame;
    if (context.has_target == 0 || context.target_urgency < urgency) {
        context.has_target = 1;
        context.target = threat->slot;
        context.target_urgency = urgency;
    }
}

// Turning frame by frame: after i + 1 turns the world is frame i + 1 of the timeline.
steering steer_to_target(const decision_context& context, world_timeline& timeline) {
    const game_state& p = context.predicted;
    const bool present = p.ship_present != 0;
    const bool held = p.fire_held != 0;
    ship_motion left = ship_of(p);
    ship_motion right = left;
    std::uint8_t phase = p.frame_phase;
    for (std::int32_t i = 0; i < turn_steps; ++i) {
        control_ship(left, phase, key_left);
        if (present) move_ship(left);
        if (const auto shot = timeline.predict_shot(i + 1, left, present, held);
            shot && shot->target == context.target) {
            return {true, key_left};
        }
        control_ship(right, phase, key_right);
        if (present) move_ship(right);
        if (const auto shot = timeline.predict_shot(i + 1, right, present, held);
            shot && shot->target == context.target) {
            return {true, key_right};
        }
        phase = static_cast<std::uint8_t>(phase + 1);
    }
    return {};
}

std::uint8_t aim_search(decision_context& context, world_timeline& timeline) {
    const game_state& p = context.predicted;
    const bool present = p.ship_present != 0;
    const bool held = p.fire_held != 0;
    ship_motion turned = ship_of(p);
    std::int32_t base = 0;
    if (p.shots_in_flight >= own_shot_slots) {
        // All four shots are out: look one frame later, when one may have ended. The ship
        // drifts on without a velocity update.
        base = 1;
        if (present) move_ship(turned);
    }
    const std::uint8_t heading = turned.heading;
    std::uint8_t turn = 0;
    for (std::int32_t i = 0; i < turn_steps; ++i) {
        const auto offset = static_cast<std::uint8_t>(3 * i);
        turned.heading = static_cast<std::uint8_t>(heading + offset);
        const auto to_left = timeline.predict_shot(base, turned, present, held);
        if (to_left && offer_target(context, to_left->target, i, to_left->frames) && i > 0) {
            turn = key_left;
        }
        // Straight ahead, both sides are the same heading.
        std::optional<shot_prediction> to_right = to_left;
        if (i > 0) {
            turned.heading = static_cast<std::uint8_t>(heading - offset);
            to_right = timeline.predict_shot(base, turned, present, held);
        }
        if (to_right && offer_target(context, to_right->target, i, to_right->frames) && i > 0) {
            turn = key_right;
        }
    }
    return turn;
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
            find_random_position(context, context.observed);
        }
        // The intruder takes random bytes of its own, and a lost ship means frames the model
        // did not follow: either way the position in the sequence is lost.
        if (context.observed.intruder_visible != 0) clear_random_lock(context);
        if (context.observed.ship_present == 0) clear_random_lock(context);
    }

    // Replay the commands already handed to the network side that this frame does not show
    // yet; the newest is the one sent in answer to this very frame.
    context.predicted = predicted_from(context.observed, context.world.snapshot);

    command = choose_keys(context);
}

void update_rock_weight(decision_context& context) { update_rock_weight(context, context.observed); }

std::uint8_t choose_keys(decision_context& context) {
    game_state& p = context.predicted;
    // The first half of the coming frame; its fire follows below, and its turn and motion
    // are left to the look-aheads.
    begin_frame(p);

    if (shot_threat(context)) return key_escape;

    // Every look-ahead from here on runs in the world of this state. A command that fires
    // adds a shot to it below, but then no look-ahead can fire a shot of its own.
    world_timeline timeline(p);
    std::uint8_t command = should_fire(context, timeline) ? key_fire : 0;
    scan_threats(context, timeline);

    p.last_shot = no_slot;
    if ((command & key_fire) != 0) {
        fire_shot(p, true);
    } else {
        p.fire_held = 0;
    }

    std::uint8_t turn = 0;
    if (context.has_target != 0) {
        const steering steer = steer_to_target(context, timeline);
        if (steer.found) {
            turn = steer.turn;
        } else {
            context.has_target = 0;
        }
    }
    if (context.has_target == 0) turn = aim_search(context, timeline);
    command |= turn;

    return add_motion(context, p, command);
}

bool shot_threat(const decision_context& context) {
    const game_state& p = context.predicted;
    if (p.ship_present == 0) return false;
    const point ship{p.ship_x, p.ship_y};
    // Each shot two frames on, moved as move_objects moves it; one that ends on the way
    // is no threat.
    for (const shot_slot& shot : p.shots) {
        point at{shot.x, shot.y};
        std::int32_t life = shot.life;
        for (int frame = 0; frame < 2 && life != 0; ++frame) {
            at = wrap_position({at.x + shot.vx, at.y + shot.vy});
            --life;
        }
        if (life == 0) continue;
        const point r = wrap_delta(at, ship);
        const std::int64_t distance2 = static_cast<std::int64_t>(r.x) * r.x +
                                       static_cast<std::int64_t>(r.y) * r.y;
        const std::int64_t closing = static_cast<std::int64_t>(r.x) * shot.vx +
                                     static_cast<std::int64_t>(r.y) * shot.vy;
        if (distance2 < threat_distance_squared && closing < 0) return true;
    }
    return false;
}

void scan_threats(decision_context& context) {
    world_timeline timeline(context.predicted);
    scan_threats(context, timeline);
}

steering steer_to_target(const decision_context& context) {
    world_timeline timeline(context.predicted);
    return steer_to_target(context, timeline);
}

std::uint8_t aim_search(decision_context& context) {
    world_timeline timeline(context.predicted);
    return aim_search(context, timeline);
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
