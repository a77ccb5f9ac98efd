// Counts the heap allocations made while decoding.

#include <gtest/gtest.h>

#include <sstream>

#include "screen/display_list_decoder.hpp"
#include "support/allocation_counter.hpp"
#include "support/display_list.hpp"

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
    // One decode before counting, so whatever room frame.objects and the stream need is taken
    // outside the count.
    display_list_decoder(ram, frame, out);
    ASSERT_EQ(frame.objects.size(), 4u + 1 + 1 + 27);  // the frame is as busy as intended

    long allocated = 0;
    {
        // Built with no thread, so allocations on every thread count.
        const testing::allocation_counter counter;
        for (int i = 0; i < 300; ++i) {
            display_list_decoder(ram, frame, out);
        }
        allocated = counter.allocations();
    }
    EXPECT_EQ(allocated, 0);
    // 33 is 4 shots, the intruder, the outline pair's object and 27 rocks or explosions, the same
    // as the decode before counting.
    EXPECT_EQ(frame.objects.size(), 33u);
    // The list ends with a halt, so none of the 301 decodes writes the missing-halt message.
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvane
