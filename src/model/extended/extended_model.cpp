#include "model/extended/extended_model.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "decision/decide.hpp"
#include "decision/random_lock.hpp"
#include "decision/simulation.hpp"
#include "model/heading_table.hpp"
#include "model/key_command.hpp"
#include "model/object_tracking.hpp"
#include "model/sent_commands.hpp"
#include "model/ship_tracking.hpp"

namespace quorvane {

namespace {

constexpr std::int32_t lock_search_frames = 32;
constexpr std::int32_t pixel_size = 8;  // fine units
// A shot the ship fired is first seen within this many fine units of where the model put it.
constexpr std::int32_t own_shot_reach = 24;

bool same_pixel(point a, point b) { return (a.x >> 3) == (b.x >> 3) && (a.y >> 3) == (b.y >> 3); }

// Within `reach` fine units on both axes, on the torus.
bool near(point a, point b, std::int32_t reach) {
    const point d = wrap_delta(a, b);
    return d.x >= -reach && d.x <= reach && d.y >= -reach && d.y <= reach;
}

// Where the intruder's entry goes in the list: after the leading run of shots.
std::size_t entry_index(const decoded_frame& frame) {
    std::size_t i = 0;
    while (i < frame.objects.size() && i < shot_entries && frame.objects[i].kind == object_kind::shot) ++i;
    return i;
}

// Whether the first track that takes an item in this update expects one at the display pixel
// (x, y): a rock moved on by its velocity, or an explosion where it stands.
bool first_track_expects(const world_model& tracks, std::int32_t x, std::int32_t y, std::int32_t advanced) {
    for (const track& t : tracks.tracks) {
        if (t.life <= 1) continue;
        const std::int32_t frames = t.life == life_lasting ? advanced : 0;
        const point at = wrap_position({t.x + t.vx * frames, t.y + t.vy * frames});
        const std::int32_t dx = (at.x >> 3) - x;
        const std::int32_t dy = (at.y >> 3) + 128 - y;
        return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    }
    return false;
}

// Whether the item at the entry's place is the intruder's entry. The intruder, or an explosion
// before the ship, or one where the last entry was, is; an explosion in a frame without the
// ship where the first rock track expects an item is that rock's.
bool entry_is_intruders(const extended_model& model, const decoded_frame& frame, std::size_t i,
                        std::int32_t advanced) {
    if (i >= frame.objects.size()) return false;
    const screen_object& item = frame.objects[i];
    if (item.kind == object_kind::intruder) return true;
    if (!is_explosion(item.kind)) return false;
    if (i + 1 < frame.objects.size() && frame.objects[i + 1].kind == object_kind::ship) return true;
    const point at{8 * item.x, 8 * item.y - 1024};
    if (model.entry_taken != 0 && near(at, {model.entry_x, model.entry_y}, 16 * advanced + 16)) return true;
    return !first_track_expects(model.rock_tracks, item.x, item.y, advanced);
}

// The observation a shot slot goes on with: one at its modelled pixel first, then one its
// sightings allow, then (for a shot without sightings yet) one near the modelled position.
std::int32_t find_observation(const shot_slot& shot, const shot_sightings& record, std::int32_t frames,
                              const std::array<shot_observation, shot_entries>& observed,
                              const std::array<bool, shot_entries>& matched, bool may_start) {
    const point at{shot.x, shot.y};
    for (std::size_t j = 0; j < shot_entries; ++j) {
        if (observed[j].present != 0 && !matched[j] && same_pixel({observed[j].x, observed[j].y}, at))
            return static_cast<std::int32_t>(j);
    }
    if (record.active != 0) {
        for (std::size_t j = 0; j < shot_entries; ++j) {
            if (observed[j].present != 0 && !matched[j] &&
                sighting_fits(record, record.frames + frames, {observed[j].x, observed[j].y}))
                return static_cast<std::int32_t>(j);
        }
    } else if (may_start) {
        for (std::size_t j = 0; j < shot_entries; ++j) {
            if (observed[j].present != 0 && !matched[j] && near({observed[j].x, observed[j].y}, at, own_shot_reach))
                return static_cast<std::int32_t>(j);
        }
    }
    return -1;
}

void put_motion(shot_slot& shot, const sighted_motion& motion, std::int32_t seen) {
    shot.x = motion.position.x;
    shot.y = motion.position.y;
    shot.vx = motion.velocity.x;
    shot.vy = motion.velocity.y;
    shot.seen = seen;
}

std::int64_t square_root(std::int64_t n) {
    std::int64_t root = 0;
    for (std::int64_t bit = std::int64_t{1} << 40; bit > 0; bit >>= 2) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// Beyond this many velocity pairs the sightings are too loose for a guess to pick among them.
constexpr std::int64_t guessed_velocity_room = 1024;

// The motion an intruder's shot is taken to have. Its sightings bound it; within them, the
// velocity nearest the one its start suggests: the speed of the last intruder shot whose
// velocity its sightings fixed, along the line from the intruder to the first sighting (a
// shot leaves its maker along its flight). Without a speed, or too loose sightings, the middle.
sighted_motion intruder_shot_motion(const extended_model& model, std::size_t slot) {
    const shot_sightings& record = model.shots[slot];
    const sighted_motion middle = sighted(record);
    const std::int64_t speed_squared = model.intruder_shot_speed_squared;
    if (speed_squared == 0) return middle;
    const bool along = model.shot_away_known[slot] != 0;
    point wanted{};  // 1/16 fine unit per frame
    if (along) {
        const point away = model.shot_away[slot];
        const std::int64_t length = square_root(std::int64_t{away.x} * away.x + std::int64_t{away.y} * away.y);
        const std::int64_t speed = square_root(256 * speed_squared);
        wanted = {static_cast<std::int32_t>(away.x * speed / length), static_cast<std::int32_t>(away.y * speed / length)};
        const point rounded{(wanted.x + 8) >> 4, (wanted.y + 8) >> 4};
        if (record.frames == 0) return velocity_fits(record, rounded) ? sighted_with_velocity(record, rounded) : middle;
    }
    const velocity_bounds bounds = allowed_velocities(record);
    const std::int64_t pairs = std::int64_t{bounds.highest.x - bounds.lowest.x + 1} * (bounds.highest.y - bounds.lowest.y + 1);
    if (pairs <= 0 || pairs > guessed_velocity_room) return middle;
    point best = middle.velocity;
    std::int64_t best_score = -1;
    std::int64_t best_tie = 0;
    for (std::int32_t vx = bounds.lowest.x; vx <= bounds.highest.x; ++vx) {
        for (std::int32_t vy = bounds.lowest.y; vy <= bounds.highest.y; ++vy) {
            if (!velocity_fits(record, {vx, vy})) continue;
            std::int64_t score = 0;
            if (along) {
                const std::int64_t dx = 16 * vx - wanted.x;
                const std::int64_t dy = 16 * vy - wanted.y;
                score = dx * dx + dy * dy;
            } else {
                score = std::abs(std::int64_t{vx} * vx + std::int64_t{vy} * vy - speed_squared);
            }
            const std::int64_t tie = std::abs(vx - middle.velocity.x) + std::abs(vy - middle.velocity.y);
            if (best_score < 0 || score < best_score || (score == best_score && tie < best_tie)) {
                best = {vx, vy};
                best_score = score;
                best_tie = tie;
            }
        }
    }
    return sighted_with_velocity(record, best);
}

// The intruder's shot in `slot` from its sightings; one whose velocity they fix gives the
// speed for the next ones.
void put_intruder_shot(extended_model& model, std::size_t slot) {
    const shot_sightings& record = model.shots[slot];
    put_motion(model.observed.shots[slot], intruder_shot_motion(model, slot), record.frames);
    const velocity_bounds bounds = allowed_velocities(record);
    if (bounds.lowest == bounds.highest) {
        model.intruder_shot_speed_squared = bounds.lowest.x * bounds.lowest.x + bounds.lowest.y * bounds.lowest.y;
    }
}

// Notes where an intruder's shot was first seen from the intruder, when the intruder is seen.
void note_shot_start(extended_model& model, std::size_t slot, const world_model& world, point at) {
    const point away = wrap_delta(at, {world.intruder.x, world.intruder.y});
    model.shot_away[slot] = away;
    model.shot_away_known[slot] = world.intruder.visible != 0 && (away.x != 0 || away.y != 0) ? 1 : 0;
}

// The shots, as sync_shots takes them, each followed by its sightings: the ship's own by the
// model's launch narrowed by what is seen, the others from their sightings alone.
void follow_shots(extended_model& model, const world_model& world) {
    game_state& state = model.observed;
    const auto& observed = world.shots;
    const std::int32_t frames = world.frames_advanced;
    std::array<bool, shot_entries> matched{};

    state.shots_in_flight = 0;
    for (const auto& observation : observed) {
        if (observation.present != 0) ++state.shots_in_flight;
    }

    for (std::size_t i = 0; i < shot_slots; ++i) {
        shot_slot& shot = state.shots[i];
        shot_sightings& record = model.shots[i];
        if (shot.life == 0) {
            record.active = 0;
            continue;
        }
        const bool own = static_cast<std::int32_t>(i) >= own_shot_first;
        const std::int32_t j = find_observation(shot, record, frames, observed, matched, own);
        if (j < 0) {
            // Every shot in flight is drawn: one not seen has ended.
            shot.life = 0;
            record.active = 0;
            continue;
        }
        matched[static_cast<std::size_t>(j)] = true;
        const shot_observation& o = observed[static_cast<std::size_t>(j)];
        const point at{o.x, o.y};
        const bool followed = record.active != 0 && add_sighting(record, record.frames + frames, at);
        if (!followed) start_sightings(record, at);
        if (own) {
            // The modelled launch where the sightings allow it.
            const sighted_motion launch{{shot.x, shot.y}, {shot.vx, shot.vy}, false};
            put_motion(shot, sighted(record, &launch), record.frames);
        } else {
            if (!followed) model.shot_away_known[i] = 0;
            put_intruder_shot(model, i);
            --state.shots_in_flight;
        }
    }

    // New shots that are not the ship's go to the free slots of 0 and 1.
    for (std::size_t j = 0; j < shot_entries; ++j) {
        const shot_observation& o = observed[j];
        if (o.present == 0 || matched[j]) continue;
        for (std::size_t i = 0; i < 2; ++i) {
            shot_slot& shot = state.shots[i];
            if (shot.life != 0) continue;
            shot.start_x = o.x;
            shot.start_y = o.y;
            shot.life = shot_life;
            shot.hit = no_slot;
            start_sightings(model.shots[i], {o.x, o.y});
            note_shot_start(model, i, world, {o.x, o.y});
            put_intruder_shot(model, i);
            --state.shots_in_flight;
            break;
        }
    }
}

// --- The ship ----------------------------------------------------------------------------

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

void step_axis(axis_candidates& candidates, std::uint8_t count, std::int32_t turn, bool changes, bool thrust,
               bool x_axis, std::int32_t size) {
    for (std::size_t i = 0; i < count; ++i) {
        ship_axis_candidate& c = candidates[i];
        c.heading = static_cast<std::uint8_t>(c.heading + turn);
        if (changes) {
            // The game's law acts on each component alone: the other axis's is left at 0.
            const point velocity = accelerate_ship(x_axis ? point{c.velocity, 0} : point{0, c.velocity}, c.heading, thrust);
            c.velocity = x_axis ? velocity.x : velocity.y;
        }
        c.position = wrap_axis(c.position + (c.velocity >> 8), size);
    }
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
            candidates[count++] = {position, first_velocity, heading};
            if (second_velocity != first_velocity) candidates[count++] = {position, second_velocity, heading};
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

// The candidate the observed state takes: the middle one of those with the heading taken.
const ship_axis_candidate& taken(const axis_candidates& candidates, std::uint8_t count, std::uint8_t heading) {
    std::size_t with_heading = 0;
    for (std::size_t i = 0; i < count; ++i) with_heading += candidates[i].heading == heading ? 1 : 0;
    std::size_t middle = with_heading / 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (candidates[i].heading != heading) continue;
        if (middle-- == 0) return candidates[i];
    }
    return candidates[0];
}

void follow_ship(ship_estimate& ship, const world_model& world, const decoded_frame& frame) {
    const std::int32_t advanced = world.frames_advanced;
    const bool last_changes = world.snapshot.buffer_select != 0;
    const screen_object* item = find_ship_item(frame);
    const bool shown = item != nullptr && frame.direction_valid != 0;
    bool escape = false;
    for (std::int32_t n = 0; n < advanced; ++n) {
        const std::uint8_t key = elapsed_command(world, n);
        escape = escape || (key & key_escape) != 0;
    }
    // A ship that is gone neither turns nor moves; one lost to a hit was hit before the frame's
    // controls, one that jumped into hyperspace went after them.
    const bool moved = ship.tracked != 0 && (shown || escape);
    for (std::int32_t n = 0; n < advanced && moved; ++n) {
        const std::uint8_t key = elapsed_command(world, n);
        std::int32_t turn = 0;
        if ((key & key_left) != 0) {
            turn = 3;
        } else if ((key & key_right) != 0) {
            turn = -3;
        }
        if (turn != 0) {
            ship.headings = turned(ship.headings, turn);
            ship.heading = static_cast<std::uint8_t>(ship.heading + turn);
        }
        // The game changes the velocity on every other frame, in the phase of the last one.
        const bool changes = (advanced - 1 - n) % 2 == 0 ? last_changes : !last_changes;
        const bool thrust = (key & key_thrust) != 0;
        step_axis(ship.x, ship.x_count, turn, changes, thrust, true, field_width);
        step_axis(ship.y, ship.y_count, turn, changes, thrust, false, field_height);
    }

    if (!shown) {
        if (ship.tracked != 0) {
            ship.vx_before = taken(ship.x, ship.x_count, ship.heading).velocity;
            ship.vy_before = taken(ship.y, ship.y_count, ship.heading).velocity;
            ship.jumped = item == nullptr && escape ? 1 : 0;
        }
        if (item != nullptr) ship.wrecked = 1;
        ship.tracked = 0;
        return;
    }

    heading_set possible = ship.headings;
    const heading_set reading = interval_set(heading_range(frame.direction_dx, frame.direction_dy));
    bool any = false;
    for (std::size_t i = 0; i < possible.size(); ++i) {
        possible[i] &= reading[i];
        any = any || possible[i] != 0;
    }
    if (!any) possible = reading;

    const std::int32_t low_x = 8 * item->x;
    const std::int32_t low_y = 8 * item->y - 1024;
    bool measured = true;
    if (ship.tracked == 0) {
        if (ship.jumped != 0 && ship.wrecked == 0) {
            // Back from hyperspace: somewhere in the pixel, at rest or as fast as before.
            seed_axis(ship.x, ship.x_count, possible, low_x, field_width, nullptr, ship.vx_before, 0);
            seed_axis(ship.y, ship.y_count, possible, low_y, field_height, nullptr, ship.vy_before, 0);
        } else {
            // A new ship at the start, with what is left of the old one's velocity below a fine
            // unit a frame.
            seed_axis(ship.x, ship.x_count, possible, low_x, field_width, &ship_start.x, ship.vx_before & 0xFF,
                      ship.vx_before & 0xFF);
            seed_axis(ship.y, ship.y_count, possible, low_y, field_height, &ship_start.y, ship.vy_before & 0xFF,
                      ship.vy_before & 0xFF);
        }
    }
    keep(ship.x, ship.x_count, low_x, field_width, possible);
    keep(ship.y, ship.y_count, low_y, field_height, possible);
    heading_set both = headings_of(ship.x, ship.x_count);
    const heading_set on_y = headings_of(ship.y, ship.y_count);
    bool left = false;
    for (std::size_t i = 0; i < both.size(); ++i) {
        both[i] &= on_y[i];
        left = left || both[i] != 0;
    }
    if (left) {
        possible = both;
        keep(ship.x, ship.x_count, low_x, field_width, possible);
        keep(ship.y, ship.y_count, low_y, field_height, possible);
    } else {
        // Nothing the rules allow is left: the velocity is the world model's, which keeps its
        // estimate in the pixel, and it is not known.
        seed_axis(ship.x, ship.x_count, possible, low_x, field_width, nullptr, world.ship.vx, world.ship.vx);
        seed_axis(ship.y, ship.y_count, possible, low_y, field_height, nullptr, world.ship.vy, world.ship.vy);
        measured = false;
    }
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

// --- The rocks ---------------------------------------------------------------------------

// The rock at the motion its sightings allow, its own kept where it fits.
void take_sighted_motion(rock_slot& rock, const shot_sightings& sightings) {
    const sighted_motion guess{{rock.x, rock.y}, {rock.vx, rock.vy}, false};
    const sighted_motion motion = sighted(sightings, &guess);
    rock.x = motion.position.x;
    rock.y = motion.position.y;
    rock.vx = motion.velocity.x;
    rock.vy = motion.velocity.y;
}

// A rock whose track is still collecting sightings: its position and velocity as its sightings
// allow them, the model's own kept where they fit (a fragment foreseen under the random lock).
void refine_new_rock(rock_slot& rock, const track& source) {
    if (source.life != life_lasting || source.locked != 0 || source.history_length < 2) return;
    if (rock.life != rock_alive) return;
    const auto corner = [&](std::size_t k) {
        return point{8 * source.history[k].x, 8 * source.history[k].y - 1024};
    };
    shot_sightings sightings;
    start_sightings(sightings, corner(0));
    for (std::size_t k = 1; k < source.history_length; ++k) {
        if (!add_sighting(sightings, source.history_frame[k], corner(k))) return;
    }
    take_sighted_motion(rock, sightings);
}

// --- The random position through splits --------------------------------------------------

constexpr std::int32_t fragment_reach = 128;  // fine units from the parent to a new fragment
constexpr std::int32_t bytes_per_fragment = 6;
constexpr std::int32_t fragment_speed_limit = 31;  // fine units a frame, the game model's bound
// How far before and after the least position the model counted a split's bytes are looked
// for first.
constexpr std::int32_t floor_slack = 16;
constexpr std::int32_t floor_reach = 240;

struct fragment_shape {
    std::uint8_t kind_index = 0;
    std::int32_t vx = 0;
    std::int32_t vy = 0;
    bool operator==(const fragment_shape&) const = default;
};

// The corner of the pixel a track was seen in by the latest update.
point pixel_of(const track& t) { return {t.x & ~7, t.y & ~7}; }

// The fragment that the bytes from `position` on make from a parent, as spawn_fragment makes it.
fragment_shape fragment_from(std::int32_t position, std::int32_t parent_vx, std::int32_t parent_vy) {
    const auto at = [&](std::int32_t k) { return random_bytes[static_cast<std::size_t>(position + k)]; };
    return {static_cast<std::uint8_t>((at(0) >> 3) & 3), jittered_velocity(parent_vx, at(1)), jittered_velocity(parent_vy, at(5))};
}

// Where the fragment made as `shape` lay at its first sighting, for the first position of its
// parent within its grain that its sightings allow; false when none does.
bool fragment_start(const fragment_shape& shape, bool first_made, const pending_split& split, std::size_t k,
                    point& start) {
    for (std::int32_t gx = 0; gx < split.parent_x_grain; ++gx) {
        for (std::int32_t gy = 0; gy < split.parent_y_grain; ++gy) {
            std::int32_t x = split.parent_x + gx;
            std::int32_t y = split.parent_y + gy;
            if (first_made) {
                x ^= (shape.vx & 31) * 2;
            } else {
                y ^= (shape.vy & 31) * 2;
            }
            start = wrap_position({x + shape.vx, y + shape.vy});
            if (motion_fits(split.fragment_motion[k], start, {shape.vx, shape.vy})) return true;
        }
    }
    return false;
}

// Whether a fragment made from the parent as the bytes say fits the fragment's outline and
// sightings, for some position of the parent within its grain. The first fragment has its x
// changed by its x velocity, the second its y by its y velocity; each moved once in the frame
// of the split.
bool fragment_fits(const fragment_shape& shape, bool first_made, const pending_split& split, std::size_t k) {
    point start{};
    return shape.kind_index == split.fragment_kind[k] && fragment_start(shape, first_made, split, k, start);
}

// Whether the split's two fragments can have been made by the bytes from `position` on.
bool split_fits(const pending_split& split, std::int32_t position) {
    const std::uint8_t first_kind = (random_bytes[static_cast<std::size_t>(position)] >> 3) & 3;
    if (first_kind != split.fragment_kind[0] && first_kind != split.fragment_kind[1]) return false;
    const fragment_shape first = fragment_from(position, split.parent_vx, split.parent_vy);
    const fragment_shape second = fragment_from(position + bytes_per_fragment, split.parent_vx, split.parent_vy);
    return (fragment_fits(first, true, split, 0) && fragment_fits(second, false, split, 1)) ||
           (fragment_fits(first, true, split, 1) && fragment_fits(second, false, split, 0));
}

// The position of the byte after a split that started at `position`, in the latest frame.
std::int32_t position_after(const pending_split& split, std::int32_t position, std::int64_t frame) {
    // The split took twelve bytes at the start of its frame, each frame from it on one more,
    // and the later splits theirs.
    const std::int64_t next = position + 2 * bytes_per_fragment + 1 + (frame - split.frame) + split.later_bytes;
    return static_cast<std::int32_t>(next % random_period);
}

// A split the model made under a known position that the game did not make (its rock is
// still whole on screen) took bytes the game did not: the position is no longer known.
void drop_false_splits(extended_model& model, const std::array<std::int8_t, rock_slots>& lives_before,
                       const std::array<rock_slot, rock_slots>& stepped) {
    if (model.observed.random_pos < 0) return;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        const bool split_here = lives_before[i] == rock_alive && stepped[i].life != rock_alive && stepped[i].size_class != 0;
        if (split_here && model.rock_tracks.tracks[i].life == life_lasting) {
            model.random_locked = 0;
            model.observed.random_pos = -1;
            return;
        }
    }
}

// Notes the splits of this update: a lasting rock track that has turned into an explosion. A
// split the model foresaw under a known position changes nothing; any other one that made
// fragments leaves the position unknown until its fragments, and those of the splits after it,
// tell it.
//
// `frame_start` is the position at the start of the frame of the split when the model knew it
// then and took no byte the game did not (-1 otherwise): the split's bytes came from there, so
// that position alone is tried first.
void note_splits(extended_model& model, const world_model& world, const std::array<rock_slot, rock_slots>& stepped,
                 std::int32_t frame_start) {
    std::int32_t parent = -1;
    std::int32_t splits = 0;
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = world.tracks[i];
        if (model.track_before[i] == 0 || t.life <= 1 || t.life >= life_lasting) continue;
        if (t.size_class == 0) continue;  // a small rock breaks into nothing and takes no bytes
        const bool foreseen = model.observed.random_pos >= 0 && stepped[i].life != rock_alive;
        if (foreseen) continue;
        ++splits;
        parent = static_cast<std::int32_t>(i);
    }
    model.splits_in_update = splits;
    if (splits == 0) return;
    model.random_locked = 0;
    model.observed.random_pos = -1;
    pending_split& split = model.split;

    // Whose fragments are whose is not told for two splits at once, and a parent whose
    // velocity was not fixed does not tell what the bytes made of it: such splits only take
    // their bytes from the split followed.
    const track& p = world.tracks[static_cast<std::size_t>(parent)];
    const rock_slot& moved = stepped[static_cast<std::size_t>(parent)];
    const bool usable = splits == 1 && model.track_before[static_cast<std::size_t>(parent)] == 2 &&
                        moved.life != 0 && moved.vx == p.vx && moved.vy == p.vy;
    if (!usable) {
        if (split.active != 0) split.later_bytes += splits * 2 * bytes_per_fragment;
        return;
    }

    // The positions still possible at the split followed go on to this one: its first byte
    // comes after theirs and every frame's since.
    pending_split next{};
    next.frame = model.frame;
    if (model.floor_position >= 0) next.floor = (model.floor_position + model.frames_in_update - 1) % random_period;
    if (split.active != 0 && split.narrowed != 0) {
        next.narrowed = 1;
        for (std::size_t c = 0; c < split.candidate_count; ++c) {
            next.candidates[c] = (position_after(split, split.candidates[c], model.frame) - 1 + random_period) % random_period;
        }
        next.candidate_count = split.candidate_count;
    } else if (frame_start >= 0) {
        next.narrowed = 1;
        next.carried = 1;
        next.candidates[0] = frame_start;
        next.candidate_count = 1;
    }
    // Where the hit found the parent: the model moved it on through the frame unless it
    // foresaw the hit itself.
    const point found_at = moved.life == rock_alive ? wrap_position({moved.x - moved.vx, moved.y - moved.vy})
                                                    : point{moved.x, moved.y};
    next.parent_x = found_at.x;
    next.parent_y = found_at.y;
    next.parent_vx = p.vx;
    next.parent_vy = p.vy;
    next.parent_x_grain = moved.x_grain;
    next.parent_y_grain = moved.y_grain;
    next.size_class = static_cast<std::uint8_t>(p.size_class - 1);
    std::size_t fragments = 0;
    for (std::size_t i = 0; i < track_count && fragments < 2; ++i) {
        const track& t = world.tracks[i];
        if (t.life != life_lasting || t.history_length != 1 || t.size_class != next.size_class) continue;
        if (!near({t.x, t.y}, {p.x, p.y}, fragment_reach)) continue;
        start_sightings(next.fragment_motion[fragments], pixel_of(t), fragment_speed_limit);
        next.fragment_kind[fragments] = t.kind_index;
        next.fragment_track[fragments] = static_cast<std::int32_t>(i);
        ++fragments;
    }
    if (fragments < 2) {
        if (split.active != 0) split.later_bytes += 2 * bytes_per_fragment;
        return;
    }
    next.active = 1;
    split = next;
}

// Follows a fragment to the track whose pixel its sightings allow, the nearest to where they
// put it when several do, and not the track `taken` by the other fragment; -1 when none does.
std::int32_t follow_fragment(shot_sightings& motion, std::uint8_t kind_index, std::uint8_t size_class,
                             const world_model& world, std::int32_t taken) {
    const std::int32_t frames = motion.frames + world.frames_advanced;
    const sighted_motion now = sighted(motion);
    const point expected = wrap_position({now.position.x + now.velocity.x * world.frames_advanced,
                                          now.position.y + now.velocity.y * world.frames_advanced});
    std::int32_t best = -1;
    std::int32_t best_distance = 0;
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = world.tracks[i];
        if (static_cast<std::int32_t>(i) == taken) continue;
        if (t.life != life_lasting || t.size_class != size_class || t.kind_index != kind_index) continue;
        if (!sighting_fits(motion, frames, pixel_of(t))) continue;
        const point d = wrap_delta(pixel_of(t), expected);
        const std::int32_t distance = std::abs(d.x) + std::abs(d.y);
        if (best < 0 || distance < best_distance) {
            best = static_cast<std::int32_t>(i);
            best_distance = distance;
        }
    }
    if (best >= 0) add_sighting(motion, frames, pixel_of(world.tracks[static_cast<std::size_t>(best)]));
    return best;
}

// The fragments of a split whose bytes are now known, still in view, at the motions the bytes
// made: exact from here on.
void place_resolved_fragments(extended_model& model, const pending_split& split) {
    const std::int32_t position = split.candidates[0];
    const fragment_shape first = fragment_from(position, split.parent_vx, split.parent_vy);
    const fragment_shape second = fragment_from(position + bytes_per_fragment, split.parent_vx, split.parent_vy);
    const bool in_order = fragment_fits(first, true, split, 0) && fragment_fits(second, false, split, 1);
    for (std::size_t k = 0; k < 2; ++k) {
        if (split.fragment_lost[k] != 0 || split.fragment_track[k] < 0) continue;
        const bool first_made = (k == 0) == in_order;
        const fragment_shape& shape = first_made ? first : second;
        point start{};
        if (!fragment_start(shape, first_made, split, k, start)) continue;
        const auto track = static_cast<std::size_t>(split.fragment_track[k]);
        rock_slot& rock = model.observed.rocks[track];
        if (rock.life != rock_alive) continue;
        const std::int32_t frames = split.fragment_motion[k].frames;
        const point now = wrap_position({start.x + shape.vx * frames, start.y + shape.vy * frames});
        rock.x = now.x;
        rock.y = now.y;
        rock.vx = shape.vx;
        rock.vy = shape.vy;
        model.fragments[track].active = 0;
    }
}

// Each frame after a split, the positions of its first byte that its fragments' outlines and
// sightings allow, among those the splits before it left; a single one gives the position now.
// A split whose fragments are lost from view before that is given up.
void resolve_split(extended_model& model, const world_model& world) {
    pending_split& split = model.split;
    if (split.active == 0) return;
    if (split.frame != model.frame) {
        // A fragment lost from view (hit, most often) still tells by the sightings it had.
        std::int32_t taken = -1;
        for (std::size_t k = 0; k < 2; ++k) {
            if (split.fragment_lost[k] != 0) continue;
            const std::int32_t found =
                follow_fragment(split.fragment_motion[k], split.fragment_kind[k], split.size_class, world, taken);
            if (found >= 0) {
                taken = found;
                split.fragment_track[k] = found;
            } else {
                split.fragment_lost[k] = 1;
            }
        }
        // With both lost, only positions already narrowed go on, to the next split.
        if (split.fragment_lost[0] != 0 && split.fragment_lost[1] != 0 && split.narrowed == 0) {
            split.active = 0;
            return;
        }
    }
    if (split.narrowed != 0) {
        std::uint8_t kept = 0;
        for (std::size_t c = 0; c < split.candidate_count; ++c) {
            if (split_fits(split, split.candidates[c])) split.candidates[kept++] = split.candidates[c];
        }
        split.candidate_count = kept;
        // The position carried into the split was not the game's: every one is tried.
        if (kept == 0 && split.carried != 0) split.narrowed = 0;
        split.carried = 0;
    }
    if (split.narrowed == 0 && split.floor >= 0) {
        // Bytes are taken from one sequence in order: the split's came a few after the least
        // position the model counted since it last knew it (what it could not count, the
        // intruder's say, only moves the position on).
        std::size_t count = 0;
        for (std::int32_t d = -floor_slack; d < floor_reach; ++d) {
            const std::int32_t position = (split.floor + d + random_period) % random_period;
            if (!split_fits(split, position)) continue;
            if (count < split_candidate_room) split.candidates[count] = position;
            ++count;
        }
        split.floor = -1;
        if (count > 0 && count <= split_candidate_room) {
            split.candidate_count = static_cast<std::uint8_t>(count);
            split.narrowed = 1;
        }
    }
    if (split.narrowed == 0) {
        std::size_t count = 0;
        for (std::int32_t position = 0; position < random_period; ++position) {
            if (!split_fits(split, position)) continue;
            if (count < split_candidate_room) split.candidates[count] = position;
            ++count;
        }
        if (count > split_candidate_room) return;  // too many yet: the next sightings narrow them
        split.candidate_count = static_cast<std::uint8_t>(count);
        split.narrowed = 1;
    }
    if (split.candidate_count == 0) {
        split.active = 0;
        return;
    }
    if (split.candidate_count > 1) return;
    model.observed.random_pos = position_after(split, split.candidates[0], model.frame);
    model.random_locked = 1;
    split.active = 0;
    place_resolved_fragments(model, split);
}

// A new wave on an empty field while the position is known: the rocks took seven bytes each,
// from the position after the frame's own byte, in slot order: the outline from the first, the
// edge it came in on from the seventh. How the game makes the wave's velocities from the bytes
// between is its own; each rock was moved once before it was shown, by at most a rock's top
// speed, so it lies that near its edge. Rocks that the bytes do not explain (another outline,
// too far from their edge) mean the position was not the game's: it is dropped. The rocks'
// positions and velocities stay as their sightings make them.
// Where the `k`-th rock of a wave whose bytes start at `first` came in: on its edge, by its
// seventh byte.
point wave_entry(std::int32_t first, std::size_t k) {
    const std::uint8_t edge = random_bytes[static_cast<std::size_t>(first + 7 * static_cast<std::int32_t>(k) + 6)];
    point entry{};
    if ((edge & 1) == 0) {
        entry.x = ((edge >> 1) & 31) << 8;
    } else {
        std::int32_t row = (edge >> 1) & 31;
        if (row >= 24) row &= 23;
        entry.y = row << 8;
    }
    return entry;
}

bool carry_into_wave(game_state& state) {
    const std::int32_t first = state.random_pos;
    std::size_t count = 0;
    while (count < rock_slots && state.rocks[count].life == rock_alive) ++count;
    for (std::size_t k = 0; k < count; ++k) {
        const rock_slot& rock = state.rocks[k];
        const std::uint8_t outline = random_bytes[static_cast<std::size_t>(first + 7 * static_cast<std::int32_t>(k))];
        if (((outline >> 3) & 3) != rock.kind_index) return false;
        const point entry = wave_entry(first, k);
        if (!near(entry, {rock.x, rock.y}, fragment_speed_limit + pixel_size)) return false;
    }
    state.random_pos = static_cast<std::int32_t>((first + 7 * static_cast<std::int64_t>(count)) % random_period);
    return true;
}

// The entries of a wave just carried into (`state` as carry_into_wave leaves it): each rock
// came in there and moved once before it was first shown, in this update's frame.
void note_wave_entries(extended_model& model, const game_state& state) {
    std::size_t count = 0;
    while (count < rock_slots && state.rocks[count].life == rock_alive) ++count;
    const std::int32_t first =
        static_cast<std::int32_t>((state.random_pos - 7 * static_cast<std::int64_t>(count)) % random_period + random_period) %
        random_period;
    for (std::size_t k = 0; k < count; ++k) {
        model.wave_entries[k] = {wave_entry(first, k), model.frame, 1};
    }
}

// A young wave rock whose entry is known, at the motion that its entry and its sightings allow:
// the entry is a sighting to the fine unit, a frame before the first.
void place_wave_rock(const wave_entry_record& entry, const track& source, rock_slot& rock, std::int64_t frame) {
    if (entry.known == 0 || source.life != life_lasting || source.locked != 0 || source.history_length == 0) return;
    if (rock.life != rock_alive) return;
    // The track's sightings must be the rock's since the wave came.
    if (frame - entry.frame != source.history_frame[source.history_length - 1]) return;
    shot_sightings sightings;
    start_exact_sightings(sightings, entry.at, fragment_speed_limit);
    for (std::size_t k = 0; k < source.history_length; ++k) {
        if (!add_sighting(sightings, source.history_frame[k] + 1,
                          {8 * source.history[k].x, 8 * source.history[k].y - 1024}))
            return;
    }
    take_sighted_motion(rock, sightings);
}

// Rocks enough for a wave's outlines and edges to tell its position among the few near the
// least one counted.
constexpr std::size_t wave_rocks_to_tell = 4;

// The position of a new wave's first byte, searched just after `floor`: set in `state` (as
// carry_into_wave leaves it) when exactly one position there explains the wave's rocks.
bool find_wave_near(game_state& state, std::int32_t floor) {
    std::size_t count = 0;
    while (count < rock_slots && state.rocks[count].life == rock_alive) ++count;
    if (count < wave_rocks_to_tell) return false;
    const std::int32_t unknown = state.random_pos;
    std::int32_t found = -1;  // the position after the wave's bytes
    for (std::int32_t d = -floor_slack; d < floor_reach; ++d) {
        state.random_pos = (floor + d + random_period) % random_period;
        if (!carry_into_wave(state)) continue;
        if (found >= 0) {
            found = -1;  // two explain it: neither is trusted
            break;
        }
        found = state.random_pos;
    }
    state.random_pos = found >= 0 ? found : unknown;
    return found >= 0;
}

// Whether track `j` can be the parent of the new fragment `source`: lasting before this update
// and exploding now, a size larger and near enough.
bool could_be_parent(const extended_model& model, std::size_t j, const track& source) {
    const track& parent = model.rock_tracks.tracks[j];
    if (model.track_before[j] == 0 || parent.life <= 1 || parent.life >= life_lasting) return false;
    return parent.size_class == source.size_class + 1 && near({parent.x, parent.y}, {source.x, source.y}, fragment_reach);
}

// A fragment seen once, of a split the model did not foresee: until a second sighting tells
// more, it moves as its parent did, within the fragments' bounds (the middle of what the bytes
// can make of it).
void guess_fragment(const extended_model& model, rock_slot& rock, const track& source) {
    if (source.life != life_lasting || source.history_length != 1 || rock.vx != 0 || rock.vy != 0) return;
    const auto& tracks = model.rock_tracks.tracks;
    for (std::size_t j = 0; j < track_count; ++j) {
        const track& parent = tracks[j];
        if (!could_be_parent(model, j, source)) continue;
        rock.vx = jittered_velocity(parent.vx, 0);
        rock.vy = jittered_velocity(parent.vy, 0);
        return;
    }
}

// --- Young fragments of unforeseen splits -------------------------------------------------

// The velocities that a fragment can get on one axis from its parent's (one random byte: 32
// changes, clamped), each with the number of changes that give it.
struct jitter_outcomes {
    std::array<std::int32_t, 32> velocity{};
    std::array<std::int32_t, 32> weight{};
    std::size_t count = 0;
};

jitter_outcomes outcomes_of(std::int32_t parent_velocity) {
    jitter_outcomes result;
    for (std::int32_t change = -16; change < 16; ++change) {
        // A byte whose bit 7 is clear adds its low four bits; one whose bit 7 is set adds them less 16.
        const auto byte = static_cast<std::uint8_t>(change < 0 ? 0x80 | (change + 16) : change);
        const std::int32_t v = jittered_velocity(parent_velocity, byte);
        std::size_t k = 0;
        while (k < result.count && result.velocity[k] != v) ++k;
        if (k == result.count) {
            result.velocity[k] = v;
            ++result.count;
        }
        ++result.weight[k];
    }
    return result;
}

// One axis of a fragment: its position in the frame of its first sighting and its velocity.
struct fragment_axis {
    std::int32_t start = 0;
    std::int32_t velocity = 0;
    std::int32_t weight = 0;  // 0: no motion fits
};

// The likeliest motion on one axis that the track's sightings allow for a fragment made from a
// parent at `parent` (+ 0..grain - 1), with that axis changed by its velocity (`changed`) or
// not, and moved once in the frame of its split; among equally likely ones the middle, and the
// middle of the parent's positions that fit.
fragment_axis fragment_axis_from(const track& source, bool on_x, std::int32_t parent, std::uint8_t grain,
                                 std::int32_t parent_velocity, bool changed) {
    const std::int32_t size = on_x ? field_width : field_height;
    const auto wrap = [size](std::int32_t v) { return ((v % size) + size) % size; };
    const jitter_outcomes outcomes = outcomes_of(parent_velocity);
    std::array<std::int32_t, 32> fitting_start{};  // per outcome: the middle fitting start, or -1
    std::int32_t best_weight = 0;
    for (std::size_t k = 0; k < outcomes.count; ++k) {
        const std::int32_t v = outcomes.velocity[k];
        std::int32_t first = -1;
        std::int32_t last = -1;
        for (std::int32_t g = 0; g < std::max<std::int32_t>(grain, 1); ++g) {
            std::int32_t at = wrap(parent + g);
            if (changed) at ^= (v & 31) * 2;
            const std::int32_t start = wrap(at + v);
            bool fits = true;
            for (std::size_t h = 0; h < source.history_length && fits; ++h) {
                const std::int32_t corner =
                    on_x ? 8 * source.history[h].x : wrap(8 * source.history[h].y - 1024);
                fits = (wrap(start + v * source.history_frame[h]) & ~7) == corner;
            }
            if (!fits) continue;
            if (first < 0) first = g;
            last = g;
        }
        if (first < 0) {
            fitting_start[k] = -1;
            continue;
        }
        std::int32_t at = wrap(parent + (first + last) / 2);
        if (changed) at ^= (v & 31) * 2;
        fitting_start[k] = wrap(at + v);
        best_weight = std::max(best_weight, outcomes.weight[k]);
    }
    fragment_axis result;
    if (best_weight == 0) return result;
    // The middle, by velocity, of the likeliest outcomes.
    std::array<std::size_t, 32> likeliest{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < outcomes.count; ++k) {
        if (fitting_start[k] >= 0 && outcomes.weight[k] == best_weight) likeliest[n++] = k;
    }
    std::sort(likeliest.begin(), likeliest.begin() + static_cast<std::ptrdiff_t>(n),
              [&](std::size_t a, std::size_t b) { return outcomes.velocity[a] < outcomes.velocity[b]; });
    const std::size_t k = likeliest[n / 2];
    return {fitting_start[k], outcomes.velocity[k], best_weight};
}

// Notes a fragment seen for the first time, of a split the model did not foresee, with the
// parent that the hit found near it: a track that was lasting before and explodes now.
void note_fragment(extended_model& model, std::size_t i, const track& source, bool foreseen,
                   const std::array<rock_slot, rock_slots>& stepped) {
    fragment_origin& origin = model.fragments[i];
    if (source.life != life_lasting || source.history_length == 0) {
        origin.active = 0;
        return;
    }
    if (source.history_length != 1) return;
    origin.active = 0;
    if (foreseen) return;
    const auto& tracks = model.rock_tracks.tracks;
    for (std::size_t j = 0; j < track_count; ++j) {
        const track& parent = tracks[j];
        if (!could_be_parent(model, j, source)) continue;
        // A parent whose track had not locked yet is taken as the model had it: a young
        // fragment followed the same way, most often.
        const rock_slot& moved = stepped[j];
        if (moved.life == 0) continue;
        if (model.track_before[j] == 2 && (moved.vx != parent.vx || moved.vy != parent.vy)) continue;
        const point found_at = moved.life == rock_alive ? wrap_position({moved.x - moved.vx, moved.y - moved.vy})
                                                        : point{moved.x, moved.y};
        origin = {found_at.x, found_at.y, moved.vx, moved.vy, moved.x_grain, moved.y_grain, 1};
        return;
    }
}

// Whether a new track lies near a rock that the model split in this update (with fragments).
bool made_fragments_near(const track& source,
                         const std::array<std::int8_t, rock_slots>& lives_before,
                         const std::array<rock_slot, rock_slots>& stepped) {
    if (source.life != life_lasting || source.history_length != 1) return false;
    for (std::size_t j = 0; j < rock_slots; ++j) {
        if (lives_before[j] != rock_alive || stepped[j].life == rock_alive || stepped[j].life == 0) continue;
        if (stepped[j].size_class != source.size_class + 1) continue;
        if (near({stepped[j].x, stepped[j].y}, {source.x, source.y}, fragment_reach)) return true;
    }
    return false;
}

// A young fragment of an unforeseen split at the likeliest motion its parent and sightings
// allow: made first (its x changed by its x velocity) or second (its y by its y velocity).
// From its second sighting on: a single one leaves motions far apart, and the likeliest of
// them is a worse guess to plan on than the middle (guess_fragment). False when none fits.
bool place_fragment(const fragment_origin& origin, const track& source, rock_slot& rock) {
    if (origin.active == 0 || source.locked != 0 || source.history_length < 2 || rock.life != rock_alive) return false;
    fragment_axis best_x{};
    fragment_axis best_y{};
    std::int64_t best_weight = 0;
    for (const bool first_made : {true, false}) {
        const fragment_axis x =
            fragment_axis_from(source, true, origin.parent_x, origin.parent_x_grain, origin.parent_vx, first_made);
        const fragment_axis y =
            fragment_axis_from(source, false, origin.parent_y, origin.parent_y_grain, origin.parent_vy, !first_made);
        const std::int64_t weight = std::int64_t{x.weight} * y.weight;
        if (weight > best_weight) {
            best_weight = weight;
            best_x = x;
            best_y = y;
        }
    }
    if (best_weight == 0) return false;
    const std::int32_t frames = source.history_frame[source.history_length - 1];
    const point now = wrap_position({best_x.start + best_x.velocity * frames, best_y.start + best_y.velocity * frames});
    rock.x = now.x;
    rock.y = now.y;
    rock.vx = best_x.velocity;
    rock.vy = best_y.velocity;
    return true;
}

// The wave's weight and the random lock, by the decision's own rules, on this model's state.
void follow_random_position(extended_model& model, const world_model& world) {
    const bool known = model.random_locked != 0 && model.observed.random_pos >= 0;
    const std::int32_t weight_before = model.rock_weight;
    decision_context context(world);
    context.rock_weight = model.rock_weight;
    context.wave_weight = model.wave_weight;
    context.frames_since_rise = model.frames_since_rise;
    context.random_locked = model.random_locked;
    context.observed = model.observed;
    update_rock_weight(context);
    if (context.frames_since_rise == 0) model.wave_clean = 1;
    // Frames with the intruder, without the ship or just after it came back may take bytes of
    // their own: when and how the server's intruder takes its bytes is its own choice, so the
    // position holds only through frames without it.
    const bool clean =
        model.observed.intruder_visible == 0 && model.observed.ship_present != 0 && model.ship_was_present != 0;
    if (!clean) model.wave_clean = 0;
    model.ship_was_present = model.observed.ship_present;
    if (known && weight_before == 0 && context.rock_weight > 0) {
        // The position goes on into the wave when the wave's bytes explain its rocks.
        if (carry_into_wave(context.observed)) {
            context.random_locked = 1;
            model.split.active = 0;
            note_wave_entries(model, context.observed);
        }
    } else if (!known && model.floor_position >= 0 && weight_before == 0 && context.rock_weight > 0) {
        // Not known, but a little after the least position counted: a wave whose bytes explain
        // its rocks at one position there alone gives it.
        if (find_wave_near(context.observed, (model.floor_position + world.frames_advanced) % random_period)) {
            context.random_locked = 1;
            model.split.active = 0;
            note_wave_entries(model, context.observed);
        }
    }
    if (context.random_locked == 0 && context.frames_since_rise < lock_search_frames && model.wave_clean != 0) {
        find_random_position(context);
    }
    model.rock_weight = context.rock_weight;
    model.wave_weight = context.wave_weight;
    model.frames_since_rise = context.frames_since_rise;
    model.random_locked = context.random_locked;
    model.observed.rocks = context.observed.rocks;
    model.observed.random_pos = context.observed.random_pos;
    if (!clean) {
        model.random_locked = 0;
        model.split.active = 0;
    }
    if (model.random_locked == 0) model.observed.random_pos = -1;
}

}  // namespace

void reset_extended_model(extended_model& model) {
    model = extended_model{};
    reset_model(model.rock_tracks);
}

void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame) {
    if (world.frame == nullptr || world.frames_advanced <= 0) return;
    game_state& state = model.observed;

    const bool known_before = state.random_pos >= 0;
    const std::int32_t position_before = state.random_pos;
    std::array<std::int8_t, rock_slots> alive_before{};
    for (std::size_t i = 0; i < rock_slots; ++i) alive_before[i] = state.rocks[i].life;
    // The elapsed frames, under the commands the server ran in them.
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        step_frame(state, elapsed_command(world, n));
    }
    model.frame += world.frames_advanced;
    const std::array<rock_slot, rock_slots> stepped = state.rocks;

    follow_ship(model.ship, world, frame);
    put_ship(model.ship, state);

    // The object pass of the world model, with its own reading of the entry: the rock items
    // go to this model's tracks.
    const std::size_t entry = entry_index(frame);
    const bool taken = entry_is_intruders(model, frame, entry, world.frames_advanced);
    std::size_t rocks_from = entry + (taken ? 1 : 0);
    if (rocks_from < frame.objects.size() && frame.objects[rocks_from].kind == object_kind::ship) ++rocks_from;
    model.rock_tracks.frames_advanced = world.frames_advanced;
    model.rock_tracks.frames_lost = world.frames_lost;
    update_tracks(model.rock_tracks, std::span<const screen_object>(frame.objects).subspan(std::min(rocks_from, frame.objects.size())));
    model.entry_taken = taken ? 1 : 0;
    if (taken) {
        model.entry_x = 8 * frame.objects[entry].x;
        model.entry_y = 8 * frame.objects[entry].y - 1024;
    }
    const auto& tracks = model.rock_tracks.tracks;
    bool refuted = false;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        sync_rock(tracks[i], state.rocks[i]);
        // A fragment the model made under a known position agrees with its first sighting.
        const bool foreseen = known_before && (state.rocks[i].vx != 0 || state.rocks[i].vy != 0);
        if (known_before && !foreseen && made_fragments_near(tracks[i], alive_before, stepped)) refuted = true;
        note_fragment(model, i, tracks[i], foreseen, stepped);
        if (place_fragment(model.fragments[i], tracks[i], state.rocks[i])) continue;
        refine_new_rock(state.rocks[i], tracks[i]);
        guess_fragment(model, state.rocks[i], tracks[i]);
    }

    // A split the model made whose fragments are not where its bytes put them: the position
    // was not the game's (the intruder, say, took bytes the model could not count).
    if (refuted) {
        model.random_locked = 0;
        state.random_pos = -1;
    }

    follow_shots(model, world);

    sync_intruder_and_phase(state, world);

    model.frames_in_update = world.frames_advanced;
    model.splits_in_update = 0;
    drop_false_splits(model, alive_before, stepped);
    const bool one_byte = model.observed.random_pos >= 0 && world.frames_advanced == 1 &&
                          model.observed.random_pos == (position_before + 1) % random_period;
    note_splits(model, model.rock_tracks, stepped, one_byte ? position_before : -1);
    resolve_split(model, model.rock_tracks);
    follow_random_position(model, world);
    for (std::size_t i = 0; i < rock_slots; ++i) {
        if (tracks[i].life != life_lasting || tracks[i].locked != 0) model.wave_entries[i].known = 0;
        place_wave_rock(model.wave_entries[i], tracks[i], state.rocks[i], model.frame);
    }
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = tracks[i];
        model.track_before[i] = t.life != life_lasting ? 0 : (t.locked != 0 ? 2 : 1);
    }
    if (model.observed.random_pos >= 0) {
        model.floor_position = model.observed.random_pos;
    } else if (model.floor_position >= 0) {
        const std::int32_t counted = world.frames_advanced + model.splits_in_update * 2 * bytes_per_fragment;
        model.floor_position = (model.floor_position + counted) % random_period;
    }
    model.valid = 1;
}

}  // namespace quorvane
