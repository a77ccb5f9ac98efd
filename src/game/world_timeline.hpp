#pragma once

// The world of a predicted game state run forward with nothing pressed, frame by frame, once
// per decision: the rocks, the intruder and the shots already in flight, as step_frame moves
// them. The look-aheads of a decision differ only in the ship (its turns) and in the one shot
// each of them fires; the ship never changes the world in the game model, and the fired shot
// changes it only where it hits, which ends that look-ahead. So every look-ahead sees the same
// world until its shot hits, and a decision tests each candidate shot against this one run
// instead of simulating a copy of the whole state for each.
//
// Frame 0 is the state the timeline starts from: a state between its frame's hits and its fire
// (the predicted state once choose_keys has resolved its hits). Frame m >= 1 is the m-th frame
// after it: its motion, then its hits, shot slot by shot slot, then the random position and the
// frame count. Frames are run on demand, up to `frames` of them.

#include <array>
#include <cstdint>
#include <optional>

#include "game/game_state.hpp"
#include "game/simulation.hpp"
#include "model/geometry.hpp"

namespace quorvane {

class world_timeline {
public:
    // The longest look-ahead of a decision: 43 turn steps, then 61 frames of a shot's flight.
    static constexpr std::int32_t frames = 104;
    // A shot's hit is tested in the frames 1..61 after its fire (predict_shot).
    static constexpr std::int32_t flight_frames = 61;

    explicit world_timeline(const game_state& start);
    world_timeline(const world_timeline&) = delete;
    world_timeline& operator=(const world_timeline&) = delete;

    // predict_shot on a state whose world is frame `base` of the timeline and whose ship is
    // `ship`: the same result, and nothing copied.
    std::optional<shot_prediction> predict_shot(std::int32_t base, const ship_motion& ship,
                                                bool ship_present, bool fire_held);

    // Whether a shot fired in frame `base` of the timeline finds a free slot of the ship's.
    bool slot_free(std::int32_t base) {
        run_to(base);
        const frame_record& record = frames_[static_cast<std::size_t>(base)];
        return record.shots_in_flight < own_shot_slots && record.free_own_slot != no_slot;
    }

    // The model's count of the ship's shots in flight after frame `base`.
    std::int32_t shots_in_flight(std::int32_t base) {
        run_to(base);
        return frames_[static_cast<std::size_t>(base)].shots_in_flight;
    }

    struct threat {
        std::int32_t frame = 0;  // 1.. : the frame after whose motion the rock covers the point
        std::int32_t slot = 0;
    };
    // The first frame 1..`last` after whose motion a live rock's octagon, widened by `margin`,
    // holds `at`, and the lowest such rock slot in it.
    std::optional<threat> first_threat(point at, std::int32_t margin, std::int32_t last);

private:
    // The rocks and the intruder as a shot meets them when its hit is tested. The bands are
    // made when a shot's test first needs them: `x_bands` and `y_bands` hold, per 256 fine
    // units of x (y), the live rocks whose octagon reaches into that band, as bits by slot;
    // a point can only lie in the rocks of both its bands.
    struct rock_view {
        std::uint32_t alive;
        std::uint8_t banded;
        std::uint8_t intruder_visible;
        std::uint8_t intruder_size;
        point intruder;
        std::array<point, rock_slots> rocks;
        std::array<std::uint8_t, rock_slots> sizes;
        std::array<std::uint32_t, field_width / 256> x_bands;
        std::array<std::uint32_t, field_height / 256> y_bands;
    };

    struct frame_record {
        // The view a shot in slot s meets in this frame's hits: the shots of the slots below
        // it have hit first. Entry 0 is the world right after the motion.
        std::array<std::uint8_t, shot_slots> view_for_slot;
        // After the frame: the model's count of shots in flight and the first free own slot.
        std::int32_t shots_in_flight;
        std::int32_t free_own_slot;
    };

    void run_to(std::int32_t frame) {
        while (run_ < frame) run_frame();
    }
    void run_frame();
    std::uint8_t take_view();
    // What a shot at `at` hits in the view, as resolve_shot tests it: intruder_target, a
    // rock slot, or no_slot.
    static std::int32_t hit_in(rock_view& view, point at);
    static void make_bands(rock_view& view);
    // The lowest slot among `near` (bits by slot) whose rock holds `at`, or no_slot.
    static std::int32_t first_rock_holding(const rock_view& view, std::uint32_t near, point at);

    game_state world_;  // the world after frame `run_`; its ship is left out
    std::int32_t run_ = 0;
    std::array<frame_record, frames + 1> frames_;
    // A view per frame, and one more after each hit; the shots in flight are all the
    // timeline has, and each of them hits at most once.
    std::array<rock_view, frames + shot_slots> views_;
    std::int32_t view_count_ = 0;
};

}  // namespace quorvane
