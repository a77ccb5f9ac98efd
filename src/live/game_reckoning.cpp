/*
 * Reckons the score and the ships lost from two streams: decoded frames through see_frame and the
 * player's tracks through see_view. see_frame scores an intruder that vanishes beside an explosion
 * near its last seen place, and counts a ship lost once a ship seen with a direction shows without
 * one for three frames in a row. see_view scores each track whose life falls from `lasting` to
 * between 1 and 99 in the next view. ships_left derives its count from the score and the losses.
 */
#include "live/game_reckoning.hpp"

#include <algorithm>
#include <cstdlib>

namespace quorvane {

namespace {

constexpr std::int32_t first_ships = 3;
// Each full 10,000 points adds a ship; for example, 25,000 points and one loss give 3 + 2 - 1 = 4.
constexpr std::int32_t points_for_a_ship = 10'000;
constexpr std::array<std::int32_t, 3> rock_points = {100, 50, 20};  // small, medium, large
constexpr std::int32_t small_intruder_scale = 14;
constexpr std::int32_t small_intruder_points = 1000;
constexpr std::int32_t large_intruder_points = 200;
constexpr std::int32_t intruder_reach = 24;  // display units from its last place to its explosion
constexpr int wreck_frames_for_a_loss = 3;   // a wreck this long is not a glitch of one frame
constexpr std::int8_t lasting = 100;

}  // namespace

void game_reckoning::see_frame(const decoded_frame& frame) {
    const screen_object* intruder = nullptr;
    const screen_object* ship = nullptr;
    for (const screen_object& item : frame.objects) {
        if (item.kind == object_kind::intruder) intruder = &item;
        if (item.kind == object_kind::ship) ship = &item;
    }
    if (intruder == nullptr && intruder_seen_) {
        const bool exploded = std::any_of(frame.objects.begin(), frame.objects.end(), [&](const screen_object& item) {
            return is_explosion(item.kind) && std::abs(item.x - intruder_.x) <= intruder_reach &&
                   std::abs(item.y - intruder_.y) <= intruder_reach;
        });
        if (exploded) score_ += intruder_.scale == small_intruder_scale ? small_intruder_points : large_intruder_points;
    }
    intruder_seen_ = intruder != nullptr;
    if (intruder != nullptr) intruder_ = *intruder;

    if (ship != nullptr && frame.direction_valid != 0) {
        ship_whole_ = true;
        wreck_frames_ = 0;
    } else if (ship != nullptr && ship_whole_ && ++wreck_frames_ == wreck_frames_for_a_loss) {
        ++ships_lost_;
        ship_whole_ = false;
    } else if (ship == nullptr) {
        wreck_frames_ = 0;  // gone into hyperspace, or between ships
    }
}

void game_reckoning::see_view(const recording_format::believed_view& view) {
    std::array<std::int8_t, recording_format::believed_track_room> lives{};
    std::array<std::uint8_t, recording_format::believed_track_room> sizes{};
    for (const recording_format::believed_track& track : view.used_tracks()) {
        // Slots beyond the arrays are ignored.
        if (track.slot >= lives.size()) continue;
        lives[track.slot] = track.life;
        sizes[track.slot] = track.size_class;
    }
    for (std::size_t slot = 0; slot < lives.size(); ++slot) {
        // Scores by the previous view's size class; any class above 2 counts as large.
        if (lives_[slot] == lasting && lives[slot] > 0 && lives[slot] < lasting)
            score_ += rock_points[std::min<std::size_t>(sizes_[slot], rock_points.size() - 1)];
    }
    lives_ = lives;
    sizes_ = sizes;
}

std::int16_t game_reckoning::ships_left() const {
    // Clamped so that losses beyond the ships earned never give a negative count.
    return static_cast<std::int16_t>(std::max(0, first_ships + score_ / points_for_a_ship - ships_lost_));
}

}  // namespace quorvane
