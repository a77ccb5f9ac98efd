/*
 * Drives the world model's track pass through TrackPassTest, which feeds update_tracks one frame's
 * items at a time with a chosen frame advance. It also checks the helpers beside it: wrapped
 * display differences, wrap_max, and the explosion-life and size-class tables. Pixel x maps to 8x
 * fine units and pixel y to 8y − 1024. A track gathers frame-stamped sightings and an average
 * velocity, locks once they span eight frames, then moves by dead reckoning. Explosions count
 * their life down, and lost frames age them.
 */
#include "model/object_tracking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model_frames.hpp"

namespace quorvane {
namespace {

using testing::item;
using testing::rock;

TEST(DisplayDelta, WrapsOnTheDisplay) {
    const struct {
        display_position a, b;
        std::int32_t dx, dy;
    } cases[] = {
        {{112, 500}, {100, 500}, 12, 0},  {{6, 130}, {1018, 890}, 12, 8},
        {{1018, 890}, {6, 130}, -12, -8}, {{612, 500}, {100, 116}, -512, -384},
        {{611, 499}, {100, 116}, 511, 383},
    };
    for (const auto& c : cases) {
        // The display wraps at 1024 by 768 pixels: 6 − 1018 wraps to 12 and 130 − 890 to 8, and an
        // exact half, 512 or 384, comes out negative.
        const display_position d = display_delta(c.a, c.b);
        EXPECT_EQ(d.x, c.dx) << c.a.x << " " << c.b.x;
        EXPECT_EQ(d.y, c.dy) << c.a.y << " " << c.b.y;
    }
}

TEST(WrapMax, GreaterOnTheWrappedAxis) {
    const struct {
        point observed, predicted, expected;
    } cases[] = {
        {{808, 100}, {812, 96}, {812, 100}},
        {{824, 100}, {824, 100}, {824, 100}},
        {{0, 0}, {8190, 6140}, {0, 0}},        // just past the edge is ahead
        {{8184, 6136}, {4, 4}, {4, 4}},
        {{-224, 0}, {7900, 10}, {-224, 10}},   // a sighting below the field, taken as it is
        {{-224, 0}, {8000, 10}, {8000, 10}},
        {{0, -224}, {0, 5920}, {0, -224}},     // the same place: the sighting is kept
    };
    // On each axis the value ahead by the wrapped difference is kept: −224 − 7900 wraps to +68, so
    // the sighting wins, while −224 − 8000 wraps to −32 and the prediction wins; an equal place
    // keeps the sighting.
    for (const auto& c : cases) EXPECT_EQ(wrap_max(c.observed, c.predicted), c.expected);
}

TEST(Tables, LifeAndSizeClass) {
    EXPECT_EQ(explosion_life(object_kind::explosion_1, 0), 16);
    EXPECT_EQ(explosion_life(object_kind::explosion_1 + 1, 11), 38);
    EXPECT_EQ(explosion_life(object_kind::explosion_4, 15), 18);
    // 100 comes back for entries outside the table and for other kinds, the same life a rock's
    // track gets.
    EXPECT_EQ(explosion_life(object_kind::explosion_1 + 1, 5), 100);
    EXPECT_EQ(explosion_life(object_kind::explosion_1, 16), 100);  // outside the table
    EXPECT_EQ(explosion_life(object_kind::rock_1, 0), 100);
    // Scale 0 gives class 2 and 15 gives 1; every other scale checked, including those outside
    // 0..15, gives 0.
    EXPECT_EQ(size_class_of(0), 2);
    EXPECT_EQ(size_class_of(15), 1);
    EXPECT_EQ(size_class_of(7), 0);
    EXPECT_EQ(size_class_of(-1), 0);
    EXPECT_EQ(size_class_of(16), 0);
}

// A world model whose track pass is driven directly, frame by frame.
class TrackPassTest : public ::testing::Test {
protected:
    void pass(std::vector<screen_object> items, std::int8_t advanced = 1) {
        world.frames_advanced = advanced;
        // frames_lost is one less than frames_advanced, so an advance of 3 stands for two lost
        // frames.
        world.frames_lost = static_cast<std::int8_t>(advanced - 1);
        update_tracks(world, items);
    }
    // Feeds one rock through `xs` at a constant y, one update each, no frames lost.
    void feed(const std::vector<std::int32_t>& xs, std::int32_t y) {
        for (std::int32_t x : xs) pass({rock(x, y)});
    }

    world_model world;
};

struct lock_case {
    const char* name;
    std::vector<display_position> sightings;
    std::int32_t vx, vy, x, y;
    std::uint8_t x_grain, y_grain;
};

TEST_F(TrackPassTest, NineSightingsLockVelocityAndFinePosition) {
    const auto along_x = [](std::vector<std::int32_t> xs, std::int32_t y) {
        std::vector<display_position> out;
        for (auto x : xs) out.push_back({x, y});
        return out;
    };
    const lock_case cases[] = {
        {"twelve a frame", along_x({100, 101, 103, 104, 106, 107, 109, 110, 112}, 500), 12, 0,
         896, 2976, 4, 8},
        {"minus twelve", along_x({112, 110, 109, 107, 106, 104, 103, 101, 100}, 500), -12, 0,
         800, 2976, 4, 8},
        {"one pixel a frame", along_x({200, 201, 202, 203, 204, 205, 206, 207, 208}, 300), 8, 0,
         1664, 1376, 8, 8},
        {"across the edge", along_x({1018, 1019, 1021, 1022, 0, 1, 3, 4, 6}, 500), 12, 0, 48,
         2976, 4, 8},
        {"down in y",
         {{50, 300}, {50, 301}, {50, 302}, {50, 303}, {50, 304}, {50, 305}, {50, 306}, {50, 307},
          {50, 308}},
         0, 8, 400, 1440, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_model(world);
        for (std::size_t i = 0; i < c.sightings.size(); ++i) {
            pass({rock(c.sightings[i].x, c.sightings[i].y)});
            ASSERT_EQ(world.tracks[0].history_length, i + 1);
            // Each sighting adds to the history, and only the ninth, spanning eight frames, locks
            // the track.
            ASSERT_EQ(world.tracks[0].locked, i == 8 ? 1 : 0);
        }
        const track& t = world.tracks[0];
        EXPECT_EQ(t.vx, c.vx);
        EXPECT_EQ(t.vy, c.vy);
        // Pixel 112 on row 500 gives 112 × 8 = 896 and 500 × 8 − 1024 = 2976. Twelve pixels over
        // eight frames is 12 fine units a frame.
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.y, c.y);
        EXPECT_EQ(t.x_grain, c.x_grain);
        EXPECT_EQ(t.y_grain, c.y_grain);
        EXPECT_EQ(t.life, 100);
    }
}

TEST_F(TrackPassTest, CollectingTrackMeasuresAverageVelocity) {
    feed({100, 101, 103}, 500);
    const track& t = world.tracks[0];
    EXPECT_EQ(t.history_length, 3);
    EXPECT_EQ(t.vx, 12);  // 8 * 3 / 2
    // While collecting, x is the latest pixel times 8 and the velocity is 8 times the pixel change
    // since the oldest sighting, over the frames between.
    EXPECT_EQ(t.x, 824);
    EXPECT_EQ(t.x_grain, 8);
    pass({rock(101, 500)});
    EXPECT_EQ(t.vx, 2);  // 8 * 1 / 3
    pass({rock(99, 500)});
    EXPECT_EQ(t.vx, -2);  // 8 * -1 / 4, truncated toward zero
}

TEST_F(TrackPassTest, LockedTrackMovesByDeadReckoning) {
    feed({100, 101, 103, 104, 106, 107, 109, 110, 112}, 500);
    pass({rock(113, 500)});
    // Locked, x advances by vx each frame, 896 + 12 = 908, and pixel 113 = 908 / 8 only confirms
    // it; the history stays at nine.
    EXPECT_EQ(world.tracks[0].x, 908);
    EXPECT_EQ(world.tracks[0].locked, 1);

    pass({rock(118, 500)}, 3);  // two frames lost: 36 fine units
    EXPECT_EQ(world.tracks[0].x, 944);
    EXPECT_EQ(world.tracks[0].locked, 1);
    EXPECT_EQ(world.tracks[0].history_length, 9);
}

TEST_F(TrackPassTest, LockedTrackOffByOnePixelStartsAfresh) {
    feed({100, 101, 103, 104, 106, 107, 109, 110, 112}, 500);
    pass({rock(114, 500)});  // 908 predicts pixel 113
    const track& t = world.tracks[0];
    // A one-pixel miss drops the lock and restarts from this sighting alone, at 114 × 8 = 912 with
    // no velocity.
    EXPECT_EQ(t.locked, 0);
    EXPECT_EQ(t.life, 100);
    EXPECT_EQ(t.x, 912);
    EXPECT_EQ(t.vx, 0);
    EXPECT_EQ(t.x_grain, 8);
    EXPECT_EQ(t.history_length, 1);
}

TEST_F(TrackPassTest, LostFrameLeavesAGapInACollectingTrack) {
    feed({100, 101, 103}, 500);
    pass({rock(106, 501)}, 2);
    const track& t = world.tracks[0];
    EXPECT_EQ(t.history_length, 4);
    // The lost frame goes unrecorded, so this sighting is stamped frame 4 and the velocity divides
    // by four frames.
    EXPECT_EQ(t.history_frame[3], 4);
    EXPECT_EQ(t.vx, 12);  // 8 * 6 / 4 frames
    EXPECT_EQ(t.vy, 2);   // 8 * 1 / 4
    EXPECT_EQ(t.x, 848);
    EXPECT_EQ(t.y, 2984);
    EXPECT_EQ(t.locked, 0);
}

// Twelve fine units a frame, frames 2 and 5 lost: the sightings still span eight frames, and
// the lock comes at frame 8 as without the losses.
TEST_F(TrackPassTest, SightingsEightFramesApartLockThroughLostFrames) {
    const std::pair<std::int32_t, std::int8_t> sightings[] = {
        {100, 1}, {101, 1}, {104, 2}, {106, 1}, {109, 2}, {110, 1}, {112, 1}};
    for (const auto& [x, advanced] : sightings) pass({rock(x, 500)}, advanced);
    const track& t = world.tracks[0];
    EXPECT_EQ(t.locked, 1);
    EXPECT_EQ(t.history_length, 7);
    EXPECT_EQ(t.vx, 12);
    EXPECT_EQ(t.vy, 0);
    // Frames 0, 1, 3, 4, 6, 7 and 8 span eight, so seven sightings lock, at 112 × 8 = 896.
    EXPECT_EQ(t.x, 896);
    EXPECT_EQ(t.y, 2976);
    EXPECT_EQ(t.x_grain, 4);
}

TEST_F(TrackPassTest, SightingsMoreThanEightFramesBackAreDropped) {
    feed({100, 101, 103}, 500);  // frames 0, 1, 2 of a rock moving 12 a frame from 800
    pass({rock(113, 500)}, 7);   // frame 9: frame 0 is dropped, frames 1 to 9 span eight
    const track& t = world.tracks[0];
    EXPECT_EQ(t.locked, 1);
    EXPECT_EQ(t.history_length, 3);
    EXPECT_EQ(t.vx, 12);
    // 908 is 800 + 9 × 12, the rock's place at frame 9, finer than the pixel estimate 113 × 8 =
    // 904.
    EXPECT_EQ(t.x, 908);

    reset_model(world);
    feed({100, 101, 103}, 500);
    pass({rock(115, 500)}, 9);  // frame 11: nothing within eight frames is left
    // t still refers to tracks[0] of the same world, so it shows the restarted track.
    EXPECT_EQ(t.locked, 0);
    EXPECT_EQ(t.history_length, 1);
    EXPECT_EQ(t.vx, 0);
    EXPECT_EQ(t.x, 920);
}

TEST_F(TrackPassTest, FullHistoryWithoutLockStartsAfresh) {
    feed({100, 101, 102}, 500);
    // A full history makes the next sighting restart the track rather than extend it.
    world.tracks[0].history_length = track_history_room;
    pass({rock(103, 500)});
    EXPECT_EQ(world.tracks[0].history_length, 1);
    EXPECT_EQ(world.tracks[0].x, 824);
}

TEST_F(TrackPassTest, ExplosionCountsDownAndFrees) {
    const screen_object blast = item(object_kind::explosion_1, 300, 300, 0);
    pass({blast});
    EXPECT_EQ(world.tracks[0].life, 15);  // 16 from the table, less this update's count
    EXPECT_EQ(world.tracks[0].kind_index, 7);
    EXPECT_EQ(world.tracks[0].size_class, 2);
    for (int update = 1; update <= 14; ++update) {
        pass({blast});
        EXPECT_EQ(world.tracks[0].life, 15 - update) << update;
        EXPECT_EQ(world.tracks[0].history_length, 1) << update;  // explosions keep no history
        // The explosion keeps taking the same item, so no second track starts while it lives.
        EXPECT_EQ(world.tracks[1].life, 0) << update;
    }
    // Ending: the track takes no item, so the item starts the next free track.
    pass({blast});
    EXPECT_EQ(world.tracks[0].life, 0);
    EXPECT_EQ(world.tracks[1].life, 15);
    // Free again, but the one item now belongs to the active track after it.
    pass({blast});
    EXPECT_EQ(world.tracks[0].life, 0);
    EXPECT_EQ(world.tracks[1].life, 14);
}

TEST_F(TrackPassTest, LostFramesAgeExplosions) {
    pass({item(object_kind::explosion_4, 300, 300, 15), rock(100, 100),
          item(object_kind::explosion_4, 500, 300, 0)});
    // The scale-15 explosion starts at 18 and the scale-0 one ends this update at 4; the rock
    // between them holds track 1.
    ASSERT_EQ(world.tracks[0].life, 17);
    ASSERT_EQ(world.tracks[2].life, 4);
    // Three frames lost: the short explosion is left ending, takes no item and frees; its
    // item starts the next free track as a new object.
    pass({item(object_kind::explosion_4, 300, 300, 15), rock(100, 100), rock(700, 300)}, 4);
    EXPECT_EQ(world.tracks[0].life, 13);  // 17 - 3 lost, then the count
    EXPECT_EQ(world.tracks[1].life, 100);
    EXPECT_EQ(world.tracks[2].life, 0);
    EXPECT_EQ(world.tracks[3].life, 100);
    EXPECT_EQ(world.tracks[3].x, 5600);
}

TEST_F(TrackPassTest, RockTurningIntoExplosionTakesItsLife) {
    pass({rock(300, 400, 15)});
    pass({item(object_kind::explosion_4, 300, 400, 15)});
    const track& t = world.tracks[0];
    EXPECT_EQ(t.life, 17);  // min(100, 18), then the count
    EXPECT_EQ(t.x, 2400);
    // The track keeps the rock's kind index, and scale 15 gives size class 1.
    EXPECT_EQ(t.kind_index, 0);
    EXPECT_EQ(t.size_class, 1);
}

TEST_F(TrackPassTest, ExplosionAtAMiddleScaleLasts) {
    pass({item(object_kind::explosion_1 + 1, 300, 400, 5)});
    pass({item(object_kind::explosion_1 + 1, 300, 400, 5)}, 4);
    // Scale 5 gives the table's 100, and three lost frames still leave the life at 100, unlike the
    // counted explosions.
    EXPECT_EQ(world.tracks[0].life, 100);
    EXPECT_EQ(world.tracks[0].kind_index, 8);
}

TEST_F(TrackPassTest, MatchingByOrder) {
    const screen_object a = rock(100, 200), b = rock(300, 400), c = rock(500, 600);
    // Tracks [free, active, active].
    const auto setup = [&] {
        reset_model(world);
        start_track(world.tracks[1], b);
        start_track(world.tracks[2], c);
    };
    setup();
    // Three items for two active tracks: a starts the free track 0, and b and c extend tracks 1
    // and 2; with only b and c, track 0 stays free.
    pass({a, b, c});
    EXPECT_EQ(world.tracks[0].x, 800);
    EXPECT_EQ(world.tracks[0].history_length, 1);
    EXPECT_EQ(world.tracks[1].history_length, 2);
    EXPECT_EQ(world.tracks[2].history_length, 2);
    EXPECT_EQ(world.tracks[3].life, 0);

    setup();
    pass({b, c});
    EXPECT_EQ(world.tracks[0].life, 0);
    EXPECT_EQ(world.tracks[1].history_length, 2);
    EXPECT_EQ(world.tracks[2].history_length, 2);

    // Tracks [active, active, active] and one item.
    reset_model(world);
    for (int i = 0; i < 3; ++i) start_track(world.tracks[static_cast<std::size_t>(i)], a);
    pass({a});
    // One item for three active tracks: the first track takes it, and the other two are freed with
    // their history cleared.
    EXPECT_EQ(world.tracks[0].history_length, 2);
    EXPECT_EQ(world.tracks[1].life, 0);
    EXPECT_EQ(world.tracks[1].history_length, 0);
    EXPECT_EQ(world.tracks[2].life, 0);
}

TEST_F(TrackPassTest, AtMostTwentySevenItemsAreTaken) {
    std::vector<screen_object> items;
    for (int i = 0; i < 40; ++i) items.push_back(rock(10 * i, 300));
    pass(items);
    for (std::size_t i = 0; i < track_count; ++i) {
        // Item i starts track i, at 8 × 10i = 80i, until all track_count tracks are filled.
        EXPECT_EQ(world.tracks[i].x, 80 * static_cast<std::int32_t>(i)) << i;
        EXPECT_EQ(world.tracks[i].life, 100) << i;
    }
}

}  // namespace
}  // namespace quorvane
