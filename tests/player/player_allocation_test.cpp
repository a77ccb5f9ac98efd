// Counts what the running player allocates, on all its threads.

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "player/player_impl.hpp"
#include "support/allocation_counter.hpp"
#include "support/display_list.hpp"

namespace quorvane {
namespace {

// The production player, both threads counted: after a few frames to settle, hundreds of
// hand-overs with their updates and decisions allocate nothing.
TEST(player_allocation, nothing_is_allocated_per_hand_over) {
    std::array<std::array<std::uint8_t, frame_datagram_size>, 4> datagrams;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const int x = 200 + 3 * static_cast<int>(i);
        datagrams[i] = testing::display_list()
                           .jump(0xE001)
                           .position(x, 500, 0)
                           .call(testing::address::rock[0])
                           .position(700 - x, 300, 15)
                           .call(testing::address::rock[2])
                           .call(testing::address::end_of_objects)
                           .datagram(0, 0);
    }
    quorvane::sent_keys sent;
    std::uint8_t ping = 0;

    player_impl player;
    player.start();
    auto hand_over = [&](int frame) {
        auto& datagram = datagrams[static_cast<std::size_t>(frame) % datagrams.size()];
        datagram[frame_number_offset] = static_cast<std::uint8_t>(frame);
        datagram[ping_echo_offset] = static_cast<std::uint8_t>(ping - 1);
        sent.record(ping, player.hand_over(datagram, ping, sent), static_cast<std::uint8_t>(frame));
        ping = static_cast<std::uint8_t>(ping + 1);
    };
    int frame = 0;
    for (; frame < 20; ++frame) hand_over(frame);
    long allocated = 0;
    {
        const testing::allocation_counter counter;
        for (; frame < 420; ++frame) hand_over(frame);
        allocated = counter.allocations();
    }
    player.stop();
    EXPECT_EQ(allocated, 0);
}

}  // namespace
}  // namespace quorvane
