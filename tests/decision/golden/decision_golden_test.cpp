// The decision's choices, held against decisions recorded from seeded games of the match
// runner (decision_golden_record.cpp writes the fixture): every recorded state must be
// decided with the same score and command, and must leave the same decision context.

#include <gtest/gtest.h>

#include <sstream>

#include "decision/decide.hpp"
#include "golden/decision_record.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using golden::decision_record;

// Loaded once, on first use, from the path in QUORVANE_DECISION_GOLDEN, and shared by every test
// here. A missing or damaged file makes decode_records or read_file throw std::runtime_error,
// which fails the calling test.
const std::vector<decision_record>& fixture() {
    static const std::vector<decision_record> records =
        golden::decode_records(golden::read_file(QUORVANE_DECISION_GOLDEN));
    return records;
}

// Names the parts of the context that differ, for the failure message.
std::string differences(const golden::context_fields& got, const golden::context_fields& want) {
    std::ostringstream out;
    // Binding references to the wave_state and target_state bases compares each group of fields on
    // its own, so the message names the group that changed rather than the whole context.
    const wave_state& got_wave = got;
    const wave_state& want_wave = want;
    if (got_wave != want_wave) out << " wave";
    const target_state& got_target = got;
    const target_state& want_target = want;
    if (got_target != want_target) out << " target (" << got.target << " for " << want.target << ")";
    if (got.observed != want.observed) out << " observed";
    if (got.predicted != want.predicted) out << " predicted";
    return out.str();
}

// One frame, world and context serve every record: restore_world resets the world to world_model{}
// before filling it, so nothing read from one record reaches the next.
TEST(DecisionGolden, EveryRecordedStateIsDecidedAsRecorded) {
    const std::vector<decision_record>& records = fixture();
    // A fixture with far fewer records than the recorder keeps fails here, instead of passing
    // because it holds almost nothing.
    ASSERT_GE(records.size(), 2000u);
    decoded_frame frame;
    world_model world;
    decision_context context(world);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const decision_record& record = records[i];
        golden::restore_world(record.world, frame, world);
        golden::restore_context(record.before, context);
        // Sentinels: if decide leaves score or command unset, the result can match only a record
        // that holds -1 or 0xFF.
        std::int32_t score = -1;
        std::uint8_t command = 0xFF;
        decide(context, 0, score, command);
        const golden::context_fields after = golden::capture_context(context);
        if (score == record.score && command == record.command && after == record.after) continue;
        // Messages stop after ten, but every mismatch is still counted for the final check.
        if (++differing <= 10) {
            ADD_FAILURE() << "decision " << i << ": command " << int{command} << " (recorded "
                          << int{record.command} << "), score " << score << " (recorded "
                          << record.score << "), context differs in:"
                          << differences(after, record.after);
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << records.size() << " decisions";
}

// The fixture holds the situations that take the decision down each of its paths.
TEST(DecisionGolden, TheFixtureSpansQuietAndBusyFramesAndEveryKindOfCommand) {
    std::int64_t no_frame = 0, quiet = 0, busy = 0, locked = 0, unlocked_busy = 0, intruder = 0,
                 escape = 0, fire = 0, turn = 0, thrust = 0, threat = 0, steered = 0;
    for (const decision_record& r : fixture()) {
        const golden::context_fields& after = r.after;
        no_frame += r.world.frame_taken == 0;
        // Unlike the recorder's tally, quiet counts only records taken after a frame, so empty
        // states from before the first frame don't fill it.
        quiet += r.world.frame_taken != 0 && after.rock_weight == 0 &&
                 after.observed.intruder_visible == 0;
        busy += after.rock_weight >= 40;
        locked += after.random_locked != 0;
        // Counts busy states without the random lock, at half the weight that counts as busy, so
        // the unlocked path is covered too.
        unlocked_busy += after.random_locked == 0 && after.rock_weight >= 20;
        intruder += after.observed.intruder_visible != 0;
        escape += r.command == key_escape;
        fire += (r.command & key_fire) != 0;
        turn += (r.command & (key_left | key_right)) != 0;
        thrust += (r.command & key_thrust) != 0;
        threat += after.has_target != 0 && after.target_urgency != 0;
        // A target kept from the frame before, and still a target after it: steered to.
        steered += r.before.has_target != 0 && after.has_target != 0 &&
                   r.before.target == after.target && (r.command & key_fire) == 0;
    }
    EXPECT_GE(no_frame, 1);
    EXPECT_GE(quiet, 50);
    EXPECT_GE(busy, 200);
    EXPECT_GE(locked, 200);
    EXPECT_GE(unlocked_busy, 200);
    EXPECT_GE(intruder, 100);
    EXPECT_GE(escape, 5);
    EXPECT_GE(fire, 100);
    EXPECT_GE(turn, 500);
    EXPECT_GE(thrust, 100);
    EXPECT_GE(threat, 50);
    EXPECT_GE(steered, 200);
}

TEST(DecisionGolden, RecordsSurviveEncodingAndDamageIsReported) {
    // Record 1's `before` differs from record 0's `after`, so it is stored without the
    // previous-record deltas. Records 1 and 2 meet at default contexts, so record 2 follows record
    // 1 and goes down the previous-record path.
    std::vector<decision_record> records(3);
    // The encoder keeps all key history, not just what capture_world copies, so this entry
    // survives even with ping_echo and next_ping at 0.
    records[1].world.snapshot.key_history[200] = 0x1C;
    records[1].before.observed.rocks[26].vy = -31;
    records[2].after.predicted.random_pos = 32766;
    records[2].command = key_fire;
    records[2].score = -7;
    const std::string bytes = golden::encode_records(records);
    const std::vector<decision_record> back = golden::decode_records(bytes);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].world.snapshot.key_history[200], 0x1C);
    EXPECT_EQ(back[1].before.observed, records[1].before.observed);
    EXPECT_EQ(back[2].after, records[2].after);
    EXPECT_EQ(back[2].command, key_fire);
    EXPECT_EQ(back[2].score, -7);

    EXPECT_THROW(golden::decode_records("not a fixture"), std::runtime_error);
    // Cutting the compressed stream short makes uncompress fail or return too few bytes; either is
    // reported as damaged.
    EXPECT_THROW(golden::decode_records(bytes.substr(0, bytes.size() - 10)), std::runtime_error);
}

}  // namespace
}  // namespace quorvane
