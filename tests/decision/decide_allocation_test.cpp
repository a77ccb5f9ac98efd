// Counts what a decision allocates.

#include <gtest/gtest.h>

#include <memory>

#include "decision/decide.hpp"
#include "decision/planner/planner.hpp"
#include "game/simulation.hpp"
#include "decision_fixtures.hpp"
#include "support/allocation_counter.hpp"

namespace quorvane {
namespace {

TEST(DecideAllocation, ABusyGameIsDecidedWithoutAllocating) {
    testing::decision_setup setup;
    testing::fill_busy_world(setup);
    std::int32_t fires = 0;
    long allocated = 0;
    for (std::int32_t frame = 0; frame < 300; ++frame) {
        testing::advance_busy_world(setup, frame);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        {
            const testing::allocation_counter counter;
            decide(setup.context, 0, score, command);
            allocated += counter.allocations();
        }
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
        fires += (command & 0x02) != 0;
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_GT(fires, 0);  // the frames exercised the whole decision, firing included
}

// With and without the extended model's game: with it, the planner also aims for itself.
TEST(DecideAllocation, ThePlannerDecidesWithoutAllocating) {
    for (const bool extended : {false, true}) {
        testing::decision_setup setup;
        testing::fill_busy_world(setup);
        // A rock on its way to the ship, so that the planner searches its escapes.
        setup.put_rock(20, testing::live_rock(4096 - 1400, 3072, 24, 0, 2));
        auto planner = std::make_unique<planner_state>();
        planner->escape_frames = default_escape_frames;
        game_state extended_game{};
        std::int32_t proposals = 0;
        long allocated = 0;
        for (std::int32_t frame = 0; frame < 60; ++frame) {
            testing::advance_busy_world(setup, frame);
            sync_from_world(setup.world, extended_game);
            std::int32_t score = 0;
            std::uint8_t command = 0;
            {
                const testing::allocation_counter counter;
                planner_decide(*planner, setup.world, extended ? &extended_game : nullptr, nullptr, score, command);
                allocated += counter.allocations();
            }
            setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
            proposals += score > 1;
        }
        EXPECT_EQ(allocated, 0) << extended;
        EXPECT_GT(proposals, 0) << extended;  // the escape search ran
        EXPECT_EQ(planner->aiming, extended ? 1 : 0);
    }
}

}  // namespace
}  // namespace quorvane
