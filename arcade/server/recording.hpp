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

namespace arcade {

// A recording: the 8-byte file magic (six letters and a big-endian version), then one zlib
// stream per game, each a sequence of records that starts with the game's header and ends with
// its summary:
//   'H' game u32, seed u32, frame limit u64, fps u32 (0: played without a clock)
//   'V' variant u8 (the arcade's own choices, arcade/game/variant.hpp), right after the header;
//       a game without it, as recorded before variants existed, was played on variant 0
//   'F' frame index u32 (1 for the first frame), buttons u8 (held while the frame ran),
//       score i32, ships left u8, then the 1026 bytes of the frame datagram as sent
//   'K' arrival frame u32, key command u8, ping u8 (a key datagram of the player)
//   'N' arrival frame u32, the 32 name bytes (a name datagram of the player)
//   'L' (version 3) frame u32, cause u8 (loss_cause): the ship was lost in that frame; it
//       follows the frame's 'F' record
//   'P' (version 2) what the player believed after taking in a frame; see player_view and
//       write_player_view in recording.cpp. Only the match runner, which runs the player in
//       its own process, writes these; the server cannot see the player's mind.
//   'W' (version 4) keys sent i64, frames answered i64, path length u8 and text: what went
//       between the player and the server (game_summary's keys_sent, frames_answered,
//       network_path), just before the summary
//   'S' the summary (see write_summary in recording.cpp; its variant is the header's)
// Integers are little-endian. A key datagram with arrival frame t came after frame t was sent
// and before frame t + 1 ran; the start datagram has arrival frame 0.
// Versions: 1 without 'P' records, 2 with them, 3 with 'L' records, 4 with a 'W' record; the
// reader takes all four. The shapes that the
// display lists call are not recorded: a replay draws them from the arcade's own vector memory.
inline constexpr std::uint16_t recording_version = 4;
inline constexpr std::array<std::uint8_t, 8> recording_magic = {
    'a', 'r', 'c', 'r', 'e', 'c', recording_version >> 8, recording_version & 0xFF};

struct recording_header {
    std::int32_t game = 0;
    std::uint32_t seed = 0;
    std::int64_t frame_limit = 0;
    std::int32_t fps = 0;
    std::int32_t variant = 0;
    bool operator==(const recording_header&) const = default;
};

// The player's view of one frame, as the match runner takes it from the player's world model
// and decision after they took in the frame: plain arcade-side data, in the game's units.
// Positions are fine units (8 to a display unit), rock velocities fine units per frame, the
// ship's velocity 1/256 fine unit per frame.
struct view_track {
    std::uint8_t slot = 0;        // the model's track slot, 0..26
    std::int8_t life = 0;         // 100 lasting, 1..99 exploding
    std::uint8_t size_class = 0;  // 0 small, 1 medium, 2 large
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;
    bool operator==(const view_track&) const = default;
};

inline constexpr std::size_t view_track_room = 27;
inline constexpr std::int32_t view_target_intruder = 27;

struct player_view {
    std::int64_t frame = 0;  // the frame the model took in last
    bool ship_tracked = false;
    std::int32_t ship_x = 0, ship_y = 0;
    std::int32_t ship_vx = 0, ship_vy = 0;
    std::uint8_t heading_min = 0, heading_max = 0;  // the headings the ship can have
    bool intruder_visible = false;
    std::int32_t intruder_x = 0, intruder_y = 0;
    std::int32_t intruder_dx = 0, intruder_dy = 0;  // fine units per frame
    std::array<view_track, view_track_room> tracks{};  // the tracks in use, by slot
    std::uint8_t track_count = 0;
    // The decision's target: a track slot, or view_target_intruder.
    bool has_target = false;
    std::int32_t target = 0;
    std::int32_t target_urgency = 0;  // 0 aimed at; 901..1000 a threat, higher is sooner
    // The shot this decision fires, where it expects the shot to end on its target: the
    // shot's last place, and the frames it expects the shot to leave the ship in and to be
    // gone in (the target hit).
    bool expects_hit = false;
    std::int64_t fire_frame = 0;
    std::int64_t hit_frame = 0;
    std::int32_t hit_target = 0;
    std::int32_t hit_x = 0, hit_y = 0;
    std::span<const view_track> used_tracks() const { return std::span(tracks).first(track_count); }
    bool operator==(const player_view&) const = default;
};

void write_recording_magic(std::ostream& out);

// Reads the body of a 'P' record (after its tag) from `bytes` at `position`, and moves the
// position past it. False, the position unmoved, where the bytes end first; a track count
// beyond the room throws recording_error. The player's own recording shares the record.
bool read_player_view_body(std::span<const std::uint8_t> bytes, std::size_t& position, player_view& view);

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
    void add_player_view(const player_view& view);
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
    std::vector<player_view> views;  // empty unless the match runner recorded the game
    std::vector<recorded_loss> losses;
    bool losses_recorded = false;  // the file's version records losses; before it none are known
    game_summary summary;
    bool complete = false;  // false when the file ends before the game's summary
};

class recording_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads every game of a recording. A file cut short (a server that was killed) yields the
// records up to the cut, in a game marked incomplete; anything malformed throws recording_error.
// Versions 1 to 3 are read.
std::vector<recorded_game> read_recording(std::istream& in);
std::vector<recorded_game> read_recording_file(const std::string& path);

}  // namespace arcade
