#include "net/frame_rhythm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace quorvane {
namespace {

using us = std::chrono::microseconds;

// Frames sent exactly a period apart and held 0 to `jitter` on the way, some lost: the period
// and the time the newest frame was due follow the sender, not the jitter. A period that
// wanders by a tenth of a millisecond puts the due time, reckoned several frames back, as far
// off as a jitter of a millisecond would.
TEST(FrameRhythm, JitterOnTheWayMovesNeitherThePeriodNorTheDueTime) {
    const struct {
        us period;
        us jitter;
    } cases[] = {{us{16667}, us{0}}, {us{16667}, us{4000}}, {us{16667}, us{10000}}, {us{20000}, us{10000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jitter.count());
        std::mt19937 draws(7);
        std::uniform_int_distribution<std::int64_t> held(0, c.jitter.count());
        frame_rhythm rhythm;
        us widest_period{0};
        us latest_due{0};
        for (std::int64_t frame = 0; frame < 3000; ++frame) {
            const us sent = frame * c.period;
            const us arrival = sent + us{50000} + us{held(draws)};
            if (frame % 97 == 13) continue;  // lost on the way
            rhythm.frame_arrived(static_cast<std::uint8_t>(frame), arrival);
            if (frame < 300) continue;
            widest_period = std::max(widest_period, std::chrono::abs(rhythm.period() - c.period));
            const us due = rhythm.on_time() - sent - us{50000};
            ASSERT_GE(due.count(), -c.jitter.count() / 20) << "frame " << frame;
            latest_due = std::max(latest_due, due);
        }
        EXPECT_LE(widest_period.count(), 40);
        EXPECT_LE(latest_due.count(), c.jitter.count() * 7 / 10 + 100);  // the least of eight arrivals
    }
}

}  // namespace
}  // namespace quorvane
