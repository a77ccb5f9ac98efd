// Replaces the global allocation functions, so it runs in a program of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "player/player_impl.hpp"
#include "support/display_list.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    std::array<std::uint8_t, 256> history{};
    std::uint8_t ping = 0;

    player_impl player;
    player.start();
    auto hand_over = [&](int frame) {
        auto& datagram = datagrams[static_cast<std::size_t>(frame) % datagrams.size()];
        datagram[frame_number_offset] = static_cast<std::uint8_t>(frame);
        datagram[ping_echo_offset] = static_cast<std::uint8_t>(ping - 1);
        history[ping] = player.hand_over(datagram, ping, history);
        ping = static_cast<std::uint8_t>(ping + 1);
    };
    int frame = 0;
    for (; frame < 20; ++frame) hand_over(frame);
    counting = true;
    for (; frame < 420; ++frame) hand_over(frame);
    counting = false;
    player.stop();
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace quorvane
