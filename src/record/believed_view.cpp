#include "record/believed_view.hpp"

#include "game/simulation.hpp"
#include "model/key_command.hpp"

namespace quorvane {

namespace {

// The state the decision's should_fire looked at: the observed frame, stepped on by the
// commands already sent that it does not show yet (the decision's own predicted_from), then
// the first half of the coming frame. The same steps as the decision's own, taken on a copy.
game_state state_at_fire(const decision_context& decision, std::int32_t& pending) {
    game_state state = predicted_from(decision.observed, decision.world.snapshot, &pending);
    begin_frame(state);
    return state;
}

}  // namespace

std::optional<expected_shot> follow_shot(const game_state& state) {
    const std::optional<fired_shot> fired = follow_fired_shot(state);
    if (!fired) return std::nullopt;
    const std::int32_t target = fired->target == intruder_target ? believed_target_intruder : fired->target;
    return expected_shot{fired->frames, target, fired->x, fired->y};
}

believed_view capture_believed_view(const frame_pipeline& pipeline, std::int64_t frame, std::uint8_t command) {
    const world_model& world = pipeline.world;
    const decision_context& decision = pipeline.decision;
    believed_view view;
    view.frame = frame;
    view.ship_tracked = world.ship.tracked != 0;
    view.ship_x = world.ship.x;
    view.ship_y = world.ship.y;
    view.ship_vx = world.ship.vx;
    view.ship_vy = world.ship.vy;
    view.heading_min = world.ship.heading_min;
    view.heading_max = world.ship.heading_max;
    view.intruder_visible = world.intruder.visible != 0;
    view.intruder_x = world.intruder.x;
    view.intruder_y = world.intruder.y;
    view.intruder_dx = world.intruder.dx;
    view.intruder_dy = world.intruder.dy;
    for (std::size_t slot = 0; slot < world.tracks.size() && view.track_count < believed_track_room; ++slot) {
        const track& seen = world.tracks[slot];
        if (seen.life == 0) continue;
        view.tracks[view.track_count++] = {static_cast<std::uint8_t>(slot), seen.life, seen.size_class,
                                           seen.x, seen.y, seen.vx, seen.vy};
    }
    view.has_target = decision.has_target != 0;
    view.target = decision.target;
    view.target_urgency = decision.target_urgency;

    // A firing command comes only from a shot that the decision predicted to hit its target.
    if ((command & key_fire) != 0 && decision.world.frame != nullptr) {
        std::int32_t pending = 0;
        const game_state state = state_at_fire(decision, pending);
        if (const std::optional<expected_shot> shot = follow_shot(state)) {
            view.expects_hit = true;
            view.fire_frame = frame + pending + 1;
            view.hit_frame = view.fire_frame + shot->frames;
            view.hit_target = shot->target;
            view.hit_x = shot->x;
            view.hit_y = shot->y;
        }
    }
    return view;
}

}  // namespace quorvane
