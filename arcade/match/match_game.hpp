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
    // Each ship lost, when misses are described: the frames before it that the player lacked or
    // took late, and the frames the server ran with another answer than the one it counted on.
    std::vector<std::string> losses;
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
    int escape_frames = -1;
    // With two threads, how the planner aims on the extended model's game: 2 its own choice of
    // what to shoot, as the player plays; 1 as the first thread would; 0 it only adds escapes
    // and shots to the first thread's commands.
    int planner_aims = 2;
    // With two threads: the planner judges its escapes under every latch timing the echoes showed
    // lately, a frame sooner and later than the command lag (off as the player plays).
    bool latch_doubt = false;
    // With two threads: the planner closes in on the rocks faster than the first thread where the
    // path is steady and short (as the player plays).
    bool close_in = true;
    // The network path between the client and the server (latency, jitter, faults), drawn from
    // the game's seed as the UDP server draws it; the summary names it and counts the faults.
    // Direct by default.
    network_options network;
    // The client's redundant key datagrams (QUORVANE_REDUNDANT_KEYS=1 in the program).
    bool redundant_keys = false;
    // The client holds answers that would land on either side of a tick (QUORVANE_HOLD_ANSWERS=0
    // switches it off in the program).
    bool hold_answers = true;
};

// Plays one whole game with the player as the program plays it, without sockets and without
// threads: the client core of the UDP client (its answers, name, keep-alive and extra key
// datagrams) on a clock of microseconds, the player's pipeline driven in the order its threads
// run it, and the server's latch of the UDP server (game_host). The client's first key datagram
// starts the game; the server ticks 60 times a second; each datagram either way takes the
// network path's time (options.network: latency, jitter, faults). A frame that reaches the
// client is answered at once with the command decided on the frame before, then taken into the
// world model and decided on before anything else happens; the server latches the key
// datagrams that arrived by its tick, in the order they arrived. The game is recorded into
// `recording` when it is not null, with the player's view of every frame it took in; its fps is
// 0 there, for a game played without a clock.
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
