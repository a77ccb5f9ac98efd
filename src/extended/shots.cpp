// The shots of the extended model, each followed by its sightings: the ship's own from the
// model's launch, another craft's from its sightings alone, an intruder's shot before its
// sightings fix it along the line from the intruder at the speed of the last one fixed.

#include "extended/update_steps.hpp"

#include <array>
#include <cstdlib>

#include "game/simulation.hpp"

namespace quorvane::extended_steps {

namespace {

// A shot the ship fired is first seen within this many fine units of where the model put it.
constexpr std::int32_t own_shot_reach = 24;

bool same_pixel(point a, point b) { return (a.x >> 3) == (b.x >> 3) && (a.y >> 3) == (b.y >> 3); }

// The observation a shot slot goes on with: one at its modelled pixel first, then one its
// sightings allow, then (for a shot without sightings yet) one near the modelled position.
std::int32_t find_observation(const shot_slot& shot, const shot_sightings& sightings, std::int32_t frames,
                              const std::array<shot_observation, shot_entries>& observed,
                              const std::array<bool, shot_entries>& matched, bool may_start) {
    const point at{shot.x, shot.y};
    for (std::size_t j = 0; j < shot_entries; ++j) {
        if (observed[j].present != 0 && !matched[j] && same_pixel({observed[j].x, observed[j].y}, at))
            return static_cast<std::int32_t>(j);
    }
    if (sightings.active != 0) {
        for (std::size_t j = 0; j < shot_entries; ++j) {
            if (observed[j].present != 0 && !matched[j] &&
                sighting_fits(sightings, sightings.frames + frames, {observed[j].x, observed[j].y}))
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
    const shot_sightings& sightings = model.shots[slot];
    const sighted_motion middle = sighted(sightings);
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
        if (sightings.frames == 0) return velocity_fits(sightings, rounded) ? sighted_with_velocity(sightings, rounded) : middle;
    }
    const velocity_bounds bounds = allowed_velocities(sightings);
    const std::int64_t pairs = std::int64_t{bounds.highest.x - bounds.lowest.x + 1} * (bounds.highest.y - bounds.lowest.y + 1);
    if (pairs <= 0 || pairs > guessed_velocity_room) return middle;
    point best = middle.velocity;
    std::int64_t best_score = -1;
    std::int64_t best_tie = 0;
    for (std::int32_t vx = bounds.lowest.x; vx <= bounds.highest.x; ++vx) {
        for (std::int32_t vy = bounds.lowest.y; vy <= bounds.highest.y; ++vy) {
            if (!velocity_fits(sightings, {vx, vy})) continue;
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
    return sighted_with_velocity(sightings, best);
}

// The intruder's shot in `slot` from its sightings; one whose velocity they fix gives the
// speed for the next ones.
void put_intruder_shot(extended_model& model, std::size_t slot) {
    const shot_sightings& sightings = model.shots[slot];
    put_motion(model.observed.shots[slot], intruder_shot_motion(model, slot), sightings.frames);
    const velocity_bounds bounds = allowed_velocities(sightings);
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

}  // namespace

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
        shot_sightings& sightings = model.shots[i];
        if (shot.life == 0) {
            sightings.active = 0;
            continue;
        }
        const bool own = static_cast<std::int32_t>(i) >= own_shot_first;
        const std::int32_t j = find_observation(shot, sightings, frames, observed, matched, own);
        if (j < 0) {
            // Every shot in flight is drawn: one not seen has ended.
            shot.life = 0;
            sightings.active = 0;
            continue;
        }
        matched[static_cast<std::size_t>(j)] = true;
        const shot_observation& o = observed[static_cast<std::size_t>(j)];
        const point at{o.x, o.y};
        const bool followed = sightings.active != 0 && add_sighting(sightings, sightings.frames + frames, at);
        if (!followed) start_sightings(sightings, at);
        if (own) {
            // The modelled launch where the sightings allow it.
            const sighted_motion launch{{shot.x, shot.y}, {shot.vx, shot.vy}, false};
            put_motion(shot, sighted(sightings, &launch), sightings.frames);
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

}  // namespace quorvane::extended_steps
