#pragma once

#include <cstdint>

#include "decision/game_state.hpp"
#include "model/world_model.hpp"

namespace quorvane {

// The decision step's record, built once with the player and never reset.
struct decision_context {
    explicit decision_context(const world_model& world_model) : world(world_model) {}

    std::int32_t rock_weight = 0;  // live rocks: small 1, medium 3, large 7
    std::int32_t wave_weight = 0;  // rock_weight at its last rise
    std::int32_t frames_since_rise = 0;
    std::uint8_t random_locked = 0;
    std::uint8_t has_target = 0;
    game_state observed{};   // synchronised with the last observed frame
    game_state predicted{};  // advanced to the frame in which the next command acts
    const world_model& world;
    std::int32_t target = 0;          // rock slot 0..26, or 27 for the intruder
    std::int32_t target_urgency = 0;  // 0 aimed; 901..1000 a threat, higher is sooner
    std::int32_t target_score = 0;
};

// One decision for the player thread of the given index. Thread 0 always scores 1;
// other indices return at once and write neither output.
void decide(decision_context& context, int thread_index, std::int32_t& score,
            std::uint8_t& command);

}  // namespace quorvane
