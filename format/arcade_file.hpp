#pragma once

#include <array>
#include <cstdint>

namespace recording_format {

// The arcade's recording of the games it served: the 8-byte file magic (six letters and a
// big-endian version), then one zlib stream per game, each a sequence of records that starts
// with the game's header and ends with its summary:
//   'H' game u32, seed u32, frame limit u64, fps u32 (0: played without a clock)
//   'V' variant u8 (the arcade's own choices where the game's rules leave it free), right
//       after the header; a game without it, as recorded before variants existed, was played
//       on variant 0
//   'F' frame index u32 (1 for the first frame), buttons u8 (held while the frame ran),
//       score i32, ships left u8, then the 1026 bytes of the frame datagram as sent
//   'K' arrival frame u32, key command u8, ping u8 (a key datagram of the player)
//   'N' arrival frame u32, the 32 name bytes (a name datagram of the player)
//   'L' (version 3) frame u32, cause u8 (0 rock, 1 intruder, 2 intruder's shot, 3 own shot):
//       the ship was lost in that frame; it follows the frame's 'F' record
//   'P' (version 2) what the player believed after taking in a frame: the view's body
//       (believed_view.hpp). Only the match runner, which runs the player in its own process,
//       writes these; the server cannot see the player's mind.
//   'W' (version 4) keys sent i64, frames answered i64, path length u8 and text: what went
//       between the player and the server, just before the summary
//   'S' game i32, seed u32, end u8 (0 no ships left, 1 the match length reached, 2 the
//       player fell silent, 3 the server stopped), frames i64,
//       score, ships lost, waves, shots fired, hits i32, late frames, key datagrams, foreign
//       and malformed datagrams ignored, player messages and warnings i64, player length u8
//       and text: the summary (its variant is the header's)
// A key datagram with arrival frame t came after frame t was sent and before frame t + 1 ran;
// the start datagram has arrival frame 0. Versions: 1 without 'P' records, 2 with them, 3
// with 'L' records, 4 with a 'W' record; the reader takes all four. The shapes that the
// display lists call are not recorded: a replay draws them from the arcade's own vector memory.
inline constexpr std::uint16_t arcade_file_version = 4;
inline constexpr std::array<std::uint8_t, 8> arcade_file_magic = {
    'a', 'r', 'c', 'r', 'e', 'c', arcade_file_version >> 8, arcade_file_version & 0xFF};

namespace arcade_tag {
inline constexpr std::uint8_t header = 'H';
inline constexpr std::uint8_t variant = 'V';
inline constexpr std::uint8_t frame = 'F';
inline constexpr std::uint8_t key = 'K';
inline constexpr std::uint8_t name = 'N';
inline constexpr std::uint8_t loss = 'L';
inline constexpr std::uint8_t view = 'P';
inline constexpr std::uint8_t wire = 'W';
inline constexpr std::uint8_t summary = 'S';
}  // namespace arcade_tag

}  // namespace recording_format
