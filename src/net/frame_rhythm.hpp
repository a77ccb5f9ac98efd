#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quorvane {

// The server's frame rhythm as the arrivals show it: its period, and when the newest frame was
// due. A frame can come late (held back on the way, or taken in late), never early, so the time
// a frame was due is the earliest the last few arrivals and the period allow. The period is the
// mean interval between consecutive frames; once it has settled, an interval further than an
// eighth of a period from it counts as that far, so that a frame held back moves it little.
//
// Times are microseconds of any steady clock.
class frame_rhythm {
public:
    static constexpr std::chrono::microseconds assumed_period{16667};
    static constexpr std::chrono::microseconds shortest_period{1000};
    static constexpr std::chrono::microseconds longest_period{100000};
    static constexpr std::size_t kept_arrivals = 8;       // for the time the newest frame was due
    static constexpr std::size_t spanned_arrivals = 128;  // for the period
    static constexpr std::int32_t settling_intervals = 16;

    void reset() { *this = frame_rhythm{}; }

    // A frame with the given number arrived; only a frame ahead of every frame before it (by
    // its 8-bit number) counts.
    void frame_arrived(std::uint8_t frame_number, std::chrono::microseconds arrival);

    std::chrono::microseconds period() const { return period_; }
    // When the newest frame was due.
    std::chrono::microseconds on_time() const { return on_time_; }

private:
    struct arrival_record {
        bool kept = false;
        std::int64_t count = 0;  // frames since the first, across the 8-bit wrap
        std::chrono::microseconds at{0};
    };

    // The arrival of the frame `back` frames before the newest, if it came and is still kept.
    const arrival_record* arrival_before(std::int64_t back) const;

    bool any_frame_ = false;
    std::uint8_t newest_ = 0;
    std::int64_t count_ = 0;
    std::array<arrival_record, spanned_arrivals> arrivals_{};  // by count, modulo their number
    std::int32_t intervals_ = 0;
    std::chrono::microseconds period_ = assumed_period;
    std::chrono::microseconds on_time_{0};
};

}  // namespace quorvane
