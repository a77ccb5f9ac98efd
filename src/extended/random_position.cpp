// The wave and the random position: carried into a new wave when the wave's bytes explain its
// rocks, found again near the least position counted, or locked by the wave's outlines.

#include "extended/update_steps.hpp"

#include <array>

#include "game/random_lock.hpp"
#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/object_tracking.hpp"

namespace quorvane::extended_steps {

namespace {

constexpr std::int32_t pixel_size = 8;  // fine units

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

// A new wave on an empty field while the position is known: the rocks took seven bytes each,
// from the position after the frame's own byte, in slot order: the outline from the first, the
// edge it came in on from the seventh. How the game makes the wave's velocities from the bytes
// between is its own; each rock was moved once before it was shown, by at most a rock's top
// speed, so it lies that near its edge. Rocks that the bytes do not explain (another outline,
// too far from their edge) mean the position was not the game's: it is dropped. The rocks'
// positions and velocities stay as their sightings make them.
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

}  // namespace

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
                          {fine_x(source.history[k].x), fine_y(source.history[k].y)}))
            return;
    }
    take_sighted_motion(rock, sightings);
}

// The wave's weight and the random lock, by the decision's own rules, on this model's state.
void follow_random_position(extended_model& model, const world_model& world) {
    const bool known = model.wave.random_locked != 0 && model.observed.random_pos >= 0;
    const std::int32_t weight_before = model.wave.rock_weight;
    wave_state wave = model.wave;
    game_state observed = model.observed;
    update_rock_weight(wave, observed);
    if (wave.frames_since_rise == 0) model.wave_clean = 1;
    // Frames with the intruder, without the ship or just after it came back may take bytes of
    // their own: when and how the server's intruder takes its bytes is its own choice, so the
    // position holds only through frames without it.
    const bool clean =
        model.observed.intruder_visible == 0 && model.observed.ship_present != 0 && model.ship_was_present != 0;
    if (!clean) model.wave_clean = 0;
    model.ship_was_present = model.observed.ship_present;
    if (known && weight_before == 0 && wave.rock_weight > 0) {
        // The position goes on into the wave when the wave's bytes explain its rocks.
        if (carry_into_wave(observed)) {
            wave.random_locked = 1;
            model.split.active = 0;
            note_wave_entries(model, observed);
        }
    } else if (!known && model.floor_position >= 0 && weight_before == 0 && wave.rock_weight > 0) {
        // Not known, but a little after the least position counted: a wave whose bytes explain
        // its rocks at one position there alone gives it.
        if (find_wave_near(observed, (model.floor_position + world.frames_advanced) % random_period)) {
            wave.random_locked = 1;
            model.split.active = 0;
            note_wave_entries(model, observed);
        }
    }
    if (wave.random_locked == 0 && wave.frames_since_rise < lock_search_frames && model.wave_clean != 0) {
        find_random_position(wave, observed);
    }
    model.wave = wave;
    model.observed.rocks = observed.rocks;
    model.observed.random_pos = observed.random_pos;
    if (!clean) {
        model.wave.random_locked = 0;
        model.split.active = 0;
    }
    if (model.wave.random_locked == 0) model.observed.random_pos = -1;
}

}  // namespace quorvane::extended_steps
