/*
 * Writes the live feed's two messages into a caller's room through recording_format's byte_writer,
 * and reads a frame message back through byte_reader in the same field order. frame_number and
 * set_skipped work in place on frame bytes already written, so a frame written once can be copied
 * per watcher, each copy with its own skipped count.
 */
#include "watch/feed.hpp"

namespace live_feed {

namespace format = recording_format;

std::span<const std::uint8_t> write_shapes(std::span<std::uint8_t> room, const shapes_message& message) {
    format::byte_writer out(room);
    out.u8(static_cast<std::uint8_t>(message_kind::shapes));
    out.u8(feed_version);
    out.u8(static_cast<std::uint8_t>(message.side));
    out.u16(message.fps);
    // Words 0 to 511, the list's part, are always written as zero, and all 4096 are zero without a
    // memory: i = 511 writes 0, i = 512 writes the memory's word 512.
    for (std::size_t i = 0; i < memory_words; ++i)
        out.u16(message.memory != nullptr && i >= list_words ? (*message.memory)[i] : 0);
    out.short_text(message.server);
    return out.written();
}

std::span<const std::uint8_t> write_frame(std::span<std::uint8_t> room, const frame_message& message) {
    format::byte_writer out(room);
    out.u8(static_cast<std::uint8_t>(message_kind::frame));
    out.u32(message.frame);
    out.u32(message.skipped);
    out.u8(message.keys);
    out.i32(message.score);
    out.u16(static_cast<std::uint16_t>(message.ships_left));
    out.u32(message.late);
    out.u32(message.missing);
    out.i32(message.round_trip_us);
    out.bytes(message.datagram);
    out.flag(message.has_view);
    if (message.has_view) format::write_view_body(out, message.view);
    return out.written();
}

std::uint32_t frame_number(std::span<const std::uint8_t> frame_bytes) {
    // The kind byte and the four-byte number make five; with fewer there is no number and 0 comes
    // back.
    if (frame_bytes.size() < 5) return 0;
    std::uint32_t number = 0;
    // Little-endian from byte 1: bytes 1 to 4 holding 42, 0, 0, 0 give 42.
    for (std::size_t i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(frame_bytes[1 + i]) << (8 * i);
    return number;
}

void set_skipped(std::span<std::uint8_t> frame_bytes, std::uint32_t skipped) {
    // Offset 5 is just past the kind byte and the frame number; bytes too short for the count are
    // left as they are.
    if (frame_bytes.size() < frame_skipped_offset + 4) return;
    for (std::size_t i = 0; i < 4; ++i)
        frame_bytes[frame_skipped_offset + i] = static_cast<std::uint8_t>(skipped >> (8 * i));
}

frame_message read_frame(std::span<const std::uint8_t> bytes) {
    format::byte_reader in(bytes, "live feed");
    if (in.u8() != static_cast<std::uint8_t>(message_kind::frame)) in.fail("not a frame message");
    frame_message message;
    message.frame = in.u32();
    message.skipped = in.u32();
    message.keys = in.u8();
    message.score = in.i32();
    // ships_left went out as the u16 of an i16, so 0xFFFF reads back as -1, ships_unknown.
    message.ships_left = static_cast<std::int16_t>(in.u16());
    message.late = in.u32();
    message.missing = in.u32();
    message.round_trip_us = in.i32();
    in.bytes(message.datagram);
    message.has_view = in.flag();
    if (message.has_view && !format::read_view_body(in, message.view)) in.fail("view cut short");
    if (!in.at_end()) in.fail("bytes after the frame");
    return message;
}

}  // namespace live_feed
