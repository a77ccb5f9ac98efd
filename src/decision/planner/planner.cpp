#include "decision/planner/planner.hpp"
#include "decision/planner/score_aim.hpp"

#include <algorithm>
#include <cstdlib>

#include "game/hit_tests.hpp"
#include "game/simulation.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

// Hit radii, in half fine units as the hit octagons count them (the geometry the game model
// shares with the world model: 42 small, 72 medium, 132 large rock, 72 a large intruder). The
// ship's own radius is taken wider than its outline, and each reach gets a margin for the
// model's own error in the ship's position.
constexpr std::int32_t ship_radius = 56;
constexpr std::int32_t reach_margin = 12;
constexpr std::int32_t intruder_radius = 72;
// Room beyond this counts the same: far enough.
constexpr std::int32_t enough_room = 48;
// Thrust lengths tried after each turn.
constexpr std::array<std::int32_t, 4> thrust_lengths{4, 8, 14, 22};
// The search's fixed budget: octagon tests per decision. A full search of the family against a
// busy field needs about a tenth of it.
constexpr std::int64_t test_budget = 400000;
constexpr std::int32_t planner_score = 2;  // above the first thread's 1
// The ship's velocity is measured over this many frames.
constexpr std::int32_t measure_frames = 8;
// A shot is added only where its fragments reach the ship no sooner than this, or not sooner
// than anything else would.
constexpr std::int32_t safe_fire_frames = 40;
// An intruder's shot counts once its velocity has been measured over this many sightings.
constexpr std::int32_t measured_shot_sightings = 3;
// Shots the planner adds hit within this many frames: a longer flight meets more that the model
// does not foresee, and a miss holds one of the four shot slots for its whole life.
constexpr std::int32_t sure_shot_frames = 20;
// The first thread's decisions are rehearsed this much beyond the hit of a ship left alone.
constexpr std::int32_t rehearsal_extra_frames = 10;
// The measured velocity replaces the model's when they differ by more (1/256 fine unit per
// frame): the display's pixel over eight frames is good to 256.
constexpr std::int32_t velocity_tolerance = 320;
// A ship seen again this near where it vanished in hyperspace (fine units, either way) came back
// in place; one gone longer than this many frames is a new ship, not a return.
constexpr std::int32_t in_place_distance = 64;
constexpr std::int32_t longest_hyperspace = 240;
// The frames after a return in which a hit counts as the return's.
constexpr std::int32_t return_frames = 3;
// A ship in hyperspace leaves again as it comes back where it would be hit within this many
// frames of its return (see leaves_again).
constexpr std::int32_t back_frames = 8;

// How far `at` lies outside the octagon of `reach` around `centre`, in half fine units;
// 0 or less is inside. Differences are taken on the torus.
std::int32_t room_between(point centre, std::int32_t reach, point at) {
    const std::int32_t a = half_distance(wrap_dx(centre.x, at.x));
    const std::int32_t b = half_distance(wrap_dy(centre.y, at.y));
    return std::max({a - reach, b - reach, a + b - (reach + (reach >> 1)) + 1});
}

// The things that can hit the ship in a state, each with its reach, into `out`. An intruder's
// shot counts once it has been seen over `least_sightings` frames; the intruder's reach grows by
// `intruder_room` (see planner_state::intruder_room).
void obstacles_of(const game_state& state, planner_state::obstacles& out,
                  std::int32_t least_sightings = measured_shot_sightings, std::int32_t intruder_room = 0) {
    std::size_t count = 0;
    const auto add = [&](std::int32_t x, std::int32_t y, std::int32_t reach) {
        out.x[count] = x;
        out.y[count] = y;
        out.reach[count] = reach;
        ++count;
    };
    for (const rock_slot& rock : state.rocks) {
        if (rock.life != rock_alive) continue;
        add(rock.x, rock.y, rock_radius(rock.size_class) + ship_radius + reach_margin);
    }
    // The intruder's shots only once their velocity has been measured over a few sightings: a
    // slot whose shot is no longer seen goes on at the velocity measured, and a shot seen once
    // stands still in the model.
    for (std::size_t s = 0; s < state.shots.size(); ++s) {
        const shot_slot& shot = state.shots[s];
        if (shot.life == 0) continue;
        if (static_cast<std::int32_t>(s) < own_shot_first && shot.seen < least_sightings) continue;
        add(shot.x, shot.y, ship_radius + reach_margin);
    }
    if (state.intruder_visible != 0) {
        add(state.intruder_x, state.intruder_y, intruder_radius + ship_radius + reach_margin + intruder_room);
    }
    out.count = count;
}

// The least room of the ship at `at` among `obstacles`.
std::int32_t least_room(const planner_state::obstacles& obstacles, point at) {
    std::int32_t least = enough_room;
    for (std::size_t i = 0; i < obstacles.count; ++i) {
        least = std::min(least, room_between({obstacles.x[i], obstacles.y[i]}, obstacles.reach[i], at));
    }
    return least;
}

// Longer life first; then room up to `enough_room`, less thrust and a slower ship at the end
// of the horizon (a fast ship meets the next rock sooner); a plan being followed wins ties.
std::int64_t rank_of(const plan_outcome& outcome, const escape_plan& plan, bool followed) {
    return std::int64_t{outcome.hit_frame} * 100000 + std::min(outcome.least_room, enough_room) * 64 -
           (plan.thrust_frames + plan.turn_frames) * 16 - outcome.end_speed * 4 + (followed ? 8 : 0);
}

// The first thread's thrust, unless it would not slow a ship already going this fast (1/256
// fine unit per frame, squared): faster, the escapes searched (a turn, then thrust, within
// `escape_frames`) no longer take the ship out of the way of a rock it sees coming.
constexpr std::int64_t fastest_thrust_speed2 = 12000000;

// The ship's speed in `state`, squared ((1/256 fine unit per frame)^2).
std::int64_t ship_speed2(const game_state& state) {
    const std::int64_t vx = state.ship_vx;
    const std::int64_t vy = state.ship_vy;
    return vx * vx + vy * vy;
}

std::uint8_t kept_thrust(const game_state& predicted, std::uint8_t baseline) {
    if ((baseline & key_thrust) == 0) return 0;
    const point heading = direction_vector(predicted.ship_heading);
    const std::int64_t vx = predicted.ship_vx;
    const std::int64_t vy = predicted.ship_vy;
    const bool slows = heading.x * vx + heading.y * vy < 0;
    return !slows && vx * vx + vy * vy > fastest_thrust_speed2 ? 0 : key_thrust;
}

// Every plan of the family, each once, in a fixed order: no turn, then each length of turn either
// way, each followed by every thrust length of `thrusts`.
template <std::size_t N, typename Visit>
void for_each_plan(const std::array<std::int32_t, N>& thrusts, Visit visit) {
    for (std::int32_t turn_frames = 0; turn_frames <= most_turn_steps; ++turn_frames) {
        for (const std::uint8_t turn : {key_left, key_right}) {
            if (turn_frames == 0 && turn == key_right) continue;  // no turn: the same plan
            for (const std::int32_t thrust : thrusts) {
                visit(escape_plan{turn_frames == 0 ? std::uint8_t{0} : turn, turn_frames, thrust});
            }
        }
    }
}

// plan_spread's table. The two ships start alike. Each frame that changes the velocity (every
// second one) a plan's thrust adds at most twice the direction vector's 127 and spares the
// friction the ship left alone meets (at most 129); on the others friction parts them by at
// most 3; and a plan thrusts in at most the longest thrust's frames, half of them changing the
// velocity. Each frame's move then parts them by the velocity apart, in fine units, and one
// more for the rounding.
constexpr std::array<std::int32_t, planner_horizon + 1> plan_spreads = [] {
    constexpr std::int32_t thrust_apart = 2 * 127 + 129;
    constexpr std::int32_t longest_thrust = thrust_lengths.back();
    std::array<std::int32_t, planner_horizon + 1> spread{};
    for (std::int32_t frame = 1; frame <= planner_horizon; ++frame) {
        const std::int32_t velocity_apart = thrust_apart * std::min((frame + 1) / 2, (longest_thrust + 1) / 2) + 3 * frame;
        spread[static_cast<std::size_t>(frame)] = spread[static_cast<std::size_t>(frame - 1)] + velocity_apart / 256 + 1;
    }
    return spread;
}();

}  // namespace

std::int32_t plan_spread(std::int32_t frame) {
    return plan_spreads[static_cast<std::size_t>(std::clamp(frame, 0, planner_horizon))];
}

std::uint8_t escape_plan::command_at(std::int32_t frame) const {
    if (frame < turn_frames) return turn;
    if (frame < turn_frames + thrust_frames) return key_thrust;
    return 0;
}

escape_plan escape_plan::next() const {
    escape_plan moved = *this;
    if (moved.turn_frames > 0) {
        --moved.turn_frames;
    } else if (moved.thrust_frames > 0) {
        --moved.thrust_frames;
    }
    if (moved.turn_frames == 0) moved.turn = 0;
    return moved;
}

void run_world(planner_state& planner, const game_state& predicted, std::uint8_t fire) {
    game_state world = predicted;
    // The ship left alone, from each pose and timing: every plan's ship stays within plan_spread
    // of it, counted in the frames its plan has run, so that an obstacle further off than its
    // reach, `enough_room` and that spread from each changes no plan's outcome. A ship whose
    // first command acts `shift` frames on has run `frame - shift` frames at the world's `frame`.
    struct alone_ship {
        ship_motion ship{};
        std::uint8_t phase = 0;
        std::int32_t frames = 0;
        std::int32_t shift = 0;
    };
    std::array<alone_ship, ship_poses::most + 2> alone{};
    std::size_t ships = 0;
    const auto start = [&](const game_state& state, std::int32_t shift) {
        alone[ships++] = {ship_of(state), state.frame_phase, 0, shift};
    };
    start(predicted, 0);
    for (std::size_t p = 0; p < planner.doubted_count; ++p) start(planner.doubted[p], 0);
    for (std::size_t t = 0; t < planner.timing_count; ++t) start(planner.timings[t].state, planner.timings[t].shift);
    for (std::int32_t frame = 0; frame <= planner_horizon; ++frame) {
        if (frame > 0) step_frame(world, frame == 1 ? fire : std::uint8_t{0});
        for (std::size_t p = 0; p < ships; ++p) {
            alone_ship& a = alone[p];
            while (a.frames < frame - a.shift) {
                a.phase = static_cast<std::uint8_t>(a.phase + 1);
                control_ship(a.ship, a.phase, 0);
                move_ship(a.ship);
                ++a.frames;
            }
        }
        planner_state::obstacles& obstacles = planner.world_run[static_cast<std::size_t>(frame)];
        obstacles_of(world, obstacles, measured_shot_sightings, planner.intruder_room);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < obstacles.count; ++i) {
            const auto near = [&](const alone_ship& a) {
                const std::int32_t far = 2 * (obstacles.reach[i] + enough_room + 2) + plan_spread(a.frames);
                return std::abs(wrap_dx(obstacles.x[i], a.ship.position.x)) < far &&
                       std::abs(wrap_dy(obstacles.y[i], a.ship.position.y)) < far;
            };
            if (std::none_of(alone.begin(), alone.begin() + static_cast<std::ptrdiff_t>(ships), near)) continue;
            obstacles.x[kept] = obstacles.x[i];
            obstacles.y[kept] = obstacles.y[i];
            obstacles.reach[kept] = obstacles.reach[i];
            ++kept;
        }
        obstacles.count = kept;
    }
}

plan_outcome try_plan(const planner_state& planner, const game_state& predicted,
                      const escape_plan& plan, std::int32_t shift) {
    ship_motion ship = ship_of(predicted);
    std::uint8_t phase = predicted.frame_phase;
    plan_outcome outcome{planner_horizon + 1, enough_room, 0};
    for (std::int32_t frame = 1; frame + shift <= planner_horizon; ++frame) {
        phase = static_cast<std::uint8_t>(phase + 1);
        control_ship(ship, phase, plan.command_at(frame - 1));
        move_ship(ship);
        const std::int32_t at = std::max(frame + shift, 0);
        const std::int32_t room = least_room(planner.world_run[static_cast<std::size_t>(at)], ship.position);
        outcome.least_room = std::min(outcome.least_room, room);
        if (room <= 0) {
            outcome.hit_frame = std::max(at, 1);
            return outcome;
        }
    }
    outcome.end_speed = std::abs(ship.velocity.x) + std::abs(ship.velocity.y);
    return outcome;
}

namespace {

// How a plan fares from the worst of the ship's poses and latch timings: the earliest hit, the
// least room, the fastest end.
plan_outcome try_everywhere(const planner_state& planner, const game_state& predicted, const escape_plan& plan) {
    plan_outcome worst = try_plan(planner, predicted, plan);
    const auto worsen = [&](const plan_outcome& outcome) {
        worst.hit_frame = std::min(worst.hit_frame, outcome.hit_frame);
        worst.least_room = std::min(worst.least_room, outcome.least_room);
        worst.end_speed = std::max(worst.end_speed, outcome.end_speed);
    };
    for (std::size_t p = 0; p < planner.doubted_count; ++p) worsen(try_plan(planner, planner.doubted[p], plan));
    for (std::size_t t = 0; t < planner.timing_count; ++t) {
        worsen(try_plan(planner, planner.timings[t].state, plan, planner.timings[t].shift));
    }
    return worst;
}

}  // namespace

std::int32_t first_hit_under(const game_state& predicted, std::uint8_t first, std::int32_t frames,
                             std::int32_t intruder_room) {
    game_state state = predicted;
    planner_state::obstacles obstacles{};
    for (std::int32_t frame = 1; frame <= std::min(frames, planner_horizon); ++frame) {
        step_frame(state, frame == 1 ? first : std::uint8_t{0});
        if (state.ship_present == 0) return planner_horizon + 1;
        obstacles_of(state, obstacles, measured_shot_sightings, intruder_room);
        if (least_room(obstacles, {state.ship_x, state.ship_y}) <= 0) return frame;
    }
    return planner_horizon + 1;
}

namespace {

// A shot fired in the coming frame would hit something, and the first thread would fire too if
// it had that target.
bool can_fire(const planner_state& planner, const game_state& predicted) {
    if (predicted.fire_held != 0 || planner.deciding().frames_since_rise < first_fire_frame) return false;
    if (planner.holding_fire != 0) return false;
    game_state coming = predicted;
    begin_frame(coming);
    const auto shot = predict_shot(coming);
    return shot.has_value() && shot->frames <= sure_shot_frames;
}

// The shot in `fired` (a command with the fire key), whatever it hits, does not bring anything
// (its target's fragments) to the ship sooner than `safe_fire_frames`, or sooner than it comes
// under `held` (the command without the shot); the intruder's reach grows by `intruder_room`.
bool safe_to_fire(const game_state& predicted, std::uint8_t fired, std::uint8_t held, std::int32_t intruder_room) {
    const std::int32_t hit = first_hit_under(predicted, fired, safe_fire_frames, intruder_room);
    return hit > safe_fire_frames || hit >= first_hit_under(predicted, held, hit, intruder_room);
}

// A shot fired now that hits anything, where the first thread does not fire: more shots, and
// the wave cleared sooner. Not in a wave's first frames, while its random position is still
// being found (the first thread holds its fire then too), and not where the shot's fragments
// would reach the ship sooner than anything else would.
planner_choice fire_at_will(planner_state& planner, const game_state& predicted, std::uint8_t baseline) {
    if ((baseline & (key_fire | key_escape)) != 0 || !can_fire(planner, predicted)) return {};
    const auto command = static_cast<std::uint8_t>(baseline | key_fire);
    if (!safe_to_fire(predicted, command, baseline, planner.intruder_room)) return {};
    ++planner.proposals;
    return {planner_score, command};
}

// The first of `frames` frames after a return from hyperspace, `to_return` frames after
// `predicted` (the world run on without the ship), in which a ship back at `at` would be hit, at
// rest or moving on at `velocity`; `frames` where it would not be. An intruder's shot counts once
// it has been seen over `least_sightings` frames; the intruder's reach grows by `intruder_room`.
std::int32_t back_hit_frame(const game_state& predicted, point at, point velocity, std::int32_t to_return,
                            std::int32_t frames, std::int32_t least_sightings, std::int32_t intruder_room) {
    game_state state = predicted;
    state.ship_present = 0;
    for (std::int32_t frame = 0; frame < to_return; ++frame) step_frame(state, 0);
    ship_motion moving{};
    moving.position = at;
    moving.velocity = velocity;
    planner_state::obstacles obstacles{};
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        step_frame(state, 0);
        if (frame > 0) move_ship(moving);
        obstacles_of(state, obstacles, least_sightings, intruder_room);
        if (least_room(obstacles, at) <= 0 || least_room(obstacles, moving.position) <= 0) return frame;
    }
    return frames;
}

// Whether hyperspace now would bring the ship back into a hit, where this server has brought
// it back where it left: the world run on, without the ship, for as long as it was gone last
// time, then the ship where it is now.
bool returns_into_hit(planner_state& planner, const game_state& predicted) {
    const planner_state::hyperspace_watch& watch = planner.hyperspace;
    if (watch.returns_in_place == 0 || watch.returns_in_place <= watch.returns_elsewhere) return false;
    // The frames from the one it was gone last time for (the first seen back) to return_frames on.
    const std::int32_t first_back = std::max(watch.last_gone_frames, 1);
    const std::int32_t frames = watch.last_gone_frames + return_frames - first_back;
    return back_hit_frame(predicted, {predicted.ship_x, predicted.ship_y}, {}, first_back - 1, frames,
                          measured_shot_sightings, planner.intruder_room) < frames;
}

// Where the ship vanished after a hyperspace command and where it came back, as the frames show.
void watch_hyperspace(planner_state& planner, const world_model& world, const game_state& synced) {
    planner_state::hyperspace_watch& watch = planner.hyperspace;
    const std::int32_t advanced = std::max<std::int32_t>(world.frames_advanced, 0);
    // Drawn in this frame: the model keeps a ship it does not see where it was.
    const std::uint8_t present = synced.ship_present != 0 && world.snapshot.ship_drawn != 0 ? 1 : 0;
    if (present != 0) {
        if (watch.gone_frames >= 0 && watch.gone_frames <= longest_hyperspace) {
            const point moved = wrap_delta({synced.ship_x, synced.ship_y}, watch.left_at);
            const bool in_place = std::abs(moved.x) <= in_place_distance && std::abs(moved.y) <= in_place_distance;
            ++(in_place ? watch.returns_in_place : watch.returns_elsewhere);
            watch.last_gone_frames = watch.gone_frames;
            watch.return_unsettled = 1;
        }
        watch.gone_frames = -1;
        watch.left_at = {synced.ship_x, synced.ship_y};
    } else if (watch.gone_frames >= 0) {
        watch.gone_frames += advanced;
        watch.return_unsettled = 0;
    } else if (watch.ship_was_present != 0) {
        // Vanished: in hyperspace where one of the commands that acted lately asked for it.
        const frame_snapshot& sent = world.snapshot;
        for (std::uint8_t k = 0; k < 3; ++k) {
            if ((sent.key_history[static_cast<std::uint8_t>(sent.ping_echo - k)] & key_escape) != 0) {
                watch.gone_frames = advanced;
                break;
            }
        }
    }
    watch.ship_was_present = present;
}

bool field_empty(const game_state& state) {
    return std::none_of(state.rocks.begin(), state.rocks.end(), [](const rock_slot& rock) { return rock.life != 0; });
}

}  // namespace

void watch_waves(planner_state::wave_watch& watch, std::int32_t frames_advanced, const game_state& synced) {
    if (field_empty(synced)) {
        watch.empty_frames += std::max(frames_advanced, 0);
        return;
    }
    if (watch.empty_frames > 0) {
        watch.earlier_wait = watch.latest_wait;
        watch.latest_wait = watch.empty_frames;
    }
    watch.empty_frames = 0;
}

namespace {

void put_pose(game_state& state, const ship_pose& pose) {
    state.ship_x = pose.x;
    state.ship_y = pose.y;
    state.ship_vx = pose.vx;
    state.ship_vy = pose.vy;
}

}  // namespace

void take_poses(planner_state& planner, const ship_poses& poses, game_state& observed) {
    planner_state::hyperspace_watch& watch = planner.hyperspace;
    planner.doubted_count = 0;
    if (poses.after_return == 0) {
        watch.return_unsettled = 0;
    } else if (watch.return_unsettled != 0 && poses.count > 0) {
        bool rest = true;
        bool moving = true;
        for (std::size_t p = 0; p < poses.count; ++p) {
            rest = rest && poses.poses[p].back_at_rest != 0;
            moving = moving && poses.poses[p].back_moving != 0;
        }
        if (rest != moving) {
            ++(rest ? watch.returns_at_rest : watch.returns_moving);
            watch.return_unsettled = 0;
        }
    }
    const bool rest_seen = watch.returns_at_rest > 0 && watch.returns_moving == 0;
    const bool moving_seen = watch.returns_moving > 0 && watch.returns_at_rest == 0;
    const auto fits = [&](const ship_pose& pose) {
        return poses.after_return == 0 || (pose.back_at_rest != 0 && !moving_seen) ||
               (pose.back_moving != 0 && !rest_seen);
    };
    std::size_t taken = 0;
    while (taken < poses.count && !fits(poses.poses[taken])) ++taken;
    if (taken == poses.count) return;  // none fits: the model's own
    put_pose(observed, poses.poses[taken]);
    for (std::size_t p = 0; p < poses.count; ++p) {
        if (p == taken || !fits(poses.poses[p])) continue;
        game_state& other = planner.doubted[planner.doubted_count++];
        other = observed;
        put_pose(other, poses.poses[p]);
    }
}

void take_timings(planner_state& planner, const world_model& world, const game_state& observed) {
    planner.timing_count = 0;
    if (planner.latch_doubt == 0) return;
    const std::uint8_t lag = world.snapshot.command_lag;
    const lag_span span = lags_lately(world);
    if (lag == 0 || span.least == 0) return;
    const auto take = [&](std::uint8_t other_lag, std::int32_t shift) {
        frame_snapshot sent = world.snapshot;
        sent.command_lag = other_lag;
        planner.timings[planner.timing_count++] = {predicted_from(observed, sent), shift};
    };
    // A lag of 0 stands for one not known: a frame sooner than a lag of 1 is not a timing.
    if (span.least < lag && lag > 1) take(static_cast<std::uint8_t>(lag - 1), -1);
    if (span.most > lag && lag < longest_command_lag) take(static_cast<std::uint8_t>(lag + 1), 1);
}

std::int32_t frames_to_return(const planner_state::hyperspace_watch& watch, std::uint8_t command_lag) {
    if (watch.gone_frames < 0 || watch.returns_in_place == 0 || watch.returns_in_place <= watch.returns_elsewhere) {
        return -1;
    }
    return std::max(watch.last_gone_frames - watch.gone_frames - std::int32_t{command_lag}, -1);
}

bool leaves_again(const planner_state& planner, const game_state& predicted) {
    // Every intruder's shot counts: the extended model guesses the motion of one seen once, and
    // a guess at a hit here costs a stay away, not a ship. Away again for as long, the ship comes
    // back in the same place once more: where it would be hit in that return's first frame,
    // before any command could take it away, staying is no worse.
    const planner_state::hyperspace_watch& watch = planner.hyperspace;
    return back_hit_frame(predicted, watch.left_at, watch.left_velocity, 0, back_frames, 0, planner.intruder_room) <
               back_frames &&
           back_hit_frame(predicted, watch.left_at, watch.left_velocity, watch.last_gone_frames + 1, 1, 0,
                          planner.intruder_room) >= 1;
}

std::int32_t first_hit_following(planner_state& planner, const game_state& predicted, std::uint8_t first,
                                 std::int32_t frames) {
    decision_context& rehearsal = planner.rehearsal;
    static_cast<decision_state&>(rehearsal) = planner.deciding();
    game_state state = predicted;
    planner_state::obstacles obstacles{};
    std::uint8_t command = first;
    for (std::int32_t frame = 1; frame <= std::min(frames, planner_horizon); ++frame) {
        if (frame > 1) {
            rehearsal.observed = state;
            update_rock_weight(rehearsal);
            rehearsal.predicted = state;
            command = choose_keys(rehearsal);
        }
        if ((command & key_escape) != 0) return planner_horizon + 1;
        step_frame(state, command);
        if (state.ship_present == 0) return planner_horizon + 1;
        obstacles_of(state, obstacles, measured_shot_sightings, planner.intruder_room);
        if (least_room(obstacles, {state.ship_x, state.ship_y}) <= 0) return frame;
    }
    return planner_horizon + 1;
}

planner_choice choose_plan(planner_state& planner, const game_state& predicted, std::uint8_t baseline) {
    if (predicted.ship_present == 0) {
        planner.following = 0;
        return {};
    }
    // The first thread escapes from shots it sees two frames off; a new intruder shot's
    // velocity is not known yet, so no plan could be trusted to dodge it.
    if ((baseline & key_escape) != 0) {
        planner.following = 0;
        return {};
    }
    // The first thread's own decisions are rehearsed only where the ship left alone would be
    // hit soon: they cost a whole decision per frame ahead.
    const std::int32_t escape_frames = planner.escape_frames;
    const auto baseline_hit_from = [&](const game_state& state) {
        return first_hit_under(state, baseline, planner_horizon, planner.intruder_room);
    };
    std::int32_t baseline_hit = escape_frames > 0 ? baseline_hit_from(predicted) : planner_horizon + 1;
    for (std::size_t p = 0; p < planner.doubted_count && escape_frames > 0; ++p) {
        baseline_hit = std::min(baseline_hit, baseline_hit_from(planner.doubted[p]));
    }
    for (std::size_t t = 0; t < planner.timing_count && escape_frames > 0; ++t) {
        const planner_state::timing& timing = planner.timings[t];
        baseline_hit = std::min(baseline_hit, std::max(baseline_hit_from(timing.state) + timing.shift, 1));
    }
    if (planner.aims < 2 &&
        (baseline_hit <= escape_frames || (planner.following != 0 && baseline_hit <= planner_horizon))) {
        baseline_hit = first_hit_following(planner, predicted, baseline, baseline_hit + rehearsal_extra_frames);
    }
    const bool act = baseline_hit <= escape_frames || (planner.following != 0 && baseline_hit <= planner_horizon);
    if (!act) {
        planner.following = 0;
        return fire_at_will(planner, predicted, baseline);
    }

    // The first thread's shot, if it fires, goes out whatever the plan: it leaves before the
    // frame's turn, so every plan meets the same world.
    const std::uint8_t fire = baseline & key_fire;
    run_world(planner, predicted, fire);
    escape_plan best{};
    plan_outcome best_outcome = try_everywhere(planner, predicted, best);
    std::int64_t best_rank = rank_of(best_outcome, best, false);
    std::int64_t tests_left = test_budget;
    const std::int64_t tests_per_try = [&] {
        std::int64_t sum = 0;
        for (const planner_state::obstacles& frame : planner.world_run) sum += static_cast<std::int64_t>(frame.count);
        return std::max<std::int64_t>(sum, 1) * static_cast<std::int64_t>(1 + planner.doubted_count + planner.timing_count);
    }();
    const auto offer = [&](const escape_plan& plan, bool followed) {
        if (tests_left < tests_per_try) return;
        tests_left -= tests_per_try;
        const plan_outcome outcome = try_everywhere(planner, predicted, plan);
        const std::int64_t rank = rank_of(outcome, plan, followed);
        if (rank > best_rank) {
            best = plan;
            best_outcome = outcome;
            best_rank = rank;
        }
    };
    if (planner.following != 0) offer(planner.plan.next(), true);
    for_each_plan(thrust_lengths, [&](const escape_plan& plan) { offer(plan, false); });

    if (best_outcome.hit_frame <= baseline_hit) {
        planner.following = 0;
        // Nothing lives longer; where the ship is about to be hit, hyperspace is the one way out.
        // The ship's velocity must be known: the extended model's, or measured over a while.
        if (baseline_hit <= 1 &&
            (planner.on_extended != 0 || planner.ship_seen_count > static_cast<std::uint32_t>(measure_frames)) &&
            !returns_into_hit(planner, predicted)) {
            ++planner.proposals;
            return {planner_score, key_escape};
        }
        return {};
    }
    planner.plan = best;
    planner.following = 1;
    ++planner.proposals;
    auto command = static_cast<std::uint8_t>(best.command_at(0) | fire);
    // Fire on the way out too, where a shot hits and the plan lives as long in the world it
    // makes.
    if (fire == 0 && can_fire(planner, predicted)) {
        run_world(planner, predicted, key_fire);
        if (try_everywhere(planner, predicted, best).hit_frame >= best_outcome.hit_frame) command |= key_fire;
    }
    return {planner_score, command};
}

// A large rock's reach from a rock moved one step (at most 31 fine units) off an entry edge.
constexpr std::int32_t entry_edge_reach = rock_radius(2) + ship_radius + reach_margin + 16;
// A ship this near to that reach (half fine units) is near the edge.
constexpr std::int32_t entry_edge_margin = 32;
namespace {
// A ship `offset` fine units off an entry edge (across it, on the torus) is this far (half fine
// units) outside a large rock's reach on it: 0 or less is within.
std::int32_t entry_edge_room(std::int32_t offset) { return half_distance(offset) - entry_edge_reach; }
}  // namespace
// It thrusts where its heading has at least this much (of the direction vector's 127) away
// from the edges it is near.
constexpr std::int32_t away_heading = 40;

std::uint8_t clear_of_entry_edges(const planner_state::wave_watch& waves, const game_state& predicted,
                                  std::uint8_t aimed, bool* holds_fire) {
    if (holds_fire != nullptr) *holds_fire = false;
    if (waves.earlier_wait == 0 || std::max(waves.earlier_wait, waves.latest_wait) >= short_wave_wait ||
        predicted.ship_present == 0 || predicted.intruder_visible != 0 || (aimed & key_escape) != 0) {
        return aimed;
    }
    const std::int32_t weight = live_rock_weight(predicted);
    if (weight == 0 || weight > last_rocks_weight) return aimed;
    // The ship's offset from each entry edge on the torus, and whether it is near that edge.
    const std::int32_t dx = wrap_dx(predicted.ship_x, 0);
    const std::int32_t dy = wrap_dy(predicted.ship_y, 0);
    const bool near_x = entry_edge_room(dx) < entry_edge_margin;
    const bool near_y = entry_edge_room(dy) < entry_edge_margin;
    if (!near_x && !near_y) return aimed;
    // One small rock left: its hit would empty the field. It waits while the ship makes for the
    // centre as on an empty field.
    if (weight == 1) {
        if (holds_fire != nullptr) *holds_fire = true;
        return toward_centre(ship_of(predicted));
    }
    const point heading = direction_vector(predicted.ship_heading);
    const std::int32_t away = (near_x ? (dx >= 0 ? heading.x : -heading.x) : 0) +
                              (near_y ? (dy >= 0 ? heading.y : -heading.y) : 0);
    const bool thrust = away >= away_heading && ship_speed2(predicted) <= fastest_thrust_speed2;
    return static_cast<std::uint8_t>((aimed & ~key_thrust) | (thrust ? key_thrust : 0));
}

std::int32_t frames_to_wave(const planner_state::wave_watch& waves, std::int32_t pending) {
    if (waves.latest_wait == 0) return -1;
    const std::int32_t wait = waves.earlier_wait == 0 ? waves.latest_wait : std::min(waves.latest_wait, waves.earlier_wait);
    return std::max(wait + 1 - waves.empty_frames - pending, 1);
}

namespace {

// The ship's room (half fine units) from a large rock of a new wave, one step in from either
// entry edge: 0 or less is within its reach.
std::int32_t wave_edge_room(point ship) {
    return std::min(entry_edge_room(wrap_dx(ship.x, 0)), entry_edge_room(wrap_dy(ship.y, 0)));
}

// Thrust lengths tried after each turn to keep clear of a wave: none as well, a ship coasting
// clear of the edges needs none.
constexpr std::array<std::int32_t, 5> wave_thrust_lengths{0, 4, 8, 14, 22};
// The frames around the wave's first in which a ship still near an entry edge can meet its rocks.
constexpr std::int32_t wave_frames_before = 2;
constexpr std::int32_t wave_frames_after = 4;

// The least room from the entry edges, with `entry_edge_margin` counting as enough, of a ship
// that starts from `ship` (acting in frame phase `phase` + 1) and takes `command_at(frame, ship)`
// in each frame, over the frames around the wave's first, `due` frames on; and how far it is
// from the centre in that first frame (fine units, the two axes summed).
template <typename Commands>
std::int32_t room_at_wave(ship_motion ship, std::uint8_t phase, std::int32_t due, Commands command_at,
                          std::int32_t& off_centre) {
    std::int32_t room = entry_edge_margin;
    for (std::int32_t frame = 1; frame <= due + wave_frames_after; ++frame) {
        phase = static_cast<std::uint8_t>(phase + 1);
        control_ship(ship, phase, command_at(frame - 1, ship));
        move_ship(ship);
        if (frame >= due - wave_frames_before) room = std::min(room, wave_edge_room(ship.position));
        if (frame == due) {
            const point apart = wrap_delta(ship.position, playfield_centre);
            off_centre = std::abs(apart.x) + std::abs(apart.y);
        }
    }
    return room;
}

}  // namespace

std::uint8_t clear_of_wave(const game_state& predicted, std::int32_t due, std::uint8_t aimed) {
    if (due < 1 || due > wave_lookahead || predicted.ship_present == 0 || predicted.intruder_visible != 0 ||
        live_rock_weight(predicted) != 0) {
        return aimed;
    }
    const ship_motion start = ship_of(predicted);
    const std::uint8_t phase = predicted.frame_phase;
    // The first thread's way to the centre, decided again in each frame of the rehearsal.
    std::int32_t off_centre = 0;
    const auto idle = [](std::int32_t, const ship_motion& ship) { return toward_centre(ship); };
    if (room_at_wave(start, phase, due, idle, off_centre) >= entry_edge_margin) return aimed;
    // Else the plan that keeps the most room then; of those that keep enough, the one that has the
    // ship nearest the centre as the wave comes in, where it starts on its rocks soonest.
    escape_plan best{};
    std::int32_t best_off_centre = 0;
    const auto under = [](const escape_plan& plan) {
        return [&plan](std::int32_t frame, const ship_motion&) { return plan.command_at(frame); };
    };
    std::int32_t best_room = room_at_wave(start, phase, due, under(best), best_off_centre);
    for_each_plan(wave_thrust_lengths, [&](const escape_plan& plan) {
        const std::int32_t room = room_at_wave(start, phase, due, under(plan), off_centre);
        if (room > best_room || (room == best_room && off_centre < best_off_centre)) {
            best = plan;
            best_room = room;
            best_off_centre = off_centre;
        }
    });
    return best.command_at(0);
}

void watch_path(planner_state& planner, const lag_span& lags, std::uint8_t command_lag, std::uint32_t frames_taken) {
    const bool one_lag = lags.least == lags.most;
    if (one_lag) {
        planner.settled_frames = std::min(planner.settled_frames + 1, closing_settled_frames);
    } else if (frames_taken > path_found_frames) {
        planner.settled_frames = 0;
    }
    planner.steady_path =
        one_lag && (command_lag <= closing_short_lag ||
                    (command_lag <= closing_longest_lag && planner.settled_frames >= closing_settled_frames))
            ? 1
            : 0;
}

bool closes_in(const planner_state& planner, const game_state& predicted, std::uint8_t aimed) {
    return closes_in(planner, predicted, aimed, fastest_thrust_speed2);
}

bool closes_in(const planner_state& planner, const game_state& predicted, std::uint8_t aimed,
               std::int64_t speed2_below) {
    if (planner.closing_in == 0 || planner.steady_path == 0 || planner.doubted_count != 0) return false;
    if (planner.ship_seen_count < closing_seen_frames) return false;
    if (predicted.ship_present == 0 || predicted.intruder_visible != 0) return false;
    if (ship_speed2(predicted) >= speed2_below || !rocks_centre_ahead(predicted)) return false;
    const auto thrusting = static_cast<std::uint8_t>(aimed | key_thrust);
    return first_hit_under(predicted, thrusting, closing_clear_frames, planner.intruder_room) > closing_clear_frames;
}

std::int64_t far_closing_speed2_below(const game_state& predicted) {
    std::int32_t nearest = -1;
    for (const rock_slot& rock : predicted.rocks) {
        if (rock.life != rock_alive) continue;
        const point d = wrap_delta({rock.x, rock.y}, {predicted.ship_x, predicted.ship_y});
        const std::int32_t distance = std::max(std::abs(d.x), std::abs(d.y));
        if (nearest < 0 || distance < nearest) nearest = distance;
    }
    if (nearest <= far_closing_standoff) return 0;
    const std::int64_t speed = std::int64_t{256} * (nearest - far_closing_standoff) / far_closing_distance_per_speed;
    return std::min(speed * speed, far_closing_speed2);
}

std::uint8_t aim_on(planner_state& planner, const game_state& observed, const game_state& predicted,
                    std::uint8_t baseline) {
    decision_context& aimer = planner.aimer;
    aimer.observed = observed;
    update_rock_weight(aimer);
    aimer.predicted = predicted;
    const std::uint8_t aimed = choose_keys(aimer);
    std::uint8_t thrust = kept_thrust(predicted, baseline);
    if ((baseline & key_thrust) == 0 && closes_in(planner, predicted, aimed)) thrust = key_thrust;
    return static_cast<std::uint8_t>((aimed & ~key_thrust) | thrust);
}

std::uint8_t aim_for_score(planner_state& planner, const game_state& predicted, std::uint8_t aimed) {
    const decision_context& aimer = planner.aimer;
    // A rock about to cover the ship is the first thread's way's target, and an escape its own.
    if ((aimed & key_escape) != 0 || (aimer.has_target != 0 && aimer.target_urgency != 0)) return aimed;
    const std::int32_t earliest_fire = std::max(0, first_fire_frame - aimer.frames_since_rise);
    const bool intruder_first = aimer.rock_weight >= intruder_preferred_weight;
    // A shot ahead is looked past only where the path is steady (see score_aim.hpp).
    const bool look_ahead = planner.steady_path != 0;
    score_aim aim = aim_for_score(predicted, earliest_fire, intruder_first, 0, look_ahead);
    if (aim.command == key_fire && !safe_to_fire(predicted, key_fire, 0, planner.intruder_room)) {
        // Its fragments would fly into the ship: the shot that lands first at anything else.
        aim = aim_for_score(predicted, earliest_fire, intruder_first, 1u << aim.target, look_ahead);
        if (aim.command == key_fire && !safe_to_fire(predicted, key_fire, 0, planner.intruder_room)) {
            return static_cast<std::uint8_t>(aimed & ~key_fire);
        }
    }
    if (aim.fire_frame < 0) {
        // Nothing in reach from any heading: closer, faster, where the way is clear. Slower than
        // aim_on's closing in, aim_on has asked the same of `aimed` already: it thrusts, or the
        // way is not clear.
        if ((aimed & key_thrust) == 0 && ship_speed2(predicted) >= fastest_thrust_speed2 &&
            closes_in(planner, predicted, aimed, far_closing_speed2_below(predicted))) {
            return static_cast<std::uint8_t>(aimed | key_thrust);
        }
        return aimed;
    }
    std::uint8_t command = aim.command;
    if (command == key_fire) {
        // The fire key must be let go before the next shot: the ship turns meanwhile, already
        // in this frame, toward the shot that lands first after this one.
        game_state fired = predicted;
        step_frame(fired, key_fire);
        const score_aim next = aim_for_score(fired, std::max(0, earliest_fire - 1), intruder_first, 0, look_ahead);
        if (next.fire_frame >= 0) command |= next.command & (key_left | key_right);
    }
    return static_cast<std::uint8_t>(command | (aimed & key_thrust));
}

point measured_ship_velocity(const planner_state& planner, const frame_snapshot& sent, point modelled) {
    if (planner.ship_seen_count < static_cast<std::uint32_t>(measure_frames) + 1) return modelled;
    // The commands acting in the measured frames: the newest ones sent before the pending ones.
    for (std::int32_t k = 1; k <= measure_frames + 1; ++k) {
        if ((sent.key_history[static_cast<std::uint8_t>(sent.ping_echo - k)] & key_thrust) != 0) return modelled;
    }
    const std::uint32_t newest = planner.ship_seen_count - 1;
    const point moved = wrap_delta(planner.ship_seen[newest % planner_state::ship_ring],
                                   planner.ship_seen[(newest - static_cast<std::uint32_t>(measure_frames)) % planner_state::ship_ring]);
    const point measured{moved.x * (256 / measure_frames), moved.y * (256 / measure_frames)};
    if (std::abs(measured.x - modelled.x) <= velocity_tolerance &&
        std::abs(measured.y - modelled.y) <= velocity_tolerance) {
        return modelled;
    }
    return measured;
}

void planner_decide(planner_state& planner, const world_model& world, const game_state* extended,
                    const ship_poses* poses, std::int32_t& score, std::uint8_t& command) {
    // The first thread's own decision on the same world model: its command, and its context
    // brought up to date (the observed game, the random lock).
    planner.replica_world = world;
    std::int32_t replica_score = 0;
    std::uint8_t baseline = 0;
    decide(planner.replica, 0, replica_score, baseline);
    if (world.frame == nullptr) {
        score = 0;
        command = 0;
        return;
    }
    // An old frame (held back on the way, after a newer one) shows nothing newer than the frame
    // decided on last, and no frame passed since: that decision stands, and the plan followed,
    // the ship's sightings and the watch of hyperspace are not moved on. A repeated frame is
    // decided again; keeping the decision there too measured worse through the faulty network
    // (see BENCHMARKS.md).
    if (world.frames_advanced < 0) {
        score = planner.decided.score;
        command = planner.decided.command;
        return;
    }
    const game_state& synced = planner.replica.observed;
    watch_hyperspace(planner, world, synced);
    planner.intruder_room = world.snapshot.command_lag >= intruder_room_lag ? intruder_lag_room : 0;
    planner.doubted_count = 0;
    if (world.frames_advanced != 1 || synced.ship_present == 0) planner.ship_seen_count = 0;
    if (synced.ship_present != 0 && world.frames_advanced == 1) {
        planner.ship_seen[planner.ship_seen_count++ % planner_state::ship_ring] = {synced.ship_x, synced.ship_y};
    }
    watch_waves(planner.waves, world.frames_advanced, synced);
    game_state& observed = planner.observed;
    if (extended != nullptr) {
        observed = *extended;
        if (poses != nullptr) take_poses(planner, *poses, observed);
    } else {
        observed = synced;
        const point velocity = measured_ship_velocity(planner, world.snapshot, {synced.ship_vx, synced.ship_vy});
        observed.ship_vx = velocity.x;
        observed.ship_vy = velocity.y;
    }
    if (planner.hyperspace.gone_frames < 0) planner.hyperspace.left_velocity = {observed.ship_vx, observed.ship_vy};
    // On the extended model's game the planner aims for itself: where that differs from the
    // first thread's command and no escape or extra shot is called for, the aim goes out.
    planner.aiming = planner.aims != 0 && extended != nullptr ? 1 : 0;
    // The state the next command acts in: the observed game with the commands sent since; and
    // the same from each other pose the ship may be in.
    std::int32_t pending = 0;
    const game_state predicted = predicted_from(observed, world.snapshot, &pending);
    planner.on_extended = extended != nullptr ? 1 : 0;
    for (std::size_t p = 0; p < planner.doubted_count; ++p) {
        planner.doubted[p] = predicted_from(planner.doubted[p], world.snapshot);
    }
    take_timings(planner, world, observed);
    watch_path(planner, lags_lately(world), world.snapshot.command_lag, world.lags.frames);
    std::uint8_t own = planner.aiming != 0 ? aim_on(planner, observed, predicted, baseline) : baseline;
    if (planner.aiming != 0 && planner.aims >= 2) own = aim_for_score(planner, predicted, own);
    bool holds_fire = false;
    if (planner.aiming != 0) own = clear_of_entry_edges(planner.waves, predicted, own, &holds_fire);
    planner.holding_fire = holds_fire ? 1 : 0;
    if (planner.aiming != 0) own = clear_of_wave(predicted, frames_to_wave(planner.waves, pending), own);
    planner_choice choice = choose_plan(planner, predicted, own);
    if (choice.score == 0 && own != baseline) {
        ++planner.proposals;
        choice = {planner_score, own};
    }
    // In hyperspace on a server that brings the ship back where it left, the command that runs
    // in its first frame back takes it away again where it would come back into a hit; the one
    // before lets the key go, so that the press is a new one.
    const std::int32_t to_return = frames_to_return(planner.hyperspace, world.snapshot.command_lag);
    const std::uint8_t going_out = choice.score != 0 ? choice.command : baseline;
    if (to_return == 0 && leaves_again(planner, predicted)) {
        ++planner.proposals;
        choice = {planner_score, key_escape};
    } else if (to_return == 1 && (going_out & key_escape) != 0) {
        ++planner.proposals;
        choice = {planner_score, static_cast<std::uint8_t>(going_out & ~key_escape)};
    }
    planner.decided = choice;
    score = choice.score;
    command = choice.command;
}

}  // namespace quorvane
