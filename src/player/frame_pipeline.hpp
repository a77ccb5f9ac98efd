#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>

#include "decision/decide.hpp"
#include "decision/planner/planner.hpp"
#include "extended/extended_model.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"
#include "player/sent_keys.hpp"
#include "screen/display_list_decoder.hpp"

namespace quorvane {

// The player's per-frame work without threads. It holds the decoded frame, the world model,
// the extended model beside it, the first thread's decision context and the second thread's
// planner, with the copies of both models it plans on. A frame goes through three steps: the
// datagram decoded, the update (world model, then extended model, then the planner's copy),
// and one decision per player thread (the decision on the world model, the planner on its
// copy). The threaded player drives it through its frame exchange; the match runner calls it
// directly.
class frame_pipeline {
public:
    frame_pipeline();
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // A fresh run of the world model.
    void reset();

    // The hand-over's work on the frame: decode the vector RAM, copy the frame number, the
    // ping echo and the client's record of its key datagrams, and record `key` as sent with
    // ping `ping`.
    void take_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                       std::uint8_t ping, const sent_keys& keys, std::uint8_t key, std::ostream& out);

    // The same work in the two halves the hand-over needs, so that it can pick the key command
    // after decoding: everything but the key, then the key (sent for the newest frame) and
    // next_ping.
    void decode_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                         const sent_keys& keys, std::ostream& out);
    void record_key(std::uint8_t ping, std::uint8_t key);

    // Whether the frame last decoded is ahead, by its 8-bit frame number, of every frame
    // decoded before it since the reset: the world model takes in only such frames. An old or
    // repeated frame (one held back or duplicated on the way) is answered with the key command
    // sent last, so that the server keeps running the command meant for these frames, and the
    // best proposal waits for the next new frame.
    bool frame_is_new() const { return frame_is_new_; }
    std::uint8_t key_sent_last() const { return key_sent_last_; }
    // A key command sent without a frame (the answer to one overdue): old frames arriving
    // after it are answered with it.
    void note_key_sent(std::uint8_t key) { key_sent_last_ = key; }

    // Takes the decoded frame into the world model, then into the extended model when it is
    // enabled.
    void update(std::ostream& out);

    // One decision of the player thread of the given index: thread 0 the decision on the world
    // model as it stands, thread 1 the planner (when enabled) on the world model as of the
    // update its decision belongs to. Each thread's k-th decision belongs to the k-th update
    // (the first one to none).
    void decide(int thread_index, std::int32_t& score, std::uint8_t& command);

    decoded_frame frame;
    world_model world;
    decision_context decision;
    // The extended model beside the world model. The first thread's decision never reads it; it
    // is written only by update, so a thread that reads it between updates needs no lock.
    extended_model extended;
    bool extended_enabled = false;

    // The second player thread. Set before the first update; when set, each update also keeps
    // a copy of the world model for the planner. Two copies take turns: the update after next
    // waits, through the hand-over, for the planner's proposal on this one, so the planner
    // reads its copy without a lock while the next update writes the other.
    bool planner_enabled = false;
    planner_state planner;

private:
    // The network side's record of the frames handed over; the player thread never reads it.
    bool any_frame_ = false;
    bool frame_is_new_ = false;
    std::uint8_t newest_frame_number_ = 0;
    std::uint8_t key_sent_last_ = 0;

    // The planner's copies of the world model and of the extended model's game, by update.
    std::array<world_model, 2> planner_worlds_{};
    std::array<game_state, 2> planner_games_{};
    std::array<ship_poses, 2> planner_poses_{};
    std::array<bool, 2> planner_games_known_{};
    std::uint32_t updates_ = 0;            // the first player thread's
    std::uint32_t planner_decisions_ = 0;  // the second player thread's
};

}  // namespace quorvane
