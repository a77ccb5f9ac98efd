#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "net/frame_rhythm.hpp"

namespace quorvane {

// Key datagrams beyond the one answer per frame, for a path that loses and holds back
// datagrams. The server runs each frame with the key datagram that arrived last before the tick
// before it. So a key datagram lost on the way leaves the command before it running one frame
// more; one held back until after the next answer replaces that answer in the latch; and a frame
// lost or held back on the way is not answered in time, so the command decided for the frame
// after it runs a frame late. Three kinds of extra key datagram mend most of that:
//
// - Each answer twice at once (same ping, same command, as a path that duplicates it would
//   deliver it): a copy lost on the way leaves the other.
// - The answer's command once more under a ping of its own, 13/16 of a period after the frame
//   it answers: after an older key datagram held back past the answer (unless held back most
//   of a period), and before the next answer. Where it still counts for the frame it answers,
//   its echo shows that the answers have that much time to spare (latch_timing).
// - An answer to a frame that is overdue, a quarter period after its time, with the next ping
//   and the newest command decided, as the answer to that frame would have carried it: the
//   command then runs in the frame it was decided for. Only where answers are known to have
//   that much time to spare before the tick that latches them (and a sixteenth of a period
//   more); elsewhere it would come too late to count for its frame. The frame's own answer
//   follows if it comes after all.
//
class extra_keys {
public:
    static constexpr std::int32_t frames_after_fault = 600;  // ten seconds at 60 frames a second
    static constexpr std::int32_t overdue_answers = 2;       // answers without a frame, in a row

    // A fresh run: no frame seen, no fault.
    void reset() { *this = extra_keys{}; }

    // A frame datagram arrived with the given frame number; `echo_steady` when its echo moved
    // on by one answer from the echo of the frame before it, or by what a key datagram sent
    // late explains.
    void frame_arrived(std::uint8_t frame_number, bool echo_steady);

    // When to send the last answer's command once more: 13/16 of a period after the time the
    // frame it answers was due. Nothing when the frames have shown no fault lately.
    std::optional<std::chrono::microseconds> command_again_time(const frame_rhythm& rhythm) const;

    // When to answer the frame after the newest one (ahead of every frame before it) if nothing
    // new has come by then: a quarter period after its time (a period after the newest was
    // due, or after the frame answered without it). Nothing when no frame has gone missing
    // lately, after `overdue_answers` such answers in a row, or where the answers have less
    // than 5/16 of a period to spare (`slack`).
    std::optional<std::chrono::microseconds> overdue_time(const frame_rhythm& rhythm,
                                                          std::chrono::microseconds slack) const;
    // An answer to the overdue frame went out.
    void overdue_answered() { ++overdue_answered_; }

    bool faulty() const { return fault_frames_left_ > 0; }
    bool frames_missing() const { return frame_fault_frames_left_ > 0; }

private:
    bool any_frame_ = false;
    std::uint8_t last_frame_number_ = 0;
    std::int32_t fault_frames_left_ = 0;        // any fault: answers go twice
    std::int32_t frame_fault_frames_left_ = 0;  // frames missing: overdue frames are answered
    std::int32_t overdue_answered_ = 0;  // since the latest new frame
};

}  // namespace quorvane
