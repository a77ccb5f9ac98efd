#include "model/object_tracking.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// Reduces v into [low, low + size).
constexpr std::int32_t reduce_into(std::int32_t v, std::int32_t low, std::int32_t size) {
    std::int32_t r = (v - low) % size;
    if (r < 0) r += size;
    return r + low;
}

bool counting_down(std::int8_t life) { return life > 0 && life < life_lasting; }

// A track locks once its sightings span this many frames: nine in a row without a loss.
constexpr std::int32_t lock_frames = static_cast<std::int32_t>(track_history_room) - 1;

}  // namespace

std::uint8_t size_class_of(std::int32_t scale) {
    if (scale < 0 || scale >= static_cast<std::int32_t>(size_class_table.size())) return 0;
    return size_class_table[static_cast<std::size_t>(scale)];
}

std::int8_t explosion_life(std::int32_t kind, std::int32_t scale) {
    if (!is_explosion(kind) || scale < 0 || scale >= 16) return life_lasting;
    const auto row = static_cast<std::size_t>(kind - object_kind::explosion_1);
    return static_cast<std::int8_t>(explosion_life_table[row][static_cast<std::size_t>(scale)] +
                                    1);
}

display_position display_delta(display_position a, display_position b) {
    return {reduce_into(a.x - b.x, -512, 1024), reduce_into(a.y - b.y, -384, 768)};
}

point wrap_max(point observed, point predicted) {
    return {wrap_dx(observed.x, predicted.x) >= 0 ? observed.x : predicted.x,
            wrap_dy(observed.y, predicted.y) >= 0 ? observed.y : predicted.y};
}

void clear_track(track& t) {
    // The history's room is part of the record; emptying it keeps the room.
    t.x = t.y = t.vx = t.vy = 0;
    t.life = 0;
    t.x_grain = t.y_grain = t.kind_index = t.size_class = t.locked = 0;
    t.history_length = 0;
}

void start_track(track& t, const screen_object& item) {
    t.x = fine_x(item.x);
    t.y = fine_y(item.y);
    t.vx = t.vy = 0;
    t.life = is_explosion(item.kind) ? explosion_life(item.kind, item.scale) : life_lasting;
    t.x_grain = t.y_grain = 8;
    t.kind_index = static_cast<std::uint8_t>(item.kind - 1);
    t.size_class = size_class_of(item.scale);
    t.locked = 0;
    t.history[0] = {item.x, item.y};
    t.history_frame[0] = 0;
    t.history_length = 1;
}

namespace {

// Fixes the velocity from sightings eight frames apart and carries the position forward
// through them: each sighting is a lower bound on the fine position, so the estimate ends at
// the finest position that all of them agree with.
void lock_track(track& t) {
    const display_position first = t.history[0];
    point p{fine_x(first.x), fine_y(first.y)};
    for (std::size_t i = 1; i < t.history_length; ++i) {
        const std::int32_t frames = t.history_frame[i] - t.history_frame[i - 1];
        const point predicted = wrap_position({p.x + t.vx * frames, p.y + t.vy * frames});
        const point observed{fine_x(t.history[i].x), fine_y(t.history[i].y)};
        p = wrap_max(observed, predicted);
    }
    t.x = p.x;
    t.y = p.y;
    t.x_grain = grain_table[static_cast<std::uint32_t>(t.vx) & 7u];
    t.y_grain = grain_table[static_cast<std::uint32_t>(t.vy) & 7u];
    t.locked = 1;
}

}  // namespace

void follow_track(track& t, const screen_object& item, std::int8_t advanced, std::int8_t lost) {
    if (is_explosion(item.kind)) {
        const point moved = wrap_position({t.x + t.vx * lost, t.y + t.vy * lost});
        t.x = moved.x;
        t.y = moved.y;
        t.life = std::min(t.life, explosion_life(item.kind, item.scale));
    } else if (t.locked) {
        const point moved = wrap_position({t.x + t.vx * advanced, t.y + t.vy * advanced});
        t.x = moved.x;
        t.y = moved.y;
    } else {
        // A full history without a lock cannot arise from the pass itself; it restarts, so the
        // history never runs past its room.
        if (t.history_length == 0 || t.history_length >= track_history_room || advanced <= 0) {
            start_track(t, item);
            return;
        }
        // The velocity is measured over at most eight frames; sightings that frames lost on
        // the way have pushed further back are dropped, the oldest first.
        const std::int32_t frame = t.history_frame[t.history_length - 1] + advanced;
        std::size_t dropped = 0;
        while (dropped < t.history_length && frame - t.history_frame[dropped] > lock_frames) ++dropped;
        if (dropped == t.history_length) {
            start_track(t, item);
            return;
        }
        const std::int32_t base = t.history_frame[dropped];
        for (std::size_t i = dropped; i < t.history_length; ++i) {
            t.history[i - dropped] = t.history[i];
            t.history_frame[i - dropped] = static_cast<std::uint8_t>(t.history_frame[i] - base);
        }
        t.history_length = static_cast<std::uint8_t>(t.history_length - dropped);
        t.history[t.history_length] = {item.x, item.y};
        t.history_frame[t.history_length] = static_cast<std::uint8_t>(frame - base);
        ++t.history_length;

        const std::int32_t frames = frame - base;
        const display_position d = display_delta(t.history[t.history_length - 1], t.history[0]);
        t.vx = (8 * d.x) / frames;
        t.vy = (8 * d.y) / frames;
        // Over exactly eight frames the display's own rounding cancels: the displacement in
        // display units is the velocity in fine units.
        if (frames == lock_frames) {
            lock_track(t);
        } else {
            t.x = fine_x(item.x);
            t.y = fine_y(item.y);
        }
    }
    // The estimate must fall in the displayed pixel; otherwise the track starts afresh.
    if ((t.x >> 3) != item.x || (t.y >> 3) + 128 != item.y) start_track(t, item);
}

void update_tracks(world_model& world, std::span<const screen_object> items) {
    const std::int8_t advanced = world.frames_advanced;
    const std::int8_t lost = world.frames_lost;

    std::int32_t active = 0;
    for (track& t : world.tracks) {
        if (counting_down(t.life)) t.life = static_cast<std::int8_t>(std::max(t.life - lost, 0));
        if (t.life > 1) ++active;
    }
    // Items beyond the active tracks are new objects, taken by free tracks in order.
    std::int64_t spare = static_cast<std::int64_t>(items.size()) - active;

    std::size_t cursor = 0;
    for (track& t : world.tracks) {
        if (cursor == items.size()) {
            clear_track(t);
        } else if (t.life == 0) {
            if (spare > 0) {
                start_track(t, items[cursor++]);
                --spare;
            }
        } else if (t.life > 1) {
            follow_track(t, items[cursor++], advanced, lost);
        }
        if (counting_down(t.life)) t.life = static_cast<std::int8_t>(t.life - 1);
    }
}

}  // namespace quorvane
