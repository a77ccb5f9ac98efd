// The random position through rock splits the model did not foresee: the bytes that made the
// fragments narrow the positions they can have come from, split after split, until one is left.

#include "extended/update_steps.hpp"

#include <array>
#include <cstdlib>

#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/object_tracking.hpp"

namespace quorvane::extended_steps {

namespace {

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
    for (std::int32_t gx = 0; gx < split.parent.x_grain; ++gx) {
        for (std::int32_t gy = 0; gy < split.parent.y_grain; ++gy) {
            std::int32_t x = split.parent.x + gx;
            std::int32_t y = split.parent.y + gy;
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
    const fragment_shape first = fragment_from(position, split.parent.vx, split.parent.vy);
    const fragment_shape second = fragment_from(position + bytes_per_fragment, split.parent.vx, split.parent.vy);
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
    const fragment_shape first = fragment_from(position, split.parent.vx, split.parent.vy);
    const fragment_shape second = fragment_from(position + bytes_per_fragment, split.parent.vx, split.parent.vy);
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

}  // namespace

split_parent parent_found(const rock_slot& moved) {
    const point found_at = moved.life == rock_alive ? wrap_position({moved.x - moved.vx, moved.y - moved.vy})
                                                    : point{moved.x, moved.y};
    return {found_at.x, found_at.y, moved.vx, moved.vy, moved.x_grain, moved.y_grain};
}

// A split the model made under a known position that the game did not make (its rock is
// still whole on screen) took bytes the game did not: the position is no longer known.
void drop_false_splits(extended_model& model, const std::array<std::int8_t, rock_slots>& lives_before,
                       const std::array<rock_slot, rock_slots>& stepped) {
    if (model.observed.random_pos < 0) return;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        const bool split_here = lives_before[i] == rock_alive && stepped[i].life != rock_alive && stepped[i].size_class != 0;
        if (split_here && model.rock_tracks.tracks[i].life == life_lasting) {
            model.wave.random_locked = 0;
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
    model.wave.random_locked = 0;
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
    next.parent = parent_found(moved);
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
    model.wave.random_locked = 1;
    split.active = 0;
    place_resolved_fragments(model, split);
}

}  // namespace quorvane::extended_steps
