#include "model/sent_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

// A key history whose entry p holds the command p, so that a command names its ping; each ping
// went out for the frame of the same number unless a case says otherwise.
frame_snapshot pings_as_commands() {
    frame_snapshot sent;
    for (std::size_t p = 0; p < 256; ++p) {
        sent.key_history[p] = static_cast<std::uint8_t>(p);
        sent.key_frames[p] = static_cast<std::uint8_t>(p);
    }
    return sent;
}

using ping_frames = std::vector<std::pair<std::uint8_t, std::uint8_t>>;  // (ping, frame it went out for)

std::string pings_text(const std::vector<std::uint8_t>& pings) {
    std::ostringstream text;
    for (const std::uint8_t p : pings) text << int{p} << " ";
    return text.str();
}

TEST(ElapsedCommand, FirstRanTheEarlierEchoAndTheOthersWhatArrivedByTheTickBefore) {
    // Until the lag is known: one ping a frame from the answer to the earlier frame.
    const struct {
        std::uint8_t echo_advance;
        std::uint8_t previous_answer;
        std::uint8_t ping_echo;
        std::int32_t index;
        std::uint8_t ping;
    } cases[] = {
        {1, 40, 40, 0, 39},    // clean: the ping just before the echo
        {1, 0, 0, 0, 255},     // across the wrap
        {2, 40, 40, 0, 38},    // the echo skipped a ping: a frame answered twice
        {0, 41, 40, 0, 40},    // the echo stood still: the answer came late or was lost
        {1, 40, 40, 1, 40},    // frames lost on the way, answered by none: the answer to the
        {1, 40, 40, 5, 40},    // earlier frame, latched by the tick after it, runs on
        {0, 41, 40, 1, 40},    // the answer to the earlier frame lost: the latch stayed
        {2, 40, 40, 1, 40},    // a late answer latched with it: the newest arrived wins
        {3, 39, 41, 1, 39},    // frames answered, each with its own ping, not taken in
        {3, 39, 41, 2, 40},
        {3, 39, 41, 4, 41},    // never beyond the echo
        {255, 41, 40, 0, 41},  // the echo went back: a late key latched after a newer one
        {255, 41, 40, 1, 40},
    };
    for (const auto& c : cases) {
        world_model world;
        world.snapshot = pings_as_commands();
        world.snapshot.ping_echo = c.ping_echo;
        world.echo_advance = c.echo_advance;
        world.previous_answer = c.previous_answer;
        EXPECT_EQ(elapsed_command(world, c.index), c.ping)
            << int{c.echo_advance} << " " << int{c.previous_answer} << " " << int{c.ping_echo} << " "
            << c.index;
    }
}

// At a known lag, elapsed frame j ran what tick j - 1 latched: the newest ping sent for a frame
// at most `lag` before it, between the earlier echo and the latest one.
TEST(ElapsedCommand, AtASteadyLagEachElapsedFrameRanTheAnswerItsTickLatched) {
    const struct {
        const char* what;
        std::uint8_t lag;
        std::uint8_t frame_number;
        std::int8_t frames_advanced;
        std::uint8_t ping_echo;
        std::uint8_t echo_advance;
        ping_frames frames;  // pings that went out for another frame than their own number
        std::vector<std::uint8_t> pings;  // by index
    } cases[] = {
        {"lag 3, one frame", 3, 20, 1, 17, 1, {}, {16}},
        {"lag 3, frame 19 not taken in", 3, 20, 2, 17, 2, {}, {15, 16}},
        {"lag 5, frames 18 and 19 lost on the way", 5, 20, 3, 15, 3, {}, {12, 13, 14}},
        {"lag 3, frames 16 and 17 lost earlier and never answered", 3, 21, 3, 16, 1,
         {{16, 18}, {17, 19}, {18, 20}, {19, 21}}, {15, 15, 15}},
        {"lag 1, frames lost, answered by none", 1, 13, 3, 10, 1, {}, {9, 10, 10}},
        {"lag 1, frame 19 held back, and a key held back latched after a newer one: the echo went back",
         1, 20, 2, 17, 255, {}, {18, 17}},
    };
    for (const auto& c : cases) {
        world_model world;
        world.snapshot = pings_as_commands();
        for (const auto& [ping, frame] : c.frames) world.snapshot.key_frames[ping] = frame;
        world.snapshot.command_lag = c.lag;
        world.snapshot.frame_number = c.frame_number;
        world.snapshot.ping_echo = c.ping_echo;
        world.frames_advanced = c.frames_advanced;
        world.echo_advance = c.echo_advance;
        std::vector<std::uint8_t> pings;
        for (std::int32_t index = 0; index < c.frames_advanced; ++index) pings.push_back(elapsed_command(world, index));
        EXPECT_EQ(pings, c.pings) << c.what << ": " << pings_text(pings);
    }
}

TEST(PendingCommands, UntilTheLagIsKnownEveryPingFromTheEcho) {
    const struct {
        std::uint8_t ping_echo;
        std::uint8_t next_ping;
        std::vector<std::uint8_t> pings;
    } cases[] = {
        {10, 12, {10, 11}},
        {255, 1, {255, 0}},  // across the wrap
        {254, 1, {254, 255, 0}},
        {10, 15, {10, 11, 12, 13, 14}},
        {10, 11, {10}},
        {10, 10, {}},
    };
    frame_snapshot sent = pings_as_commands();
    for (const auto& c : cases) {
        sent.ping_echo = c.ping_echo;
        sent.next_ping = c.next_ping;
        std::array<std::uint8_t, 256> commands{};
        const std::int32_t count = pending_commands(sent, commands);
        EXPECT_EQ(std::vector<std::uint8_t>(commands.begin(), commands.begin() + count), c.pings)
            << int{c.ping_echo} << " -> " << int{c.next_ping};
    }
}

// The decision on frame 20 replays what the server runs from frame 21 until the answer to
// frame 20 acts: the echo first, then one latch a tick, lag + 1 commands in all.
TEST(PendingCommands, AtASteadyLagEveryCommandSentRunsOneAFrameInOrder) {
    const struct {
        const char* what;
        std::uint8_t lag;
        std::uint8_t ping_echo;
        std::uint8_t next_ping;
        ping_frames frames;
        std::vector<std::uint8_t> pings;
    } cases[] = {
        {"a prompt client", 1, 19, 21, {}, {19, 20}},
        {"steady lag 3", 3, 17, 21, {}, {17, 18, 19, 20}},
        {"steady lag 5", 5, 15, 21, {}, {15, 16, 17, 18, 19, 20}},
        {"lag 3 across the wrap of the pings", 3, 253, 1, {{253, 17}, {254, 18}, {255, 19}, {0, 20}},
         {253, 254, 255, 0}},
        {"lag 3, frame 18 lost and never answered", 3, 17, 20, {{18, 19}, {19, 20}}, {17, 17, 18, 19}},
        {"lag 3, frame 19 answered twice", 3, 17, 22, {{18, 18}, {19, 19}, {20, 19}, {21, 20}},
         {17, 18, 20, 21}},
        {"a prompt client whose frames were answered twice", 1, 10, 15, {}, {10, 14}},
    };
    for (const auto& c : cases) {
        frame_snapshot sent = pings_as_commands();
        for (const auto& [ping, frame] : c.frames) sent.key_frames[ping] = frame;
        sent.command_lag = c.lag;
        sent.frame_number = 20;
        sent.ping_echo = c.ping_echo;
        sent.next_ping = c.next_ping;
        std::array<std::uint8_t, 256> commands{};
        const std::int32_t count = pending_commands(sent, commands);
        const std::vector<std::uint8_t> pings(commands.begin(), commands.begin() + count);
        EXPECT_EQ(pings, c.pings) << c.what << ": " << pings_text(pings);
    }
}

// The lag each frame shows is its number less the frame its echo's ping went out for; the
// command lag is the one most of the latest 32 frames showed.
TEST(CommandLag, IsTheLagMostOfTheLatestFramesShowed) {
    world_model world;
    world.snapshot = pings_as_commands();
    const auto show = [&](std::int32_t frame, std::int32_t lag) {
        world.snapshot.frame_number = static_cast<std::uint8_t>(frame);
        world.snapshot.ping_echo = static_cast<std::uint8_t>(frame - lag);
        note_command_lag(world);
        return int{world.snapshot.command_lag};
    };
    EXPECT_EQ(show(8, 0), 0) << "an echo for the frame itself is no lag";
    EXPECT_EQ(show(9, 0), 0);
    EXPECT_EQ(show(10, 1), 0) << "one frame is not enough";
    EXPECT_EQ(show(11, 0), 0);
    EXPECT_EQ(show(12, 1), 1);
    for (std::int32_t f = 13; f <= 40; ++f) show(f, 1);
    // A key datagram held back on the way is latched a tick late, after a newer one.
    EXPECT_EQ(show(41, 2), 1);
    EXPECT_EQ(show(42, 2), 1);
    // The round trip grows by two frames: lag 3 is taken once most of the window shows it
    // (frames 27..58 hold 14 of lag 1, 2 of lag 2 and 16 of lag 3); a tie keeps lag 1.
    for (std::int32_t f = 43; f <= 56; ++f) EXPECT_EQ(show(f, 3), 1) << "frame " << f;
    EXPECT_EQ(show(57, 3), 1) << "15 against 15";
    EXPECT_EQ(show(58, 3), 3);
    EXPECT_EQ(show(59, 1), 3);
    // Frames 28..59 showed lags 1, 2 and 3.
    EXPECT_EQ(int{lags_lately(world).least}, 1);
    EXPECT_EQ(int{lags_lately(world).most}, 3);
}

}  // namespace
}  // namespace quorvane
