/*
 * Tests the per-frame world-model update: how it counts frame numbers and ping echoes on 8-bit
 * circles, the warnings it prints, the snapshot it keeps of the frame's exchange fields, and how
 * it sorts a frame's display items into shots, intruder, ship and rock tracks. The fixture resets
 * the model before each test and passes each frame to update_world_model with a stream over a line
 * recorder. output() reads back only the text printed since its previous call. Positions are
 * checked in fine units, eight per display pixel, with display y offset by 128.
 */
#include "model/world_model.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "model/geometry.hpp"
#include "model_frames.hpp"
#include "support/line_recorder.hpp"

namespace quorvane {
namespace {

using testing::item;
using testing::make_frame;
using testing::rock;
using testing::ship;
using testing::shot;

// A world model after reset_model, with the output of its updates collected. The player
// thread shares the console with the network thread: each warning must go out as one write.
class WorldModelTest : public ::testing::Test {
protected:
    void SetUp() override { reset_model(world); }
    // Runs after each test's own checks, so a warning split across several writes fails whichever
    // test printed it.
    void TearDown() override { EXPECT_TRUE(recorder.every_line_in_one_write()) << recorder.text(); }
    void update(const decoded_frame& frame) { update_world_model(world, frame, out); }
    // What the updates printed since the last call.
    std::string output() { return recorder.text().substr(std::exchange(read, recorder.text().size())); }

    world_model world;
    testing::line_recorder recorder;
    std::ostream out{&recorder};
    // Offset into the recorded text up to which output() has already returned; std::exchange moves
    // it to the end on every call.
    std::size_t read = 0;
};

// One step from frame number last to next: the expected signed advance, the frames lost, the last
// frame number kept afterwards and the warning printed.
struct accounting_case {
    std::uint8_t last;
    std::uint8_t next;
    std::int8_t advanced;
    std::int8_t lost;
    std::uint8_t last_after;
    const char* warning;
};

TEST_F(WorldModelTest, CountsFramesOnTheEightBitCircle) {
    // The advance is the 8-bit difference read as signed: 250 to 5 gives 11 with 10 lost, 10 to
    // 200 gives 190, read as -66, and 10 to 138 gives -128. Zero or negative advances leave
    // last_frame_number at 10 and print nothing.
    const accounting_case cases[] = {
        {10, 11, 1, 0, 11, ""},
        {10, 12, 2, 1, 12, "WARNING: 1 frames lost!\n"},
        {10, 13, 3, 2, 13, "WARNING: 2 frames lost!\n"},
        {250, 5, 11, 10, 5, "WARNING: 10 frames lost!\n"},
        {10, 137, 127, 126, 137, "WARNING: 126 frames lost!\n"},
        {10, 10, 0, 0, 10, ""},
        {10, 200, -66, 0, 10, ""},
        {10, 138, -128, 0, 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " -> " + std::to_string(c.next));
        // Resetting for each case makes the first update count as one frame whatever its number,
        // so every case starts from a known last frame.
        reset_model(world);
        update(make_frame(c.last, {}));
        ASSERT_EQ(world.frames_advanced, 1);
        EXPECT_EQ(world.frames_lost, 0);
        EXPECT_EQ(output(), "");  // the first frame after a reset counts as one
        EXPECT_EQ(world.first_update, 0);

        const decoded_frame next = make_frame(c.next, {});
        update(next);
        // The model keeps a pointer to the frame, so next must outlive these checks.
        EXPECT_EQ(world.frame, &next);
        EXPECT_EQ(world.frames_advanced, c.advanced);
        EXPECT_EQ(world.frames_lost, c.lost);
        EXPECT_EQ(world.last_frame_number, c.last_after);
        EXPECT_EQ(output(), c.warning);
    }
}

TEST_F(WorldModelTest, OldFrameChangesNothingButFrameAndAdvanceAndTheCommandsSent) {
    decoded_frame taken = make_frame(10, {shot(100, 200), rock(300, 400)}, 70);
    taken.buffer_select = 1;
    update(taken);
    // A full copy taken after frame 10, so each field the old frame's update could touch is
    // compared against it.
    const world_model before = world;

    decoded_frame old = make_frame(9, {shot(1, 2), shot(3, 4), rock(5, 6)}, 77);
    old.key_history[5] = 0x14;
    old.buffer_select = 0;
    update(old);

    EXPECT_EQ(world.frame, &old);
    // Frame 9 after frame 10 is an advance of -1, and last_frame_number stays at the newer frame.
    EXPECT_EQ(world.frames_advanced, -1);
    EXPECT_EQ(world.last_frame_number, 10);
    EXPECT_EQ(world.shots[0].x, before.shots[0].x);
    EXPECT_EQ(world.shots[1].present, 0);
    EXPECT_EQ(world.tracks[0].x, before.tracks[0].x);
    EXPECT_EQ(world.tracks[0].history_length, before.tracks[0].history_length);
    EXPECT_EQ(world.tracks[1].life, 0);
    // The decision step sees the commands sent in answer to the old frame, and still the
    // echo and buffer of the frame the model shows.
    EXPECT_EQ(world.snapshot.next_ping, 79);
    EXPECT_EQ(world.snapshot.key_history[5], 0x14);
    EXPECT_EQ(world.snapshot.ping_echo, 70);
    EXPECT_EQ(world.snapshot.buffer_select, 1);
    EXPECT_EQ(world.echo_advance, before.echo_advance);
    EXPECT_EQ(output(), "");
}

TEST_F(WorldModelTest, RecordsHowFarThePingEchoMovedAndThePreviousAnswer) {
    const struct {
        std::uint8_t number;
        std::uint8_t ping_echo;
        std::uint8_t echo_advance;
    } frames[] = {
        {1, 50, 1},    // the first frame after a reset counts as clean
        {2, 51, 1},
        {3, 53, 2},    // a frame answered twice: the server latched the second answer
        {4, 53, 0},    // the answer to frame 3 came late
        {4, 60, 0},    // a repeated frame is not taken in
        {6, 54, 1},    // across a lost frame
        {7, 255, 201},
        {8, 0, 1},
    };
    // answer holds the previous frame's next_ping minus one. The repeated frame 4 with echo 60
    // still sets it to 61, which frame 6 expects as previous_answer, while frame 6's echo_advance
    // of 1 is measured from 53, not from 60.
    std::uint8_t answer = 0;
    for (const auto& f : frames) {
        const decoded_frame frame = make_frame(f.number, {}, f.ping_echo);
        update(frame);
        // echo_advance is the 8-bit distance from the echo of the last frame taken in: 255 - 54 =
        // 201, and 0 - 255 wraps to 1.
        EXPECT_EQ(world.echo_advance, f.echo_advance) << "frame " << int{f.number};
        if (f.number > 1) {
            EXPECT_EQ(world.previous_answer, answer) << "frame " << int{f.number};
        }
        answer = static_cast<std::uint8_t>(frame.next_ping - 1);
    }
}

TEST_F(WorldModelTest, SnapshotHoldsTheFramesExchangeFields) {
    decoded_frame frame = make_frame(1, {}, 200);
    frame.key_history[199] = 0x04;
    frame.key_history[201] = 0x10;
    frame.buffer_select = 1;
    update(frame);
    EXPECT_EQ(world.snapshot.key_history, frame.key_history);
    EXPECT_EQ(world.snapshot.ping_echo, 200);
    EXPECT_EQ(world.snapshot.next_ping, 202);
    EXPECT_EQ(world.snapshot.buffer_select, 1);
}

// The distance next_ping minus ping_echo is read as a signed 8-bit value: 2 is silent, also across
// the wrap from 255 to 1, while 3, -1 and 0 - 128 = -128 are printed.
TEST_F(WorldModelTest, WarnsOfAnUnusualPingDistance) {
    const struct {
        std::uint8_t next_ping, ping_echo;
        const char* warning;
    } cases[] = {
        {7, 5, ""},
        {8, 5, "WARNING: Latency 3!\n"},
        {4, 5, "WARNING: Latency -1!\n"},
        {1, 255, ""},
        {0, 128, "WARNING: Latency -128!\n"},
    };
    // Frame numbers climb by one, so no loss warning mixes into the output.
    std::uint8_t number = 0;
    for (const auto& c : cases) {
        decoded_frame frame = make_frame(++number, {}, c.ping_echo);
        frame.next_ping = c.next_ping;
        update(frame);
        EXPECT_EQ(output(), c.warning) << int{c.next_ping} << " " << int{c.ping_echo};
    }
}

// 10 to 13 loses two frames and 8 - 5 gives latency 3; one update prints both, the loss first.
TEST_F(WorldModelTest, LossWarningComesBeforeLatencyWarning) {
    update(make_frame(10, {}));
    decoded_frame frame = make_frame(13, {}, 5);
    frame.next_ping = 8;
    update(frame);
    EXPECT_EQ(output(), "WARNING: 2 frames lost!\nWARNING: Latency 3!\n");
}

TEST_F(WorldModelTest, EmptyListClearsShotsIntruderAndTracks) {
    update(make_frame(1, {shot(10, 200), shot(20, 200), item(object_kind::intruder, 100, 500),
                          ship(524, 524), rock(300, 300), rock(400, 400)}));
    // The empty frame carries no ship item, and the ship keeps what the first frame gave it.
    const ship_record ship_before = world.ship;
    ASSERT_EQ(world.tracks[1].life, 100);

    update(make_frame(2, {}));
    for (const auto& s : world.shots) EXPECT_EQ(s.present, 0);
    // Shot x is display x times eight: 20 * 8 = 160; the intruder's 100 gives 800.
    EXPECT_EQ(world.shots[1].x, 160);  // an absent entry keeps its position
    EXPECT_EQ(world.intruder.visible, 0);
    EXPECT_EQ(world.intruder.x, 800);
    EXPECT_EQ(world.ship.x, ship_before.x);
    EXPECT_EQ(world.ship.tracked, ship_before.tracked);
    for (const auto& t : world.tracks) EXPECT_EQ(t.life, 0);
}

// Shot y is (200 - 128) * 8 = 576, and rock(300, 400) lands at 300 * 8 = 2400 and (400 - 128) * 8
// = 2176.
TEST_F(WorldModelTest, ShotsThenShipThenRock) {
    decoded_frame frame = make_frame(1, {shot(10, 200), shot(20, 100), ship(524, 524), rock(300, 400)});
    frame.direction_valid = 1;
    frame.direction_dx = 1536;
    update(frame);

    EXPECT_EQ(world.shots[0].present, 1);
    EXPECT_EQ(world.shots[0].x, 80);
    EXPECT_EQ(world.shots[0].y, 576);
    EXPECT_EQ(world.shots[1].present, 1);
    EXPECT_EQ(world.shots[1].y, -224);  // display y below the field, stored as is
    for (std::size_t i = 2; i < shot_entries; ++i) EXPECT_EQ(world.shots[i].present, 0) << i;
    EXPECT_EQ(world.intruder.visible, 0);
    EXPECT_EQ(world.ship.tracked, 1);  // the ship step took the ship item
    EXPECT_EQ(world.tracks[0].life, 100);
    EXPECT_EQ(world.tracks[0].x, 2400);
    EXPECT_EQ(world.tracks[0].y, 2176);
    EXPECT_EQ(world.tracks[1].life, 0);
}

// A rock first ends the run of shots and moves the ship off its place: all three items become
// tracks, each with its kind minus one as kind_index, and the ship stays untracked.
TEST_F(WorldModelTest, ItemsCountOnlyAtTheirPlace) {
    decoded_frame frame = make_frame(1, {rock(300, 400), shot(10, 200), ship(524, 524)});
    frame.direction_valid = 1;
    update(frame);
    for (const auto& s : world.shots) EXPECT_EQ(s.present, 0);
    EXPECT_EQ(world.ship.tracked, 0);
    EXPECT_EQ(world.tracks[0].kind_index, 0);
    EXPECT_EQ(world.tracks[1].kind_index, object_kind::shot - 1);
    EXPECT_EQ(world.tracks[1].life, 100);
    EXPECT_EQ(world.tracks[2].kind_index, object_kind::ship - 1);
}

// Only shot_entries shots fill the shot list; the seventh and eighth go to tracks at 7 * 8 = 56
// and 8 * 8 = 64, ahead of the rock.
TEST_F(WorldModelTest, ShotsBeyondSixGoToTheTracks) {
    update(make_frame(1, {shot(1, 200), shot(2, 200), shot(3, 200), shot(4, 200), shot(5, 200),
                          shot(6, 200), shot(7, 200), shot(8, 200), rock(300, 400)}));
    for (std::size_t i = 0; i < shot_entries; ++i) {
        EXPECT_EQ(world.shots[i].present, 1) << i;
        EXPECT_EQ(world.shots[i].x, 8 * static_cast<std::int32_t>(i + 1)) << i;
    }
    EXPECT_EQ(world.tracks[0].x, 56);
    EXPECT_EQ(world.tracks[1].x, 64);
    EXPECT_EQ(world.tracks[2].x, 2400);
}

// Display scale 15 gives size class 1. Each step is the fine difference clamped to 16 either way:
// three pixels is 24, clamped to 16, and the jump to (50, 900) clamps to -16 and 16.
TEST_F(WorldModelTest, IntruderMovementIsClamped) {
    update(make_frame(1, {item(object_kind::intruder, 100, 500, 15)}));
    EXPECT_EQ(world.intruder.visible, 1);
    EXPECT_EQ(world.intruder.size_class, 1);
    update(make_frame(2, {item(object_kind::intruder, 103, 500, 15)}));
    EXPECT_EQ(world.intruder.dx, 16);  // 24 clamped
    EXPECT_EQ(world.intruder.dy, 0);
    EXPECT_EQ(world.intruder.x, 824);
    update(make_frame(3, {item(object_kind::intruder, 102, 499, 15)}));
    EXPECT_EQ(world.intruder.dx, -8);
    EXPECT_EQ(world.intruder.dy, -8);
    update(make_frame(4, {item(object_kind::intruder, 50, 900, 15)}));
    EXPECT_EQ(world.intruder.dx, -16);
    EXPECT_EQ(world.intruder.dy, 16);
}

// An explosion with scale 0 after the shots takes the intruder entry with size class 2 and y (100
// - 128) * 8 = -224, but stays invisible and opens no track.
TEST_F(WorldModelTest, ExplosionAfterTheShotsFillsTheIntruderEntry) {
    update(make_frame(1, {shot(10, 200), item(object_kind::explosion_1, 100, 100, 0)}));
    EXPECT_EQ(world.intruder.visible, 0);
    EXPECT_EQ(world.intruder.size_class, 2);
    EXPECT_EQ(world.intruder.x, 800);
    EXPECT_EQ(world.intruder.y, -224);
    for (const auto& t : world.tracks) EXPECT_EQ(t.life, 0);
}

// Tracks and first_update go back to their start, while the correction rates survive the reset.
TEST_F(WorldModelTest, ResetFreesTracksAndKeepsCorrectionRates) {
    update(make_frame(1, {rock(300, 400), rock(500, 600)}));
    world.correction_rate_x = 0.5;
    world.correction_rate_y = 0.25;
    reset_model(world);
    EXPECT_EQ(world.first_update, 1);
    for (const auto& t : world.tracks) {
        EXPECT_EQ(t.life, 0);
        EXPECT_EQ(t.history_length, 0);
        EXPECT_EQ(t.x, 0);
    }
    EXPECT_EQ(world.correction_rate_x, 0.5);
    EXPECT_EQ(world.correction_rate_y, 0.25);
}

// Without any reset or update, the ship already sits at 4192, 3168 with heading 253..3.
TEST(WorldModelConstruction, StartValues) {
    const world_model world;
    EXPECT_EQ(world.frame, nullptr);
    EXPECT_EQ(world.ship.x, 4192);
    EXPECT_EQ(world.ship.y, 3168);
    EXPECT_EQ(world.ship.heading_min, 253);
    EXPECT_EQ(world.ship.heading_max, 3);
    EXPECT_EQ(world.ship.tracked, 0);
    EXPECT_EQ(world.intruder.x, 0);
    for (const auto& t : world.tracks) EXPECT_EQ(t.life, 0);
}

// A rock moving an odd number of fine units per frame is seen in every residue of a pixel
// within nine frames, so the track locks onto its exact fine position and keeps it, across
// the field's edge too.
TEST_F(WorldModelTest, RockWithOddVelocityLocksExactly) {
    // Velocities 13 and -5 are odd, so successive fine positions cycle through all eight residues
    // within a pixel; the lock is expected from the ninth frame on.
    std::int32_t x = 7900;
    std::int32_t y = 300;
    const std::int32_t vx = 13;
    const std::int32_t vy = -5;
    std::uint8_t number = 40;
    for (int frame_index = 1; frame_index <= 40; ++frame_index) {
        x = (x + vx) % field_width;
        // field_height is added before the remainder so that a step below zero wraps to the top
        // instead of going negative.
        y = (y + vy + field_height) % field_height;
        // Display coordinates are fine units shifted right by three, with y offset by 128, the
        // inverse of the model's scaling.
        const decoded_frame frame = make_frame(++number, {rock(x >> 3, (y >> 3) + 128)});
        update(frame);
        const track& t = world.tracks[0];
        SCOPED_TRACE(frame_index);
        ASSERT_EQ(t.life, 100);
        if (frame_index < 9) {
            EXPECT_EQ(t.locked, 0);
            // Until the lock the history grows by one entry per frame.
            EXPECT_EQ(t.history_length, frame_index);
        } else {
            ASSERT_EQ(t.locked, 1);
            EXPECT_EQ(t.vx, vx);
            EXPECT_EQ(t.vy, vy);
            EXPECT_EQ(t.x, x);
            EXPECT_EQ(t.y, y);
            EXPECT_EQ(t.x_grain, 1);
            EXPECT_EQ(t.y_grain, 1);
        }
    }
}

}  // namespace
}  // namespace quorvane
