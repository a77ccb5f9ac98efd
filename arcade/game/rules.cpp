/*
 * Implements the frame rules on a world, all of them changing it in place. Two fixed tables back
 * the helpers: a 65-entry quarter sine for angles and one period of a shift-register byte
 * sequence. Every random draw reads random_sequence at w.random_pos and then advances it, so
 * adding or dropping a draw in spawn_wave, spawn_fragment or jitter_velocity shifts every later
 * byte of the game. Positions wrap on an 8192 by 6144 torus. The ship's velocity is kept in 1/256
 * fine units and all other velocities in whole fine units.
 */
#include "arcade/game/rules.hpp"

#include <cmath>

namespace arcade {

namespace {

std::array<std::int32_t, 65> make_quarter_sine() {
    std::array<std::int32_t, 65> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The angle is i * pi / 128, so index 64 is a quarter turn and gives round(127 * 1) = 127;
        // adding 0.5 before truncating rounds the non-negative values.
        const double angle = static_cast<double>(i) * 3.14159265 * 0.0078125;
        table[i] = static_cast<std::int32_t>(127.0 * std::sin(angle) + 0.5);
    }
    return table;
}

// Built at compile time, which lets random_sequence be constinit; quarter_sine calls std::sin, so
// it is filled at startup instead.
constexpr std::array<std::uint8_t, random_period> make_random_sequence() {
    std::array<std::uint8_t, random_period> bytes{};
    std::uint32_t state = 3;
    for (auto& byte : bytes) {
        // The feedback bit is bit 14 xor bit 0; the zero guard keeps the register from sticking at
        // zero.
        const std::uint32_t feedback = ((state >> 14) ^ state) & 1u;
        state = ((state << 1) & 0xFFFFu) | feedback;
        if (state == 0) state = 1;
        byte = static_cast<std::uint8_t>(state & 0xFFu);
    }
    return bytes;
}

// A velocity component moved by the random byte r: by r's low four bits, taken as -16..-1 when
// bit 7 is set; the result is kept within 6..31 in size, on the side of its sign.
std::int32_t jitter_with(std::uint8_t r, std::int32_t v) {
    // A step from 0 gives a result of -16..-6 or 6..15, which is how spawn_wave draws its speeds.
    const std::int32_t step = (r & 0x80) ? (r & 0x0F) - 16 : (r & 0x0F);
    v += step;
    if (v < 0) {
        if (v > -6) return -6;
        if (v < -31) return -31;
    } else {
        if (v < 6) return 6;
        if (v > 31) return 31;
    }
    return v;
}

std::int32_t clamp_shot_speed(std::int32_t v) {
    if (v > shot_speed_limit) return shot_speed_limit;
    if (v < -shot_speed_limit) return -shot_speed_limit;
    return v;
}

// Returns -1 when all 27 slots are in use. Explosions still count as used until their life reaches
// 0.
int first_free_rock_slot(const world& w) {
    for (std::size_t i = 0; i < w.rocks.size(); ++i) {
        if (w.rocks[i].life == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

const std::array<std::int32_t, 65> quarter_sine = make_quarter_sine();
constinit const std::array<std::uint8_t, random_period> random_sequence = make_random_sequence();

std::int32_t sine(std::uint8_t angle) {
    // Example: angle 200 gives -sine(72), and 72 folds to quarter_sine[56].
    if (angle >= 128) return -sine(static_cast<std::uint8_t>(angle - 128));
    if (angle <= 64) return quarter_sine[angle];
    return quarter_sine[128 - angle];
}

vector2 direction_vector(std::uint8_t angle) {
    // Adding 64 turns sine into cosine, so heading 0 points along +x.
    return {sine(static_cast<std::uint8_t>(angle + 64)), sine(angle)};
}

std::int32_t wrap_x(std::int32_t x) {
    // The C++ % keeps the sign of x, so -10 becomes -10 here and then 8182.
    x %= field_width;
    return x < 0 ? x + field_width : x;
}

std::int32_t wrap_y(std::int32_t y) {
    y %= field_height;
    return y < 0 ? y + field_height : y;
}

std::int32_t delta_x(std::int32_t a, std::int32_t b) {
    // Example: a = 100 and b = 8000 give -7900, which wraps to 292, the shorter way round.
    const std::int32_t d = wrap_x(a - b);
    return d >= field_width / 2 ? d - field_width : d;
}

std::int32_t delta_y(std::int32_t a, std::int32_t b) {
    const std::int32_t d = wrap_y(a - b);
    return d >= field_height / 2 ? d - field_height : d;
}

std::int32_t half_distance(std::int32_t d) {
    const std::int32_t h = d >> 1;
    // The complement maps h to -h - 1. For example, d = -5 gives h = -3 and then 2, the same as d
    // = 5.
    return h < 0 ? ~h : h;
}

bool octagon_contains(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t x,
                      std::int32_t y) {
    const std::int32_t a = half_distance(cx - x);
    const std::int32_t b = half_distance(cy - y);
    // Example: with radius 42, a shot 60 fine units off on both axes gives a = b = 30, and 60 < 63
    // is a hit. The third test cuts the corners off the square.
    return a <= radius && b <= radius && a + b < radius + (radius >> 1);
}

std::int32_t rock_radius(std::uint8_t size_class) {
    switch (size_class) {
        case 2: return 132;
        case 1: return 72;
        default: return 42;
    }
}

std::int32_t intruder_radius(bool large) { return large ? 72 : 42; }

void advance_random(world& w) {
    // Wraps from 32766 back to 0, so the sequence repeats after random_period draws.
    w.random_pos = w.random_pos + 1 >= random_period ? 0 : w.random_pos + 1;
}

std::uint8_t take_random_byte(world& w) {
    const std::uint8_t byte = random_sequence[static_cast<std::size_t>(w.random_pos)];
    advance_random(w);
    return byte;
}

std::int32_t jitter_velocity(world& w, std::int32_t v) { return jitter_with(take_random_byte(w), v); }

void spawn_fragment(world& w, std::size_t target, std::size_t parent) {
    // A fragment uses six positions of the sequence: one for its outline, one for vx, three
    // skipped and one for vy.
    const std::uint8_t r = take_random_byte(w);
    // The copy keeps the parent's position and its alive life of 100; only the size drops by one
    // class.
    rock_slot fragment = w.rocks[parent];
    fragment.size_class = static_cast<std::uint8_t>(fragment.size_class - 1);
    fragment.kind_index = static_cast<std::uint8_t>((r >> 3) & 3);
    fragment.vx = jitter_velocity(w, fragment.vx);
    advance_random(w);
    advance_random(w);
    advance_random(w);
    fragment.vy = jitter_velocity(w, fragment.vy);
    w.rocks[target] = fragment;
}

void split_rock(world& w, std::size_t rock) {
    if (w.rocks[rock].size_class != 0) {
        // The parent is still alive here, so its slot is never chosen. The second search runs
        // after the first fragment fills its slot, so the two fragments land in different slots.
        const int first = first_free_rock_slot(w);
        if (first >= 0) {
            rock_slot& a = w.rocks[static_cast<std::size_t>(first)];
            spawn_fragment(w, static_cast<std::size_t>(first), rock);
            // The XOR touches only the low six bits of x, so the result stays inside 0..8191
            // without wrapping.
            a.x ^= (a.vx & 31) * 2;
            const int second = first_free_rock_slot(w);
            if (second >= 0) {
                rock_slot& b = w.rocks[static_cast<std::size_t>(second)];
                spawn_fragment(w, static_cast<std::size_t>(second), rock);
                b.y ^= (b.vy & 31) * 2;
            }
        }
    }
    // Whether or not any slot was free, the hit rock becomes an explosion of 38 frames that
    // move_objects counts down.
    w.rocks[rock].life = rock_hit_life;
}

std::int32_t rock_points(std::uint8_t size_class) {
    switch (size_class) {
        case 2: return 20;
        case 1: return 50;
        default: return 100;
    }
}

hit_report resolve_hits(world& w) {
    hit_report report;
    for (std::size_t s = 0; s < w.shots.size(); ++s) {
        shot_slot& shot = w.shots[s];
        if (shot.life == 0) continue;
        const bool own = s >= first_ship_shot;
        intruder_state& intruder = w.intruder;
        // The intruder is tested first; a shot that hits it is used up and never reaches the
        // rocks.
        if (intruder.present &&
            octagon_contains(intruder.x, intruder.y, intruder_radius(intruder.large), shot.x, shot.y)) {
            intruder.present = false;
            intruder.explosion = intruder_explosion_frames;
            report.intruder_destroyed = true;
            shot.life = 0;
            if (own) {
                report.points += intruder.large ? 200 : 1000;
                ++report.hits;
                report.intruder_shot = true;
            }
            continue;
        }
        for (std::size_t r = 0; r < w.rocks.size(); ++r) {
            const rock_slot& rock = w.rocks[r];
            if (rock.life != rock_alive) continue;
            if (!octagon_contains(rock.x, rock.y, rock_radius(rock.size_class), shot.x, shot.y)) continue;
            // Shots in slots 0..1 also split rocks but earn nothing.
            if (own) {
                report.points += rock_points(rock.size_class);
                ++report.hits;
            }
            // A fragment spawned here is alive at once, so a later shot in this same loop can hit
            // it.
            split_rock(w, r);
            shot.life = 0;
            break;
        }
    }
    return report;
}

std::int32_t wave_size(std::int32_t wave_number) {
    // Example: wave 3 has 8 rocks; from wave 5 on there are always 11.
    return wave_number >= 5 ? 11 : 2 + 2 * wave_number;
}

void spawn_wave(world& w, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
        std::array<std::uint8_t, 7> b{};
        for (auto& byte : b) byte = take_random_byte(w);
        rock_slot rock;
        rock.kind_index = static_cast<std::uint8_t>((b[0] >> 3) & 3);
        rock.vx = jitter_with(b[1], 0);
        rock.vy = jitter_with(b[5], 0);
        const std::int32_t v = (b[6] >> 1) & 31;
        // Bit 0 of the last byte picks the edge. The top edge takes x = v * 256, which gives
        // 0..7936.
        if ((b[6] & 1) == 0) {
            rock.x = v << 8;
            rock.y = 0;
        } else {
            rock.x = 0;
            // Masking with 23 keeps y at 5888 or below. For example, v = 30 gives 22 and so y =
            // 5632.
            rock.y = (v >= 24 ? v & 23 : v) << 8;
        }
        rock.life = rock_alive;
        rock.size_class = 2;
        w.rocks[static_cast<std::size_t>(k)] = rock;
    }
}

int fire_shot(world& w, bool pressed) {
    int fired = -1;
    ship_state& ship = w.ship;
    // Fire is edge-triggered: holding the button fires once, and fire_held is updated even when
    // the ship is absent or no slot is free.
    if (!ship.fire_held && ship.present) {
        for (std::size_t s = first_ship_shot; s < w.shots.size(); ++s) {
            if (w.shots[s].life != 0) continue;
            const vector2 d = direction_vector(ship.heading);
            const std::int32_t hx = d.x >> 1;
            const std::int32_t hy = d.y >> 1;
            shot_slot& shot = w.shots[s];
            shot.life = shot_life;
            shot.vx = clamp_shot_speed((ship.vx >> 8) + hx);
            shot.vy = clamp_shot_speed((ship.vy >> 8) + hy);
            // Example: at heading 0, hx = 63. The shot starts 94 fine units ahead of the ship, and
            // 63 is added to its vx before the limit of 111 applies.
            shot.x = wrap_x(ship.x + hx + (hx >> 1));
            shot.y = wrap_y(ship.y + hy + (hy >> 1));
            fired = static_cast<int>(s);
            break;
        }
    }
    ship.fire_held = pressed;
    return fired;
}

void turn_ship(world& w, std::uint8_t buttons) {
    // Left wins when both buttons are held; the heading wraps, so 0 turned right becomes 253.
    if (buttons & button_left) {
        w.ship.heading = static_cast<std::uint8_t>(w.ship.heading + ship_turn_step);
    } else if (buttons & button_right) {
        w.ship.heading = static_cast<std::uint8_t>(w.ship.heading - ship_turn_step);
    }
}

std::int32_t apply_friction(std::int32_t v) {
    // Example: v = 1000 gives 993 and v = -1000 gives -992. Any small positive v loses at least 1
    // per frame.
    if (v > 0) return v - 2 * (v >> 8) - 1;
    if (v < 0) return v - 2 * (v >> 8);
    return 0;
}

std::int32_t limit_ship_speed(std::int32_t v) {
    if (v >= ship_speed_limit + 1) return ship_speed_limit;
    if (v < -(ship_speed_limit + 1)) return -ship_speed_limit;
    return v;
}

void update_ship_velocity(world& w, bool thrust) {
    ship_state& ship = w.ship;
    if (thrust) {
        const vector2 d = direction_vector(ship.heading);
        // At heading 0 this adds 254 per frame, just under one fine unit per frame per frame.
        ship.vx += 2 * d.x;
        ship.vy += 2 * d.y;
    } else {
        ship.vx = apply_friction(ship.vx);
        ship.vy = apply_friction(ship.vy);
    }
    ship.vx = limit_ship_speed(ship.vx);
    ship.vy = limit_ship_speed(ship.vy);
}

void move_objects(world& w) {
    for (rock_slot& rock : w.rocks) {
        if (rock.life == rock_alive) {
            rock.x = wrap_x(rock.x + rock.vx);
            rock.y = wrap_y(rock.y + rock.vy);
        } else if (rock.life != 0) {
            rock.life = static_cast<std::int8_t>(rock.life - 1);
        }
    }
    for (shot_slot& shot : w.shots) {
        if (shot.life == 0) continue;
        shot.x = wrap_x(shot.x + shot.vx);
        shot.y = wrap_y(shot.y + shot.vy);
        --shot.life;
    }
    intruder_state& intruder = w.intruder;
    if (intruder.present) {
        // It crosses once: past the far edge it is gone instead of wrapping round.
        const std::int32_t x = intruder.x + intruder.vx;
        // The x position is never wrapped, so the intruder leaves as soon as it crosses either
        // side.
        if (x < 0 || x >= field_width) {
            intruder.present = false;
        } else {
            intruder.x = x;
            intruder.y = wrap_y(intruder.y + intruder.vy);
        }
    } else if (intruder.explosion > 0) {
        // An explosion counts down only once the intruder is gone.
        --intruder.explosion;
    }
    ship_state& ship = w.ship;
    if (ship.present) {
        // Only the whole fine units of the ship's velocity move it; the low eight bits carry over
        // as a fraction.
        ship.x = wrap_x(ship.x + (ship.vx >> 8));
        ship.y = wrap_y(ship.y + (ship.vy >> 8));
    }
}

}  // namespace arcade
