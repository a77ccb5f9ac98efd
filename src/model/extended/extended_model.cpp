#include "model/extended/extended_model.hpp"

#include <array>

#include "decision/decide.hpp"
#include "decision/random_lock.hpp"
#include "decision/simulation.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

constexpr std::int32_t lock_search_frames = 32;
// A shot the ship fired is first seen within this many fine units of where the model put it.
constexpr std::int32_t own_shot_reach = 24;

// Whether the item after the leading run of shots is one the world model takes for the
// intruder's entry: an intruder or any explosion.
std::uint8_t entry_after_shots(const decoded_frame& frame) {
    std::size_t i = 0;
    while (i < frame.objects.size() && i < shot_entries && frame.objects[i].kind == object_kind::shot) ++i;
    if (i == frame.objects.size()) return 0;
    const std::int32_t kind = frame.objects[i].kind;
    return kind == object_kind::intruder || is_explosion(kind) ? 1 : 0;
}

bool same_pixel(point a, point b) { return (a.x >> 3) == (b.x >> 3) && (a.y >> 3) == (b.y >> 3); }

bool near(point a, point b, std::int32_t reach) {
    const point d = wrap_delta(a, b);
    return d.x >= -reach && d.x <= reach && d.y >= -reach && d.y <= reach;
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

// Takes a sighting into the slot's record and sets the slot from what the record allows, the
// modelled motion kept where it fits.
void take_sighting(shot_slot& shot, shot_sightings& record, std::int32_t frames, point at) {
    if (record.active == 0 || !add_sighting(record, record.frames + frames, at)) start_sightings(record, at);
    const sighted_motion guess{{shot.x, shot.y}, {shot.vx, shot.vy}, false};
    const sighted_motion motion = sighted(record, &guess);
    shot.x = motion.position.x;
    shot.y = motion.position.y;
    shot.vx = motion.velocity.x;
    shot.vy = motion.velocity.y;
    shot.seen = record.frames;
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
            if (!own) --state.shots_in_flight;
            continue;
        }
        matched[static_cast<std::size_t>(j)] = true;
        const shot_observation& o = observed[static_cast<std::size_t>(j)];
        take_sighting(shot, record, frames, {o.x, o.y});
        if (!own) --state.shots_in_flight;
    }

    // New shots that are not the ship's go to the free slots of 0 and 1.
    for (std::size_t j = 0; j < shot_entries; ++j) {
        const shot_observation& o = observed[j];
        if (o.present == 0 || matched[j]) continue;
        for (std::size_t i = 0; i < 2; ++i) {
            shot_slot& shot = state.shots[i];
            if (shot.life != 0) continue;
            shot.seen = 0;
            shot.vx = 0;
            shot.vy = 0;
            shot.x = shot.start_x = o.x;
            shot.y = shot.start_y = o.y;
            shot.life = shot_life;
            shot.hit = no_slot;
            start_sightings(model.shots[i], {o.x, o.y});
            --state.shots_in_flight;
            break;
        }
    }
}

// The wave's weight and the random lock, by the decision's own rules, on this model's state.
void follow_random_position(extended_model& model, const world_model& world) {
    decision_context context(world);
    context.rock_weight = model.rock_weight;
    context.wave_weight = model.wave_weight;
    context.frames_since_rise = model.frames_since_rise;
    context.random_locked = model.random_locked;
    context.observed = model.observed;
    update_rock_weight(context);
    if (context.random_locked == 0 && context.frames_since_rise < lock_search_frames) {
        find_random_position(context);
    }
    model.rock_weight = context.rock_weight;
    model.wave_weight = context.wave_weight;
    model.frames_since_rise = context.frames_since_rise;
    model.random_locked = context.random_locked;
    model.observed.random_pos = context.observed.random_pos;
    // The intruder takes random bytes of its own, and frames without the ship may too.
    if (model.observed.intruder_visible != 0 || model.observed.ship_present == 0) model.random_locked = 0;
    if (model.random_locked == 0) model.observed.random_pos = -1;
}

}  // namespace

void reset_extended_model(extended_model& model) { model = extended_model{}; }

void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame) {
    if (world.frame == nullptr || world.frames_advanced <= 0) return;
    game_state& state = model.observed;

    // The elapsed frames, under the commands the server ran in them.
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        step_frame(state, elapsed_command(world, world.snapshot.key_history, world.snapshot.ping_echo, n));
    }

    state.ship_present = world.ship.tracked;
    state.ship_heading = world.ship.heading_min;
    state.ship_x = world.ship.x;
    state.ship_y = world.ship.y;
    state.ship_vx = world.ship.vx;
    state.ship_vy = world.ship.vy;
    model.ship.heading_min = world.ship.heading_min;
    model.ship.heading_max = world.ship.heading_max;

    for (std::size_t i = 0; i < rock_slots; ++i) sync_rock(world.tracks[i], state.rocks[i]);

    follow_shots(model, world);

    state.intruder_x = world.intruder.x;
    state.intruder_y = world.intruder.y;
    state.intruder_dx = world.intruder.dx;
    state.intruder_dy = world.intruder.dy;
    state.intruder_size_class = world.intruder.size_class;
    state.intruder_visible = world.intruder.visible;
    state.frame_phase = world.snapshot.buffer_select != 0 ? 1 : 0;
    model.entry_taken = entry_after_shots(frame);

    follow_random_position(model, world);
    model.valid = 1;
}

}  // namespace quorvane
