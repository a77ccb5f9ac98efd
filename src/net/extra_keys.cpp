/*
 * Counts down how long recent frames have shown faults and turns the frame rhythm into send times
 * for the two timed kinds of extra key datagram; feed it each frame before asking for either time.
 */
#include "net/extra_keys.hpp"

namespace quorvane {

void extra_keys::frame_arrived(std::uint8_t frame_number, bool echo_steady) {
    // The signed 8-bit distance survives the wrap: last 250, new 2 gives 8, a fault because it is
    // not 1.
    const auto ahead = static_cast<std::int8_t>(frame_number - last_frame_number_);
    const bool frame_fault = any_frame_ && ahead != 1;
    if (frame_fault || (any_frame_ && !echo_steady)) {
        fault_frames_left_ = frames_after_fault;
    } else if (fault_frames_left_ > 0) {
        --fault_frames_left_;
    }
    if (frame_fault) {
        frame_fault_frames_left_ = frames_after_fault;
    } else if (frame_fault_frames_left_ > 0) {
        --frame_fault_frames_left_;
    }
    if (!any_frame_ || ahead > 0) {
        last_frame_number_ = frame_number;
        overdue_answered_ = 0;
    }
    any_frame_ = true;
}

std::optional<std::chrono::microseconds> extra_keys::command_again_time(const frame_rhythm& rhythm) const {
    if (fault_frames_left_ == 0) return std::nullopt;
    // Each overdue answer moves the point a period on; at 16667 µs, 13/16 of a period is 13541 µs.
    return rhythm.on_time() + overdue_answered_ * rhythm.period() + rhythm.period() * 13 / 16;
}

std::optional<std::chrono::microseconds> extra_keys::overdue_time(const frame_rhythm& rhythm,
                                                                   std::chrono::microseconds slack) const {
    if (frame_fault_frames_left_ == 0 || overdue_answered_ >= overdue_answers) return std::nullopt;
    const std::chrono::microseconds period = rhythm.period();
    // At 16667 µs this needs at least 4166 + 1041 = 5207 µs of slack.
    if (slack < period / 4 + period / 16) return std::nullopt;
    return rhythm.on_time() + (overdue_answered_ + 1) * period + period / 4;
}

}  // namespace quorvane
