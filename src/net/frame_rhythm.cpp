#include "net/frame_rhythm.hpp"

#include <algorithm>

namespace quorvane {

void frame_rhythm::frame_arrived(std::uint8_t frame_number, std::chrono::microseconds arrival) {
    const auto ahead = static_cast<std::int8_t>(frame_number - newest_);
    if (any_frame_ && ahead <= 0) return;
    if (any_frame_ && ahead == 1) {
        const arrival_record& last = arrivals_[static_cast<std::size_t>(count_) % kept_arrivals];
        std::chrono::microseconds interval = std::clamp(arrival - last.at, shortest_period, longest_period);
        if (intervals_ >= settling_intervals) {
            interval = std::clamp(interval, period_ - period_ / 8, period_ + period_ / 8);
            period_ += (interval - period_) / 16;
        } else {
            period_ += (interval - period_) / 4;
            ++intervals_;
        }
    }
    count_ += any_frame_ ? ahead : 0;
    newest_ = frame_number;
    any_frame_ = true;
    arrivals_[static_cast<std::size_t>(count_) % kept_arrivals] = {true, count_, arrival};
    on_time_ = arrival;
    for (const arrival_record& earlier : arrivals_) {
        if (!earlier.kept || count_ - earlier.count >= static_cast<std::int64_t>(kept_arrivals)) continue;
        on_time_ = std::min(on_time_, earlier.at + (count_ - earlier.count) * period_);
    }
}

}  // namespace quorvane
