#include "net/extra_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using us = std::chrono::microseconds;

constexpr us period = extra_keys::assumed_period;

// Frames that arrive one period apart, each echoing the answer to the frame before it, as a
// network that loses nothing delivers them; frame n arrives at n periods and is answered with
// ping n.
void clean_frames(extra_keys& extra, int first, int last) {
    for (int n = first; n <= last; ++n)
        extra.frame_arrived(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n - 1),
                            static_cast<std::uint8_t>(n), n * period);
}

TEST(ExtraKeys, NoneWhileTheFramesShowNoFault) {
    extra_keys extra;
    clean_frames(extra, 1, 300);  // the frame numbers wrap twice
    EXPECT_FALSE(extra.faulty());
    EXPECT_EQ(extra.resend_time(300 * period), std::nullopt);
    EXPECT_EQ(extra.overdue_time(), std::nullopt);
}

// Each kind of fault a frame can show turns the extra key datagrams on.
TEST(ExtraKeys, AFrameThatShowsAFaultTurnsThemOn) {
    struct fault_case {
        const char* what;
        std::uint8_t frame_number;
        std::uint8_t ping_echo;
        bool frame_missing;  // overdue frames are answered too
    };
    // After clean frames 1..10, frame 11 would echo ping 10 and be answered with ping 11.
    const fault_case cases[] = {
        {"an answer lost or late: an older echo", 11, 9, false},
        {"an old answer latched after a newer one", 11, 8, false},
        {"a frame lost on the way", 12, 10, true},
        {"a frame repeated", 10, 10, true},
        {"a frame held back past the next", 9, 10, true},
    };
    for (const fault_case& c : cases) {
        extra_keys extra;
        clean_frames(extra, 1, 10);
        extra.frame_arrived(c.frame_number, c.ping_echo, 11, 11 * period);
        EXPECT_TRUE(extra.faulty()) << c.what;
        EXPECT_EQ(extra.resend_time(11 * period), 11 * period + period * 13 / 16) << c.what;
        EXPECT_EQ(extra.frames_missing(), c.frame_missing) << c.what;
        EXPECT_EQ(extra.overdue_time().has_value(), c.frame_missing) << c.what;
    }
}

TEST(ExtraKeys, TheyStopAfterALongStretchWithoutFault) {
    extra_keys extra;
    clean_frames(extra, 1, 10);
    extra.frame_arrived(12, 10, 11, 12 * period);  // frame 11 lost
    ASSERT_TRUE(extra.faulty());
    for (int n = 13; n < 13 + extra_keys::frames_after_fault - 1; ++n)
        extra.frame_arrived(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n - 2),
                            static_cast<std::uint8_t>(n - 1), n * period);
    EXPECT_TRUE(extra.faulty());
    const int last = 13 + extra_keys::frames_after_fault - 1;
    extra.frame_arrived(static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last - 2),
                        static_cast<std::uint8_t>(last - 1), last * period);
    EXPECT_FALSE(extra.faulty());
    EXPECT_EQ(extra.overdue_time(), std::nullopt);
}

TEST(ExtraKeys, AFrameIsOverdueAQuarterPeriodAfterItsTimeTwiceInARowAtMost) {
    extra_keys extra;
    clean_frames(extra, 1, 10);
    extra.frame_arrived(12, 10, 11, 12 * period);  // frame 11 lost
    EXPECT_EQ(extra.overdue_time(), 13 * period + period / 4);

    // Answered without it: sent again 13/16 of a period after its time, the next overdue
    // frame a period later.
    const us answered = 13 * period + period / 4;
    extra.overdue_answered();
    EXPECT_EQ(extra.resend_time(answered), 13 * period + period * 13 / 16);
    EXPECT_EQ(extra.overdue_time(), 14 * period + period / 4);
    extra.overdue_answered();
    EXPECT_EQ(extra.overdue_time(), std::nullopt);

    // A new frame starts the count again; an old one neither moves the time nor restarts it.
    extra.frame_arrived(14, 12, 13, 14 * period + 2ms);
    EXPECT_EQ(extra.overdue_time(), 15 * period + 2ms + period / 4);
    extra.overdue_answered();
    extra.frame_arrived(13, 13, 14, 15 * period + 6ms);
    EXPECT_EQ(extra.overdue_time(), 16 * period + 2ms + period / 4);
}

TEST(ExtraKeys, ThePeriodIsMeasuredFromConsecutiveFrames) {
    extra_keys extra;
    // A server at 100 frames a second.
    for (int n = 1; n <= 100; ++n)
        extra.frame_arrived(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n - 1),
                            static_cast<std::uint8_t>(n), n * 10ms);
    EXPECT_NEAR(static_cast<double>(extra.period().count()), 10000.0, 50.0);
    // A frame held back 8 ms and the next one on time: the mean moves little.
    extra.frame_arrived(101, 100, 101, 101 * 10ms + 8ms);
    extra.frame_arrived(102, 101, 102, 102 * 10ms);
    EXPECT_NEAR(static_cast<double>(extra.period().count()), 10000.0, 200.0);
    // Arrivals after a stall do not stretch it beyond the longest period.
    extra.frame_arrived(103, 102, 103, 10s);
    EXPECT_LE(extra.period(), 10ms + (extra_keys::longest_period - 10ms) / 8 + 1us);
}

}  // namespace
}  // namespace quorvane
