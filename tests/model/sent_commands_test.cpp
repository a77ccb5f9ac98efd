#include "model/sent_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quorvane {
namespace {

// A key history whose entry p holds the command p, so that a command names its ping.
std::array<std::uint8_t, 256> pings_as_commands() {
    std::array<std::uint8_t, 256> history{};
    for (std::size_t p = 0; p < history.size(); ++p) history[p] = static_cast<std::uint8_t>(p);
    return history;
}

TEST(ElapsedCommand, FirstRanTheEarlierEchoAndTheOthersWhatArrivedByTheTickBefore) {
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
    const auto history = pings_as_commands();
    for (const auto& c : cases) {
        world_model world;
        world.echo_advance = c.echo_advance;
        world.previous_answer = c.previous_answer;
        EXPECT_EQ(elapsed_command(world, history, c.ping_echo, c.index), c.ping)
            << int{c.echo_advance} << " " << int{c.previous_answer} << " " << int{c.ping_echo} << " "
            << c.index;
    }
}

TEST(PendingCommands, TheEchoThenTheNewestSent) {
    const struct {
        std::uint8_t ping_echo;
        std::uint8_t next_ping;
        std::vector<std::uint8_t> pings;
    } cases[] = {
        {10, 12, {10, 11}},   // clean
        {255, 1, {255, 0}},   // across the wrap
        {254, 1, {254, 0}},   // one key datagram between that the server never latched
        {10, 15, {10, 14}},
        {10, 11, {10}},
        {10, 10, {}},
    };
    frame_snapshot sent;
    sent.key_history = pings_as_commands();
    for (const auto& c : cases) {
        sent.ping_echo = c.ping_echo;
        sent.next_ping = c.next_ping;
        std::array<std::uint8_t, 256> commands{};
        const std::int32_t count = pending_commands(sent, commands);
        EXPECT_EQ(std::vector<std::uint8_t>(commands.begin(), commands.begin() + count), c.pings)
            << int{c.ping_echo} << " -> " << int{c.next_ping};
    }
}

}  // namespace
}  // namespace quorvane
