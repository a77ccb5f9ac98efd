#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// Key datagrams beyond the one answer per frame, for a network that loses and holds back
// datagrams. The server runs each frame with the key datagram that arrived last before the
// tick before it. So a key datagram lost on the way leaves the command before it running one
// frame more; one held back until after the next answer replaces that answer in the latch; and
// a frame lost on the way is not answered at all, so the command decided for the frame after
// it runs a frame late. Two kinds of extra key datagram mend most of that:
//
// - The answer to the latest frame once more (same ping, same command, as a network that
//   duplicates it would deliver it), shortly before the server's next tick: it fills in for a
//   lost answer and arrives after a held-back older one. When the first copy has arrived it
//   changes nothing: the server latches the same ping and command either way.
// - An answer to a frame that is overdue, with the next ping and the newest command decided,
//   as the answer to that frame would have carried it: the command then runs in the frame it
//   was decided for. The next frame's answer follows with the next ping, as after any frame
//   answered but not taken in; a frame that turns up late is still answered.
//
// A network that loses nothing never shows a fault, and then nothing extra is sent. The frames
// say when it does: a frame that does not echo the answer to the frame before it (an answer
// lost, late or overtaken), or whose number is not one more than the frame before it (a frame
// lost, held back or repeated). From such a frame on, answers go twice for a while; overdue
// frames are answered only while frames themselves have gone missing, since a player that
// answers late on a loaded machine shows the first kind of fault too, and an answer to a frame
// that is merely slow to be taken in would put one ping more between the frames.
//
// Times are those of any steady clock, in microseconds; the server's frame period is measured
// from the arrivals of consecutive frames.
class extra_keys {
public:
    static constexpr std::int32_t frames_after_fault = 600;  // ten seconds at 60 frames a second
    static constexpr std::int32_t overdue_answers = 2;       // answers without a frame, in a row
    static constexpr std::chrono::microseconds assumed_period{16667};
    static constexpr std::chrono::microseconds shortest_period{1000};
    static constexpr std::chrono::microseconds longest_period{100000};

    // A fresh run: no frame seen, no fault.
    void reset() { *this = extra_keys{}; }

    // A frame datagram arrived at `arrival` with the given frame number and ping echo; its
    // answer will carry ping number `ping`.
    void frame_arrived(std::uint8_t frame_number, std::uint8_t ping_echo, std::uint8_t ping,
                       std::chrono::microseconds arrival);

    // When to send the answer sent last, at `answered`, once more: 13/16 of a frame period
    // after the frame it answers arrived (or was overdue). That is after a key datagram held
    // back past the next answer (unless held back most of a period) and before the server's
    // next tick. Nothing when the network has shown no fault lately.
    std::optional<std::chrono::microseconds> resend_time(std::chrono::microseconds answered) const;

    // When the frame after the latest new one (ahead of every frame before it) is overdue, if
    // nothing new arrives by then: a period and a quarter after the latest new one arrived;
    // after an answer given without it, the frame after that likewise. Nothing when no frame
    // has gone missing lately, or after `overdue_answers` such answers in a row.
    std::optional<std::chrono::microseconds> overdue_time() const;
    // An answer to the overdue frame went out.
    void overdue_answered() { ++overdue_answered_; }

    std::chrono::microseconds period() const { return period_; }
    bool faulty() const { return fault_frames_left_ > 0; }
    bool frames_missing() const { return frame_fault_frames_left_ > 0; }

private:
    bool any_frame_ = false;
    std::uint8_t last_frame_number_ = 0;
    std::chrono::microseconds last_arrival_{0};  // of the latest new frame
    std::chrono::microseconds period_ = assumed_period;
    std::int32_t fault_frames_left_ = 0;        // any fault: answers go twice
    std::int32_t frame_fault_frames_left_ = 0;  // frames missing: overdue frames are answered
    std::int32_t overdue_answered_ = 0;  // since the latest new frame
};

}  // namespace quorvane
