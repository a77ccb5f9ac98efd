#include "model/ship_tracking.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model_frames.hpp"

namespace quorvane {
namespace {

using testing::make_frame;

TEST(HeadingTable, CheckRows) {
    const struct {
        std::size_t row;
        std::int16_t dx, dy;
        std::uint16_t lo, hi;
    } cases[] = {
        {0, 1536, 0, 253, 3},      {1, 1528, 152, 4, 7},     {15, 152, 1528, 60, 63},
        {16, 0, 1536, 64, 64},     {17, -152, 1528, 65, 68}, {31, -1528, 152, 121, 124},
        {32, -1536, 0, 125, 131},  {33, -1528, -152, 132, 135}, {48, 0, -1536, 192, 192},
        {49, 152, -1528, 193, 196}, {63, 1528, -152, 249, 252}, {8, 1088, 1088, 32, 35},
    };
    for (const auto& c : cases) {
        const heading_row& row = heading_table[c.row];
        EXPECT_EQ(row.dx, c.dx) << c.row;
        EXPECT_EQ(row.dy, c.dy) << c.row;
        EXPECT_EQ(row.lo, c.lo) << c.row;
        EXPECT_EQ(row.hi, c.hi) << c.row;
    }
}

TEST(HeadingTable, IntervalsCoverEveryHeadingOnce) {
    std::array<int, 256> cover{};
    for (const heading_row& row : heading_table) {
        for (auto h = static_cast<std::uint8_t>(row.lo);; ++h) {
            ++cover[h];
            if (h == row.hi) break;
        }
    }
    for (int h = 0; h < 256; ++h) EXPECT_EQ(cover[static_cast<std::size_t>(h)], 1) << h;
}

TEST(HeadingRange, LooksUpExactDirections) {
    EXPECT_EQ(heading_range(1528, 152), (heading_interval{4, 7}));
    EXPECT_EQ(heading_range(100, 100), (heading_interval{253, 3}));
    EXPECT_EQ(heading_range(152, 1528 + 1), (heading_interval{253, 3}));
    for (const heading_row& row : heading_table) {
        EXPECT_EQ(heading_range(row.dx, row.dy),
                  (heading_interval{static_cast<std::uint8_t>(row.lo),
                                    static_cast<std::uint8_t>(row.hi)}))
            << row.dx << "," << row.dy;
    }
}

TEST(NarrowHeading, Cases) {
    const struct {
        heading_interval current, reading, expected;
    } cases[] = {
        {{10, 13}, {8, 11}, {10, 11}},
        {{10, 13}, {20, 23}, {20, 23}},  // contradicted: the reading replaces it
        {{250, 2}, {253, 3}, {253, 2}},
        {{11, 12}, {8, 15}, {11, 12}},
        {{64, 64}, {64, 64}, {64, 64}},
        {{0, 6}, {249, 252}, {249, 252}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(narrow_heading(c.current, c.reading), c.expected)
            << int{c.current.lo} << ".." << int{c.current.hi} << " by " << int{c.reading.lo};
    }
}

TEST(ShipVelocityStep, ThrustFrictionAndLimit) {
    const struct {
        const char* name;
        std::uint8_t heading;
        std::uint8_t key;
        std::int32_t vx, vy, vx_after, vy_after;
    } cases[] = {
        {"thrust along x", 0, key_thrust, 0, 0, 254, 0},
        {"thrust along y", 64, key_thrust, 0, 0, 0, 254},
        {"thrust at 32", 32, key_thrust | key_left, 10, -10, 190, 170},
        {"friction", 0, 0, 300, -300, 297, -296},
        {"friction near zero", 0, key_fire, 1, -1, 0, 1},
        {"friction at rest", 0, key_right, 0, 0, 0, 0},
        {"limit", 0, key_thrust, 16300, 16500, 16383, 16383},
        {"limit below", 0, key_thrust, 0, -16384, 254, -16384},
        {"limit far below", 0, key_thrust, -16700, -16385, -16383, -16383},
    };
    for (const auto& c : cases) {
        ship_record ship;
        ship.heading_min = c.heading;
        ship.vx = c.vx;
        ship.vy = c.vy;
        ship_velocity_step(ship, c.key);
        EXPECT_EQ(ship.vx, c.vx_after) << c.name;
        EXPECT_EQ(ship.vy, c.vy_after) << c.name;
    }
}

// A world model with a frame for the ship steps to read.
class ShipTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = make_frame(1, {});
        frame.direction_valid = 1;
        frame.direction_dx = 1536;  // headings 253..3
        frame.direction_dy = 0;
        world.frame = &frame;
        world.frames_advanced = 1;
    }

    // The ship step of the update, which reads the commands sent from the snapshot the update
    // takes of the frame first.
    void track_ship(world_model& model, const screen_object& item) {
        model.snapshot.key_history = frame.key_history;
        model.snapshot.ping_echo = frame.ping_echo;
        quorvane::track_ship(model, item);
    }

    decoded_frame frame;
    world_model world;
    const screen_object at_start = testing::ship(524, 524);
};

TEST_F(ShipTest, FirstMeasuredDirectionOnlyRestarts) {
    world.ship.vx = -1;
    world.ship.vy = 0x1234;
    world.ship.x = 100;
    frame.key_history[0] = key_left | key_thrust;
    frame.ping_echo = 1;
    track_ship(world, testing::ship(100, 200));
    EXPECT_EQ(world.ship.x, 4192);
    EXPECT_EQ(world.ship.y, 3168);
    EXPECT_EQ(world.ship.vx, 255);
    EXPECT_EQ(world.ship.vy, 0x34);
    EXPECT_EQ(world.ship.tracked, 1);
    EXPECT_EQ(world.ship.heading_min, 253);  // no replay
    EXPECT_EQ(world.ship.heading_max, 3);
    EXPECT_EQ(world.correction_rate_x, 0.0);
}

TEST_F(ShipTest, LostDirectionPutsTheShipBackUntracked) {
    world.ship.tracked = 1;
    world.ship.x = 900;
    world.ship.y = 700;
    world.ship.vx = 512;
    frame.direction_valid = 0;
    track_ship(world, testing::ship(112, 215));
    EXPECT_EQ(world.ship.x, 4192);
    EXPECT_EQ(world.ship.y, 3168);
    EXPECT_EQ(world.ship.vx, 0);
    EXPECT_EQ(world.ship.tracked, 0);
}

// Three frames elapsed, two of them lost: the client answered neither, so the server ran the
// first with the command the frame before echoed and the other two with the command this
// frame echoes.
TEST_F(ShipTest, ReplaysTheCommandsTheServerRanThroughLostFrames) {
    world.ship.tracked = 1;
    world.ship.heading_min = world.ship.heading_max = 0;
    world.frames_advanced = 3;
    world.previous_answer = 1;  // the answer to the frame taken in before
    frame.ping_echo = 1;
    frame.key_history[254] = key_thrust;  // before the elapsed frames
    frame.key_history[0] = key_thrust;    // the first elapsed frame
    frame.key_history[1] = key_left;      // the other two
    track_ship(world, at_start);
    // Thrust first (ping 0), then two frames turning left (ping 1). The velocity changes on
    // the last frame and on the one two before it: thrust, a frame without a change, then
    // friction: 254, 254, 253.
    EXPECT_EQ(world.ship.vx, 253);
    EXPECT_EQ(world.ship.vy, 0);
    EXPECT_EQ(world.ship.x, 4192);
    EXPECT_EQ(world.ship.tracked, 1);
}

// The frame before echoed ping 3 and this one echoes ping 5: the frame between was answered
// twice and the server latched the second answer. The elapsed frame ran the command of ping 3.
TEST_F(ShipTest, TurnsAsTheEarlierEchoSaysWhenTheEchoSkippedAPing) {
    world.ship.tracked = 1;
    world.ship.heading_min = 10;
    world.ship.heading_max = 13;
    world.echo_advance = 2;
    frame.direction_dx = 1472;  // headings 12..15
    frame.direction_dy = 440;
    frame.ping_echo = 5;
    frame.key_history[3] = key_left;
    frame.key_history[4] = key_right;  // the same command as ping 5, answering the repeat
    frame.key_history[5] = key_right;
    track_ship(world, at_start);
    EXPECT_EQ((heading_interval{world.ship.heading_min, world.ship.heading_max}), (heading_interval{13, 15}));
}

TEST_F(ShipTest, TurnsThenNarrowsEachFrame) {
    const struct {
        std::uint8_t key;
        heading_interval expected;
    } cases[] = {
        {0, {12, 13}},
        {key_left, {13, 15}},
        {key_right, {12, 15}},  // [7, 10] contradicts the reading
        {key_left | key_right, {13, 15}},
    };
    for (const auto& c : cases) {
        world.ship.tracked = 1;
        world.ship.heading_min = 10;
        world.ship.heading_max = 13;
        frame.direction_dx = 1472;  // headings 12..15
        frame.direction_dy = 440;
        frame.ping_echo = 6;
        frame.key_history[5] = c.key;
        track_ship(world, at_start);
        EXPECT_EQ((heading_interval{world.ship.heading_min, world.ship.heading_max}), c.expected)
            << int{c.key};
    }
}

// Between two updates the ship turned several times; the outline shows only the last heading.
TEST_F(ShipTest, OnlyTheLastReplayedFrameIsNarrowedByTheOutline) {
    const struct {
        std::uint8_t first_key, second_key;
        heading_interval before, expected;
    } cases[] = {
        // True heading 12, then 15, then 18: the outline of 18 reads 16..19.
        {key_left, key_left, {12, 15}, {18, 19}},
        {0, key_left, {12, 15}, {16, 18}},
        {key_right, key_left, {12, 15}, {16, 19}},  // 12..15 again: contradicted, replaced
        {key_left, 0, {14, 17}, {17, 19}},
    };
    for (const auto& c : cases) {
        world.ship = {};
        world.ship.tracked = 1;
        world.ship.heading_min = c.before.lo;
        world.ship.heading_max = c.before.hi;
        world.frames_advanced = 2;
        world.echo_advance = 2;  // both frames answered, each with its own ping
        world.previous_answer = 6;
        frame.direction_dx = 1416;  // headings 16..19
        frame.direction_dy = 584;
        frame.ping_echo = 7;
        frame.key_history[5] = c.first_key;
        frame.key_history[6] = c.second_key;
        track_ship(world, at_start);
        EXPECT_EQ((heading_interval{world.ship.heading_min, world.ship.heading_max}), c.expected)
            << int{c.first_key} << ", " << int{c.second_key};
    }
}

// The game changes the velocity every other frame, on the frames that draw into the buffer
// the frame in hand selects: the last replayed frame and every second one before it.
TEST_F(ShipTest, ReplayedFramesAlternateTheVelocityPhaseBackFromTheFrameInHand) {
    const struct {
        std::int8_t advanced;
        std::uint8_t buffer_select;
        int velocity_changes;
    } cases[] = {
        {1, 1, 1}, {1, 0, 0}, {2, 1, 1}, {2, 0, 1}, {3, 1, 2}, {3, 0, 1}, {4, 1, 2}, {4, 0, 2},
    };
    for (const auto& c : cases) {
        world.ship = {};
        world.ship.tracked = 1;
        world.ship.heading_min = world.ship.heading_max = 0;
        world.frames_advanced = c.advanced;
        frame.buffer_select = c.buffer_select;
        frame.ping_echo = 10;
        frame.key_history.fill(key_thrust);
        track_ship(world, at_start);
        // Thrust at heading 0 adds 254 each time; the ship stays within its pixel.
        EXPECT_EQ(world.ship.vx, 254 * c.velocity_changes)
            << int{c.advanced} << " frames, buffer " << int{c.buffer_select};
        EXPECT_EQ(world.ship.vy, 0);
        EXPECT_EQ(world.correction_rate_x, 0.0);
    }
}

// The pixel shows where the ship is after the last replayed frame: an intermediate frame is
// never pulled toward it, and one update counts once in the correction rate.
TEST_F(ShipTest, OneUpdateCorrectsOnceAfterTheLastReplayedFrame) {
    const struct {
        const char* name;
        std::int8_t advanced;
        std::int32_t x, vx;
        std::int32_t x_after, vx_after;
        double rate_after;
    } cases[] = {
        // 4180 + 8 leaves the pixel 4192..4199 below; friction and 7 more bring it back in.
        {"back in the pixel at the end", 2, 4180, 2048, 4195, 2031, 0.0},
        {"out of the pixel at the end", 2, 4170, 2048, 4192, 2032, 0.0625},
        {"far off throughout", 3, 1000, 0, 4192, 1, 0.0625},
        {"one frame", 1, 4180, 2048, 4192, 2032, 0.0625},
    };
    for (const auto& c : cases) {
        world.ship = {};
        world.ship.tracked = 1;
        world.ship.x = c.x;
        world.ship.y = 3168;
        world.ship.vx = c.vx;
        world.correction_rate_x = 0;
        world.frames_advanced = c.advanced;
        frame.buffer_select = 1;
        frame.ping_echo = 3;
        frame.key_history.fill(0);
        track_ship(world, at_start);
        EXPECT_EQ(world.ship.x, c.x_after) << c.name;
        EXPECT_EQ(world.ship.vx, c.vx_after) << c.name;
        EXPECT_DOUBLE_EQ(world.correction_rate_x, c.rate_after) << c.name;
        EXPECT_EQ(world.correction_rate_y, 0.0) << c.name;
    }
}

TEST_F(ShipTest, VelocityMovesOnlyOnSelectedBuffer) {
    for (std::uint8_t buffer : {0, 1}) {
        world.ship = {};
        world.ship.tracked = 1;
        world.ship.heading_min = world.ship.heading_max = 0;
        world.ship.vx = 512;
        frame.buffer_select = buffer;
        frame.ping_echo = 1;
        frame.key_history[0] = key_thrust;
        track_ship(world, at_start);
        EXPECT_EQ(world.ship.vx, buffer ? 766 : 512) << int{buffer};
        EXPECT_EQ(world.ship.x, 4194) << int{buffer};
    }
}

TEST_F(ShipTest, FiveCorrectionsStepUpOnceTheRateReachesOneFifth) {
    frame.buffer_select = 0;
    const std::int32_t steps[] = {1, 1, 1, 1, 16};
    const double rates[] = {0.0625, 0.12109375, 0.176025390625, 0.2275238037109375,
                            0.2758035659790039};
    std::int32_t vx = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        world.ship.x = 1000;
        world.ship.y = 3168;
        ship_step(world, testing::ship(120, 524), 0);
        vx -= steps[i];
        EXPECT_EQ(world.ship.x, 967) << i;  // back on the pixel's near edge
        EXPECT_EQ(world.ship.vx, vx) << i;
        EXPECT_DOUBLE_EQ(world.correction_rate_x, rates[i]) << i;
        EXPECT_EQ(world.correction_rate_y, 0.0) << i;
    }
}

TEST_F(ShipTest, CorrectionTakesTheShortWayAcrossTheEdge) {
    frame.buffer_select = 0;
    world.ship.x = 8190;
    world.ship.y = 6140;
    ship_step(world, testing::ship(0, 128), 0);
    EXPECT_EQ(world.ship.x, 0);
    EXPECT_EQ(world.ship.vx, 1);
    EXPECT_EQ(world.ship.y, 0);
    EXPECT_EQ(world.ship.vy, 1);

    world.ship.x = 3;
    world.ship.y = 2;
    ship_step(world, testing::ship(1023, 895), 0);
    EXPECT_EQ(world.ship.x, 8191);
    EXPECT_EQ(world.ship.y, 6143);
}

TEST_F(ShipTest, CorrectionRatesLiveInTheirModel) {
    world_model other;
    other.frame = &frame;
    frame.buffer_select = 0;
    world.ship.x = 1000;
    ship_step(world, testing::ship(120, 524), 0);
    EXPECT_GT(world.correction_rate_x, 0.0);
    EXPECT_EQ(other.correction_rate_x, 0.0);
}

}  // namespace
}  // namespace quorvane
