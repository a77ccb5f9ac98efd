#include "net/extra_keys.hpp"

#include <algorithm>

namespace quorvane {

void extra_keys::frame_arrived(std::uint8_t frame_number, std::uint8_t ping_echo, std::uint8_t ping,
                               std::chrono::microseconds arrival) {
    const auto ahead = static_cast<std::int8_t>(frame_number - last_frame_number_);
    const bool echoes_last_answer = ping_echo == static_cast<std::uint8_t>(ping - 1);
    const bool frame_fault = any_frame_ && ahead != 1;
    if (frame_fault || (any_frame_ && !echoes_last_answer)) {
        fault_frames_left_ = frames_after_fault;
    } else if (fault_frames_left_ > 0) {
        --fault_frames_left_;
    }
    if (frame_fault) {
        frame_fault_frames_left_ = frames_after_fault;
    } else if (frame_fault_frames_left_ > 0) {
        --frame_fault_frames_left_;
    }
    // A frame held back makes one interval long and the next one short by as much; the
    // running mean over about eight intervals evens them out.
    if (any_frame_ && ahead == 1) {
        const auto interval = std::clamp(arrival - last_arrival_, shortest_period, longest_period);
        period_ += (interval - period_) / 8;
    }
    if (!any_frame_ || ahead > 0) {
        last_frame_number_ = frame_number;
        last_arrival_ = arrival;
        overdue_answered_ = 0;
    }
    any_frame_ = true;
}

std::optional<std::chrono::microseconds> extra_keys::resend_time(std::chrono::microseconds answered) const {
    if (fault_frames_left_ == 0) return std::nullopt;
    // An answer without its frame went out a quarter period after the frame's time.
    return answered + period_ * 13 / 16 - (overdue_answered_ > 0 ? period_ / 4 : std::chrono::microseconds{0});
}

std::optional<std::chrono::microseconds> extra_keys::overdue_time() const {
    if (frame_fault_frames_left_ == 0 || overdue_answered_ >= overdue_answers) return std::nullopt;
    return last_arrival_ + (overdue_answered_ + 1) * period_ + period_ / 4;
}

}  // namespace quorvane
