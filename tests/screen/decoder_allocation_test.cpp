// Counts the heap allocations made while decoding: this program replaces the global
// allocation functions, and counts only while `counting` is set.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include "screen/display_list_decoder.hpp"
#include "support/display_list.hpp"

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

using testing::address::explosion;
using testing::address::intruder;
using testing::address::rock;

TEST(display_list_decoder, allocates_nothing_for_an_ordinary_frame) {
    testing::display_list list;
    list.jump(0xE001);
    for (int i = 0; i < 4; ++i) {
        list.position(100 * i, 50 + i, 0).shot();
    }
    list.position(600, 700, 15).call(intruder);
    list.position(512, 512, 0).outline(-6, 10).outline(6, 10).vector(3, 3, 6, 8);
    for (int i = 0; i < 27; ++i) {
        list.position(37 * i, 1000 - 30 * i, (i % 3) == 0 ? 0 : 14 + i % 2)
            .call(i % 5 == 0 ? explosion[i % 4] : rock[i % 4]);
    }
    list.call(0x700).call(0x708).halt();  // the score: subroutines nobody knows

    const auto ram = list.bytes();
    decoded_frame frame;
    std::ostringstream out;
    display_list_decoder(ram, frame, out);
    ASSERT_EQ(frame.objects.size(), 4u + 1 + 1 + 27);  // the frame is as busy as intended

    allocations = 0;
    counting = true;
    for (int i = 0; i < 300; ++i) {
        display_list_decoder(ram, frame, out);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frame.objects.size(), 33u);
    EXPECT_EQ(out.str(), "");
}

TEST(display_list_decoder, allocation_counter_sees_allocations) {
    allocations = 0;
    counting = true;
    decoded_frame fresh;  // reserves its room
    counting = false;
    EXPECT_GE(allocations.load(), 1);
}

}  // namespace
}  // namespace quorvane
