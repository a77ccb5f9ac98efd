#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "arcade/server/network_faults.hpp"

namespace arcade {

// Why a game ended.
enum class game_end : std::uint8_t {
    ships = 0,        // no ships left
    frames = 1,       // the match length was reached
    forfeit = 2,      // the player fell silent
    interrupted = 3,  // the server was stopped
};

const char* game_end_name(game_end end);

// One game's result, as printed, written as JSON and stored at the end of a recording.
struct game_summary {
    std::int32_t game = 0;  // 1 for the first game of a run
    std::uint32_t seed = 0;
    std::int32_t variant = 0;  // the arcade's own choices the game was played with (variant.hpp)
    std::string player;     // printable form of the name the player sent, if any
    game_end end = game_end::frames;
    std::int64_t frames = 0;
    std::int32_t score = 0;
    std::int32_t ships_lost = 0;
    std::int32_t waves = 0;
    std::int32_t shots_fired = 0;
    std::int32_t hits = 0;
    std::int64_t late_frames = 0;        // ticks with no key datagram since the tick before
    std::int64_t key_datagrams = 0;      // from the player
    std::int64_t ignored_foreign = 0;    // well-formed, from anyone but the player
    std::int64_t ignored_malformed = 0;  // wrong length or magic, from anyone
    std::int64_t player_messages = 0;    // lines the player printed (match runner only)
    std::int64_t player_warnings = 0;    // of them, frame-loss and latency warnings
    // From a frame datagram leaving the server to the key datagram that answers it (the UDP
    // server only; recordings leave them out): frames answered, median and 99th percentile.
    std::int64_t replies = 0;
    std::int64_t reply_median_ns = 0;
    std::int64_t reply_percentile_99_ns = 0;
    std::optional<network_counts> network;  // what a faulty network did; none on a clean one
    // The network path the game was played over ("latency=25,jitter=4"), empty for a direct
    // one; the key datagrams the player sent and the frames it answered (the UDP server and
    // the match runner; recordings leave them out).
    std::string network_path;
    std::int64_t keys_sent = 0;
    std::int64_t frames_answered = 0;
    bool operator==(const game_summary&) const = default;
};

// Key datagrams the player sent for each frame it answered; 0 when none was counted.
double keys_per_frame(const game_summary& summary);

// One line: "game 1 seed 7 variant 0: score 1230, frames 18000, ships lost 3, ..."
std::string summary_line(const game_summary& summary);

// The sum of several games, for the total line; its seed, variant and game number are those of
// the first.
game_summary total_of(const std::vector<game_summary>& games);

nlohmann::json to_json(const game_summary& summary);

// {"games": [...], "total": {...}}
nlohmann::json to_json(const std::vector<game_summary>& games);

// Writes the JSON document to `path`; throws std::runtime_error when the file cannot be written.
void write_json_file(const std::string& path, const std::vector<game_summary>& games);

}  // namespace arcade
