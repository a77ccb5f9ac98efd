#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcade/server/server_protocol.hpp"
#include "arcade/server/server_summary.hpp"

namespace arcade {

// A recording: the 8-byte file magic, then one zlib stream per game, each a sequence of
// records that starts with the game's header and ends with its summary:
//   'H' game u32, seed u32, frame limit u64, fps u32 (0: played without a clock)
//   'V' variant u8 (the arcade's own choices, arcade/game/variant.hpp), right after the header;
//       a game without it, as recorded before variants existed, was played on variant 0
//   'F' frame index u32 (1 for the first frame), buttons u8 (held while the frame ran),
//       score i32, ships left u8, then the 1026 bytes of the frame datagram as sent
//   'K' arrival frame u32, key command u8, ping u8 (a key datagram of the player)
//   'N' arrival frame u32, the 32 name bytes (a name datagram of the player)
//   'S' the summary (see write_summary in recording.cpp; its variant is the header's)
// Integers are little-endian. A key datagram with arrival frame t came after frame t was sent
// and before frame t + 1 ran; the start datagram has arrival frame 0.
inline constexpr std::array<std::uint8_t, 8> recording_magic = {'a', 'r', 'c', 'r', 'e', 'c', 0, 1};

struct recording_header {
    std::int32_t game = 0;
    std::uint32_t seed = 0;
    std::int64_t frame_limit = 0;
    std::int32_t fps = 0;
    std::int32_t variant = 0;
    bool operator==(const recording_header&) const = default;
};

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

struct recorded_game {
    recording_header header;
    std::vector<recorded_frame> frames;
    std::vector<recorded_key> keys;
    std::vector<recorded_name> names;
    game_summary summary;
    bool complete = false;  // false when the file ends before the game's summary
};

class recording_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads every game of a recording. A file cut short (a server that was killed) yields the
// records up to the cut, in a game marked incomplete; anything malformed throws recording_error.
std::vector<recorded_game> read_recording(std::istream& in);
std::vector<recorded_game> read_recording_file(const std::string& path);

}  // namespace arcade
