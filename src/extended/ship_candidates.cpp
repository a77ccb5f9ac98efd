// The ship as the game's rules and the sightings allow it: per axis, the headings, fine
// positions and velocities that dead reckoning keeps in the displayed pixel.

#include "extended/update_steps.hpp"

#include <array>
#include <cstdlib>
#include <span>

#include "game/simulation.hpp"
#include "model/heading_table.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"
#include "model/ship_tracking.hpp"

namespace quorvane::extended_steps {

namespace {

constexpr point ship_start{4192, 3168};

// The ship item at its place in the list, as the world model's object pass finds it.
const screen_object* find_ship_item(const decoded_frame& frame) {
    const auto& objects = frame.objects;
    std::size_t i = 0;
    while (i < objects.size() && i < shot_entries && objects[i].kind == object_kind::shot) ++i;
    if (i < objects.size() && (objects[i].kind == object_kind::intruder || is_explosion(objects[i].kind))) ++i;
    if (i < objects.size() && objects[i].kind == object_kind::ship) return &objects[i];
    return nullptr;
}

using heading_set = std::array<std::uint64_t, 4>;

bool has_heading(const heading_set& set, std::uint8_t h) { return ((set[h >> 6] >> (h & 63)) & 1) != 0; }
void add_heading(heading_set& set, std::uint8_t h) { set[h >> 6] |= 1ull << (h & 63); }

heading_set turned(const heading_set& set, std::int32_t by) {
    heading_set result{};
    for (std::int32_t h = 0; h < 256; ++h) {
        if (has_heading(set, static_cast<std::uint8_t>(h))) add_heading(result, static_cast<std::uint8_t>(h + by));
    }
    return result;
}

heading_set interval_set(heading_interval interval) {
    heading_set result{};
    for (auto h = interval.lo;; ++h) {
        add_heading(result, h);
        if (h == interval.hi) break;
    }
    return result;
}

// The shortest arc that holds every heading of a non-empty set: it starts after the longest
// run of impossible headings.
heading_interval hull_of(const heading_set& set) {
    std::int32_t best_start = 0;
    std::int32_t best_length = -1;
    for (std::int32_t start = 0; start < 256; ++start) {
        if (has_heading(set, static_cast<std::uint8_t>(start))) continue;
        if (!has_heading(set, static_cast<std::uint8_t>(start - 1))) continue;  // not the start of a run
        std::int32_t length = 0;
        while (length < 256 && !has_heading(set, static_cast<std::uint8_t>(start + length))) ++length;
        if (length > best_length) {
            best_length = length;
            best_start = start;
        }
    }
    if (best_length < 0) return {0, 255};
    return {static_cast<std::uint8_t>(best_start + best_length), static_cast<std::uint8_t>(best_start - 1)};
}

std::int32_t wrap_axis(std::int32_t p, std::int32_t size) {
    std::int32_t r = p % size;
    return r < 0 ? r + size : r;
}

using axis_candidates = std::array<ship_axis_candidate, ship_candidate_room>;

void step_candidate(ship_axis_candidate& c, std::int32_t turn, bool changes, bool thrust, bool x_axis,
                    std::int32_t size) {
    c.heading = static_cast<std::uint8_t>(c.heading + turn);
    if (changes) {
        // The game's law acts on each component alone: the other axis's is left at 0.
        const point velocity = accelerate_ship(x_axis ? point{c.velocity, 0} : point{0, c.velocity}, c.heading, thrust);
        c.velocity = x_axis ? velocity.x : velocity.y;
    }
    c.position = wrap_axis(c.position + (c.velocity >> 8), size);
}

void step_axis(axis_candidates& candidates, std::uint8_t count, std::int32_t turn, bool changes, bool thrust,
               bool x_axis, std::int32_t size) {
    for (std::size_t i = 0; i < count; ++i) step_candidate(candidates[i], turn, changes, thrust, x_axis, size);
}

// What a command does to the ship in a frame: its turn (heading units) and its thrust.
struct ship_motion_key {
    std::int32_t turn = 0;
    bool thrust = false;
    bool operator==(const ship_motion_key&) const = default;
};

ship_motion_key motion_of(std::uint8_t key) {
    ship_motion_key motion;
    if ((key & key_left) != 0) {
        motion.turn = 3;
    } else if ((key & key_right) != 0) {
        motion.turn = -3;
    }
    motion.thrust = (key & key_thrust) != 0;
    return motion;
}

// Each candidate once for every motion of `motions`, as far as there is room.
void branch_axis(axis_candidates& candidates, std::uint8_t& count, std::span<const ship_motion_key> motions,
                 bool changes, bool x_axis, std::int32_t size) {
    axis_candidates branched;
    std::uint8_t branches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (const ship_motion_key& motion : motions) {
            if (branches == ship_candidate_room) break;
            branched[branches] = candidates[i];
            step_candidate(branched[branches++], motion.turn, changes, motion.thrust, x_axis, size);
        }
    }
    candidates = branched;
    count = branches;
}

// The motions of the commands an elapsed frame after the first may have run where the frame
// that shows its latch was not taken in: any ping from the earlier frame's echo to the latest
// one, whichever the tick latched. Returns how many distinct ones, at most motions.size().
std::size_t possible_motions(const world_model& world, std::span<ship_motion_key> motions) {
    const frame_snapshot& sent = world.snapshot;
    const auto earlier = static_cast<std::uint8_t>(sent.ping_echo - world.echo_advance);
    const auto span = static_cast<std::int8_t>(sent.ping_echo - earlier);
    std::size_t count = 0;
    const auto add = [&](std::uint8_t ping) {
        const ship_motion_key motion = motion_of(sent.key_history[ping]);
        for (std::size_t i = 0; i < count; ++i) {
            if (motions[i] == motion) return;
        }
        if (count < motions.size()) motions[count++] = motion;
    };
    if (span < 0) {
        add(earlier);
        add(sent.ping_echo);
        return count;
    }
    for (std::int32_t k = 0; k <= span; ++k) add(static_cast<std::uint8_t>(earlier + k));
    return count;
}

// Keeps the candidates that lie in the pixel starting at `low` with a heading of `possible`.
void keep(axis_candidates& candidates, std::uint8_t& count, std::int32_t low, std::int32_t size,
          const heading_set& possible) {
    std::uint8_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t offset = wrap_axis(candidates[i].position - low, size);
        if (offset < 8 && has_heading(possible, candidates[i].heading)) candidates[kept++] = candidates[i];
    }
    count = kept;
}

heading_set headings_of(const axis_candidates& candidates, std::uint8_t count) {
    heading_set result{};
    for (std::size_t i = 0; i < count; ++i) add_heading(result, candidates[i].heading);
    return result;
}

// For each possible heading, the pixel's eight positions (or only `at`, when it is given),
// each with each of the two velocities.
void seed_axis(axis_candidates& candidates, std::uint8_t& count, const heading_set& possible, std::int32_t low,
               std::int32_t size, const std::int32_t* at, std::int32_t first_velocity, std::int32_t second_velocity) {
    count = 0;
    for (std::int32_t h = 0; h < 256; ++h) {
        const auto heading = static_cast<std::uint8_t>(h);
        if (!has_heading(possible, heading)) continue;
        for (std::int32_t offset = 0; offset < 8; ++offset) {
            if (static_cast<std::size_t>(count) + 2 > ship_candidate_room) return;
            const std::int32_t position = at != nullptr ? *at : wrap_axis(low + offset, size);
            candidates[count++] = {position, first_velocity, heading, 0};
            if (second_velocity != first_velocity) candidates[count++] = {position, second_velocity, heading, 1};
            if (at != nullptr) break;
        }
    }
}

bool one_velocity(const axis_candidates& candidates, std::uint8_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        if (candidates[i].velocity != candidates[0].velocity) return false;
    }
    return count > 0;
}

// The middle one of the first `count` candidates that `keep` keeps; null where it keeps none.
template <typename Keep>
const ship_axis_candidate* middle_of(const axis_candidates& candidates, std::uint8_t count, Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) kept += keep(candidates[i]) ? 1 : 0;
    std::size_t middle = kept / 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (!keep(candidates[i])) continue;
        if (middle-- == 0) return &candidates[i];
    }
    return nullptr;
}

// The candidate the observed state takes: the middle one of those with the heading taken.
const ship_axis_candidate& taken(const axis_candidates& candidates, std::uint8_t count, std::uint8_t heading) {
    const ship_axis_candidate* middle =
        middle_of(candidates, count, [&](const ship_axis_candidate& c) { return c.heading == heading; });
    return middle != nullptr ? *middle : candidates[0];
}

// Whether any command that ran in the elapsed frames held the escape key.
bool escape_held(const world_model& world) {
    bool escape = false;
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        escape = escape || (elapsed_command(world, n) & key_escape) != 0;
    }
    return escape;
}

// Turns and moves every candidate through the elapsed frames under the commands that ran.
void step_elapsed_frames(ship_estimate& ship, const world_model& world) {
    const std::int32_t advanced = world.frames_advanced;
    const bool last_changes = world.snapshot.buffer_select != 0;
    for (std::int32_t n = 0; n < advanced; ++n) {
        const ship_motion_key motion = motion_of(elapsed_command(world, n));
        // The game changes the velocity on every other frame, in the phase of the last one.
        const bool changes = (advanced - 1 - n) % 2 == 0 ? last_changes : !last_changes;
        // The first elapsed frame ran the earlier frame's echo; a later one ran what a tick
        // whose frame was not taken in latched: every command it may have been is followed.
        std::array<ship_motion_key, 6> motions{};
        const std::size_t possible = n > 0 ? possible_motions(world, motions) : 0;
        if (possible > 1) {
            heading_set headings{};
            for (std::size_t m = 0; m < possible; ++m) {
                const heading_set turned_set = turned(ship.headings, motions[m].turn);
                for (std::size_t i = 0; i < headings.size(); ++i) headings[i] |= turned_set[i];
            }
            ship.headings = headings;
            ship.heading = static_cast<std::uint8_t>(ship.heading + motion.turn);
            const std::span<const ship_motion_key> taken_motions(motions.data(), possible);
            branch_axis(ship.x, ship.x_count, taken_motions, changes, true, field_width);
            branch_axis(ship.y, ship.y_count, taken_motions, changes, false, field_height);
            continue;
        }
        if (motion.turn != 0) {
            ship.headings = turned(ship.headings, motion.turn);
            ship.heading = static_cast<std::uint8_t>(ship.heading + motion.turn);
        }
        step_axis(ship.x, ship.x_count, motion.turn, changes, motion.thrust, true, field_width);
        step_axis(ship.y, ship.y_count, motion.turn, changes, motion.thrust, false, field_height);
    }
}

// A ship not shown with its outline: the velocity it had is kept for the next one, and whether
// it jumped (no item, the escape key held) or left a wreck (an item without an outline).
void note_ship_gone(ship_estimate& ship, bool item_shown, bool escape) {
    if (ship.tracked != 0) {
        ship.vx_before = taken(ship.x, ship.x_count, ship.heading).velocity;
        ship.vy_before = taken(ship.y, ship.y_count, ship.heading).velocity;
        ship.jumped = !item_shown && escape ? 1 : 0;
    }
    if (item_shown) ship.wrecked = 1;
    ship.tracked = 0;
}

// The headings still possible that the frame's outline reading allows; the reading alone when
// none is.
heading_set headings_shown(const ship_estimate& ship, const decoded_frame& frame) {
    heading_set possible = ship.headings;
    const heading_set reading = interval_set(heading_range(frame.direction_dx, frame.direction_dy));
    bool any = false;
    for (std::size_t i = 0; i < possible.size(); ++i) {
        possible[i] &= reading[i];
        any = any || possible[i] != 0;
    }
    return any ? possible : reading;
}

// The candidates of a ship shown again, in the pixel whose corner is `low`.
void seed_reappeared_ship(ship_estimate& ship, const heading_set& possible, point low) {
    ship.returned = ship.jumped != 0 && ship.wrecked == 0 ? 1 : 0;
    if (ship.returned != 0) {
        // Back from hyperspace: somewhere in the pixel, as fast as before or at rest.
        seed_axis(ship.x, ship.x_count, possible, low.x, field_width, nullptr, ship.vx_before, 0);
        seed_axis(ship.y, ship.y_count, possible, low.y, field_height, nullptr, ship.vy_before, 0);
    } else {
        // A new ship at the start, with what is left of the old one's velocity below a fine
        // unit a frame.
        seed_axis(ship.x, ship.x_count, possible, low.x, field_width, &ship_start.x, ship.vx_before & 0xFF,
                  ship.vx_before & 0xFF);
        seed_axis(ship.y, ship.y_count, possible, low.y, field_height, &ship_start.y, ship.vy_before & 0xFF,
                  ship.vy_before & 0xFF);
    }
}

// Keeps the candidates in the pixel whose corner is `low`, with a heading both axes still
// allow, and narrows `possible` to those headings. Where nothing the rules allow is left, the
// candidates start again from the world model's velocity: false, the velocity is not measured.
bool narrow_to_sighting(ship_estimate& ship, heading_set& possible, point low, const world_model& world) {
    keep(ship.x, ship.x_count, low.x, field_width, possible);
    keep(ship.y, ship.y_count, low.y, field_height, possible);
    heading_set both = headings_of(ship.x, ship.x_count);
    const heading_set on_y = headings_of(ship.y, ship.y_count);
    bool left = false;
    for (std::size_t i = 0; i < both.size(); ++i) {
        both[i] &= on_y[i];
        left = left || both[i] != 0;
    }
    if (left) {
        possible = both;
        keep(ship.x, ship.x_count, low.x, field_width, possible);
        keep(ship.y, ship.y_count, low.y, field_height, possible);
        return true;
    }
    // The world model keeps its estimate in the pixel.
    seed_axis(ship.x, ship.x_count, possible, low.x, field_width, nullptr, world.ship.vx, world.ship.vx);
    seed_axis(ship.y, ship.y_count, possible, low.y, field_height, nullptr, world.ship.vy, world.ship.vy);
    return false;
}

// The estimate of a ship tracked in this update: its possible headings and their arc, the
// heading taken, and whether its velocity is known.
void settle_ship(ship_estimate& ship, const heading_set& possible, bool measured) {
    ship.headings = possible;
    const heading_interval hull = hull_of(possible);
    ship.heading_min = hull.lo;
    ship.heading_max = hull.hi;
    if (!has_heading(possible, ship.heading)) ship.heading = hull.lo;
    ship.velocity_known = measured && one_velocity(ship.x, ship.x_count) && one_velocity(ship.y, ship.y_count) ? 1 : 0;
    ship.tracked = 1;
    ship.wrecked = 0;
    ship.jumped = 0;
}

}  // namespace

void follow_ship(ship_estimate& ship, const world_model& world, const decoded_frame& frame) {
    const screen_object* item = find_ship_item(frame);
    const bool shown = item != nullptr && frame.direction_valid != 0;
    const bool escape = escape_held(world);
    // A ship that is gone neither turns nor moves; one lost to a hit was hit before the frame's
    // controls, one that jumped into hyperspace went after them.
    if (ship.tracked != 0 && (shown || escape)) step_elapsed_frames(ship, world);
    if (!shown) {
        note_ship_gone(ship, item != nullptr, escape);
        return;
    }
    heading_set possible = headings_shown(ship, frame);
    const point low{fine_x(item->x), fine_y(item->y)};
    if (ship.tracked == 0) seed_reappeared_ship(ship, possible, low);
    const bool measured = narrow_to_sighting(ship, possible, low, world);
    settle_ship(ship, possible, measured);
}

void put_ship(const ship_estimate& ship, game_state& state) {
    state.ship_present = ship.tracked;
    state.ship_heading = ship.heading;
    if (ship.tracked != 0) {
        const ship_axis_candidate& x = taken(ship.x, ship.x_count, ship.heading);
        const ship_axis_candidate& y = taken(ship.y, ship.y_count, ship.heading);
        state.ship_x = x.position;
        state.ship_y = y.position;
        state.ship_vx = x.velocity;
        state.ship_vy = y.velocity;
    }
}

}  // namespace quorvane::extended_steps

namespace quorvane {

namespace {

// One axis's choices for the ship's poses: the candidate taken, and where another velocity is
// possible with the heading taken, the middle candidate of the velocity farthest from its own.
struct axis_choices {
    std::array<ship_axis_candidate, 2> choice{};
    std::size_t count = 0;
};

axis_choices choices_of(const std::array<ship_axis_candidate, ship_candidate_room>& candidates, std::uint8_t count,
                        std::uint8_t heading) {
    axis_choices result;
    const ship_axis_candidate& own = extended_steps::taken(candidates, count, heading);
    result.choice[result.count++] = own;
    std::int32_t farthest = 0;
    std::int32_t other = own.velocity;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t apart = std::abs(candidates[i].velocity - own.velocity);
        if (candidates[i].heading == heading && apart > farthest) {
            farthest = apart;
            other = candidates[i].velocity;
        }
    }
    if (farthest == 0) return result;
    const ship_axis_candidate* middle = extended_steps::middle_of(candidates, count, [&](const ship_axis_candidate& c) {
        return c.heading == heading && c.velocity == other;
    });
    if (middle != nullptr) result.choice[result.count++] = *middle;
    return result;
}

}  // namespace

ship_poses possible_poses(const ship_estimate& ship) {
    ship_poses poses;
    if (ship.tracked == 0) return poses;
    const axis_choices x = choices_of(ship.x, ship.x_count, ship.heading);
    const axis_choices y = choices_of(ship.y, ship.y_count, ship.heading);
    poses.after_return = ship.returned;
    // At rest on an axis: stopped there, or it went at rest on it.
    const auto at_rest = [](const ship_axis_candidate& c, std::int32_t went) { return went == 0 || c.stopped != 0; };
    for (std::size_t i = 0; i < x.count; ++i) {
        for (std::size_t j = 0; j < y.count; ++j) {
            const ship_axis_candidate& on_x = x.choice[i];
            const ship_axis_candidate& on_y = y.choice[j];
            ship_pose& pose = poses.poses[poses.count++];
            pose = {on_x.position, on_y.position, on_x.velocity, on_y.velocity, 0, 0};
            if (ship.returned != 0) {
                pose.back_at_rest = at_rest(on_x, ship.vx_before) && at_rest(on_y, ship.vy_before) ? 1 : 0;
                pose.back_moving = on_x.stopped == 0 && on_y.stopped == 0 ? 1 : 0;
            }
        }
    }
    return poses;
}

}  // namespace quorvane
