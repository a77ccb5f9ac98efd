#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// How long after a frame was due a key datagram still counts for that frame at the server. Each
// tick latches the newest key datagram that has arrived, and the tick that latches the prompt
// answers to frame n is tick n + lag (the command lag: 1 next to the server, one more for each
// frame period of round trip). A key datagram sent later than an answer, an offset after its
// newest frame n was due, is latched with the answers to n only if it arrives by that tick:
// where the frame of tick n + lag echoes it, the answers have at least that offset to spare.
// Answers sent as frames arrive all leave at one offset and show nothing more; key datagrams
// sent at other offsets (the keep-alive, the extra ones) show how far the slack reaches as their
// echoes come. What no echo has shown is not assumed, beyond an eighth of a period that a
// prompt answer may take.
//
// Times are microseconds of any steady clock; the period is the server's, as measured.
class latch_timing {
public:
    void reset() { *this = latch_timing{}; }

    // A new frame, `frames_after` frames after the frame that was the newest when the ping it
    // echoes was sent `offset` after that frame was due. The slack shown fades by `fade_periods`th
    // of a period a frame, so that a path that slows down is followed; a new lag starts it over.
    // The fading is slow: frames that come with jitter are answered at offsets spread as wide,
    // and a prompt answer counted for a later frame than its own has the model's view of the
    // game run the answer before it twice and skip it, where the server ran it in its tick.
    // The echo of an answer `held` to the hold point that landed where it was meant to, a frame
    // after the prompt answers, shows the path as it was, and nothing fades.
    void echo_seen(std::uint8_t frames_after, std::chrono::microseconds offset, std::chrono::microseconds period,
                   bool held = false);
    static constexpr int fade_periods = 8192;

    // How long after its newest frame was due a key datagram still counts for that frame.
    std::chrono::microseconds slack(std::chrono::microseconds period) const;

    // An answer sent `offset` after its frame was due never ran: the echo skipped its ping, as
    // it does where the next answer came before the tick the late one missed. (A lost datagram
    // looks the same; it only makes the judgement below more careful.)
    void answer_skipped(std::chrono::microseconds offset);

    // The frame a key datagram sent `offset` after the newest frame `newest` was due counts
    // for: that frame, or a later one for each period by which it missed the reach (at most a
    // second's worth).
    std::uint8_t frame_for(std::chrono::microseconds offset, std::uint8_t newest, std::chrono::microseconds period) const;

    // How long after its newest frame was due a key datagram is taken to count for that frame:
    // the slack; and where the echoes at the lag have shown answers later than a prompt one's
    // eighth of a period on time (frames come with jitter), up to an eighth of a period past it,
    // short of the earliest offset whose answer was skipped lately. The slack shown is only the
    // latest offset an echo has shown; on a jittered path answers keep going out a little later
    // than any before them and still reach their tick, and one taken for the next frame has the
    // model's view of the game run the answer before it twice and skip this one.
    std::chrono::microseconds reach(std::chrono::microseconds period) const;

    // Where answers sent as frames arrive land on either side of a tick, the offset to hold an
    // answer to, so that every one lands after the later tick; nothing otherwise. Jitter on the
    // way there puts the tick somewhere in a spread of offsets: the echoes have skipped answers
    // lately (`skips_to_hold` of them, fading), sent earlier after their frame than others they
    // showed on time. Held to a point past the latest offset shown on time, an answer misses its
    // tick however little the path then takes it; short of a period past the earliest offset
    // skipped, it still reaches the next tick however long. The point is midway between the two,
    // where they are a quarter period apart or more.
    std::optional<std::chrono::microseconds> hold_point(std::chrono::microseconds period) const;

private:
    static constexpr std::chrono::microseconds none_skipped = std::chrono::microseconds::max();
    static constexpr std::int32_t skip_mark = 256;
    static constexpr std::int32_t skips_to_hold = 4;

    std::uint8_t lag_ = 0;       // 0 while not known
    std::uint8_t lag_seen_ = 0;  // the lag a prompt answer's echo showed last
    std::chrono::microseconds shown_{0};  // the largest offset echoed at the lag, fading
    std::chrono::microseconds skipped_ = none_skipped;  // the least offset of a skipped answer, fading
    std::int32_t skip_weight_ = 0;  // `skip_mark` for each answer skipped, fading by a 512th a frame
};

}  // namespace quorvane
