#include "net/extra_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "net/frame_rhythm.hpp"
#include "net/latch_timing.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using us = std::chrono::microseconds;

constexpr us period = frame_rhythm::assumed_period;

// Frames that arrive one period apart, the echoes moving on by one answer a frame, as a path
// that loses nothing delivers them at any steady round trip; frame n arrives at n periods.
void clean_frames(extra_keys& extra, frame_rhythm& rhythm, int first, int last) {
    for (int n = first; n <= last; ++n) {
        rhythm.frame_arrived(static_cast<std::uint8_t>(n), n * period);
        extra.frame_arrived(static_cast<std::uint8_t>(n), true);
    }
}

TEST(ExtraKeys, NoneWhileTheFramesShowNoFault) {
    extra_keys extra;
    frame_rhythm rhythm;
    clean_frames(extra, rhythm, 1, 300);  // the frame numbers wrap twice
    EXPECT_FALSE(extra.faulty());
    EXPECT_EQ(extra.command_again_time(rhythm), std::nullopt);
    EXPECT_EQ(extra.overdue_time(rhythm, period), std::nullopt);
}

// Each kind of fault a frame can show turns the extra key datagrams on.
TEST(ExtraKeys, AFrameThatShowsAFaultTurnsThemOn) {
    struct fault_case {
        const char* what;
        std::uint8_t frame_number;
        bool echo_steady;
        bool frame_missing;  // overdue frames are answered too
    };
    // After clean frames 1..10, frame 11 would come next.
    const fault_case cases[] = {
        {"an answer lost, late or overtaken: the echo did not move on by one", 11, false, false},
        {"a frame lost on the way", 12, true, true},
        {"a frame repeated", 10, true, true},
        {"a frame held back past the next", 9, true, true},
    };
    for (const fault_case& c : cases) {
        extra_keys extra;
        frame_rhythm rhythm;
        clean_frames(extra, rhythm, 1, 10);
        extra.frame_arrived(c.frame_number, c.echo_steady);
        EXPECT_TRUE(extra.faulty()) << c.what;
        EXPECT_TRUE(extra.command_again_time(rhythm).has_value()) << c.what;
        EXPECT_EQ(extra.frames_missing(), c.frame_missing) << c.what;
        EXPECT_EQ(extra.overdue_time(rhythm, period).has_value(), c.frame_missing) << c.what;
    }
}

TEST(ExtraKeys, TheyStopAfterALongStretchWithoutFault) {
    extra_keys extra;
    frame_rhythm rhythm;
    clean_frames(extra, rhythm, 1, 10);
    extra.frame_arrived(12, true);  // frame 11 lost
    ASSERT_TRUE(extra.faulty());
    clean_frames(extra, rhythm, 13, 13 + extra_keys::frames_after_fault - 2);
    EXPECT_TRUE(extra.faulty());
    clean_frames(extra, rhythm, 13 + extra_keys::frames_after_fault - 1, 13 + extra_keys::frames_after_fault - 1);
    EXPECT_FALSE(extra.faulty());
    EXPECT_EQ(extra.overdue_time(rhythm, period), std::nullopt);
}

// The command once more goes 13/16 of a period after the frame it answers was due.
TEST(ExtraKeys, TheCopyGoesThirteenSixteenthsOfAPeriodAfterTheFrameWasDue) {
    extra_keys extra;
    frame_rhythm rhythm;
    clean_frames(extra, rhythm, 1, 30);
    rhythm.frame_arrived(31, 31 * period + 3ms);  // held back 3 ms on the way
    extra.frame_arrived(31, false);               // and an answer lost
    EXPECT_LT(rhythm.on_time(), 31 * period + 1ms);
    EXPECT_EQ(extra.command_again_time(rhythm), rhythm.on_time() + rhythm.period() * 13 / 16);
}

// A frame that has not come is answered a quarter period after its time, where the answers
// have time to spare for that; twice in a row at most.
TEST(ExtraKeys, AFrameIsOverdueAQuarterPeriodAfterItsTimeTwiceInARowAtMost) {
    extra_keys extra;
    frame_rhythm rhythm;
    clean_frames(extra, rhythm, 1, 10);
    rhythm.frame_arrived(12, 12 * period);
    extra.frame_arrived(12, true);  // frame 11 lost
    EXPECT_EQ(extra.overdue_time(rhythm, period), 13 * period + period / 4);
    EXPECT_EQ(extra.overdue_time(rhythm, period * 5 / 16), 13 * period + period / 4);
    EXPECT_EQ(extra.overdue_time(rhythm, period / 4), std::nullopt);  // it would come too late

    // Answered without it: the copy 13/16 of a period after its time, the next one a period later.
    extra.overdue_answered();
    EXPECT_EQ(extra.command_again_time(rhythm), 13 * period + period * 13 / 16);
    EXPECT_EQ(extra.overdue_time(rhythm, period), 14 * period + period / 4);
    extra.overdue_answered();
    EXPECT_EQ(extra.overdue_time(rhythm, period), std::nullopt);

    // A new frame starts the count again; an old one does not.
    rhythm.frame_arrived(14, 14 * period);
    extra.frame_arrived(14, true);
    EXPECT_EQ(extra.overdue_time(rhythm, period), 15 * period + period / 4);
    extra.overdue_answered();
    rhythm.frame_arrived(13, 15 * period + 6ms);
    extra.frame_arrived(13, true);
    EXPECT_EQ(extra.overdue_time(rhythm, period), 16 * period + period / 4);
}

TEST(FrameRhythm, MeasuresThePeriodAndWhenAFrameHeldBackWasDue) {
    frame_rhythm rhythm;
    // A server at 100 frames a second.
    for (int n = 1; n <= 100; ++n) rhythm.frame_arrived(static_cast<std::uint8_t>(n), n * 10ms);
    EXPECT_NEAR(static_cast<double>(rhythm.period().count()), 10000.0, 50.0);
    EXPECT_EQ(rhythm.on_time(), 100 * 10ms);

    // Frames held back 25 ms, one in three: each was due on the rhythm, which hardly moves.
    for (int n = 101; n <= 400; ++n)
        rhythm.frame_arrived(static_cast<std::uint8_t>(n), n * 10ms + (n % 3 == 0 ? 25ms : 0ms));
    EXPECT_NEAR(static_cast<double>(rhythm.period().count()), 10000.0, 200.0);
    EXPECT_NEAR(static_cast<double>(rhythm.on_time().count()), 400 * 10000.0, 400.0);
    rhythm.frame_arrived(static_cast<std::uint8_t>(402), 402 * 10ms + 12ms);  // 401 lost, 402 late
    EXPECT_NEAR(static_cast<double>(rhythm.on_time().count()), 402 * 10000.0, 1000.0);

    // An old frame changes nothing.
    const us before = rhythm.on_time();
    rhythm.frame_arrived(static_cast<std::uint8_t>(401), 403 * 10ms);
    EXPECT_EQ(rhythm.on_time(), before);
}

// Prompt answers show the lag; a key datagram sent later that is echoed at the lag shows the
// slack, and the frame a key datagram counts for follows from it.
TEST(LatchTiming, LearnsTheSlackFromEchoesAtTheLag) {
    latch_timing latch;
    EXPECT_EQ(latch.slack(period), period / 8);  // a prompt answer's own time, no more
    latch.echo_seen(3, 50us, period);
    latch.echo_seen(3, 80us, period);  // two prompt answers latched three frames on
    EXPECT_EQ(latch.frame_for(period / 2, 40, period), 41);  // late for frame 40's tick
    EXPECT_EQ(latch.frame_for(period + period / 2, 40, period), 42);

    // A copy sent 13/16 of a period after its frame, latched with the answers: that much slack.
    latch.echo_seen(3, period * 13 / 16, period);
    EXPECT_EQ(latch.slack(period), period * 13 / 16);
    EXPECT_EQ(latch.frame_for(period / 2, 40, period), 40);
    // One latched a frame later shows nothing.
    latch_timing later;
    later.echo_seen(3, 50us, period);
    later.echo_seen(3, 80us, period);
    later.echo_seen(4, period * 13 / 16, period);
    EXPECT_EQ(later.slack(period), period / 8);

    // What was shown holds for seconds: frames that come with jitter are answered as late as
    // they came, and those answers count for their own frames.
    for (int n = 0; n < 600; ++n) latch.echo_seen(3, 60us, period);
    EXPECT_EQ(latch.frame_for(period / 2, 40, period), 40);
    // It fades, slowly, so that a path that slows down is followed.
    for (int n = 0; n < latch_timing::fade_periods / 2; ++n) latch.echo_seen(3, 60us, period);
    EXPECT_LT(latch.slack(period), period * 13 / 16 - period / 3);
    EXPECT_EQ(latch.frame_for(period / 2, 40, period), 41);

    // A new lag starts over: what was shown at the old one says nothing of it.
    latch_timing moved;
    moved.echo_seen(3, 50us, period);
    moved.echo_seen(3, 80us, period);
    moved.echo_seen(3, period * 13 / 16, period);
    moved.echo_seen(4, 50us, period);
    moved.echo_seen(4, 80us, period);
    EXPECT_EQ(moved.slack(period), period / 8);
    EXPECT_EQ(moved.frame_for(period / 2, 40, period), 41);
}

// Frames that come with jitter are answered at offsets spread as wide, and the latest answer so
// far keeps being passed by a little: once echoes at the lag have shown answers later than a
// prompt one's eighth of a period on time, an answer up to an eighth past the slack shown counts
// for its own frame, but not one as late as an answer that was skipped lately.
TEST(LatchTiming, AnAnswerALittlePastTheSlackShownCountsForItsFrame) {
    latch_timing unknown;
    EXPECT_EQ(unknown.frame_for(period / 8 + 1us, 40, period), 41);
    latch_timing prompt;  // only prompt answers shown so far
    prompt.echo_seen(4, 50us, period);
    prompt.echo_seen(4, 80us, period);
    EXPECT_EQ(prompt.frame_for(period / 8 + 1us, 40, period), 41);

    latch_timing latch;
    latch.echo_seen(4, 50us, period);
    latch.echo_seen(4, 80us, period);
    latch.echo_seen(4, period / 4, period);  // an answer to a frame that came late, on time
    ASSERT_EQ(latch.slack(period), period / 4);
    const struct {
        std::chrono::microseconds offset;
        std::uint8_t frame;
    } cases[] = {
        {period / 4, 40},
        {period / 4 + period / 16, 40},
        {period / 4 + period / 8, 40},
        {period / 4 + period / 8 + 1us, 41},
        {period / 4 + period / 8 + period, 41},
        {period / 4 + period / 8 + period + 1us, 42},
    };
    for (const auto& c : cases) EXPECT_EQ(latch.frame_for(c.offset, 40, period), c.frame) << c.offset.count();

    // An answer sent at 5/16 of a period missed its tick: from there on, late.
    latch.answer_skipped(period * 5 / 16);
    EXPECT_EQ(latch.reach(period), period * 5 / 16 - 1us);
    EXPECT_EQ(latch.frame_for(period * 5 / 16 - 1us, 40, period), 40);
    EXPECT_EQ(latch.frame_for(period * 5 / 16, 40, period), 41);
    // One skipped before what was shown on time leaves the slack shown as it is.
    latch.answer_skipped(period / 8);
    EXPECT_EQ(latch.reach(period), period / 4);
    // A new lag starts over: prompt answers show no more than their own eighth, and what was
    // skipped at the old lag says nothing of the new one.
    latch.echo_seen(5, 50us, period);
    latch.echo_seen(5, 80us, period);
    EXPECT_EQ(latch.reach(period), period / 8);
    latch.echo_seen(5, period / 4, period);
    EXPECT_EQ(latch.reach(period), period / 4 + period / 8);
}

}  // namespace
}  // namespace quorvane
