#pragma once

// The arcade's game: the play field, its objects and the rules that move them one frame at a
// time. Plain data copied by value, deterministic for a seed, no clock and no shared state, so
// that several games can run side by side in one process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "arcade/game/variant.hpp"

namespace arcade {

inline constexpr std::size_t vector_ram_size = 1024;

// The buttons, as the key datagram's command byte carries them.
inline constexpr std::uint8_t button_hyperspace = 0x01, button_fire = 0x02, button_thrust = 0x04,
                              button_right = 0x08, button_left = 0x10;

// What destroyed a ship.
enum class loss_cause : std::uint8_t { rock, intruder, intruder_shot, own_shot };
inline constexpr std::size_t loss_causes = 4;
// "rock", "intruder", "intruder's shot", "own shot": the names reports and replays show.
const char* loss_cause_name(loss_cause cause);

struct game_statistics {
    std::int64_t frames = 0;
    std::int32_t score = 0;
    std::int32_t ships_lost = 0;
    std::array<std::int32_t, loss_causes> ships_lost_to{};  // by loss_cause
    std::int32_t waves = 0;
    std::int32_t shots_fired = 0;  // the ship's own shots
    std::int32_t hits = 0;         // rocks and intruders hit by the ship's own shots
    std::int32_t intruders = 0;       // intruders that came
    std::int32_t intruders_shot = 0;  // intruders destroyed by the ship's own shots
    // The frame in which the ship in play last came back from hyperspace; -1 when it has not
    // been away since it appeared.
    std::int64_t ship_back_frame = -1;
    bool operator==(const game_statistics&) const = default;
};

inline constexpr std::size_t rock_slot_count = 27;
inline constexpr std::size_t shot_slot_count = 6;
inline constexpr std::size_t first_ship_shot = 2;  // slots 0..1 are the intruder's, 2..5 the ship's

// Rock life: 0 free, 100 alive, 1..99 an explosion counting down.
inline constexpr std::int8_t rock_alive = 100;
inline constexpr std::int8_t rock_hit_life = 38;

// Fine units: 8 per display unit, on a torus of 8192 x 6144.
struct rock_slot {
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;  // fine units per frame
    std::int8_t life = 0;
    std::uint8_t kind_index = 0;  // outline 0..3
    std::uint8_t size_class = 0;  // 0 small, 1 medium, 2 large
    bool operator==(const rock_slot&) const = default;
};

struct shot_slot {
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;  // fine units per frame
    std::int32_t life = 0;        // frames left; 0 free
    bool operator==(const shot_slot&) const = default;
};

struct ship_state {
    bool present = false;
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;  // 1/256 fine unit per frame
    std::uint8_t heading = 0;     // 256 to the turn, 0 along +x, 64 along +y
    bool thrusting = false;       // thrust held in the frame just run (draws the flame)
    bool fire_held = false;       // fire was held in the previous frame
    bool hyperspace_held = false;
    std::int32_t hyperspace_timer = 0;  // frames until the return from hyperspace; 0 when not away
    std::int32_t wreck_age = -1;        // frames since the ship was destroyed; -1 when not a wreck
    std::int32_t respawn_timer = 0;     // frames still to wait before a new ship may appear
    bool operator==(const ship_state&) const = default;
};

struct intruder_state {
    bool present = false;
    bool large = false;           // large: scale 15, worth 200; small: scale 14, worth 1,000
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;  // fine units per frame
    std::int32_t age = 0;         // frames since it appeared
    std::int32_t explosion = 0;   // frames its explosion is still drawn; 0 when none
    std::int32_t next_timer = 0;  // frames until the next one appears, counted while rocks are out
    bool operator==(const intruder_state&) const = default;
};

// The true objects of the game, as the frame just run left them.
struct world {
    std::array<rock_slot, rock_slot_count> rocks{};
    std::array<shot_slot, shot_slot_count> shots{};
    ship_state ship{};
    intruder_state intruder{};
    std::int32_t random_pos = 0;  // index of the next byte of the random sequence, 0..32766
    bool frame_phase = false;     // this frame's display list holds the jump 0xE001
    bool operator==(const world&) const = default;
};

// Whether a rock of the field is alive (not an explosion, not a free slot).
bool any_rock_alive(const world& w);

class game {
public:
    // Same seed and variant, same game.
    explicit game(std::uint32_t seed, const variant& choices = variants[0]);
    void run_frame(std::uint8_t buttons);        // one frame with these buttons held
    void draw(std::span<std::uint8_t, vector_ram_size> vector_ram) const;  // the frame just run
    bool over() const;                           // no ships left
    std::int32_t ships_left() const;             // the ship in play (or awaited) and those in reserve
    const game_statistics& statistics() const;
    const world& state() const;
    const variant& choices() const;

    // For tests that set up a situation directly; the game goes on from the state given.
    world& mutable_state();
    game_statistics& mutable_statistics();

private:
    void award(std::int32_t points);
    void destroy_ship(loss_cause cause);
    void resolve_collisions();
    void spawn_due_wave();
    void run_ship_arrivals(std::uint8_t buttons);
    void run_intruder();

    variant choices_;
    world world_{};
    game_statistics statistics_{};
    std::int32_t ships_left_ = 0;
    std::int32_t next_extra_ship_ = 0;  // score at which the next extra ship is given
    std::int32_t empty_field_frames_ = 0;  // frames without any rock slot in use
    std::int32_t wave_number_ = 0;
};

}  // namespace arcade
