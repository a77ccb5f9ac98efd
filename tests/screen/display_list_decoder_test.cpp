/*
 * Checks the decoder that walks a vector RAM image and fills a decoded_frame with screen objects,
 * the buffer choice and a measured direction. Each decode_case holds RAM built with the
 * display_list helper, along with the objects and frame fields it should leave. One parameterized
 * test runs every case against a frame prefilled with leftovers, so both what must be cleared and
 * what must be kept show. Further tests carry one frame through several decodes, check that the
 * object list keeps its storage, and check that the overload without a stream prints the
 * missing-halt message on standard output.
 */
#include "screen/display_list_decoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/display_list.hpp"

namespace quorvane {

// Found by the test framework next to screen_object, to print objects in failures.
void PrintTo(const screen_object& object, std::ostream* out) {
    *out << "{x " << object.x << ", y " << object.y << ", kind " << object.kind << ", scale "
         << object.scale << "}";
}

namespace {

using testing::display_list;
namespace address = testing::address;

// The exact text expected once when the walk reaches the end of the RAM without a halt.
constexpr const char* halt_missing = "Vectorram: HALT instruction not found.\n";

// A value that no jump writes, so that a kept buffer_select shows.
constexpr std::uint8_t untouched_buffer_select = 0x55;

using vector_ram = std::array<std::uint8_t, vector_ram_size>;

struct direction {
    std::int32_t dx;
    std::int32_t dy;
};

// One row of the table: the frame fields that decoding ram is expected to leave.
struct decode_case {
    std::string name;
    vector_ram ram;
    std::vector<screen_object> objects;
    // Unset means no outline pair: direction_valid must drop to 0 while dx and dy keep the
    // prefilled 111 and -222.
    std::optional<direction> measured = std::nullopt;
    std::uint8_t buffer_select = untouched_buffer_select;
    // True when the missing-halt message is expected.
    bool message = false;
};

void PrintTo(const decode_case& c, std::ostream* out) { *out << c.name; }

vector_ram from_bytes(std::initializer_list<std::uint8_t> bytes) {
    vector_ram ram{};
    std::copy(bytes.begin(), bytes.end(), ram.begin());
    return ram;
}

// `count` one-word instructions that draw nothing and stop nothing.
display_list& invisible_short_vectors(display_list& list, int count) {
    for (int i = 0; i < count; ++i) {
        list.short_vector(0);
    }
    return list;
}

// Cases for how the walk steps, stops and names objects. Kind 7 is a zero-length vector at
// brightness 15, and each known call target gives its own kind at the last position.
std::vector<decode_case> walk_cases() {
    std::vector<decode_case> cases;

    // Stops are followed by two calls: a stop misread as a two-word instruction lets one through.
    cases.push_back({"halt_first_word", display_list().halt().call(0x8F3).call(0x8F3).bytes(), {}});

    // An all-zero RAM holds no halt, so the walk reaches the end, prints the message and yields
    // nothing.
    cases.push_back(
        {"all_zero_list_runs_out", vector_ram{}, {}, std::nullopt, untouched_buffer_select, true});

    // Words 0xA11A 0x7234: position y 282, x 564, scale 7; then a call to rock 1 and a halt.
    cases.push_back({"position_bytes_low_first",
                     from_bytes({0x1A, 0xA1, 0x34, 0x72, 0xF3, 0xC8, 0x00, 0xB0}),
                     {{564, 282, 1, 7}}});

    // Words 0x600A 0xC406 then 0x600A 0xC006: outline vectors (dx -6, dy 10) and (6, 10).
    cases.push_back({"long_vector_bytes_low_first",
                     from_bytes({0x0A, 0x60, 0x06, 0xC4, 0x0A, 0x60, 0x06, 0xC0, 0x00, 0xB0}),
                     {{0, 0, 5, 0}},
                     direction{-12, 0}});

    // Jump 0xE001 sets buffer_select to 1, and the walk goes on to the words after it.
    cases.push_back({"jump_position_call_halt",
                     display_list().jump(0xE001).position(100, 200, 15).call(0x8F3).halt().bytes(),
                     {{100, 200, 1, 15}},
                     std::nullopt,
                     1});

    {
        display_list list;
        // 511 one-word instructions fill words 0 to 510; the case expects no object from the call
        // in word 511, and it expects the message.
        invisible_short_vectors(list, 511).call(0x8F3);  // the call sits in the last word
        cases.push_back({"511_one_word_instructions",
                         list.bytes(),
                         {},
                         std::nullopt,
                         untouched_buffer_select,
                         true});
    }
    {
        // The shot's second word is the last word of the RAM.
        display_list list;
        list.position(10, 20, 1);
        // The position takes words 0 and 1, the 508 short vectors take words 2 to 509, and the
        // shot takes words 510 and 511. The shot is decoded with the position's place and scale,
        // and the message still comes.
        invisible_short_vectors(list, 508).shot();
        cases.push_back({"two_word_instruction_at_1020",
                         list.bytes(),
                         {{10, 20, 7, 1}},
                         std::nullopt,
                         untouched_buffer_select,
                         true});
    }

    // Calling 0x852 ends the walk: the kind-1 call before it counts, and the call to 0x8FF after
    // it does not.
    cases.push_back(
        {"call_852_stops",
         display_list().position(5, 6).call(0x8F3).call(0x852).call(0x8FF).halt().bytes(),
         {{5, 6, 1, 0}}});
    cases.push_back({"return_stops",
                     display_list()
                         .position(5, 6)
                         .call(0x929)
                         .subroutine_return()
                         .call(0x929)
                         .call(0x929)
                         .halt()
                         .bytes(),
                     {{5, 6, 6, 0}}});
    // Jump 0xE201 sets buffer_select to 0, and the later jump 0xE002, which is neither known jump,
    // ends the walk before the second call.
    cases.push_back(
        {"other_jump_stops",
         display_list().jump(0xE201).position(5, 6).call(0x8D0).jump(0xE002).call(0x8D0).bytes(),
         {{5, 6, 8, 0}},
         std::nullopt,
         0});
    // Known jumps set buffer_select, but the walk goes straight on to the next word. Both calls
    // yield objects, and the last jump seen leaves 1.
    cases.push_back({"known_jumps_are_not_followed",
                     display_list()
                         .jump(0xE201)
                         .position(7, 8)
                         .call(0x8F3)
                         .jump(0xE001)
                         .call(0x8FF)
                         .halt()
                         .bytes(),
                     {{7, 8, 1, 0}, {7, 8, 2, 0}},
                     std::nullopt,
                     1});

    // Bits 11..10 of both words set: only bits 9..0 are coordinates.
    cases.push_back(
        {"position_ignores_bits_11_10",
         display_list().word(0xAC00 | 282).word(0x3C00 | 564).call(0x91A).halt().bytes(),
         {{564, 282, 4, 3}}});

    // A set sign bit with magnitude 0 on both deltas is still a zero-length dot.
    cases.push_back({"negative_zero_delta",
                     display_list().position(9, 9).word(0x0400).word(0xF400).halt().bytes(),
                     {{9, 9, 7, 0}}});

    {
        decode_case c{"every_known_subroutine", {}, {}};
        display_list list;
        list.position(300, 400, 14);
        // Each known target with the kind it yields; 0x8F4 and 0x000 yield nothing, and kinds 5
        // and 7 come from outlines and shots, not calls.
        const std::pair<std::uint16_t, std::int32_t> calls[] = {
            {0x8F3, 1}, {0x8FF, 2},  {0x90D, 3},  {0x91A, 4}, {0x929, 6}, {0x8D0, 8},
            {0x8B5, 9}, {0x896, 10}, {0x880, 11}, {0x8F4, 0}, {0x000, 0}};
        for (const auto& [target, kind] : calls) {
            list.call(target);
            if (kind != 0) {
                c.objects.push_back({300, 400, kind, 14});
            }
        }
        c.ram = list.halt().bytes();
        cases.push_back(c);
    }

    cases.push_back({"unknown_target_yields_nothing",
                     display_list().position(1, 1).call(0x8F4).halt().bytes(),
                     {}});

    cases.push_back({"each_object_takes_its_own_position",
                     display_list()
                         .position(10, 20, 15)
                         .call(0x929)
                         .position(900, 1000, 14)
                         .call(0x929)
                         .halt()
                         .bytes(),
                     {{10, 20, 6, 15}, {900, 1000, 6, 14}}});

    {
        display_list list;
        decode_case c{"forty_rocks_grow_the_list", {}, {}};
        for (int i = 0; i < 40; ++i) {
            // Scale cycles 0 to 15 with i, and y counts down from 1023, the largest 10-bit
            // coordinate.
            list.position(20 * i, 1023 - i, i % 16).call(0x8F3);
            c.objects.push_back({20 * i, 1023 - i, 1, i % 16});
        }
        c.ram = list.halt().bytes();
        cases.push_back(c);
    }

    // Only zero-length vectors at brightness 15 are shots, whatever the opcode; brightness 14 or a
    // dx of 1 yields nothing.
    cases.push_back({"shot_needs_brightness_15_any_opcode",
                     display_list()
                         .position(3, 4)
                         .vector(0, 0, 0, 14)
                         .vector(0, 0, 0, 15)
                         .vector(0, 0, 9, 15)
                         .vector(1, 0, 0, 15)
                         .halt()
                         .bytes(),
                     {{3, 4, 7, 0}, {3, 4, 7, 0}}});

    return cases;
}

// Cases for outline vectors, which have opcode 6, brightness 12 and a nonzero dx. The first
// outline yields one kind-5 object at the current position, and in these cases a frame holds at
// most one. Two outlines in a row set the direction to the first delta minus the second, so (-6,
// 10) and (6, 10) give (-12, 0).
std::vector<decode_case> ship_cases() {
    std::vector<decode_case> cases;

    cases.push_back(
        {"outline_pair",
         display_list().position(512, 400, 1).outline(-6, 10).outline(6, 10).halt().bytes(),
         {{512, 400, 5, 1}},
         direction{-12, 0}});

    // A shot between two outlines breaks the pair; the next two outlines measure (3 - -5, -4 - 7)
    // = (8, -11).
    cases.push_back({"shot_breaks_a_pair",
                     display_list()
                         .position(50, 60)
                         .outline(-6, 10)
                         .shot()
                         .outline(3, -4)
                         .outline(-5, 7)
                         .halt()
                         .bytes(),
                     {{50, 60, 5, 0}, {50, 60, 7, 0}},
                     direction{8, -11}});

    // Short vector 7 reports the kind-5 object at (70, 80) with scale 2. The later pair adds only
    // the direction (4 - -4, 4 - 4) = (8, 0), and short vector 9 adds nothing.
    cases.push_back({"short_vector_reports_the_ship",
                     display_list()
                         .position(70, 80, 2)
                         .short_vector(7)
                         .position(90, 100, 3)
                         .outline(4, 4)
                         .outline(-4, 4)
                         .short_vector(9)
                         .halt()
                         .bytes(),
                     {{70, 80, 5, 2}},
                     direction{8, 0}});

    // A vector with dx 0 is no outline and breaks the pair, so the object stays but no direction
    // is measured.
    cases.push_back({"zero_dx_is_not_an_outline",
                     display_list()
                         .position(1, 2)
                         .outline(-6, 10)
                         .vector(0, 5, 6, 12)
                         .outline(6, 10)
                         .halt()
                         .bytes(),
                     {{1, 2, 5, 0}}});

    cases.push_back({"wrong_opcode_or_brightness_is_not_an_outline",
                     display_list()
                         .position(1, 2)
                         .vector(-6, 10, 5, 12)
                         .vector(6, 10, 6, 11)
                         .vector(6, 10, 6, 13)
                         .halt()
                         .bytes(),
                     {}});

    // Positions, calls and short vectors between the outlines leave the pair whole, and the object
    // keeps the place where the first outline was drawn.
    cases.push_back({"calls_and_positions_keep_a_pair",
                     display_list()
                         .position(1, 2)
                         .outline(-6, 10)
                         .position(3, 4, 15)
                         .call(0x8F3)
                         .short_vector(5)
                         .outline(6, 10)
                         .halt()
                         .bytes(),
                     {{1, 2, 5, 0}, {3, 4, 1, 15}},
                     direction{-12, 0}});

    // Only the first pair measures; the second pair would give (200, 200).
    cases.push_back({"first_pair_only",
                     display_list()
                         .position(1, 2)
                         .outline(-6, 10)
                         .outline(6, 10)
                         .outline(100, 100)
                         .outline(-100, -100)
                         .halt()
                         .bytes(),
                     {{1, 2, 5, 0}},
                     direction{-12, 0}});

    // The widest deltas: -1023 - 1023 = -2046 and 1023 - -1023 = 2046.
    cases.push_back(
        {"large_deltas_both_signs",
         display_list().position(1, 2).outline(-1023, 1023).outline(1023, -1023).halt().bytes(),
         {{1, 2, 5, 0}},
         direction{-2046, 2046}});

    return cases;
}

class decode_table : public ::testing::TestWithParam<decode_case> {};

TEST_P(decode_table, fills_the_frame) {
    const decode_case& c = GetParam();
    decoded_frame frame;
    // Leftovers of an earlier frame that the walk must clear or keep.
    frame.objects.push_back({1, 1, 1, 1});
    frame.direction_valid = 1;
    frame.direction_dx = 111;
    frame.direction_dy = -222;
    frame.buffer_select = untouched_buffer_select;

    std::ostringstream out;
    display_list_decoder(c.ram, frame, out);

    // The leftover object at (1, 1) must be gone: objects are replaced, not appended.
    EXPECT_EQ(frame.objects, c.objects);
    EXPECT_EQ(frame.buffer_select, c.buffer_select);
    if (c.measured) {
        EXPECT_EQ(frame.direction_valid, 1);
        EXPECT_EQ(frame.direction_dx, c.measured->dx);
        EXPECT_EQ(frame.direction_dy, c.measured->dy);
    } else {
        EXPECT_EQ(frame.direction_valid, 0);
        EXPECT_EQ(frame.direction_dx, 111);
        EXPECT_EQ(frame.direction_dy, -222);
    }
    EXPECT_EQ(out.str(), c.message ? halt_missing : "");
}

std::string case_name(const ::testing::TestParamInfo<decode_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(walk, decode_table, ::testing::ValuesIn(walk_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ship, decode_table, ::testing::ValuesIn(ship_cases()), case_name);

// One frame goes through five decodes. buffer_select, dx and dy keep their last written values,
// while direction_valid says only whether this decode measured a pair.
TEST(display_list_decoder, carries_buffer_select_and_direction_across_frames) {
    decoded_frame frame;
    std::ostringstream out;
    struct step {
        vector_ram ram;
        std::uint8_t buffer_select;
        std::uint8_t direction_valid;
        direction last_measured;
    };
    // Step 2 has no pair, so valid drops to 0 with (-12, 0) kept; step 3 switches to buffer 0;
    // step 4 measures (5 - 5, 5 - -5) = (0, 10).
    const step steps[] = {
        {display_list().jump(0xE001).position(1, 2).outline(-6, 10).outline(6, 10).halt().bytes(),
         1,
         1,
         {-12, 0}},
        {display_list().position(1, 2).call(0x8F3).halt().bytes(), 1, 0, {-12, 0}},
        {display_list().jump(0xE201).halt().bytes(), 0, 0, {-12, 0}},
        {display_list().position(1, 2).outline(5, 5).outline(5, -5).halt().bytes(), 0, 1, {0, 10}},
        {display_list().halt().bytes(), 0, 0, {0, 10}},
    };
    for (const step& s : steps) {
        display_list_decoder(s.ram, frame, out);
        EXPECT_EQ(frame.buffer_select, s.buffer_select);
        EXPECT_EQ(frame.direction_valid, s.direction_valid);
        EXPECT_EQ(frame.direction_dx, s.last_measured.dx);
        EXPECT_EQ(frame.direction_dy, s.last_measured.dy);
    }
    EXPECT_EQ(out.str(), "");
}

// Room the object list has once grown to stays: an empty frame clears the list without shrinking
// it, and the next crowded frame reuses the same storage.
TEST(display_list_decoder, keeps_the_room_of_the_object_list) {
    decoded_frame frame;
    EXPECT_GE(frame.objects.capacity(), decoded_frame::reserved_objects);

    display_list crowded;
    for (int i = 0; i < 40; ++i) {
        crowded.position(i, i).call(0x8FF);
    }
    std::ostringstream out;
    display_list_decoder(crowded.halt().bytes(), frame, out);
    ASSERT_EQ(frame.objects.size(), 40u);
    const std::size_t grown = frame.objects.capacity();
    const screen_object* storage = frame.objects.data();

    display_list_decoder(display_list().halt().bytes(), frame, out);
    EXPECT_TRUE(frame.objects.empty());
    EXPECT_EQ(frame.objects.capacity(), grown);
    display_list_decoder(crowded.bytes(), frame, out);
    EXPECT_EQ(frame.objects.data(), storage);
}

TEST(display_list_decoder, reports_a_missing_halt_on_standard_output) {
    std::ostringstream captured;
    // Standard output goes into captured for the two decodes and is given back before the check,
    // so a failing check prints as usual.
    std::streambuf* const original = std::cout.rdbuf(captured.rdbuf());
    decoded_frame frame;
    // The overload without a stream writes to std::cout: the all-zero RAM prints the message once,
    // and the halted list prints nothing.
    display_list_decoder(vector_ram{}, frame);
    display_list_decoder(display_list().halt().bytes(), frame);
    std::cout.rdbuf(original);
    EXPECT_EQ(captured.str(), halt_missing);
}

}  // namespace
}  // namespace quorvane
