/*
 * Turns the player's believed view of a frame into the recording's player_view.
 * quorvane::capture_believed_view reads the pipeline after frame `frame` was taken in and
 * `command` decided, and the rest copies its fields one by one. The static asserts tie the two
 * modules' constants together, so track counts and target values keep their meaning in the copy.
 */
#include "arcade/match/player_view_capture.hpp"

namespace arcade {

// view.tracks has view_track_room entries, so believed tracks indexed below believed_track_room
// always have a slot here.
static_assert(view_track_room == quorvane::believed_track_room);
// Makes the target copied below mean the intruder on both sides, with no mapping needed.
static_assert(view_target_intruder == quorvane::believed_target_intruder);

player_view capture_player_view(const quorvane::frame_pipeline& pipeline, std::int64_t frame,
                                std::uint8_t command) {
    const quorvane::believed_view believed = quorvane::capture_believed_view(pipeline, frame, command);
    player_view view;
    view.frame = believed.frame;
    view.ship_tracked = believed.ship_tracked;
    view.ship_x = believed.ship_x;
    view.ship_y = believed.ship_y;
    view.ship_vx = believed.ship_vx;
    view.ship_vy = believed.ship_vy;
    view.heading_min = believed.heading_min;
    view.heading_max = believed.heading_max;
    view.intruder_visible = believed.intruder_visible;
    view.intruder_x = believed.intruder_x;
    view.intruder_y = believed.intruder_y;
    view.intruder_dx = believed.intruder_dx;
    view.intruder_dy = believed.intruder_dy;
    view.track_count = believed.track_count;
    // Copies only the first track_count tracks; the later entries of view.tracks keep their
    // defaults.
    for (std::size_t k = 0; k < believed.track_count; ++k) {
        const quorvane::believed_track& track = believed.tracks[k];
        // Brace initialisation is positional, so this order must match the field order of
        // player_view's track type.
        view.tracks[k] = {track.slot, track.life, track.size_class, track.x, track.y, track.vx, track.vy};
    }
    view.has_target = believed.has_target;
    view.target = believed.target;
    view.target_urgency = believed.target_urgency;
    view.expects_hit = believed.expects_hit;
    view.fire_frame = believed.fire_frame;
    view.hit_frame = believed.hit_frame;
    view.hit_target = believed.hit_target;
    view.hit_x = believed.hit_x;
    view.hit_y = believed.hit_y;
    return view;
}

}  // namespace arcade
