/*
 * Exercises the search that places a wave's rocks in the random byte sequence. Each test lays out
 * a wave with spawn_wave at a known byte position. It then asks check_spawn_candidate whether one
 * position explains the rocks and how many frames they have moved, or asks find_random_position to
 * lock the wave. A lock sets random_locked and random_pos. A search with no single answer leaves
 * the wave unlocked and sets random_pos to -1, while a wave that does not qualify is left
 * untouched.
 */
#include "game/random_lock.hpp"

#include <gtest/gtest.h>

#include "game/game_fixtures.hpp"
#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/geometry.hpp"

namespace quorvane {
namespace {

using testing::spawn_wave;

// A wave on the field and the state that follows it.
struct wave_scene {
    wave_state wave;
    game_state observed;
};

// The rock weight counts seven per rock and the wave weight starts equal to it; the refusal tests
// below change the rock weight afterwards to make a wave unfit for the search.
void start_wave(wave_scene& scene, std::int32_t position, std::int32_t count, std::int32_t moves) {
    spawn_wave(scene.observed, position, count, moves);
    scene.wave.rock_weight = 7 * count;
    scene.wave.wave_weight = scene.wave.rock_weight;
    scene.observed.random_pos = -1;
}

struct lock_case {
    std::int32_t position;  // of the wave's first byte
    std::int32_t rocks;
    std::int32_t moves;  // frames the rocks have moved from their edges
};

class FindRandomPosition : public ::testing::TestWithParam<lock_case> {};

TEST_P(FindRandomPosition, LocksOntoTheOnlyPositionThatSpawnsTheWave) {
    const lock_case c = GetParam();
    wave_scene setup;
    start_wave(setup, c.position, c.rocks, c.moves);

    const spawn_check check = check_spawn_candidate(setup.observed, c.position);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.steps, c.moves);

    // For position 1000, six rocks and three moves, the expected value is 42 + 3 + 1000 - 1 =
    // 1044.
    find_random_position(setup.wave, setup.observed);
    EXPECT_EQ(setup.wave.random_locked, 1);
    // The wave took seven bytes a rock; one byte went by in every frame after the spawn.
    EXPECT_EQ(setup.observed.random_pos,
              (7 * c.rocks + c.moves + c.position - 1) % random_period);
}

INSTANTIATE_TEST_SUITE_P(Waves, FindRandomPosition,
                         ::testing::Values(lock_case{1000, 6, 3}, lock_case{20000, 6, 1},
                                           lock_case{12345, 8, 20}, lock_case{4321, 11, 5},
                                           lock_case{32760, 6, 3},  // counts on past the end
                                           lock_case{32766, 11, 32}));

TEST(FindRandomPositionKey, SixRocksLeaveTheLowFourBitsOfTheKeyOpen) {
    // The first pair that fits has a key whose low bits are not zero: a closed mask would
    // miss it.
    constexpr std::int32_t position = 1000;
    // The assertion makes sure the chosen position really has nonzero low bits before the search
    // runs.
    ASSERT_NE(spawn_key(position) & 0xF, 0u);
    wave_scene setup;
    start_wave(setup, position, 6, 3);
    find_random_position(setup.wave, setup.observed);
    EXPECT_EQ(setup.wave.random_locked, 1);
}

TEST(FindRandomPositionRefusal, TwoFittingPositionsGiveNoLock) {
    // Six rocks that all came from the corner fit every position whose outlines match.
    wave_scene setup;
    start_wave(setup, 1000, 6, 3);
    // Putting every rock three frames of its own velocity from the origin removes the entry edge
    // byte from the evidence, so positions that differ only there fit as well.
    for (std::size_t k = 0; k < 6; ++k) {
        rock_slot& rock = setup.observed.rocks[k];
        const point at = wrap_position({3 * rock.vx, 3 * rock.vy});
        rock.x = at.x;
        rock.y = at.y;
    }
    setup.observed.random_pos = 777;
    find_random_position(setup.wave, setup.observed);
    EXPECT_EQ(setup.wave.random_locked, 0);
    EXPECT_EQ(setup.observed.random_pos, -1);
}

TEST(FindRandomPositionRefusal, RocksFromFurtherBackThan32FramesFitNowhere) {
    wave_scene setup;
    start_wave(setup, 1000, 6, 40);
    const spawn_check check = check_spawn_candidate(setup.observed, 1000);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.steps, 32);
    // The check stops counting at 32 frames; random_pos is set beforehand so the test sees it
    // reset to -1.
    setup.observed.random_pos = 777;
    find_random_position(setup.wave, setup.observed);
    EXPECT_EQ(setup.wave.random_locked, 0);
    EXPECT_EQ(setup.observed.random_pos, -1);
}

TEST(FindRandomPositionRefusal, WavesThatCannotBeTriedAreLeftAlone) {
    struct untried_case {
        const char* why;
        std::int32_t rocks;
        std::int32_t weight_change;  // applied to rock_weight after the wave
        bool unlocked_rock;
        std::uint8_t already_locked;
    };
    const untried_case cases[] = {
        {"four rocks weigh 28", 4, 0, false, 0},
        {"a rock was hit", 6, -1, false, 0},
        {"a velocity is not measured yet", 6, 0, true, 0},
        {"already locked", 6, 0, false, 1},
    };
    for (const auto& c : cases) {
        wave_scene setup;
        start_wave(setup, 1000, c.rocks, 3);
        setup.wave.rock_weight += c.weight_change;
        if (c.unlocked_rock) setup.observed.rocks[5].locked = 0;
        setup.wave.random_locked = c.already_locked;
        // Unlike a refused search, a wave skipped here keeps its earlier random_pos of 1234.
        setup.observed.random_pos = 1234;
        find_random_position(setup.wave, setup.observed);
        EXPECT_EQ(setup.wave.random_locked, c.already_locked) << c.why;
        EXPECT_EQ(setup.observed.random_pos, 1234) << c.why;
    }
}

TEST(CheckSpawnCandidate, ARockFromTheCornerStillTakesItsGroupOfBytes) {
    wave_scene setup;
    start_wave(setup, 1000, 6, 3);
    rock_slot& corner = setup.observed.rocks[0];
    const point at = wrap_position({3 * corner.vx, 3 * corner.vy});
    corner.x = at.x;
    corner.y = at.y;
    const spawn_check check = check_spawn_candidate(setup.observed, 1000);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.steps, 3);

    // Changing the outline kind by one, wrapping within 0..3, must break the fit, so the outline
    // byte is still checked for a corner rock.
    corner.kind_index = static_cast<std::uint8_t>((corner.kind_index + 1) & 3);
    EXPECT_FALSE(check_spawn_candidate(setup.observed, 1000).ok);
}

TEST(CheckSpawnCandidate, AnotherPositionDoesNotFit) {
    wave_scene setup;
    start_wave(setup, 1000, 6, 3);
    // Positions one byte off, the next rock's group at 1007, and both ends of the sequence all
    // fail.
    for (std::int32_t position : {999, 1001, 1007, 0, 32766}) {
        EXPECT_FALSE(check_spawn_candidate(setup.observed, position).ok) << position;
    }
}

}  // namespace
}  // namespace quorvane
