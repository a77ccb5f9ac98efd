#pragma once

// A small game for the extended model's tests: a true game_state stepped by the game model's
// rules under scripted key commands, shown frame by frame as the display would show it (the
// shots, the ship with its outline's direction), with the ping echo and key history of a prompt
// client. The world model and the extended model take each frame in as the player does.

#include <cstdint>
#include <optional>

#include "game/game_state.hpp"
#include "game/simulation.hpp"
#include "extended/extended_model.hpp"
#include "model/heading_table.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane::testing {

// The outline direction the display draws for a heading: the row of the heading table that
// holds it.
inline point outline_direction(std::uint8_t heading) {
    for (const heading_row& row : heading_table) {
        const auto lo = static_cast<std::uint8_t>(row.lo);
        const auto hi = static_cast<std::uint8_t>(row.hi);
        if (static_cast<std::uint8_t>(heading - lo) <= static_cast<std::uint8_t>(hi - lo)) return {row.dx, row.dy};
    }
    return {1536, 0};
}

class extended_scene {
public:
    extended_scene() {
        truth.ship_present = 1;
        truth.ship_x = 4192;
        truth.ship_y = 3168;
        truth.frame_phase = 0;
        reset_model(world);
        reset_extended_model(extended);
    }

    // One frame of the game under `command`, then shown to both models. With `shown` false the
    // ship is left out of the frame (gone into hyperspace, say).
    void step(std::uint8_t command, bool shown = true) {
        step_path(command, command, static_cast<std::uint8_t>(number + 1), true, shown);
    }

    // One frame on a faulty path: the server runs `ran` where the command sent under the
    // frame's ping was `sent` (they differ where it ran an older one once more), the frame
    // echoes `echo`, and the models take it in only when `taken` (else it was held back on the
    // way and came after the next one, too late to be taken in).
    void step_path(std::uint8_t sent, std::uint8_t ran, std::uint8_t echo, bool taken, bool shown = true) {
        step_frame(truth, ran);
        ++number;
        frame.key_history[static_cast<std::uint8_t>(number - 1)] = sent;
        frame.objects.clear();
        for (const shot_slot& shot : truth.shots) {
            if (shot.life != 0) frame.objects.push_back({shot.x >> 3, (shot.y >> 3) + 128, object_kind::shot, 0});
        }
        if (intruder) frame.objects.push_back({intruder->x >> 3, (intruder->y >> 3) + 128, object_kind::intruder, 15});
        frame.direction_valid = 0;
        if (shown && truth.ship_present != 0) {
            frame.objects.push_back({truth.ship_x >> 3, (truth.ship_y >> 3) + 128, object_kind::ship, 0});
            const point direction = outline_direction(truth.ship_heading);
            frame.direction_valid = 1;
            frame.direction_dx = direction.x;
            frame.direction_dy = direction.y;
        }
        // The rocks in slot order; a hit one as an explosion while it lasts.
        for (const rock_slot& rock : truth.rocks) {
            if (rock.life == 0) continue;
            const std::int32_t scale = rock.size_class == 2 ? 0 : (rock.size_class == 1 ? 15 : 14);
            const std::int32_t kind = rock.life == rock_alive ? object_kind::rock_1 + rock.kind_index : object_kind::explosion_1;
            frame.objects.push_back({rock.x >> 3, (rock.y >> 3) + 128, kind, rock.life == rock_alive ? scale : 12});
        }
        // The frame echoes the ping of the command it ran after; the game changes the ship's
        // velocity in the frames whose counter is odd, which draw into the first buffer.
        frame.frame_number = static_cast<std::uint8_t>(number);
        frame.ping_echo = echo;
        frame.next_ping = static_cast<std::uint8_t>(number + 2);
        frame.key_frames[static_cast<std::uint8_t>(number)] = static_cast<std::uint8_t>(number - 1);
        frame.buffer_select = (truth.frame_phase & 1) != 0 ? 1 : 0;
        if (!taken) return;
        update_world_model(world, frame);
        update_extended_model(extended, world, frame);
    }

    game_state truth{};
    std::optional<point> intruder;  // fine; drawn where the intruder's entry goes while set
    decoded_frame frame;
    world_model world;
    extended_model extended;
    std::int32_t number = 0;
};

}  // namespace quorvane::testing
