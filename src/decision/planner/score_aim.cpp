#include "decision/planner/score_aim.hpp"

#include <array>

#include "decision/decide.hpp"
#include "game/simulation.hpp"
#include "game/world_timeline.hpp"
#include "model/key_command.hpp"

namespace quorvane {

namespace {

// The last frame a shot can leave in and still be followed through its flight on the timeline.
constexpr std::int32_t last_fire_frame = world_timeline::frames - world_timeline::flight_frames;
constexpr std::int64_t intruder_first_bonus = 1'000'000;
// Where no next shot lands after a candidate, it counts as landing this long after the first.
constexpr std::int32_t no_next_shot_frames = 120;

// A shot the ship can fire: its aim, its rank (lower is better), and the ship as it stands in
// the frame the shot leaves, before that frame's turn.
struct candidate {
    score_aim aim;
    std::int64_t rank = 0;
    ship_motion ship{};
    std::uint8_t phase = 0;
};

// The `most` candidates of lowest rank, in order of rank; a later one ranks below an equal one.
class best_candidates {
public:
    explicit best_candidates(std::size_t most) : most_(most) {}

    void offer(const candidate& c) {
        std::size_t at = count_;
        while (at > 0 && items_[at - 1].rank > c.rank) --at;
        if (at >= most_) return;
        for (std::size_t i = std::min(count_, most_ - 1); i > at; --i) items_[i] = items_[i - 1];
        items_[at] = c;
        count_ = std::min(count_ + 1, most_);
    }
    std::size_t size() const { return count_; }
    const candidate& operator[](std::size_t i) const { return items_[i]; }

private:
    std::array<candidate, lookahead_candidates> items_{};
    std::size_t count_ = 0;
    std::size_t most_;
};

// Every shot of the ship turning one way for 0..most_turn_steps frames from `start` (the ship in
// frame `first_turn`, at `start_phase`) and leaving in the first frame after its turn in which
// `can_leave` allows it, passed to `visit` with its turns, fire frame and the ship it leaves from.
// A longer turn leaves no sooner; where `visit` returns false, the longer turns that way are
// passed over.
template <typename CanLeave, typename Visit>
void for_each_shot(const ship_motion& start, std::uint8_t start_phase, std::int32_t first_turn, CanLeave can_leave,
                   Visit visit) {
    for (const std::uint8_t turn : {key_left, key_right}) {
        ship_motion ship = start;
        std::uint8_t phase = start_phase;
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
            std::int32_t fire = first_turn + turns;
            while (fire <= last_fire_frame && !can_leave(fire)) {
                control_ship(waiting, waiting_phase, 0);
                move_ship(waiting);
                waiting_phase = static_cast<std::uint8_t>(waiting_phase + 1);
                ++fire;
            }
            if (fire > last_fire_frame) break;
            if (!visit(turn, turns, fire, waiting, waiting_phase)) break;
        }
    }
}

// The frame the first of the next shots lands after candidate `c`: the ship turns from the
// frame `c` fires in, the fire key is let go for a frame, and `c`'s shot holds a slot until it
// lands; `c`'s target and those in `passed` are passed over. -1 where none lands.
std::int32_t next_shot_lands(world_timeline& timeline, const candidate& c, std::uint32_t passed) {
    const std::int32_t earliest = c.aim.fire_frame + 2;
    const auto can_leave = [&](std::int32_t frame) {
        if (frame < earliest) return false;
        const std::int32_t flying = timeline.shots_in_flight(frame) + (frame < c.aim.lands ? 1 : 0);
        return flying < own_shot_slots;
    };
    const std::uint32_t passing = passed | (1u << c.aim.target);
    std::int32_t first = -1;
    for_each_shot(c.ship, c.phase, c.aim.fire_frame, can_leave,
                  [&](std::uint8_t, std::int32_t, std::int32_t fire, const ship_motion& ship, std::uint8_t) {
                      // A shot lands a frame after it leaves at the soonest.
                      if (first >= 0 && fire >= first) return false;
                      const auto shot = timeline.predict_shot(fire, ship, true, false);
                      if (!shot || (passing >> shot->target & 1u) != 0) return true;
                      const std::int32_t lands = fire + shot->frames;
                      if (first < 0 || lands < first) first = lands;
                      return true;
                  });
    return first;
}

}  // namespace

score_aim aim_for_score(const game_state& predicted, std::int32_t earliest_fire, bool intruder_first,
                        std::uint32_t passed, bool look_ahead) {
    game_state p = predicted;
    // The coming frame's hits; its fire, turn and motion are the choice.
    begin_frame(p);
    if (p.ship_present == 0) return {};
    world_timeline timeline(p);

    const auto can_leave = [&](std::int32_t frame) {
        return frame >= earliest_fire && !(frame == 0 && p.fire_held != 0) && timeline.slot_free(frame);
    };
    best_candidates best(look_ahead ? lookahead_candidates : 1);
    for_each_shot(ship_of(p), p.frame_phase, 0, can_leave,
                  [&](std::uint8_t turn, std::int32_t turns, std::int32_t fire, const ship_motion& ship,
                      std::uint8_t phase) {
                      const auto shot = timeline.predict_shot(fire, ship, true, fire == 0 && p.fire_held != 0);
                      if (!shot || (passed >> shot->target & 1u) != 0) return true;
                      candidate c;
                      c.aim.command = turns > 0 ? turn : (fire == 0 ? key_fire : std::uint8_t{0});
                      c.aim.fire_frame = fire;
                      c.aim.lands = fire + shot->frames;
                      c.aim.target = shot->target;
                      c.rank = std::int64_t{c.aim.lands} * 64 + turns;
                      if (intruder_first && shot->target == intruder_target) c.rank -= intruder_first_bonus;
                      c.ship = ship;
                      c.phase = phase;
                      best.offer(c);
                      return true;
                  });
    if (best.size() == 0) return {};
    if (best[0].aim.target == intruder_target) return best[0].aim;
    // Of the shots that land first, the one whose landing and the next shot's after it come
    // soonest together.
    std::size_t chosen = 0;
    std::int64_t chosen_rank = 0;
    for (std::size_t i = 0; i < best.size(); ++i) {
        const candidate& c = best[i];
        if (c.aim.target == intruder_target) continue;
        const std::int32_t next = next_shot_lands(timeline, c, passed);
        const std::int32_t second = next < 0 ? c.aim.lands + no_next_shot_frames : next;
        const std::int64_t rank = std::int64_t{c.aim.lands} + second;
        if (i == 0 || rank < chosen_rank) {
            chosen = i;
            chosen_rank = rank;
        }
    }
    return best[chosen].aim;
}

}  // namespace quorvane
