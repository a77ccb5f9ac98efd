/*
 * Runs the game model frame by frame and keeps it in step with the world model. step_frame first
 * resolves hits, which may split rocks and take random bytes. It then moves the random position
 * and frame counter on, and fires, steers and moves everything. The random position stays right
 * only while every hit that took bytes is modelled. sync_from_world replays the elapsed frames and
 * then overwrites the model from the observations; predicted_from and follow_fired_shot step a
 * copy.
 */
#include "game/simulation.hpp"

#include <array>

#include "game/hit_tests.hpp"
#include "game/random_sequence.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"
#include "model/ship_tracking.hpp"

namespace quorvane {

namespace {

point position_of(const rock_slot& rock) { return {rock.x, rock.y}; }

void place(std::int32_t& x, std::int32_t& y, point p) {
    // Most moves stay inside the field; only the others need bringing back.
    if (p.x >= 0 && p.x < field_width && p.y >= 0 && p.y < field_height) {
        x = p.x;
        y = p.y;
        return;
    }
    const point wrapped = wrap_position(p);
    x = wrapped.x;
    y = wrapped.y;
}

// Clamps to plus or minus 111: a sum of 130 gives 111.
std::int32_t limit_shot_speed(std::int32_t v) {
    if (v > shot_speed_limit) return shot_speed_limit;
    if (v < -shot_speed_limit) return -shot_speed_limit;
    return v;
}

std::int32_t first_free_rock_slot(const game_state& state) {
    for (std::size_t i = 0; i < rock_slots; ++i) {
        // An exploding rock (life 1..99) still holds its slot; no_slot when all 27 are taken.
        if (state.rocks[i].life == 0) return static_cast<std::int32_t>(i);
    }
    return no_slot;
}

}  // namespace

void advance_random_position(game_state& state) {
    if (state.random_pos < 0) return;
    ++state.random_pos;
    if (state.random_pos >= random_period) state.random_pos = 0;
}

std::uint8_t take_random_byte(game_state& state) {
    if (state.random_pos < 0) return 0;
    // The byte is read before the position moves on, which keeps the position inside 0..32766.
    const std::uint8_t byte = random_bytes[static_cast<std::size_t>(state.random_pos)];
    advance_random_position(state);
    return byte;
}

void count_frame(game_state& state) {
    state.frame_phase = static_cast<std::uint8_t>(state.frame_phase + 1);
}

game_state predicted_from(const game_state& observed, const frame_snapshot& sent, std::int32_t* pending) {
    game_state predicted = observed;
    std::array<std::uint8_t, 256> commands{};
    const std::int32_t count = pending_commands(sent, commands);
    for (std::int32_t k = 0; k < count; ++k) step_frame(predicted, commands[static_cast<std::size_t>(k)]);
    if (pending != nullptr) *pending = count;
    return predicted;
}

void begin_frame(game_state& state) {
    // Hits come before the frame's own random byte, so fragments take their bytes first.
    resolve_hits(state);
    advance_random_position(state);
    count_frame(state);
}

void step_frame(game_state& state, std::uint8_t command) {
    begin_frame(state);
    // Cleared each frame so it names only a shot fired in this frame.
    state.last_shot = no_slot;
    // Held fire fires once: fire_shot needs fire_held clear and sets it; a frame without fire
    // clears it.
    if ((command & key_fire) != 0) {
        fire_shot(state, true);
    } else {
        state.fire_held = 0;
    }
    apply_controls(state, command);
    // Controls come before motion, so the new heading and velocity move the ship in this same
    // frame.
    move_objects(state);
}

void resolve_hits(game_state& state) {
    // Slot order puts intruder shots first; a rock hit by an earlier slot is no longer alive for
    // later ones.
    for (std::size_t slot = 0; slot < shot_slots; ++slot) resolve_shot(state, slot);
}

bool resolve_shot(game_state& state, std::size_t slot) {
    shot_slot& shot = state.shots[slot];
    if (shot.life == 0) return false;
    // Cleared only for a live shot: a shot that hit keeps its slot number after its life drops to
    // 0, which follow_fired_shot reads.
    shot.hit = no_slot;
    const point at{shot.x, shot.y};
    std::int32_t target = no_slot;
    // The intruder is tested first, then rocks from slot 0; the first that contains the shot wins.
    if (state.intruder_visible != 0 &&
        intruder_contains({state.intruder_x, state.intruder_y}, state.intruder_size_class, at)) {
        target = intruder_target;
    } else {
        for (std::size_t i = 0; i < rock_slots; ++i) {
            const rock_slot& rock = state.rocks[i];
            if (rock.life == rock_alive && rock_contains(position_of(rock), rock.size_class, at)) {
                target = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    if (target == no_slot) return false;
    hit_by_shot(state, slot, target);
    return true;
}

void hit_by_shot(game_state& state, std::size_t slot, std::int32_t target) {
    shot_slot& shot = state.shots[slot];
    // An intruder hit leaves shot.hit at no_slot, which follow_fired_shot reads as
    // intruder_target.
    if (target == intruder_target) {
        state.intruder_visible = 0;
    } else {
        shot.hit = target;
        split_rock(state, target);
    }
    shot.life = 0;
    --state.shots_in_flight;
}

void split_rock(game_state& state, std::int32_t rock) {
    if (state.rocks[static_cast<std::size_t>(rock)].size_class != 0) {
        // Each fragment takes the first free slot at its own time; with no free slot there are no
        // fragments, with one only the first.
        const std::int32_t first = first_free_rock_slot(state);
        if (first != no_slot) {
            spawn_fragment(state, first, rock);
            rock_slot& fragment = state.rocks[static_cast<std::size_t>(first)];
            // vx 13 gives x ^= 26; vx -10 gives (-10 & 31) * 2 = 44.
            fragment.x ^= (fragment.vx & 31) * 2;
            const std::int32_t second = first_free_rock_slot(state);
            if (second != no_slot) {
                spawn_fragment(state, second, rock);
                rock_slot& other = state.rocks[static_cast<std::size_t>(second)];
                other.y ^= (other.vy & 31) * 2;
            }
        }
    }
    // The parent explodes for 38 frames whether or not fragments found slots.
    state.rocks[static_cast<std::size_t>(rock)].life = rock_explosion_life;
}

void spawn_fragment(game_state& state, std::int32_t target, std::int32_t parent) {
    // Six bytes per fragment: outline, vx, three skipped, vy. With the position unknown all are 0:
    // kind 0, velocities only clamped.
    const std::uint8_t outline = take_random_byte(state);
    rock_slot& fragment = state.rocks[static_cast<std::size_t>(target)];
    fragment = state.rocks[static_cast<std::size_t>(parent)];
    fragment.size_class = static_cast<std::uint8_t>(fragment.size_class - 1);
    fragment.kind_index = static_cast<std::uint8_t>((outline >> 3) & 3);
    jitter_velocity(state, fragment.vx);
    // The game takes three bytes between the two components that the model has no use for.
    advance_random_position(state);
    advance_random_position(state);
    advance_random_position(state);
    jitter_velocity(state, fragment.vy);
}

void jitter_velocity(game_state& state, std::int32_t& velocity) {
    velocity = jittered_velocity(velocity, take_random_byte(state));
}

std::int32_t jittered_velocity(std::int32_t velocity, std::uint8_t r) {
    // Bits 0..3 give the size, bit 7 the sign; bits 4..6 are not used.
    const std::int32_t change = (r & 0x80) == 0 ? (r & 0x0F) : (r & 0x0F) - 16;
    std::int32_t v = velocity + change;
    if (v < 0) {
        if (v > -6) v = -6;
        if (v < -31) v = -31;
    } else {
        if (v < 6) v = 6;
        if (v > 31) v = 31;
    }
    return v;
}

ship_motion ship_of(const game_state& state) {
    return {state.ship_heading, {state.ship_x, state.ship_y}, {state.ship_vx, state.ship_vy}};
}

void control_ship(ship_motion& ship, std::uint8_t frame_phase, std::uint8_t command) {
    // Left wins when both are held; the byte heading wraps, 254 + 3 giving 1.
    if ((command & key_left) != 0) {
        ship.heading = static_cast<std::uint8_t>(ship.heading + 3);
    } else if ((command & key_right) != 0) {
        ship.heading = static_cast<std::uint8_t>(ship.heading - 3);
    }
    // The velocity changes only on the frames whose display list holds the jump 0xE001;
    // the counter is odd on those.
    if ((frame_phase & 1) == 0) return;
    ship.velocity = accelerate_ship(ship.velocity, ship.heading, (command & key_thrust) != 0);
}

void move_ship(ship_motion& ship) {
    // The shift rounds down: vx 300 moves 1 fine unit, vx -300 moves -2.
    ship.position = wrap_position({ship.position.x + (ship.velocity.x >> 8),
                                   ship.position.y + (ship.velocity.y >> 8)});
}

shot_launch launch_shot(const ship_motion& ship) {
    const point direction = direction_vector(ship.heading);
    // half_x 40 starts the shot 60 fine units out in x and adds 40 to its x velocity before the
    // clamp.
    const std::int32_t half_x = direction.x >> 1;
    const std::int32_t half_y = direction.y >> 1;
    // The shot starts ahead of the ship's nose, 3/4 of the direction vector out.
    return {wrap_position({ship.position.x + half_x + (half_x >> 1),
                           ship.position.y + half_y + (half_y >> 1)}),
            {limit_shot_speed((ship.velocity.x >> 8) + half_x),
             limit_shot_speed((ship.velocity.y >> 8) + half_y)}};
}

void fire_shot(game_state& state, bool pressed) {
    // Nothing fires without a ship or with fire held; the first free slot of 2..5 takes the shot,
    // none if all four are busy.
    if (state.fire_held == 0 && state.ship_present != 0) {
        for (std::int32_t i = own_shot_first; i < own_shot_first + own_shot_slots; ++i) {
            shot_slot& shot = state.shots[static_cast<std::size_t>(i)];
            if (shot.life != 0) continue;
            ++state.shots_in_flight;
            const shot_launch launch = launch_shot(ship_of(state));
            shot.seen = 0;
            shot.hit = no_slot;
            shot.life = shot_life;
            shot.vx = launch.velocity.x;
            shot.vy = launch.velocity.y;
            shot.x = launch.position.x;
            shot.y = launch.position.y;
            state.last_shot = i;
            break;
        }
    }
    // Set even when no slot was free, so a held key does not fire once a slot frees.
    state.fire_held = pressed ? 1 : 0;
}

void apply_controls(game_state& state, std::uint8_t command) {
    ship_motion ship = ship_of(state);
    control_ship(ship, state.frame_phase, command);
    state.ship_heading = ship.heading;
    state.ship_vx = ship.velocity.x;
    state.ship_vy = ship.velocity.y;
}

void move_objects(game_state& state) {
    for (auto& rock : state.rocks) {
        if (rock.life == rock_alive) {
            place(rock.x, rock.y, {rock.x + rock.vx, rock.y + rock.vy});
        } else if (rock.life != 0) {
            --rock.life;
        }
    }
    for (auto& shot : state.shots) {
        if (shot.life == 0) continue;
        // A shot moves before its life drops, so with life 1 it takes a last step and frees
        // untested.
        place(shot.x, shot.y, {shot.x + shot.vx, shot.y + shot.vy});
        if (--shot.life == 0) --state.shots_in_flight;
    }
    if (state.intruder_visible != 0) {
        place(state.intruder_x, state.intruder_y,
              {state.intruder_x + state.intruder_dx, state.intruder_y + state.intruder_dy});
    }
    if (state.ship_present != 0) {
        ship_motion ship = ship_of(state);
        move_ship(ship);
        state.ship_x = ship.position.x;
        state.ship_y = ship.position.y;
    }
}

void sync_from_world(const world_model& world, game_state& state) {
    // The frames that elapsed since the last synchronisation, under the commands the server
    // ran in them.
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        // Replayed first so that rocks the observations still agree with keep the finer positions
        // the model gave them.
        step_frame(state, elapsed_command(world, n));
    }

    state.ship_present = world.ship.tracked;
    state.ship_heading = world.ship.heading_min;
    state.ship_x = world.ship.x;
    state.ship_y = world.ship.y;
    state.ship_vx = world.ship.vx;
    state.ship_vy = world.ship.vy;

    for (std::size_t i = 0; i < rock_slots; ++i) sync_rock(world.tracks[i], state.rocks[i]);

    sync_shots(state, world);

    sync_intruder_and_phase(state, world);
}

void sync_intruder_and_phase(game_state& state, const world_model& world) {
    state.intruder_x = world.intruder.x;
    state.intruder_y = world.intruder.y;
    state.intruder_dx = world.intruder.dx;
    state.intruder_dy = world.intruder.dy;
    state.intruder_size_class = world.intruder.size_class;
    state.intruder_visible = world.intruder.visible;
    // Only the parity matters, so the counter is set to 1 or 0 from the display buffer in use.
    state.frame_phase = world.snapshot.buffer_select != 0 ? 1 : 0;
}

void put_rock_on_track(const rock_slot& rock, track& destination) {
    destination.x = rock.x;
    destination.y = rock.y;
    destination.vx = rock.vx;
    destination.vy = rock.vy;
    destination.life = rock.life;
    destination.x_grain = rock.x_grain;
    destination.y_grain = rock.y_grain;
    destination.kind_index = rock.kind_index;
    destination.size_class = rock.size_class;
    destination.locked = rock.locked;
}

void sync_rock(const track& source, rock_slot& destination) {
    // Agreement is in units of 8: model x 1003 and track x 1000 both give 125, so the model keeps
    // 1003.
    const bool agrees = (source.x >> 3) == (destination.x >> 3) &&
                        (source.y >> 3) == (destination.y >> 3) &&
                        source.life == destination.life;
    // Where the model still agrees with the display it keeps its own finer position, unless
    // the track has just fixed its velocity and the model has not.
    if (agrees && !(destination.locked == 0 && source.locked != 0)) return;
    destination.x = source.x;
    destination.y = source.y;
    destination.vx = source.vx;
    destination.vy = source.vy;
    destination.life = source.life;
    destination.x_grain = source.x_grain;
    destination.y_grain = source.y_grain;
    destination.kind_index = source.kind_index;
    destination.size_class = source.size_class;
    destination.locked = source.locked;
}

void sync_shots(game_state& state, const world_model& world) {
    const auto& observed = world.shots;
    std::array<bool, shot_entries> matched{};

    // Ends as the present observations less those taken as intruder shots below.
    state.shots_in_flight = 0;
    for (const auto& observation : observed) {
        if (observation.present != 0) ++state.shots_in_flight;
    }

    // The ship's own shots stay as modelled while an observation shows them in the same
    // display unit; otherwise they are gone.
    for (std::int32_t i = own_shot_first; i < own_shot_first + own_shot_slots; ++i) {
        shot_slot& shot = state.shots[static_cast<std::size_t>(i)];
        if (shot.life == 0) continue;
        bool found = false;
        // Each observation matches at most one own shot, in slot order; an own shot with no match
        // in its display unit is freed.
        for (std::size_t j = 0; j < shot_entries; ++j) {
            const shot_observation& observation = observed[j];
            if (observation.present == 0) continue;
            if ((observation.x >> 3) == (shot.x >> 3) && (observation.y >> 3) == (shot.y >> 3)) {
                matched[j] = true;
                found = true;
                break;
            }
        }
        if (!found) shot.life = 0;
    }

    // What is left belongs to the intruder, in slots 0 and 1; a shot followed over several
    // frames gets its mean velocity since its first sighting, over the frames that elapsed
    // (frames lost on the way included).
    const std::int32_t elapsed = world.frames_advanced > 0 ? world.frames_advanced : 1;
    std::size_t next = 0;
    // Pairing is by order alone: the first unmatched observation continues slot 0, the second slot
    // 1; later ones are not placed.
    for (std::size_t j = 0; j < shot_entries && next < 2; ++j) {
        const shot_observation& observation = observed[j];
        if (observation.present == 0 || matched[j]) continue;
        shot_slot& shot = state.shots[next++];
        if (shot.life != 0) {
            shot.seen += elapsed;
            const point travelled =
                wrap_delta({observation.x, observation.y}, {shot.start_x, shot.start_y});
            // A travelled delta of (60, -30) over seen 3 gives (20, -10); elapsed being at least 1
            // keeps seen above 0.
            shot.vx = travelled.x / shot.seen;
            shot.vy = travelled.y / shot.seen;
        } else {
            shot.seen = 0;
            shot.vx = 0;
            shot.vy = 0;
            // A new sighting fixes the start point; velocity stays 0 until a later frame measures
            // it.
            shot.start_x = observation.x;
            shot.start_y = observation.y;
            shot.life = shot_life;
        }
        shot.x = observation.x;
        shot.y = observation.y;
        --state.shots_in_flight;
    }
}

std::optional<fired_shot> follow_fired_shot(const game_state& state) {
    // Gives up at four counted shots, intruder shots included.
    if (state.shots_in_flight >= own_shot_slots) return std::nullopt;

    game_state copy = state;
    copy.last_shot = no_slot;
    // begin_frame is not run here: the state given is taken as already past it, and this finishes
    // its frame with no keys.
    fire_shot(copy, true);
    apply_controls(copy, 0);
    move_objects(copy);
    // No shot: fire was held, no ship, or no own slot free.
    if (copy.last_shot == no_slot) return std::nullopt;

    shot_slot& shot = copy.shots[static_cast<std::size_t>(copy.last_shot)];
    shot.hit = no_slot;
    constexpr std::int32_t look_ahead = 62;
    fired_shot fired;
    // x and y keep the position before each step, the one resolve_shot tests, so they end where
    // the shot hit.
    while (fired.frames < look_ahead && shot.life != 0) {
        fired.x = shot.x;
        fired.y = shot.y;
        step_frame(copy, 0);
        ++fired.frames;
    }
    // A shot lives 73 frames, more than these 62 steps, so its life reaches 0 here only through a
    // hit.
    if (fired.frames == look_ahead) return std::nullopt;
    fired.target = shot.hit == no_slot ? intruder_target : shot.hit;
    return fired;
}

std::optional<shot_prediction> predict_shot(const game_state& state) {
    const std::optional<fired_shot> fired = follow_fired_shot(state);
    if (!fired) return std::nullopt;
    return shot_prediction{fired->frames, fired->target};
}

}  // namespace quorvane
