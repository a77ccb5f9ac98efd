#pragma once

// A game as the player saw it, from the player's own recording: the frames by their number on
// the server (8-bit numbers counted on), those that never came, those that came late or out
// of order, the keys it sent and what it believed; and, given the server's recording of the
// same game, the frames where what it believed parts from what was.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arcade/server/recording.hpp"
#include "format/player_file.hpp"

namespace arcade {

// The player's own recording, as the format library reads it.
using recording_format::frame_record;
using recording_format::is_player_recording;
using recording_format::key_record;
using recording_format::left_out_record;
using recording_format::outbid_record;
using recording_format::player_recording;
using recording_format::read_file_bytes;
using recording_format::read_player_recording;
using recording_format::sent_key_kind;
using recording_format::sent_key_kind_name;
using recording_format::sent_key_kinds;

struct frame_span {
    std::int64_t first = 0, last = 0;  // recorded frame indices, both in
    std::string why;                   // for a parting: what parted
    bool operator==(const frame_span&) const = default;
};

// What the page shows beyond a recorded game.
struct player_side {
    std::vector<frame_span> missing;        // frames that never came
    std::vector<std::int64_t> late;         // came more than half a frame period after due
    std::vector<std::int64_t> out_of_order; // came after a newer frame (or again)
    std::vector<std::int64_t> outbid;       // the second thread's command went out on them
    std::array<std::int64_t, sent_key_kinds> keys{};  // key datagrams sent, by kind
    std::vector<frame_span> parted;         // with the server's recording: where the player was wrong
    left_out_record left_out;
    bool cut_short = false;
    std::string server;
    bool alone = false;  // the game is the player's file alone, without the server's
};

struct player_game {
    recorded_game game;
    player_side side;
};

// The game from the player's file alone: each frame as it first came, a frame that never came
// as an empty screen, each frame's keys the answer sent to it, score and ships left read from
// the display, and the ships lost found where the ships left shown fall.
player_game game_as_player_saw_it(const player_recording& recording);

// The server's game with the player's views on it and the frames where they part: a lasting
// track more than a pixel from every rock of its size, a rock no track is near, a ship where
// the player did not reckon it. The truth is the server's game run again from its seed and
// the buttons it recorded.
player_game game_with_truth(const player_recording& recording, const recorded_game& truth);

}  // namespace arcade
