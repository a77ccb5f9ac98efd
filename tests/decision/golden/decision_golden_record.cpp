// Writes the decision golden fixture: plays seeded five-minute games of the match runner and
// keeps a sample of the player's decisions, each with everything the decision read and left.
//
//     build/tests/decision/decision_golden_record tests/decision/golden/decisions.z
//
// Run it only to renew the fixture on purpose (a change of the decision's choices, or of the
// record layout); the golden test then holds the decisions of the code that wrote it.
//
// The sample, per game: a run of 16 consecutive decisions every 450 frames across the whole
// game (the first frames included); every escape; every 211th decision while the intruder is
// visible and every 223rd while the random position is locked and a rock has just been hit
// (its slot is exploding). Runs cost little room: a decision that follows the one before
// is stored as its difference from it.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "arcade/match/match_game.hpp"
#include "golden/decision_record.hpp"
#include "model/key_command.hpp"
#include "player/frame_pipeline.hpp"

namespace {

using quorvane::golden::decision_record;

constexpr std::uint32_t first_seed = 1;
constexpr std::uint32_t games = 6;
constexpr std::int64_t game_frames = 18000;
constexpr std::int64_t run_every = 450;
constexpr std::int64_t run_length = 16;

bool exploding_rock(const quorvane::game_state& state) {
    for (const auto& rock : state.rocks)
        if (rock.life > 0 && rock.life < 100) return true;
    return false;
}

struct coverage {
    std::int64_t kept = 0;
    std::int64_t no_frame = 0;
    std::int64_t quiet = 0;    // no rocks, no intruder
    std::int64_t busy = 0;     // rock weight 40 or more
    std::int64_t locked = 0;
    std::int64_t intruder = 0;
    std::int64_t escape = 0;
    std::int64_t fire = 0;
    std::int64_t turn = 0;
    std::int64_t threat_target = 0;

    void count(const decision_record& r) {
        ++kept;
        no_frame += r.world.frame_taken == 0;
        quiet += r.after.rock_weight == 0 && r.after.observed.intruder_visible == 0;
        busy += r.after.rock_weight >= 40;
        locked += r.after.random_locked != 0;
        intruder += r.after.observed.intruder_visible != 0;
        escape += r.command == quorvane::key_escape;
        fire += (r.command & quorvane::key_fire) != 0;
        turn += (r.command & (quorvane::key_left | quorvane::key_right)) != 0;
        threat_target += r.after.has_target != 0 && r.after.target_urgency != 0;
    }

    void print(std::ostream& out) const {
        out << "kept " << kept << ": before any frame " << no_frame << ", quiet " << quiet
            << ", busy " << busy << ", random lock held " << locked << ", intruder " << intruder
            << ", escape " << escape << ", fire " << fire << ", turn " << turn
            << ", threat target " << threat_target << "\n";
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: decision_golden_record FILE\n";
        return 1;
    }
    try {
        std::vector<decision_record> records;
        coverage total;
        for (std::uint32_t game = 0; game < games; ++game) {
            std::int64_t decision = 0;
            arcade::match_game_options options;
            options.report = false;
            options.decision = [&](quorvane::frame_pipeline& pipeline, std::int32_t& score,
                                   std::uint8_t& command) {
                decision_record record;
                record.world = quorvane::golden::capture_world(pipeline.world);
                record.before = quorvane::golden::capture_context(pipeline.decision);
                pipeline.decide(0, score, command);
                record.score = score;
                record.command = command;
                record.after = quorvane::golden::capture_context(pipeline.decision);

                const quorvane::game_state& seen = record.after.observed;
                const bool keep = decision % run_every < run_length ||
                                  command == quorvane::key_escape ||
                                  (seen.intruder_visible != 0 && decision % 211 == 0) ||
                                  (record.after.random_locked != 0 && exploding_rock(seen) &&
                                   decision % 223 == 0);
                if (keep) {
                    total.count(record);
                    records.push_back(record);
                }
                ++decision;
            };
            const auto result =
                arcade::play_match_game(static_cast<std::int32_t>(game + 1), first_seed + game,
                                        game_frames, nullptr, options);
            std::cout << arcade::summary_line(result.summary) << "\n";
        }
        total.print(std::cout);
        const std::string bytes = quorvane::golden::encode_records(records);
        quorvane::golden::write_file(argv[1], bytes);
        std::cout << "wrote " << records.size() << " decisions, " << bytes.size() << " bytes, to "
                  << argv[1] << "\n";
    } catch (const std::exception& error) {
        std::cerr << "decision_golden_record: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
