/*
 * Encodes and decodes a view record's body field by field in one fixed order. The two functions
 * must stay in step with each other and with the size constants in the header. Writing caps the
 * tracks at the room. Reading works on a copy of the reader and a scratch view, and commits both
 * only after the whole body is read. A short body therefore leaves the caller's reader and view
 * untouched.
 */
#include "format/believed_view.hpp"

#include <algorithm>

namespace recording_format {

void write_view_body(byte_writer& out, const believed_view& view) {
    // Only the low 32 bits of frame are written; the same holds for fire_frame and hit_frame.
    out.u32(static_cast<std::uint32_t>(view.frame));
    out.flag(view.ship_tracked);
    out.i32(view.ship_x);
    out.i32(view.ship_y);
    out.i32(view.ship_vx);
    out.i32(view.ship_vy);
    out.u8(view.heading_min);
    out.u8(view.heading_max);
    out.flag(view.intruder_visible);
    out.i32(view.intruder_x);
    out.i32(view.intruder_y);
    out.i32(view.intruder_dx);
    out.i32(view.intruder_dy);
    out.flag(view.has_target);
    // target is written as one byte, enough for slots 0..26 and believed_target_intruder (27).
    out.u8(static_cast<std::uint8_t>(view.target));
    out.i32(view.target_urgency);
    out.flag(view.expects_hit);
    out.u32(static_cast<std::uint32_t>(view.fire_frame));
    out.u32(static_cast<std::uint32_t>(view.hit_frame));
    out.u8(static_cast<std::uint8_t>(view.hit_target));
    out.i32(view.hit_x);
    out.i32(view.hit_y);
    // A track_count of 30 writes a count of 27 and only the first 27 tracks.
    const std::size_t count = std::min<std::size_t>(view.track_count, believed_track_room);
    out.u8(static_cast<std::uint8_t>(count));
    for (const believed_track& track : std::span(view.tracks).first(count)) {
        out.u8(track.slot);
        // life goes through an unsigned byte and the reader casts it back, so -1 is stored as 255
        // and read as -1.
        out.u8(static_cast<std::uint8_t>(track.life));
        out.u8(track.size_class);
        out.i32(track.x);
        out.i32(track.y);
        out.i32(track.vx);
        out.i32(track.vy);
    }
}

bool read_view_body(byte_reader& in, believed_view& view) {
    // view_fixed_body covers every fixed field plus the count byte, so none of the fixed reads
    // below can run out.
    if (!in.has(view_fixed_body)) return false;
    byte_reader body = in;
    believed_view read;
    read.frame = body.u32();
    read.ship_tracked = body.flag();
    read.ship_x = body.i32();
    read.ship_y = body.i32();
    read.ship_vx = body.i32();
    read.ship_vy = body.i32();
    read.heading_min = body.u8();
    read.heading_max = body.u8();
    read.intruder_visible = body.flag();
    read.intruder_x = body.i32();
    read.intruder_y = body.i32();
    read.intruder_dx = body.i32();
    read.intruder_dy = body.i32();
    read.has_target = body.flag();
    read.target = body.u8();
    read.target_urgency = body.i32();
    read.expects_hit = body.flag();
    read.fire_frame = body.u32();
    read.hit_frame = body.u32();
    read.hit_target = body.u8();
    read.hit_x = body.i32();
    read.hit_y = body.i32();
    const std::size_t count = body.u8();
    if (count > believed_track_room) body.fail("too many tracks in a view");
    // The track bytes are checked before any of them is read, so a short track list also returns
    // false with nothing moved.
    if (!body.has(count * view_track_body)) return false;
    read.track_count = static_cast<std::uint8_t>(count);
    for (believed_track& track : std::span(read.tracks).first(count)) {
        track.slot = body.u8();
        track.life = static_cast<std::int8_t>(body.u8());
        track.size_class = body.u8();
        track.x = body.i32();
        track.y = body.i32();
        track.vx = body.i32();
        track.vy = body.i32();
    }
    view = read;
    in = body;
    return true;
}

}  // namespace recording_format
