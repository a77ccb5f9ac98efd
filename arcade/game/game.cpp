/*
 * Runs one game: the constructor mixes the seed into the random position and the first intruder
 * delay and places the first ship, run_frame advances the world one frame in a fixed order, and
 * draw hands the world with a scoreboard to write_display_list. Within a frame, hits from the
 * rules come first, then collisions, the random step, waves, firing, steering, ship arrivals,
 * movement, the wreck's age and the intruder. award is the one place here that adds score and
 * extra ships, and destroy_ship the one that takes a ship; both work on statistics_ and
 * ships_left_, which over() reads.
 */
#include "arcade/game/game.hpp"

#include "arcade/game/display.hpp"
#include "arcade/game/rules.hpp"

namespace arcade {

namespace {

constexpr std::int32_t starting_ships = 3;
// award grants a ship each time the score passes another multiple of this.
constexpr std::int32_t extra_ship_every = 10000;
constexpr std::int32_t ship_start_x = 4192;
constexpr std::int32_t ship_start_y = 3168;
constexpr std::int32_t ship_radius = 48;         // half fine units, as the octagon test reads it

// Scrambles the seed's bits so neighbouring seeds start far apart in the random sequence and with
// unrelated intruder delays.
std::uint64_t mix_seed(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Counts exploding rocks as well as live ones, unlike any_rock_alive, so a wave waits for the last
// explosion to end.
bool any_rock_slot_in_use(const world& w) {
    for (const rock_slot& rock : w.rocks) {
        if (rock.life != 0) return true;
    }
    return false;
}

// The game's first ship: at the start, heading 0, at rest.
void place_first_ship(ship_state& ship) {
    // Resets every field to its default first, so nothing from an earlier ship survives.
    ship = ship_state{};
    ship.present = true;
    ship.x = ship_start_x;
    ship.y = ship_start_y;
}

// A ship after a loss: at the start, with the heading of the ship before it and each velocity
// component cut to its low byte (0..255 in 1/256 fine unit per frame), as a viewer that saw the
// loss restarts its own estimate of the ship.
void place_new_ship(ship_state& ship) {
    // Copied first, since place_first_ship overwrites everything.
    const ship_state lost = ship;
    place_first_ship(ship);
    ship.heading = lost.heading;
    // The mask works on two's complement: a vx of -3 becomes 253, so a ship lost moving in
    // negative x restarts with a positive vx.
    ship.vx = lost.vx & 0xFF;
    ship.vy = lost.vy & 0xFF;
    // Held flags carry over, so a hyperspace button held through the loss isn't taken as a fresh
    // press on the new ship.
    ship.fire_held = lost.fire_held;
    ship.hyperspace_held = lost.hyperspace_held;
}

bool start_area_clear(const world& w, std::int32_t clearance) {
    for (const rock_slot& rock : w.rocks) {
        // Only live rocks block the start; the test is a square of half-width clearance around it,
        // and a rock exactly on its edge counts as clear.
        if (rock.life != rock_alive) continue;
        const std::int32_t dx = delta_x(rock.x, ship_start_x);
        const std::int32_t dy = delta_y(rock.y, ship_start_y);
        if (dx > -clearance && dx < clearance && dy > -clearance && dy < clearance) return false;
    }
    return true;
}

void destroy_intruder(world& w) {
    w.intruder.present = false;
    w.intruder.explosion = intruder_explosion_frames;
}

std::int32_t intruder_points(const intruder_state& intruder) { return intruder.large ? 200 : 1000; }

// The heading from the intruder that points most nearly at the ship.
std::uint8_t heading_towards(const world& w) {
    const std::int32_t dx = delta_x(w.ship.x, w.intruder.x);
    const std::int32_t dy = delta_y(w.ship.y, w.intruder.y);
    std::uint8_t best = 0;
    std::int64_t best_dot = 0;
    // Tries all 256 headings and keeps the largest dot product with the offset to the ship; h == 0
    // seeds the best, and strict > keeps the lowest heading on a tie.
    for (int h = 0; h < 256; ++h) {
        const vector2 d = direction_vector(static_cast<std::uint8_t>(h));
        // Widened to 64 bits before multiplying so the product cannot overflow.
        const std::int64_t dot = std::int64_t{d.x} * dx + std::int64_t{d.y} * dy;
        if (h == 0 || dot > best_dot) {
            best = static_cast<std::uint8_t>(h);
            best_dot = dot;
        }
    }
    return best;
}

// The shot leaves from well outside the intruder's own hit octagon and moves away from it
// faster than the intruder moves, so it can never hit its maker on the way out.
void fire_intruder_shot(world& w, const variant& choices) {
    // Only slots below first_ship_shot belong to the intruder; with all of them in use no shot is
    // fired and no random byte is taken.
    for (std::size_t s = 0; s < first_ship_shot; ++s) {
        shot_slot& shot = w.shots[s];
        if (shot.life != 0) continue;
        const bool aims = w.intruder.large ? choices.large_intruder_aims : choices.small_intruder_aims;
        // A random byte is taken only when the shot isn't aimed, so aiming changes the random
        // sequence that follows.
        const std::uint8_t heading = aims && w.ship.present ? heading_towards(w) : take_random_byte(w);
        const vector2 d = direction_vector(heading);
        // >> 1 rounds down, so a d.x of -5 starts the shot 8 units to the left with vx -3.
        shot.x = wrap_x(w.intruder.x + d.x + (d.x >> 1));
        shot.y = wrap_y(w.intruder.y + d.y + (d.y >> 1));
        shot.vx = d.x >> 1;
        shot.vy = d.y >> 1;
        shot.life = shot_life;
        return;
    }
}

void bring_in_intruder(world& w, std::int32_t score, const variant& choices) {
    intruder_state& intruder = w.intruder;
    // Three bytes in this order on every entry; reordering them changes every game played from a
    // seed.
    const std::uint8_t kind = take_random_byte(w);
    const std::uint8_t height = take_random_byte(w);
    const std::uint8_t delay = take_random_byte(w);
    intruder.present = true;
    // Large only below the variant's score threshold and when bit 1 of the byte is set.
    intruder.large = score < choices.small_intruders_only_from && (kind & 2) != 0;
    const bool from_left = (kind & 1) == 0;
    intruder.x = from_left ? 0 : field_width - 1;
    intruder.vx = from_left ? choices.intruder_speed : -choices.intruder_speed;
    // 24 rows 256 fine units apart: a byte of 30 gives row 6, y 1536.
    intruder.y = (height % 24) << 8;
    intruder.vy = 0;
    intruder.age = 0;
    // Scales the byte linearly from min to max: with min 100 and max 355, a delay byte of 128
    // gives 100 + 128 * 255 / 255 = 228.
    intruder.next_timer = choices.intruder_min_delay +
                          delay * (choices.intruder_max_delay - choices.intruder_min_delay) / 255;
}

// The vertical speed of the intruder's `turn`-th change (from 1), by the variant's pattern.
std::int32_t climb_speed(world& w, const variant& choices, std::int32_t turn) {
    const std::int32_t speed = choices.intruder_speed;
    switch (choices.climb) {
    // byte % 3 - 1 is -1, 0 or 1 times speed.
    case intruder_climb::random_of_three: return speed * (take_random_byte(w) % 3 - 1);
    // Odd turns give +speed, even ones -speed.
    case intruder_climb::zigzag: return turn % 2 == 1 ? speed : -speed;
    case intruder_climb::up_or_down: return (take_random_byte(w) & 1) != 0 ? speed : -speed;
    // Turns 1, 2, 3, 4 give +speed, 0, -speed, 0, and the cycle repeats.
    case intruder_climb::steps: return turn % 2 == 0 ? 0 : (turn % 4 == 1 ? speed : -speed);
    }
    // Reached only by a value outside the enum; the intruder then flies level.
    return 0;
}

// The ship's return from hyperspace, by the variant's rule; it was at (x, y) when it left.
void return_from_hyperspace(world& w, hyperspace_return rule) {
    ship_state& ship = w.ship;
    switch (rule) {
    case hyperspace_return::random_place_at_rest: {
        const std::uint8_t column = take_random_byte(w);
        const std::uint8_t row = take_random_byte(w);
        // column << 5 covers 0..8160; (row % 192) << 5 covers 0..6112.
        ship.x = column << 5;
        ship.y = (row % 192) << 5;
        ship.vx = 0;
        ship.vy = 0;
        break;
    }
    // Keeps position and velocity.
    case hyperspace_return::same_place_moving: break;
    case hyperspace_return::opposite_place_at_rest:
        // Half a field away in both directions, wrapped.
        ship.x = wrap_x(ship.x + field_width / 2);
        ship.y = wrap_y(ship.y + field_height / 2);
        ship.vx = 0;
        ship.vy = 0;
        break;
    // Keeps x and velocity and picks a new row.
    case hyperspace_return::random_row_moving: ship.y = (take_random_byte(w) % 192) << 5; break;
    }
    // Every rule ends with the ship back.
    ship.present = true;
}

}  // namespace

// Counts only live rocks; run_intruder holds back a new intruder while none is alive.
bool any_rock_alive(const world& w) {
    for (const rock_slot& rock : w.rocks) {
        if (rock.life == rock_alive) return true;
    }
    return false;
}

game::game(std::uint32_t seed, const variant& choices)
    : choices_(choices), ships_left_(starting_ships), next_extra_ship_(extra_ship_every) {
    const std::uint64_t mixed = mix_seed(seed);
    // random_pos stays within 0..random_period - 1.
    world_.random_pos = static_cast<std::int32_t>(mixed % random_period);
    // One more than the span so both ends are possible: with min 100 and max 355 the first timer
    // falls in 100..355, drawn from the high 32 bits. intruder_max_delay must not be below
    // intruder_min_delay.
    const auto delays = static_cast<std::uint64_t>(choices_.intruder_max_delay - choices_.intruder_min_delay + 1);
    world_.intruder.next_timer =
        choices_.intruder_min_delay + static_cast<std::int32_t>((mixed >> 32) % delays);
    place_first_ship(world_.ship);
}

void game::award(std::int32_t points) {
    statistics_.score += points;
    // A while, so one award can cross several thresholds: 0 plus 25000 grants two ships and leaves
    // the next at 30000.
    while (statistics_.score >= next_extra_ship_) {
        if (ships_left_ > 0) ++ships_left_;  // no ship comes back once the game is over
        next_extra_ship_ += extra_ship_every;
    }
}

void game::destroy_ship(loss_cause cause) {
    ship_state& ship = world_.ship;
    ship.present = false;
    ship.thrusting = false;
    // wreck_age 0 starts the wreck; run_frame ages it later in the same frame, so by the end of
    // the losing frame it is already 1.
    ship.wreck_age = 0;
    // run_ship_arrivals counts this down before it tests the start area.
    ship.respawn_timer = choices_.respawn_delay;
    ship.hyperspace_timer = 0;
    // At 0 the game is over and run_ship_arrivals brings no new ship.
    --ships_left_;
    ++statistics_.ships_lost;
    ++statistics_.ships_lost_to[static_cast<std::size_t>(cause)];
}

// After the shots: the ship against the rocks, the shots and the intruder; then the intruder
// against the rocks.
void game::resolve_collisions() {
    // Each block tests ship.present again, so at most one loss happens per frame.
    world& w = world_;
    ship_state& ship = w.ship;
    if (ship.present) {
        for (std::size_t r = 0; r < w.rocks.size(); ++r) {
            const rock_slot& rock = w.rocks[r];
            if (rock.life != rock_alive) continue;
            if (!octagon_contains(rock.x, rock.y, rock_radius(rock.size_class) + ship_radius, ship.x,
                                  ship.y)) {
                continue;
            }
            // The rock still scores and splits even though the ship is lost.
            award(rock_points(rock.size_class));
            split_rock(w, r);
            destroy_ship(loss_cause::rock);
            break;
        }
    }
    if (ship.present) {
        for (std::size_t s = 0; s < w.shots.size(); ++s) {
            shot_slot& shot = w.shots[s];
            // Any live shot counts, the ship's own included.
            if (shot.life == 0 || !octagon_contains(ship.x, ship.y, ship_radius, shot.x, shot.y)) {
                continue;
            }
            shot.life = 0;
            // Slots below first_ship_shot are the intruder's.
            destroy_ship(s < first_ship_shot ? loss_cause::intruder_shot : loss_cause::own_shot);
            break;
        }
    }
    intruder_state& intruder = w.intruder;
    if (ship.present && intruder.present &&
        octagon_contains(intruder.x, intruder.y, intruder_radius(intruder.large) + ship_radius,
                         ship.x, ship.y)) {
        // Ramming the intruder scores its points.
        award(intruder_points(intruder));
        destroy_intruder(w);
        destroy_ship(loss_cause::intruder);
    }
    // A rock the intruder runs into splits without points, and the intruder explodes.
    if (intruder.present) {
        for (std::size_t r = 0; r < w.rocks.size(); ++r) {
            const rock_slot& rock = w.rocks[r];
            if (rock.life != rock_alive) continue;
            if (!octagon_contains(rock.x, rock.y,
                                  rock_radius(rock.size_class) + intruder_radius(intruder.large),
                                  intruder.x, intruder.y)) {
                continue;
            }
            split_rock(w, r);
            destroy_intruder(w);
            break;
        }
    }
}

void game::spawn_due_wave() {
    // Any slot in use, live or exploding, resets the wait.
    if (any_rock_slot_in_use(world_)) {
        empty_field_frames_ = 0;
        return;
    }
    // With wave_delay 3 the first two empty frames return and the third brings the wave.
    if (++empty_field_frames_ < choices_.wave_delay) return;
    empty_field_frames_ = 0;
    ++wave_number_;
    statistics_.waves = wave_number_;
    spawn_wave(world_, wave_size(wave_number_));
}

// Hyperspace on a fresh press of its button; the return when its time is up; a new ship once
// the wait after a loss is over and the start is clear of rocks.
void game::run_ship_arrivals(std::uint8_t buttons) {
    world& w = world_;
    ship_state& ship = w.ship;
    const bool hyperspace = (buttons & button_hyperspace) != 0;
    // A fresh press needs the button up last frame; entering hyperspace takes the frame's only
    // branch.
    if (hyperspace && !ship.hyperspace_held && ship.present) {
        ship.present = false;
        ship.thrusting = false;
        ship.hyperspace_timer = choices_.hyperspace_frames;
    } else if (ship.hyperspace_timer > 0) {
        // With hyperspace_frames 2 the ship returns two frames after the frame of the press.
        if (--ship.hyperspace_timer == 0) {
            return_from_hyperspace(w, choices_.return_place);
            statistics_.ship_back_frame = statistics_.frames;
        }
    } else if (!ship.present && ships_left_ > 0) {
        if (ship.respawn_timer > 0) {
            --ship.respawn_timer;
        } else if (start_area_clear(w, choices_.respawn_clearance)) {
            place_new_ship(ship);
            // -1 marks that the last return was a new ship, not a hyperspace return.
            statistics_.ship_back_frame = -1;
        }
    }
    // Recorded every frame, pressed or not, for the next frame's fresh-press test.
    ship.hyperspace_held = hyperspace;
}

void game::run_intruder() {
    world& w = world_;
    intruder_state& intruder = w.intruder;
    if (intruder.present) {
        ++intruder.age;
        // The climb changes every intruder_turn_period frames of age; turn is 1 at the first
        // change. This period and intruder_fire_period must not be 0.
        if (intruder.age % choices_.intruder_turn_period == 0) {
            intruder.vy = climb_speed(w, choices_, intruder.age / choices_.intruder_turn_period);
        }
        if (intruder.age % choices_.intruder_fire_period == 0) fire_intruder_shot(w, choices_);
        return;
    }
    // No intruder comes while one explodes or no rock is alive, and its timer stays frozen then.
    if (intruder.explosion > 0 || !any_rock_alive(w)) return;
    if (intruder.next_timer > 0) --intruder.next_timer;
    // Counting down from 1 reaches 0 and brings the intruder in that same frame; bring_in_intruder
    // also sets the wait for the next one.
    if (intruder.next_timer == 0) {
        bring_in_intruder(w, statistics_.score, choices_);
        ++statistics_.intruders;
    }
}

void game::run_frame(std::uint8_t buttons) {
    world& w = world_;
    ++statistics_.frames;
    // Flipped first, so velocity updates and the list's opening jump alternate frame by frame.
    w.frame_phase = !w.frame_phase;

    // Shots are settled before collisions, as resolve_collisions expects.
    const hit_report hits = resolve_hits(w);
    award(hits.points);
    statistics_.hits += hits.hits;
    if (hits.intruder_shot) ++statistics_.intruders_shot;
    resolve_collisions();

    // Everything from here on draws on the random sequence in this order; moving calls changes
    // what a seed plays.
    advance_random(w);
    spawn_due_wave();

    if (buttons & button_fire) {
        if (fire_shot(w, true) >= 0) ++statistics_.shots_fired;
    } else {
        // Releasing fire clears the held flag, so the next press counts as new.
        w.ship.fire_held = false;
    }

    ship_state& ship = w.ship;
    if (ship.present) {
        turn_ship(w, buttons);
        const bool thrust = (buttons & button_thrust) != 0;
        // Velocity changes only on frames whose phase is true, half of them; the flame still shows
        // on every frame of thrust.
        if (w.frame_phase) update_ship_velocity(w, thrust);
        ship.thrusting = thrust;
    }

    run_ship_arrivals(buttons);
    move_objects(w);
    // Set to -1 once a ship is back, otherwise one frame older; hyperspace leaves it alone, so
    // only destroy_ship starts a wreck.
    if (ship.wreck_age >= 0) ship.wreck_age = ship.present ? -1 : ship.wreck_age + 1;
    run_intruder();
}

void game::draw(std::span<std::uint8_t, vector_ram_size> vector_ram) const {
    // The scoreboard pairs the statistics' score with ships_left_.
    write_display_list(world_, scoreboard{statistics_.score, ships_left_}, choices_, vector_ram);
}

const char* loss_cause_name(loss_cause cause) {
    switch (cause) {
        case loss_cause::rock: return "rock";
        case loss_cause::intruder: return "intruder";
        case loss_cause::intruder_shot: return "intruder's shot";
        case loss_cause::own_shot: return "own shot";
    }
    // For a value outside the enum.
    return "?";
}

bool game::over() const { return ships_left_ == 0; }
std::int32_t game::ships_left() const { return ships_left_; }
const game_statistics& game::statistics() const { return statistics_; }
const world& game::state() const { return world_; }
const variant& game::choices() const { return choices_; }
world& game::mutable_state() { return world_; }
game_statistics& game::mutable_statistics() { return statistics_; }

}  // namespace arcade
