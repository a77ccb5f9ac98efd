#include "game/random_lock.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/geometry.hpp"

namespace quorvane {

namespace {

// The rocks of a wave fill the slots from 0 without a gap.
std::size_t wave_length(const std::array<rock_slot, rock_slots>& rocks) {
    std::size_t n = 0;
    while (n < rock_slots && rocks[n].life == rock_alive) ++n;
    return n;
}

// The track's position is exact to within its grain, so a coordinate below the grain
// counts as zero.
bool on_left_edge(const rock_slot& rock) { return (rock.x & (0 - rock.x_grain)) == 0; }
bool on_top_edge(const rock_slot& rock) { return (rock.y & (0 - rock.y_grain)) == 0; }

}  // namespace

std::int32_t rock_weight_of(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 3;
        case 2: return 7;
        default: return 1;
    }
}

std::int32_t live_rock_weight(const game_state& state) {
    std::int32_t weight = 0;
    for (const rock_slot& rock : state.rocks) {
        if (rock.life == rock_alive) weight += rock_weight_of(rock.size_class);
    }
    return weight;
}

void update_rock_weight(wave_state& wave, const game_state& observed) {
    const std::int32_t weight = live_rock_weight(observed);
    // A hit lowers the weight by exactly one, so only new rocks make it rise.
    if (weight > wave.rock_weight) {
        wave.wave_weight = weight;
        wave.frames_since_rise = 0;
        wave.random_locked = 0;
    } else if (wave.frames_since_rise < std::numeric_limits<std::int32_t>::max()) {
        ++wave.frames_since_rise;  // stops counting after a year of one wave
    }
    wave.rock_weight = weight;
}

spawn_check check_spawn_candidate(const game_state& observed, std::int32_t position) {
    std::array<rock_slot, rock_slots> rocks = observed.rocks;
    const std::size_t count = wave_length(rocks);

    spawn_check result;
    bool every_on_edge = false;
    while (!every_on_edge && result.steps < spawn_trace_limit) {
        every_on_edge = true;
        for (std::size_t i = 0; i < count; ++i) {
            rock_slot& rock = rocks[i];
            const point back = wrap_position({rock.x - rock.vx, rock.y - rock.vy});
            rock.x = back.x;
            rock.y = back.y;
            if (!on_left_edge(rock) && !on_top_edge(rock)) every_on_edge = false;
        }
        ++result.steps;
    }
    if (!every_on_edge) return result;

    for (std::size_t k = 0; k < count; ++k) {
        const rock_slot& rock = rocks[k];
        const std::size_t first = static_cast<std::size_t>(position) + bytes_per_spawned_rock * k;
        const std::uint8_t outline = random_bytes[first];
        if (((outline >> 3) & 3) != rock.kind_index) return result;
        const std::uint8_t edge = random_bytes[first + 6];
        if (!on_left_edge(rock)) {
            // Came in on the top edge, at a multiple of 256 in x.
            if ((edge & 1) != 0) return result;
            if ((rock.x >> 8) != ((edge >> 1) & 31)) return result;
        } else if (!on_top_edge(rock)) {
            // Came in on the left edge; the game folds rows 24..31 back onto the field.
            if ((edge & 1) == 0) return result;
            std::int32_t row = (edge >> 1) & 31;
            if (row >= 24) row &= 23;
            if ((rock.y >> 8) != row) return result;
        }
        // A rock in the corner fits either edge.
    }
    result.ok = true;
    return result;
}

void find_random_position(wave_state& wave, game_state& observed) {
    if (wave.random_locked != 0) return;
    if (wave.rock_weight != wave.wave_weight) return;
    if (wave.rock_weight < lockable_wave_weight) return;

    // The outlines of the first eight rocks, two bits each from the top; the pairs of
    // missing rocks stay open in the mask.
    std::uint32_t key = 0;
    std::uint32_t mask = 0xFFFF;
    const auto& rocks = observed.rocks;
    const std::size_t count = wave_length(rocks);
    for (std::size_t k = 0; k < count; ++k) {
        if (rocks[k].locked == 0) return;  // velocities not measured yet: try next frame
        if (k < 8) {
            key |= static_cast<std::uint32_t>(rocks[k].kind_index) << (14 - 2 * k);
            mask >>= 2;
        }
    }

    const auto first = std::lower_bound(spawn_key_table.begin(), spawn_key_table.end(),
                                        spawn_key_entry{key, 0});
    const auto last = std::upper_bound(first, spawn_key_table.end(),
                                       spawn_key_entry{(key | mask) + 1, 0});
    std::int32_t position = 0;
    std::int32_t steps = 0;
    for (auto candidate = first; candidate != last; ++candidate) {
        const spawn_check check = check_spawn_candidate(observed, candidate->position);
        if (!check.ok) continue;
        if (wave.random_locked != 0) {
            wave.random_locked = 0;  // two positions fit: neither can be trusted
            break;
        }
        wave.random_locked = 1;
        position = candidate->position;
        steps = check.steps;
    }

    if (wave.random_locked != 0) {
        // The wave took seven bytes per rock, and one byte went by in each frame since the
        // frame in which the rocks lay on their edges. The sum can pass the end of the
        // period, so it is brought back into it.
        observed.random_pos = (wave.rock_weight + steps + position - 1) % random_period;
    } else {
        observed.random_pos = -1;
    }
}

}  // namespace quorvane
