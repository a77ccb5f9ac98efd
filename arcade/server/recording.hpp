#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcade/game/game.hpp"
#include "arcade/server/server_protocol.hpp"
#include "arcade/server/server_summary.hpp"
#include "format/arcade_file.hpp"
#include "format/believed_view.hpp"
#include "format/bytes.hpp"

namespace arcade {

// A recording of the games the server played: its bytes are described in
// format/arcade_file.hpp, shared with the player's recording where both keep the same record.
inline constexpr std::uint16_t recording_version = recording_format::arcade_file_version;
inline constexpr auto recording_magic = recording_format::arcade_file_magic;
using recording_format::recording_error;

struct recording_header {
    std::int32_t game = 0;
    std::uint32_t seed = 0;
    std::int64_t frame_limit = 0;
    std::int32_t fps = 0;
    std::int32_t variant = 0;
    bool operator==(const recording_header&) const = default;
};

// What the player believed after taking in a frame, as the match runner takes it from the
// player's world model and decision.
using recording_format::believed_target_intruder;
using recording_format::believed_track;
using recording_format::believed_track_room;
using recording_format::believed_view;

void write_recording_magic(std::ostream& out);

// Compresses as it goes into a fixed buffer: recording a frame allocates nothing.
class recording_writer {
public:
    // Writes the file magic first unless `continuation`: games written to separate buffers
    // and joined later share the magic of the file they end up in.
    explicit recording_writer(std::ostream& out, bool continuation = false);
    ~recording_writer();
    recording_writer(const recording_writer&) = delete;
    recording_writer& operator=(const recording_writer&) = delete;

    void begin_game(const recording_header& header);
    void add_frame(std::int64_t index, std::uint8_t buttons, std::int32_t score,
                   std::int32_t ships_left, std::span<const std::uint8_t, frame_datagram_size> datagram);
    void add_key(std::int64_t arrival_frame, key_datagram key);
    void add_name(std::int64_t arrival_frame, const player_name& name);
    void add_loss(std::int64_t frame, loss_cause cause);
    void add_view(const believed_view& view);
    // Ends the game's stream and flushes it; throws std::runtime_error when the output failed.
    void end_game(const game_summary& summary);
    bool in_game() const;

private:
    struct deflater;
    std::unique_ptr<deflater> deflater_;
};

struct recorded_frame {
    std::int64_t index = 0;
    std::uint8_t buttons = 0;
    std::int32_t score = 0;
    std::int32_t ships_left = 0;
    std::array<std::uint8_t, frame_datagram_size> datagram{};

    std::uint8_t frame_number() const { return datagram[frame_number_offset]; }
    std::uint8_t ping_echo() const { return datagram[ping_echo_offset]; }
    std::span<const std::uint8_t> vector_ram() const {
        return std::span<const std::uint8_t>(datagram).first(frame_number_offset);
    }
    bool operator==(const recorded_frame&) const = default;
};

struct recorded_key {
    std::int64_t arrival_frame = 0;
    key_datagram key{};
    bool operator==(const recorded_key&) const = default;
};

struct recorded_name {
    std::int64_t arrival_frame = 0;
    player_name name{};
    bool operator==(const recorded_name&) const = default;
};

struct recorded_loss {
    std::int64_t frame = 0;  // the recorded frame index the ship was lost in
    loss_cause cause = loss_cause::rock;
    bool operator==(const recorded_loss&) const = default;
};

struct recorded_game {
    recording_header header;
    std::vector<recorded_frame> frames;
    std::vector<recorded_key> keys;
    std::vector<recorded_name> names;
    std::vector<believed_view> views;  // empty unless the match runner recorded the game
    std::vector<recorded_loss> losses;
    bool losses_recorded = false;  // the file's version records losses; before it none are known
    game_summary summary;
    bool complete = false;  // false when the file ends before the game's summary
};

// Reads every game of a recording. A file cut short (a server that was killed) yields the
// records up to the cut, in a game marked incomplete; anything malformed throws recording_error.
// Versions 1 to 4 are read.
std::vector<recorded_game> read_recording(std::istream& in);
std::vector<recorded_game> read_recording_file(const std::string& path);

}  // namespace arcade
