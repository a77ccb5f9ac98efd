#pragma once

// One decision as the golden fixture keeps it: everything `decide` reads (the world model's
// fields it looks at and the decision context as it stood before the call) and everything it
// leaves behind (score, command and the context after the call). A file holds many of them,
// compressed with zlib; see decision_golden_record.cpp for the tool that writes it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decision/decide.hpp"
#include "game/game_state.hpp"
#include "model/world_model.hpp"

namespace quorvane::golden {

// The decision context without its world-model reference.
struct context_fields : decision_state {
    game_state observed{};
    game_state predicted{};
    bool operator==(const context_fields&) const = default;
};

// The parts of the world model the decision reads.
struct world_fields {
    std::uint8_t frame_taken = 0;  // the model's frame is set
    std::int8_t frames_advanced = 0;
    ship_record ship{};
    // The fields a track shares with a rock slot; its sightings, which no decision reads,
    // are left out.
    std::array<rock_slot, track_count> tracks{};
    std::array<shot_observation, shot_entries> shots{};
    intruder_record intruder{};
    frame_snapshot snapshot{};
};

struct decision_record {
    world_fields world{};
    context_fields before{};
    // What the decision gave and left.
    std::int32_t score = 0;
    std::uint8_t command = 0;
    context_fields after{};
};

context_fields capture_context(const decision_context& context);
void restore_context(const context_fields& fields, decision_context& context);
world_fields capture_world(const world_model& world);
// Fills `world` from the fields; its frame is set to `frame` when one was taken, else null.
void restore_world(const world_fields& fields, const decoded_frame& frame, world_model& world);

// The records as the fixture file holds them: a header line, then every field of every record
// as a 32-bit number, most of them as differences from a field they nearly repeat, stored
// column by column and compressed with zlib.
std::string encode_records(const std::vector<decision_record>& records);
// Throws std::runtime_error on a damaged or foreign file.
std::vector<decision_record> decode_records(const std::string& bytes);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace quorvane::golden
