/*
 * Keeps a ring of recent arrivals indexed by a frame count that runs on across the 8-bit wrap, and
 * from it averages the period and takes the earliest time the newest frame could have been due.
 */
#include "net/frame_rhythm.hpp"

#include <algorithm>

namespace quorvane {

void frame_rhythm::frame_arrived(std::uint8_t frame_number, std::chrono::microseconds arrival) {
    const auto ahead = static_cast<std::int8_t>(frame_number - newest_);
    if (any_frame_ && ahead <= 0) return;
    if (any_frame_ && ahead == 1 && intervals_ < settling_intervals) {
        // Read before count_ moves, this slot still holds the previous arrival.
        const arrival_record& last = arrivals_[static_cast<std::size_t>(count_) % spanned_arrivals];
        const std::chrono::microseconds interval = std::clamp(arrival - last.at, shortest_period, longest_period);
        // Until settled, each consecutive interval moves the period a quarter of the way.
        period_ += (interval - period_) / 4;
        ++intervals_;
    }
    count_ += any_frame_ ? ahead : 0;
    newest_ = frame_number;
    any_frame_ = true;
    arrivals_[static_cast<std::size_t>(count_) % spanned_arrivals] = {true, count_, arrival};
    if (intervals_ >= settling_intervals) {
        // The oldest arrival still kept, up to `spanned_arrivals` - 1 frames back.
        for (std::int64_t back = spanned_arrivals - 1; back >= settling_intervals; --back) {
            // Averages over the widest span still kept, then moves the period a sixteenth of the
            // way.
            const arrival_record* oldest = arrival_before(back);
            if (oldest == nullptr) continue;
            const std::chrono::microseconds spanned =
                std::clamp((arrival - oldest->at) / back, shortest_period, longest_period);
            period_ += (spanned - period_) / 16;
            break;
        }
    }
    on_time_ = arrival;
    for (std::int64_t back = 1; back < static_cast<std::int64_t>(kept_arrivals); ++back) {
        const arrival_record* earlier = arrival_before(back);
        // Frames are only late, so each kept earlier arrival plus its distance in periods bounds
        // the due time: 80000 + 16667 beats an arrival at 100000, giving 96667.
        if (earlier != nullptr) on_time_ = std::min(on_time_, earlier->at + back * period_);
    }
}

const frame_rhythm::arrival_record* frame_rhythm::arrival_before(std::int64_t back) const {
    const arrival_record& record = arrivals_[static_cast<std::size_t>(count_ - back) % spanned_arrivals];
    // Checking the count rejects a slot overwritten by a later frame or left by one that never
    // came.
    return record.kept && record.count == count_ - back ? &record : nullptr;
}

}  // namespace quorvane
