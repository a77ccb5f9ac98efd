#include "model/world_model.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <string_view>

#include "model/geometry.hpp"
#include "model/object_tracking.hpp"
#include "model/sent_commands.hpp"
#include "model/ship_tracking.hpp"

namespace quorvane {

namespace {

// Prints `before`, `number` and `after` as one line in a single write: the network thread
// prints to the same console, and a line written in pieces could take its line inside.
void print_warning(std::ostream& out, std::string_view before, int number, std::string_view after) {
    std::array<char, 64> line;
    char* end = std::copy(before.begin(), before.end(), line.data());
    end = std::to_chars(end, line.data() + line.size(), number).ptr;
    end = std::copy(after.begin(), after.end(), end);
    *end++ = '\n';
    out.write(line.data(), end - line.data());
    out.flush();
}

// Consumes the frame's objects in the order the display list draws them: the leading shots,
// then the intruder or its explosion, then the ship; everything after goes to the tracks.
void update_objects(world_model& world) {
    const std::vector<screen_object>& objects = world.frame->objects;
    auto cursor = objects.begin();
    const auto end = objects.end();

    // A seventh shot and everything after it are left to the tracks.
    std::size_t filled = 0;
    while (cursor != end && cursor->kind == object_kind::shot && filled < shot_entries) {
        world.shots[filled++] = {fine_x(cursor->x), fine_y(cursor->y), 1};
        ++cursor;
    }
    for (std::size_t i = filled; i < shot_entries; ++i) world.shots[i].present = 0;

    if (cursor != end && (cursor->kind == object_kind::intruder || is_explosion(cursor->kind))) {
        intruder_record& intruder = world.intruder;
        const std::int32_t fx = fine_x(cursor->x);
        const std::int32_t fy = fine_y(cursor->y);
        intruder.visible = cursor->kind == object_kind::intruder ? 1 : 0;
        intruder.dx = std::clamp(fx - intruder.x, -16, 16);
        intruder.dy = std::clamp(fy - intruder.y, -16, 16);
        intruder.x = fx;
        intruder.y = fy;
        intruder.size_class = size_class_of(cursor->scale);
        ++cursor;
    } else {
        world.intruder.visible = 0;
    }

    if (cursor != end && cursor->kind == object_kind::ship) {
        track_ship(world, *cursor);
        ++cursor;
    }

    update_tracks(world, std::span<const screen_object>(cursor, end));
}

}  // namespace

void reset_model(world_model& world) {
    world.first_update = 1;
    for (track& t : world.tracks) clear_track(t);
}

void update_world_model(world_model& world, const decoded_frame& frame, std::ostream& out) {
    world.frame = &frame;
    // The decision step reads these after the frame has gone back to the network side. Every
    // frame was answered, so the commands sent are always the newest.
    world.snapshot.key_history = frame.key_history;
    world.snapshot.key_frames = frame.key_frames;
    world.previous_answer = static_cast<std::uint8_t>(world.snapshot.next_ping - 1);
    world.snapshot.next_ping = frame.next_ping;

    // Frame numbers are 8 bits: a difference read as negative or zero is an old or
    // repeated frame.
    const std::int8_t advanced =
        world.first_update ? std::int8_t{1}
                           : static_cast<std::int8_t>(frame.frame_number - world.last_frame_number);
    world.frames_advanced = advanced;
    // What the model shows is still the frame taken in last, and so is the ping it echoed.
    if (advanced <= 0) return;
    world.echo_advance = world.first_update
                             ? std::uint8_t{1}
                             : static_cast<std::uint8_t>(frame.ping_echo - world.snapshot.ping_echo);
    world.snapshot.ping_echo = frame.ping_echo;
    world.snapshot.buffer_select = frame.buffer_select;
    world.snapshot.frame_number = frame.frame_number;
    world.snapshot.ship_drawn = frame.direction_valid;
    note_command_lag(world);

    world.frames_lost = static_cast<std::int8_t>(advanced - 1);
    if (world.frames_lost != 0) {
        print_warning(out, "WARNING: ", world.frames_lost, " frames lost!");
    }
    // The answer to a frame normally goes out two pings after the one the frame echoes.
    const auto latency = static_cast<std::int8_t>(frame.next_ping - frame.ping_echo);
    if (latency != 2) print_warning(out, "WARNING: Latency ", latency, "!");

    update_objects(world);

    world.last_frame_number = frame.frame_number;
    world.first_update = 0;
}

void update_world_model(world_model& world, const decoded_frame& frame) {
    update_world_model(world, frame, std::cout);
}

}  // namespace quorvane
