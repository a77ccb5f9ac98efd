#pragma once

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

#include "arcade/game/variant.hpp"
#include "arcade/match/match_report.hpp"
#include "arcade/server/network_faults.hpp"
#include "arcade/server/recording.hpp"
#include "arcade/server/server_summary.hpp"

namespace quorvane {
class frame_pipeline;
}

namespace arcade {

struct match_game_result {
    game_summary summary;
    std::vector<std::string> first_messages;  // the first lines the player printed
    match_report report;     // empty when the game was played without one
    match_report extended;   // the same figures for the extended model
    decision_timing timing;  // likewise; the first player thread's decisions
    decision_timing planner_timing;  // the second player thread's, when it played
    std::int64_t planner_wins = 0;   // decisions in which the second thread's proposal won
    std::vector<std::string> misses;  // described misses, when asked for
    std::vector<std::string> extended_misses;  // the extended model's
};

struct match_game_options {
    // The arcade's own choices the game is played with.
    variant choices{};
    // Compare the player with the game every frame, and time its decisions. Either way the
    // game plays the same.
    bool report = true;
    // With the report: describe the first that many misses of each kind (see match_observer).
    std::size_t described_misses = 0;
    // Sets up a situation before the first frame runs; the game goes on from it (for tests).
    std::function<void(game&)> setup;
    // Takes each of the player's decisions in place of the pipeline's own call, which it is
    // expected to make (for tools that record the decisions).
    std::function<void(quorvane::frame_pipeline&, std::int32_t& score, std::uint8_t& command)>
        decision;
    // Player threads, 1 or 2: each frame every thread decides in turn, and the best proposal
    // goes out, as the frame exchange takes it.
    int player_threads = 1;
    // With two threads: the planner searches escapes where the ship would be hit within this
    // many frames (0: never; -1: as the player plays).
    int planner_escape_frames = -1;
    // With two threads: the planner aims for itself on the extended model's game, as the player
    // plays; false: it only adds escapes and shots to the first thread's commands.
    bool planner_aims = true;
    // Faults of the network between the client and the server, drawn from the game's seed as
    // the UDP server draws them; the summary then counts them. Clean by default.
    network_options network;
};

// Plays one whole game with the player's per-frame pipeline, without a network and without
// threads, with the timing a prompt client over UDP would have: the client's first key
// datagram starts the game, the command sent in answer to frame f is the one decided after the
// update from frame f - 1, the ping numbers and key history are the client's, and the server's
// latch is the UDP server's (game_host). The game is recorded into `recording` when it is not
// null, with the player's view of every frame it took in; its fps is 0 there, for a game played
// without a clock.
//
// The network is modelled on a clock of microseconds: the server ticks 60 times a second; on a
// clean network each frame reaches the client at once, and the client decodes it, answers it
// and decides before the next tick. A faulty network (options.network) loses, duplicates or
// holds back each datagram either way; the client takes in every frame that arrives before the
// next tick, in the order they arrive, and the server latches the key datagrams that arrived
// by its tick, in the order they arrived.
match_game_result play_match_game(std::int32_t game_number, std::uint32_t seed,
                                  std::int64_t frame_limit, recording_writer* recording,
                                  const match_game_options& options = {});

// Counts the lines written to it and keeps the first few, for the player's console output.
class message_counter : public std::streambuf {
public:
    static constexpr std::size_t kept_lines = 5;

    std::int64_t lines() const { return lines_; }
    std::int64_t warnings() const { return warnings_; }
    const std::vector<std::string>& first_lines() const { return first_lines_; }

protected:
    int_type overflow(int_type character) override;

private:
    std::string line_;
    std::vector<std::string> first_lines_;
    std::int64_t lines_ = 0;
    std::int64_t warnings_ = 0;
};

}  // namespace arcade
