#pragma once

#include <cstdint>

#include "game/game_state.hpp"
#include "game/random_lock.hpp"
#include "game/simulation.hpp"
#include "model/world_model.hpp"

namespace quorvane {

// No firing in the frame new rocks appear and the eight after it: frames_since_rise below this.
inline constexpr std::int32_t first_fire_frame = 9;
// Below this many weight units left, any rock hit is preferred to the intruder.
inline constexpr std::int32_t intruder_preferred_weight = 3;
// The most turn steps (3 heading units a frame) a look-ahead tries either way: 126 units, just
// under half a turn.
inline constexpr std::int32_t most_turn_steps = 42;
// The playfield's centre, where the ship goes when there is nothing to shoot.
inline constexpr point playfield_centre{4096, 3072};

// The target a decision holds until a better one is offered.
struct target_state {
    std::uint8_t has_target = 0;
    std::int32_t target = 0;          // rock slot 0..26, or 27 for the intruder
    std::int32_t target_urgency = 0;  // 0 aimed; 901..1000 a threat, higher is sooner
    std::int32_t target_score = 0;
    bool operator==(const target_state&) const = default;
};

// What one decision leaves to the next beside its game states: the wave with its random lock,
// and the target. A plain value: a rehearsal of the decision starts from a copy of it.
struct decision_state : wave_state, target_state {
    bool operator==(const decision_state&) const = default;
};

// The decision step's context, built once with the player and never reset.
struct decision_context : decision_state {
    explicit decision_context(const world_model& world_model) : world(world_model) {}

    game_state observed{};   // synchronised with the last observed frame
    game_state predicted{};  // advanced to the frame in which the next command acts
    const world_model& world;
};

// One decision for the player thread of the given index. Thread 0 always scores 1;
// other indices return at once and write neither output.
void decide(decision_context& context, int thread_index, std::int32_t& score,
            std::uint8_t& command);

// The parts of a decision, in the order `decide` runs them. All but update_rock_weight work
// on `predicted`, which has been advanced to the frame the next command acts in.

// Sums the weights of the live rocks in `observed`; a rise marks a new wave.
void update_rock_weight(decision_context& context);
// The key command for the predicted frame.
std::uint8_t choose_keys(decision_context& context);
// Where there is nothing to shoot: a turn toward the velocity change that brings the ship of
// `ship` back to the playfield's centre, with thrust to keep some speed or to stop it moving away.
std::uint8_t toward_centre(const ship_motion& ship);

// The live rocks' centre, each weighted as the rock weight counts it (a large rock as seven
// small ones) and taken the short way round the field, lies ahead of the ship of `p`: thrust
// closes in on the rocks.
bool rocks_centre_ahead(const game_state& p);
// A shot (anyone's) will be within 100 fine units of the ship two frames on, coming closer.
bool shot_threat(const decision_context& context);
// Makes the first rock that will cover the ship within 100 frames the target.
void scan_threats(decision_context& context);

struct steering {
    bool found = false;
    std::uint8_t turn = 0;  // key_left or key_right
};
// The turn, left tried before right, after which a shot fired would hit the target.
steering steer_to_target(const decision_context& context);
// Tries every heading within 126 units either way and keeps the best-scoring hit as the
// target; returns the turn towards it, or 0.
std::uint8_t aim_search(decision_context& context);
// Offers a hit on `target` after `turn_steps` turns and `frames` frames of flight; accepts
// it as the target when nothing better is held.
bool offer_target(decision_context& context, std::int32_t target, std::int32_t turn_steps,
                  std::int32_t frames);

}  // namespace quorvane
