#include "model/ship_tracking.hpp"

#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

constexpr point ship_start{4192, 3168};  // display (524, 524)

// Heading a comes before heading b on the circle.
bool before(std::uint8_t a, std::uint8_t b) { return static_cast<std::int8_t>(a - b) < 0; }

std::int32_t friction(std::int32_t v) {
    if (v > 0) return v - 2 * (v >> 8) - 1;
    if (v < 0) return v - 2 * (v >> 8);
    return 0;
}

// The limit is not symmetric: -16384 itself passes, anything lower becomes -16383.
std::int32_t speed_limit(std::int32_t v) {
    if (v >= 16384) return 16383;
    if (v < -16384) return -16383;
    return v;
}

// Puts an estimate that left the pixel [lo, lo + 7] back on its nearer edge and nudges the
// velocity toward it. `rate` is the running share of corrected frames on this axis.
template <typename Difference>
void correct_axis(std::int32_t& position, std::int32_t& velocity, double& rate, std::int32_t lo,
                  Difference difference) {
    const std::int32_t hi = lo + 7;
    const std::int32_t step = rate < 0.2 ? 1 : 16;
    int corrected = 0;
    if (difference(position, hi) > 0) {
        position = hi;
        velocity -= step;
        corrected = 1;
    } else if (difference(lo, position) > 0) {
        position = lo;
        velocity += step;
        corrected = 1;
    }
    rate = (rate * 15 + corrected) * 0.0625;
}

}  // namespace

heading_interval narrow_heading(heading_interval current, heading_interval reading) {
    if (before(current.lo, reading.lo)) current.lo = reading.lo;
    if (!before(current.hi, reading.hi)) current.hi = reading.hi;
    if (static_cast<std::int8_t>(current.lo - current.hi) > 0) return reading;
    return current;
}

point accelerate_ship(point velocity, std::uint8_t heading, bool thrust) {
    if (thrust) {
        const point direction = direction_vector(heading);
        velocity.x += 2 * direction.x;
        velocity.y += 2 * direction.y;
    } else {
        velocity.x = friction(velocity.x);
        velocity.y = friction(velocity.y);
    }
    return {speed_limit(velocity.x), speed_limit(velocity.y)};
}

void ship_velocity_step(ship_record& ship, std::uint8_t key) {
    const point velocity =
        accelerate_ship({ship.vx, ship.vy}, ship.heading_min, (key & key_thrust) != 0);
    ship.vx = velocity.x;
    ship.vy = velocity.y;
}

void move_ship(ship_record& ship, std::uint8_t key, bool velocity_changes) {
    if (velocity_changes) ship_velocity_step(ship, key);
    const point moved = wrap_position({ship.x + (ship.vx >> 8), ship.y + (ship.vy >> 8)});
    ship.x = moved.x;
    ship.y = moved.y;
}

void correct_ship(world_model& world, const screen_object& item) {
    ship_record& ship = world.ship;
    // The corrected position may lie just outside the field; the next move reduces it.
    correct_axis(ship.x, ship.vx, world.correction_rate_x, fine_x(item.x), wrap_dx);
    correct_axis(ship.y, ship.vy, world.correction_rate_y, fine_y(item.y), wrap_dy);
}

void ship_step(world_model& world, const screen_object& item, std::uint8_t key) {
    // The game moves the ship's velocity only on the frames that draw into one of its two
    // display buffers.
    move_ship(world.ship, key, world.frame->buffer_select != 0);
    correct_ship(world, item);
}

void track_ship(world_model& world, const screen_object& item) {
    const decoded_frame& frame = *world.frame;
    ship_record& ship = world.ship;
    if (frame.direction_valid == 0) ship.tracked = 0;
    if (ship.tracked == 0) {
        // Back to the start position; only the velocity's fraction of a fine unit is kept.
        ship.x = ship_start.x;
        ship.y = ship_start.y;
        ship.vx &= 0xFF;
        ship.vy &= 0xFF;
        ship.tracked = frame.direction_valid;
        return;
    }
    // The elapsed frames were driven by the commands the server latched for them. The display
    // shows the ship as it is after the last of them: only that frame's heading can be
    // narrowed by the outline, and only its position corrected into the pixel. The game
    // changes the velocity on every other frame, on the frames that draw into the buffer this
    // frame selects: the last one, the one two before it, and so on.
    const std::int32_t advanced = world.frames_advanced;
    const bool last_frame_changes_velocity = frame.buffer_select != 0;
    for (std::int32_t back = advanced; back >= 1; --back) {
        const std::uint8_t key = elapsed_command(world, advanced - back);
        if (key & key_left) {
            ship.heading_min = static_cast<std::uint8_t>(ship.heading_min + 3);
            ship.heading_max = static_cast<std::uint8_t>(ship.heading_max + 3);
        } else if (key & key_right) {
            ship.heading_min = static_cast<std::uint8_t>(ship.heading_min - 3);
            ship.heading_max = static_cast<std::uint8_t>(ship.heading_max - 3);
        }
        if (back == 1) {
            const heading_interval narrowed = narrow_heading(
                {ship.heading_min, ship.heading_max},
                heading_range(frame.direction_dx, frame.direction_dy));
            ship.heading_min = narrowed.lo;
            ship.heading_max = narrowed.hi;
        }
        const bool in_phase_with_last = (back - 1) % 2 == 0;
        move_ship(ship, key,
                  in_phase_with_last ? last_frame_changes_velocity : !last_frame_changes_velocity);
    }
    correct_ship(world, item);
    ship.tracked = frame.direction_valid;
}

}  // namespace quorvane
