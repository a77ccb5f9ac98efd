#include "decision/planner/score_aim.hpp"

#include <limits>

#include "decision/decide.hpp"
#include "game/simulation.hpp"
#include "game/world_timeline.hpp"
#include "model/key_command.hpp"

namespace quorvane {

namespace {

// The last frame a shot can leave in and still be followed through its flight on the timeline.
constexpr std::int32_t last_fire_frame = world_timeline::frames - world_timeline::flight_frames;
constexpr std::int64_t intruder_first_bonus = 1'000'000;

}  // namespace

score_aim aim_for_score(const game_state& predicted, std::int32_t earliest_fire, bool intruder_first,
                        std::uint32_t passed) {
    game_state p = predicted;
    // The coming frame's hits; its fire, turn and motion are the choice.
    begin_frame(p);
    if (p.ship_present == 0) return {};
    world_timeline timeline(p);

    score_aim best{};
    std::int64_t best_rank = std::numeric_limits<std::int64_t>::max();
    for (const std::uint8_t turn : {key_left, key_right}) {
        ship_motion ship = ship_of(p);
        std::uint8_t phase = p.frame_phase;
        for (std::int32_t turns = 0; turns <= most_turn_steps; ++turns) {
            if (turns > 0) {
                control_ship(ship, phase, turn);
                move_ship(ship);
                phase = static_cast<std::uint8_t>(phase + 1);
            } else if (turn == key_right) {
                continue;  // no turn: the same heading both ways
            }
            // Coast on from the turn to the first frame a shot can leave in.
            ship_motion waiting = ship;
            std::uint8_t waiting_phase = phase;
            std::int32_t fire = turns;
            const auto can_leave = [&](std::int32_t frame) {
                return frame >= earliest_fire && !(frame == 0 && p.fire_held != 0) && timeline.slot_free(frame);
            };
            while (fire <= last_fire_frame && !can_leave(fire)) {
                control_ship(waiting, waiting_phase, 0);
                move_ship(waiting);
                waiting_phase = static_cast<std::uint8_t>(waiting_phase + 1);
                ++fire;
            }
            if (fire > last_fire_frame) continue;
            const auto shot = timeline.predict_shot(fire, waiting, true, fire == 0 && p.fire_held != 0);
            if (!shot || (passed >> shot->target & 1u) != 0) continue;
            const std::int32_t lands = fire + shot->frames;
            std::int64_t rank = std::int64_t{lands} * 64 + turns;
            if (intruder_first && shot->target == intruder_target) rank -= intruder_first_bonus;
            if (rank >= best_rank) continue;
            best_rank = rank;
            best.command = turns > 0 ? turn : (fire == 0 ? key_fire : std::uint8_t{0});
            best.fire_frame = fire;
            best.lands = lands;
            best.target = shot->target;
        }
    }
    return best;
}

}  // namespace quorvane
