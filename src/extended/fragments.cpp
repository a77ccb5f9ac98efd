// New rocks before their tracks lock: rocks still collecting sightings, and the young fragments
// of splits the model did not foresee, by the few motions their parent and the game's fragment
// rule leave.

#include "extended/update_steps.hpp"

#include <algorithm>
#include <array>

#include "game/simulation.hpp"
#include "model/object_tracking.hpp"

namespace quorvane::extended_steps {

namespace {

// Whether track `j` can be the parent of the new fragment `source`: lasting before this update
// and exploding now, a size larger and near enough.
bool could_be_parent(const extended_model& model, std::size_t j, const track& source) {
    const track& parent = model.rock_tracks.tracks[j];
    if (model.track_before[j] == 0 || parent.life <= 1 || parent.life >= life_lasting) return false;
    return parent.size_class == source.size_class + 1 && near({parent.x, parent.y}, {source.x, source.y}, fragment_reach);
}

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
                    on_x ? fine_x(source.history[h].x) : wrap(fine_y(source.history[h].y));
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

}  // namespace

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
        return point{fine_x(source.history[k].x), fine_y(source.history[k].y)};
    };
    shot_sightings sightings;
    start_sightings(sightings, corner(0));
    for (std::size_t k = 1; k < source.history_length; ++k) {
        if (!add_sighting(sightings, source.history_frame[k], corner(k))) return;
    }
    take_sighted_motion(rock, sightings);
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
        origin = {parent_found(moved), 1};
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
            fragment_axis_from(source, true, origin.parent.x, origin.parent.x_grain, origin.parent.vx, first_made);
        const fragment_axis y =
            fragment_axis_from(source, false, origin.parent.y, origin.parent.y_grain, origin.parent.vy, !first_made);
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

}  // namespace quorvane::extended_steps
