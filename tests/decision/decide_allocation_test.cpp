// Replaces the global allocation functions to count what a decision allocates, so it runs
// in a program of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "decision/decide.hpp"
#include "decision_fixtures.hpp"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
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

TEST(DecideAllocation, ABusyGameIsDecidedWithoutAllocating) {
    testing::decision_setup setup;
    testing::fill_busy_world(setup);
    std::int32_t fires = 0;
    for (std::int32_t frame = 0; frame < 300; ++frame) {
        testing::advance_busy_world(setup, frame);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        counting = true;
        decide(setup.context, 0, score, command);
        counting = false;
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
        fires += (command & 0x02) != 0;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(fires, 0);  // the frames exercised the whole decision, firing included
}

}  // namespace
}  // namespace quorvane
