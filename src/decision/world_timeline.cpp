#include "decision/world_timeline.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

namespace quorvane {

namespace {

constexpr std::int32_t band_shift = 8;  // bands of 256 fine units
// A shot's hit is tested in the frames 1..61 after its fire (predict_shot).
constexpr std::int32_t flight_frames = 61;

std::int32_t octagon_radius(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 72;
        case 2: return 132;
        default: return 42;
    }
}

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
    for (std::int32_t k = 1; k <= flight_frames; ++k) {
        at = {wrap_step(at.x + launch.velocity.x, field_width),
              wrap_step(at.y + launch.velocity.y, field_height)};
        const std::int32_t frame = base + k;
        run_to(frame);
        const rock_view& view =
            views_[frames_[static_cast<std::size_t>(frame)].view_for_slot[slot]];
        if (view.intruder_visible != 0 &&
            intruder_contains(view.intruder, view.intruder_size, at)) {
            return shot_prediction{k, intruder_target};
        }
        std::uint32_t near = view.x_bands[static_cast<std::size_t>(at.x >> band_shift)] &
                             view.y_bands[static_cast<std::size_t>(at.y >> band_shift)];
        // Lowest slot first, as resolve_hits tests them.
        for (; near != 0; near &= near - 1) {
            const auto j = static_cast<std::size_t>(std::countr_zero(near));
            if (rock_contains(view.rocks[j], view.sizes[j], at)) {
                return shot_prediction{k, static_cast<std::int32_t>(j)};
            }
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
            const std::int32_t r = octagon_radius(view.sizes[j]) + margin;
            const std::int32_t a = half_distance(view.rocks[j].x - at.x);
            const std::int32_t b = half_distance(view.rocks[j].y - at.y);
            if (a <= r && b <= r && a + b < r + (r >> 1)) {
                return threat{frame, static_cast<std::int32_t>(j)};
            }
        }
    }
    return std::nullopt;
}

void world_timeline::run_to(std::int32_t frame) {
    assert(frame <= frames);
    while (run_ < frame) run_frame();
}

void world_timeline::run_frame() {
    frame_record& record = frames_[static_cast<std::size_t>(++run_)];
    move_objects(world_);
    // A view is taken where a shot's test can meet it: before the hits of slot 0 (the world
    // right after the motion) and of each own slot 2..5; a new one only after a hit.
    bool changed = true;
    std::uint8_t view = 0;
    for (std::size_t slot = 0; slot < shot_slots; ++slot) {
        if (slot == 0 || slot >= static_cast<std::size_t>(own_shot_first)) {
            if (changed) view = take_view();
            changed = false;
        }
        record.view_for_slot[slot] = view;
        if (resolve_shot(world_, slot)) changed = true;
    }
    advance_random_position(world_);
    count_frame(world_);
    record.shots_in_flight = world_.shots_in_flight;
    record.free_own_slot = first_free_own_slot(world_);
}

std::uint8_t world_timeline::take_view() {
    const auto index = static_cast<std::uint8_t>(view_count_++);
    rock_view& view = views_[index];
    view.x_bands.fill(0);
    view.y_bands.fill(0);
    view.alive = 0;
    for (std::size_t j = 0; j < rock_slots; ++j) {
        const rock_slot& rock = world_.rocks[j];
        if (rock.life != rock_alive) continue;
        const std::uint32_t bit = 1u << j;
        view.alive |= bit;
        view.rocks[j] = {rock.x, rock.y};
        view.sizes[j] = rock.size_class;
        // rock_contains holds only where the plain difference rock - point lies in
        // -2r-2 .. 2r+1 on both axes.
        const std::int32_t r = octagon_radius(rock.size_class);
        mark_bands(view.x_bands, rock.x - 2 * r - 1, rock.x + 2 * r + 2, field_width, bit);
        mark_bands(view.y_bands, rock.y - 2 * r - 1, rock.y + 2 * r + 2, field_height, bit);
    }
    view.intruder = {world_.intruder_x, world_.intruder_y};
    view.intruder_size = world_.intruder_size_class;
    view.intruder_visible = world_.intruder_visible;
    return index;
}

}  // namespace quorvane
