#include "arcade/server/reply_timing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace arcade {
namespace {

using std::chrono::microseconds;

// What a game's datagrams did, in the order the server saw them: 'F' a frame sent, or a key
// datagram with its ping, each at a time in microseconds from the start.
struct event {
    bool frame = false;
    std::uint8_t ping = 0;
    std::int64_t at_us = 0;
};
event frame(std::int64_t at_us) { return {true, 0, at_us}; }
event key(std::uint8_t ping, std::int64_t at_us) { return {false, ping, at_us}; }

struct timing_case {
    std::string what;
    std::uint8_t first_ping;
    std::vector<event> events;
    std::vector<std::int64_t> replies_us;  // the replies the pairing must find, in order
};

TEST(ReplyTiming, PairsEachKeyDatagramWithTheFrameItAnswers) {
    const timing_case cases[] = {
        {"a prompt player", 0,
         {frame(0), key(1, 100), frame(1000), key(2, 1150), frame(2000), key(3, 2090)},
         {100, 150, 90}},
        {"a late answer is paired with its own frame, not the newest", 7,
         {frame(0), key(8, 100), frame(1000), frame(2000), key(9, 2500), key(10, 2600),
          frame(3000), key(11, 3100)},
         {100, 1500, 600, 100}},
        {"the spare key of the player's first timer answers nothing", 0,
         {frame(0), key(1, 100), frame(1000), key(2, 1100), key(3, 1500), frame(2000),
          key(4, 2200), frame(3000), key(5, 3050)},
         {100, 100, 200, 50}},
        {"a lost key datagram skips its frame", 254,
         {frame(0), key(255, 100), frame(1000), frame(2000), key(1, 2300), frame(3000),
          key(2, 3070)},
         {100, 300, 70}},
        {"a key datagram that comes again is not counted twice", 3,
         {frame(0), key(4, 100), key(4, 200), frame(1000), key(5, 1040)},
         {100, 40}},
    };
    for (const auto& c : cases) {
        reply_timing timing;
        timing.start(100, c.first_ping);
        const reply_timing::clock::time_point zero{};
        std::int64_t frames = 0;
        for (const event& e : c.events) {
            const auto at = zero + microseconds(e.at_us);
            if (e.frame) {
                timing.frame_sent(++frames, at);
            } else {
                timing.key_received(e.ping, at);
            }
        }
        EXPECT_EQ(timing.replies(), static_cast<std::int64_t>(c.replies_us.size())) << c.what;
        // The median and the 99th percentile are samples at the ranks n / 2 and n * 99 / 100.
        std::vector<std::int64_t> sorted = c.replies_us;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(timing.median_ns(), sorted[sorted.size() / 2] * 1000) << c.what;
        EXPECT_EQ(timing.percentile_99_ns(), sorted[sorted.size() * 99 / 100] * 1000) << c.what;
    }
}

TEST(ReplyTiming, AnswersToFramesMoreThan256FramesOldAreNotTimedAndANewGameStartsAfresh) {
    reply_timing timing;
    timing.start(1000, 0);
    const reply_timing::clock::time_point zero{};
    for (std::int64_t f = 1; f <= 300; ++f) timing.frame_sent(f, zero + microseconds(1000 * f));
    // A player that answers only now: pings 1..60 answer frames 1..60, of which those up to
    // frame 44 (300 - 256) are too old.
    for (std::uint8_t ping = 1; ping <= 60; ++ping) {
        timing.key_received(ping, zero + microseconds(301000));
        if (ping == 44) {
            EXPECT_EQ(timing.replies(), 0);
        }
    }
    EXPECT_EQ(timing.replies(), 16);
    EXPECT_EQ(timing.percentile_99_ns(), (301000 - 45000) * 1000);

    timing.start(1000, 9);
    EXPECT_EQ(timing.replies(), 0);
    EXPECT_EQ(timing.median_ns(), 0);
    timing.frame_sent(1, zero);
    timing.key_received(10, zero + microseconds(80));
    EXPECT_EQ(timing.median_ns(), 80000);
}

}  // namespace
}  // namespace arcade
