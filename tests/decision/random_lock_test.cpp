/*
 * Tests find_random_position and check_spawn_candidate, which work out the random position from a
 * wave of rocks seen shortly after it spawned. Each test builds a decision_setup, lays a wave down
 * from a known position with start_wave, and may then move rocks or break a precondition. Fitting
 * cases expect random_locked to become 1 and observed.random_pos to be set. Ambiguous or too-old
 * waves leave no lock and random_pos at -1, and waves that cannot be tried leave both untouched.
 */
#include "decision/random_lock.hpp"

#include <gtest/gtest.h>

#include "decision/simulation.hpp"
#include "decision_fixtures.hpp"
#include "model/geometry.hpp"

namespace quorvane {
namespace {

using testing::decision_setup;
using testing::spawn_wave;

// Gives the wave a weight of 7 per rock, so six rocks give 42. It also clears random_pos to -1, so
// any value found later comes from the search.
void start_wave(decision_context& context, std::int32_t position, std::int32_t count,
                std::int32_t moves) {
    spawn_wave(context.observed, position, count, moves);
    context.rock_weight = 7 * count;
    context.wave_weight = context.rock_weight;
    context.observed.random_pos = -1;
}

struct lock_case {
    std::int32_t position;  // of the wave's first byte
    std::int32_t rocks;
    std::int32_t moves;  // frames the rocks have moved from their edges
};

class FindRandomPosition : public ::testing::TestWithParam<lock_case> {};

TEST_P(FindRandomPosition, LocksOntoTheOnlyPositionThatSpawnsTheWave) {
    const lock_case c = GetParam();
    decision_setup setup;
    start_wave(setup.context, c.position, c.rocks, c.moves);

    // The position the wave came from must fit, and the steps it reports equal the frames the
    // rocks have moved.
    const spawn_check check = check_spawn_candidate(setup.context, c.position);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.steps, c.moves);

    find_random_position(setup.context);
    // For lock_case{1000, 6, 3} the expected position is 42 + 3 + 1000 - 1 = 1044, reduced modulo
    // random_period.
    EXPECT_EQ(setup.context.random_locked, 1);
    // The wave took seven bytes a rock; one byte went by in every frame after the spawn.
    EXPECT_EQ(setup.context.observed.random_pos,
              (7 * c.rocks + c.moves + c.position - 1) % random_period);
}

// The last case moves 32 frames, the most that still fits:
// RocksFromFurtherBackThan32FramesFitNowhere shows 40 frames failing.
INSTANTIATE_TEST_SUITE_P(Waves, FindRandomPosition,
                         ::testing::Values(lock_case{1000, 6, 3}, lock_case{20000, 6, 1},
                                           lock_case{12345, 8, 20}, lock_case{4321, 11, 5},
                                           lock_case{32760, 6, 3},  // counts on past the end
                                           lock_case{32766, 11, 32}));

TEST(FindRandomPositionKey, SixRocksLeaveTheLowFourBitsOfTheKeyOpen) {
    // The first pair that fits has a key whose low bits are not zero: a closed mask would
    // miss it.
    constexpr std::int32_t position = 1000;
    // Guards the premise: with zero low bits, this test could not tell an open mask from a closed
    // one.
    ASSERT_NE(spawn_key(position) & 0xF, 0u);
    decision_setup setup;
    start_wave(setup.context, position, 6, 3);
    find_random_position(setup.context);
    EXPECT_EQ(setup.context.random_locked, 1);
}

TEST(FindRandomPositionRefusal, TwoFittingPositionsGiveNoLock) {
    // Six rocks that all came from the corner fit every position whose outlines match.
    decision_setup setup;
    start_wave(setup.context, 1000, 6, 3);
    // Places every rock three frames along its velocity from the corner, as if all six had spawned
    // there.
    for (std::size_t k = 0; k < 6; ++k) {
        rock_slot& rock = setup.context.observed.rocks[k];
        const point at = wrap_position({3 * rock.vx, 3 * rock.vy});
        rock.x = at.x;
        rock.y = at.y;
    }
    // Seeded with 777, not the -1 left by start_wave, so the -1 checked below shows the search
    // cleared it.
    setup.context.observed.random_pos = 777;
    find_random_position(setup.context);
    EXPECT_EQ(setup.context.random_locked, 0);
    EXPECT_EQ(setup.context.observed.random_pos, -1);
}

TEST(FindRandomPositionRefusal, RocksFromFurtherBackThan32FramesFitNowhere) {
    decision_setup setup;
    start_wave(setup.context, 1000, 6, 40);
    const spawn_check check = check_spawn_candidate(setup.context, 1000);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.steps, 32);
    setup.context.observed.random_pos = 777;
    find_random_position(setup.context);
    EXPECT_EQ(setup.context.random_locked, 0);
    EXPECT_EQ(setup.context.observed.random_pos, -1);
}

TEST(FindRandomPositionRefusal, WavesThatCannotBeTriedAreLeftAlone) {
    struct untried_case {
        const char* why;
        std::int32_t rocks;
        std::int32_t weight_change;  // applied to rock_weight after the wave
        bool unlocked_rock;
        std::uint8_t already_locked;
    };
    // Each case breaks one condition for trying the wave; random_pos 1234 surviving shows the
    // search changed nothing.
    const untried_case cases[] = {
        {"four rocks weigh 28", 4, 0, false, 0},
        {"a rock was hit", 6, -1, false, 0},
        {"a velocity is not measured yet", 6, 0, true, 0},
        {"already locked", 6, 0, false, 1},
    };
    for (const auto& c : cases) {
        decision_setup setup;
        decision_context& context = setup.context;
        start_wave(context, 1000, c.rocks, 3);
        context.rock_weight += c.weight_change;
        // Marks the sixth rock's velocity as not yet measured.
        if (c.unlocked_rock) context.observed.rocks[5].locked = 0;
        context.random_locked = c.already_locked;
        context.observed.random_pos = 1234;
        find_random_position(context);
        EXPECT_EQ(context.random_locked, c.already_locked) << c.why;
        EXPECT_EQ(context.observed.random_pos, 1234) << c.why;
    }
}

TEST(CheckSpawnCandidate, ARockFromTheCornerStillTakesItsGroupOfBytes) {
    decision_setup setup;
    start_wave(setup.context, 1000, 6, 3);
    rock_slot& corner = setup.context.observed.rocks[0];
    const point at = wrap_position({3 * corner.vx, 3 * corner.vy});
    corner.x = at.x;
    corner.y = at.y;
    const spawn_check check = check_spawn_candidate(setup.context, 1000);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.steps, 3);

    // Stepping kind_index by one within 0..3 gives the corner rock another kind, and the fit then
    // fails. A corner rock still has to match its group of bytes.
    corner.kind_index = static_cast<std::uint8_t>((corner.kind_index + 1) & 3);
    EXPECT_FALSE(check_spawn_candidate(setup.context, 1000).ok);
}

TEST(CheckSpawnCandidate, AnotherPositionDoesNotFit) {
    decision_setup setup;
    start_wave(setup.context, 1000, 6, 3);
    // Neighbouring positions, the position seven bytes later, and both ends of the range must all
    // fail.
    for (std::int32_t position : {999, 1001, 1007, 0, 32766}) {
        EXPECT_FALSE(check_spawn_candidate(setup.context, position).ok) << position;
    }
}

}  // namespace
}  // namespace quorvane
