#include "game/world_timeline.hpp"

#include "game/hit_tests.hpp"
#include <algorithm>
#include <bit>
#include <cassert>

namespace quorvane {

namespace {

constexpr std::int32_t band_shift = 8;  // bands of 256 fine units

// One step of a position that moves less than a field's size per frame, brought back into
// the field: the same as wrap_position for such a step.
std::int32_t wrap_step(std::int32_t v, std::int32_t size) {
    if (v < 0) return v + size;
    if (v >= size) return v - size;
    return v;
}

// Marks `bit` in the bands that the span low..high (fine units, not wrapped) reaches within
// the field 0..size-1.
template <std::size_t bands>
void mark_bands(std::array<std::uint32_t, bands>& band, std::int32_t low, std::int32_t high,
                std::int32_t size, std::uint32_t bit) {
    const std::int32_t first = std::max(low, 0) >> band_shift;
    const std::int32_t last = std::min(high, size - 1) >> band_shift;
    for (std::int32_t b = first; b <= last; ++b) band[static_cast<std::size_t>(b)] |= bit;
}

std::int32_t first_free_own_slot(const game_state& state) {
    for (std::int32_t i = own_shot_first; i < own_shot_first + own_shot_slots; ++i)
        if (state.shots[static_cast<std::size_t>(i)].life == 0) return i;
    return no_slot;
}

}  // namespace

world_timeline::world_timeline(const game_state& start) : world_(start) {
    // The ship moves in every look-ahead in its own way; the world runs without it.
    world_.ship_present = 0;
    frames_[0].shots_in_flight = start.shots_in_flight;
    frames_[0].free_own_slot = first_free_own_slot(start);
}

std::optional<shot_prediction> world_timeline::predict_shot(std::int32_t base,
                                                           const ship_motion& ship,
                                                           bool ship_present, bool fire_held) {
    if (fire_held || !ship_present) return std::nullopt;
    run_to(base);
    const frame_record& fired = frames_[static_cast<std::size_t>(base)];
    if (fired.shots_in_flight >= own_shot_slots || fired.free_own_slot == no_slot) {
        return std::nullopt;
    }
    const auto slot = static_cast<std::size_t>(fired.free_own_slot);
    const shot_launch launch = launch_shot(ship);
    point at = launch.position;
    // The whole flight's frames at once, so that the loop below runs nothing but the tests.
    run_to(base + flight_frames);
    const frame_record* record = &fired;
    for (std::int32_t k = 1; k <= flight_frames; ++k) {
        at = {wrap_step(at.x + launch.velocity.x, field_width),
              wrap_step(at.y + launch.velocity.y, field_height)};
        ++record;
        rock_view& view = views_[record->view_for_slot[slot]];
        // hit_in, with the common case (no rock near, no intruder) kept in this loop.
        if (view.banded == 0) make_bands(view);
        if (view.intruder_visible != 0 &&
            intruder_contains(view.intruder, view.intruder_size, at)) {
            return shot_prediction{k, intruder_target};
        }
        const std::uint32_t near = view.x_bands[static_cast<std::size_t>(at.x >> band_shift)] &
                                   view.y_bands[static_cast<std::size_t>(at.y >> band_shift)];
        if (near == 0) continue;
        if (const std::int32_t rock = first_rock_holding(view, near, at); rock != no_slot) {
            return shot_prediction{k, rock};
        }
    }
    return std::nullopt;
}

std::optional<world_timeline::threat> world_timeline::first_threat(point at, std::int32_t margin,
                                                                   std::int32_t last) {
    for (std::int32_t frame = 1; frame <= last; ++frame) {
        run_to(frame);
        const rock_view& view = views_[frames_[static_cast<std::size_t>(frame)].view_for_slot[0]];
        for (std::uint32_t alive = view.alive; alive != 0; alive &= alive - 1) {
            const auto j = static_cast<std::size_t>(std::countr_zero(alive));
            const std::int32_t r = rock_radius(view.sizes[j]) + margin;
            const std::int32_t a = half_distance(view.rocks[j].x - at.x);
            const std::int32_t b = half_distance(view.rocks[j].y - at.y);
            if (a <= r && b <= r && a + b < r + (r >> 1)) {
                return threat{frame, static_cast<std::int32_t>(j)};
            }
        }
    }
    return std::nullopt;
}

void world_timeline::run_frame() {
    assert(run_ < frames);
    frame_record& record = frames_[static_cast<std::size_t>(++run_)];
    move_objects(world_);
    // The hits, slot by slot, as resolve_hits makes them. A view is taken where a test can
    // meet it: before the hits of slot 0 (the world right after the motion), before those of
    // each own slot 2..5 (where a look-ahead's shot is tested), and for any shot in flight; a
    // new one only after a hit.
    bool changed = true;
    std::uint8_t view = 0;
    for (std::size_t slot = 0; slot < shot_slots; ++slot) {
        shot_slot& shot = world_.shots[slot];
        const bool tested = slot == 0 || slot >= static_cast<std::size_t>(own_shot_first);
        if (changed && (tested || shot.life != 0)) {
            view = take_view();
            changed = false;
        }
        record.view_for_slot[slot] = view;
        if (shot.life == 0) continue;
        shot.hit = no_slot;
        const std::int32_t target = hit_in(views_[view], {shot.x, shot.y});
        if (target == no_slot) continue;
        hit_by_shot(world_, slot, target);
        changed = true;
    }
    advance_random_position(world_);
    count_frame(world_);
    record.shots_in_flight = world_.shots_in_flight;
    record.free_own_slot = first_free_own_slot(world_);
}

std::uint8_t world_timeline::take_view() {
    const auto index = static_cast<std::uint8_t>(view_count_++);
    rock_view& view = views_[index];
    view.alive = 0;
    view.banded = 0;
    for (std::size_t j = 0; j < rock_slots; ++j) {
        const rock_slot& rock = world_.rocks[j];
        if (rock.life != rock_alive) continue;
        view.alive |= 1u << j;
        view.rocks[j] = {rock.x, rock.y};
        view.sizes[j] = rock.size_class;
    }
    view.intruder = {world_.intruder_x, world_.intruder_y};
    view.intruder_size = world_.intruder_size_class;
    view.intruder_visible = world_.intruder_visible;
    return index;
}

std::int32_t world_timeline::hit_in(rock_view& view, point at) {
    if (view.intruder_visible != 0 && intruder_contains(view.intruder, view.intruder_size, at)) {
        return intruder_target;
    }
    if (static_cast<std::uint32_t>(at.x) >= field_width ||
        static_cast<std::uint32_t>(at.y) >= field_height) {
        // Only a shot that has not moved yet can stand outside the field; no band holds it.
        return first_rock_holding(view, view.alive, at);
    }
    if (view.banded == 0) make_bands(view);
    const std::uint32_t near = view.x_bands[static_cast<std::size_t>(at.x >> band_shift)] &
                               view.y_bands[static_cast<std::size_t>(at.y >> band_shift)];
    return first_rock_holding(view, near, at);
}

void world_timeline::make_bands(rock_view& view) {
    view.x_bands.fill(0);
    view.y_bands.fill(0);
    for (std::uint32_t alive = view.alive; alive != 0; alive &= alive - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(alive));
        const std::uint32_t bit = 1u << j;
        // rock_contains holds only where the plain difference rock - point lies in
        // -2r-2 .. 2r+1 on both axes.
        const std::int32_t r = rock_radius(view.sizes[j]);
        const point rock = view.rocks[j];
        mark_bands(view.x_bands, rock.x - 2 * r - 1, rock.x + 2 * r + 2, field_width, bit);
        mark_bands(view.y_bands, rock.y - 2 * r - 1, rock.y + 2 * r + 2, field_height, bit);
    }
    view.banded = 1;
}

std::int32_t world_timeline::first_rock_holding(const rock_view& view, std::uint32_t near,
                                                point at) {
    // Lowest slot first, as resolve_shot tests them.
    for (; near != 0; near &= near - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(near));
        if (rock_contains(view.rocks[j], view.sizes[j], at)) return static_cast<std::int32_t>(j);
    }
    return no_slot;
}

}  // namespace quorvane
