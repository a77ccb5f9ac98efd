/*
 * Writes and reads the records of the player's recording. Each write_record emits a tag and then
 * its fields into a byte_writer, and write_chunk_head fills a chunk's 8-byte head.
 * read_player_recording checks the magic and the version, then walks the chunks. For each chunk it
 * takes the compressed and raw lengths from the head, inflates the chunk with zlib into a buffer
 * it reuses, and hands the bytes to read_chunk. read_chunk decodes the records in order into the
 * vectors of player_recording. A file that ends inside a head or a chunk body sets cut_short and
 * stops the walk, and anything else malformed throws recording_error.
 */
#include "format/player_file.hpp"

#include <algorithm>

#include <zlib.h>

namespace recording_format {

const char* sent_key_kind_name(sent_key_kind kind) {
    switch (kind) {
    case sent_key_kind::answer: return "answer";
    case sent_key_kind::keep_alive: return "keep-alive";
    case sent_key_kind::answer_again: return "answer again";
    case sent_key_kind::command_again: return "command again";
    case sent_key_kind::overdue_answer: return "answer to an overdue frame";
    }
    // Reached for a byte cast to sent_key_kind that names no enumerator.
    return "?";
}

void write_record(byte_writer& out, const start_record& record) {
    out.u8(player_tag::start);
    out.i64(record.time);
    out.short_text(record.server);
}

void write_record(byte_writer& out, const frame_record& record) {
    out.u8(player_tag::frame);
    out.u32(record.arrival);
    out.i64(record.time);
    // Always the whole datagram under 'F'; this writer never produces the 'G' difference.
    out.bytes(record.datagram);
}

void write_record(byte_writer& out, const key_record& record) {
    out.u8(player_tag::key);
    out.i64(record.time);
    out.u8(record.command);
    out.u8(record.ping);
    out.u8(static_cast<std::uint8_t>(record.kind));
}

void write_record(byte_writer& out, const line_record& record) {
    out.u8(player_tag::line);
    out.i64(record.time);
    out.u8(record.stream);
    // The cut to largest_line keeps the length within u16 and the record within
    // largest_player_record.
    const std::size_t length = std::min(record.text.size(), largest_line);
    out.u16(static_cast<std::uint16_t>(length));
    out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(record.text.data()), length));
}

void write_record(byte_writer& out, const believed_view& view) {
    out.u8(player_tag::view);
    write_view_body(out, view);
}

void write_record(byte_writer& out, const outbid_record& record) {
    out.u8(player_tag::outbid);
    out.u32(record.arrival);
    out.u8(record.command);
}

void write_record(byte_writer& out, const left_out_record& record) {
    out.u8(player_tag::left_out);
    // The order must match the reads in read_chunk's left_out case.
    for (const std::uint32_t count :
         {record.frames, record.keys, record.lines, record.views, record.outbids, record.chunks})
        out.u32(count);
}

void write_chunk_head(std::span<std::uint8_t, chunk_head_size> head, std::uint32_t length, std::uint32_t raw) {
    for (int k = 0; k < 4; ++k) {
        // Both lengths little-endian: length 0x123 gives head[0] = 0x23 and head[1] = 0x01.
        head[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (8 * k));
        head[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(raw >> (8 * k));
    }
}

void read_frame_body(byte_reader& in, frame_record& frame) {
    frame.arrival = in.u32();
    frame.time = in.i64();
    in.bytes(frame.datagram);
}

void read_key_body(byte_reader& in, key_record& key) {
    key.time = in.i64();
    key.command = in.u8();
    key.ping = in.u8();
    const std::uint8_t kind = in.u8();
    // Checked before the cast, so key.kind always names an enumerator; a byte of 5
    // (sent_key_kinds) is refused.
    if (kind >= sent_key_kinds) in.fail("unknown kind of key datagram");
    key.kind = static_cast<sent_key_kind>(kind);
}

namespace {

constexpr std::string_view reading = "player recording";

// One chunk's records, in the order written; a frame's difference takes the frame before it.
void read_chunk(std::span<const std::uint8_t> records, player_recording& recording) {
    byte_reader in(records, reading);
    // before holds an index rather than a reference because emplace_back may move the frames.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // This starts again with every chunk, so a 'G' first in a chunk fails even when earlier chunks
    // had frames.
    std::size_t before = none;  // the frame record before, in this chunk
    while (!in.at_end()) {
        const std::uint8_t tag = in.u8();
        switch (tag) {
        case player_tag::start:
            recording.start_time = in.i64();
            // The view points into the chunk buffer; assigning it to the std::string copies it
            // before the buffer is reused.
            recording.server = in.short_text();
            break;
        case player_tag::frame:
        case player_tag::frame_delta: {
            frame_record& frame = recording.frames.emplace_back();
            read_frame_body(in, frame);
            if (tag == player_tag::frame_delta) {
                if (before == none) in.fail("a frame's difference without a frame");
                const frame_record& previous = recording.frames[before];
                // previous has already been rebuilt whole, so chains of differences compose frame
                // by frame.
                for (std::size_t i = 0; i < frame.datagram.size(); ++i) frame.datagram[i] ^= previous.datagram[i];
            }
            // Both tags update before, so the next difference always takes the frame just read.
            before = recording.frames.size() - 1;
            break;
        }
        case player_tag::key: {
            read_key_body(in, recording.keys.emplace_back());
            break;
        }
        case player_tag::line: {
            player_line& line = recording.lines.emplace_back();
            line.time = in.i64();
            line.stream = in.u8();
            // The text is copied into the std::string because the records buffer is resized for
            // the next chunk.
            line.text = in.text(in.u16());
            break;
        }
        case player_tag::view: {
            believed_view view;
            // Inside a whole chunk a view cannot legitimately end early, so the false return
            // becomes a throw.
            if (!read_view_body(in, view)) in.fail("record cut short");
            recording.views.push_back(view);
            break;
        }
        case player_tag::outbid: {
            outbid_record& outbid = recording.outbids.emplace_back();
            outbid.arrival = in.u32();
            outbid.command = in.u8();
            break;
        }
        // The counts are cumulative, so each later record overwrites an earlier one and the last
        // read wins.
        case player_tag::left_out: {
            left_out_record& left = recording.left_out;
            left.frames = in.u32();
            left.keys = in.u32();
            left.lines = in.u32();
            left.views = in.u32();
            left.outbids = in.u32();
            left.chunks = in.u32();
            break;
        }
        default: in.fail("unknown record '" + std::string(1, static_cast<char>(tag)) + "'");
        }
    }
}

}  // namespace

bool is_player_recording(std::span<const std::uint8_t> start) {
    constexpr std::size_t letters = 6;
    // Only the 6 letters are compared, so another version is still recognised and gets its own
    // message; the size test covers the version bytes read next.
    return start.size() >= player_file_magic.size() &&
           std::equal(player_file_magic.begin(), player_file_magic.begin() + letters, start.begin());
}

player_recording read_player_recording(std::span<const std::uint8_t> file) {
    if (!is_player_recording(file)) throw recording_error("player recording: not a player's recording");
    // Big-endian, unlike the records: bytes 0, 1 give version 1.
    const unsigned version = file[6] << 8 | file[7];
    if (version != player_file_version)
        throw recording_error("player recording: version " + std::to_string(version) + " is not known here");
    player_recording recording;
    std::vector<std::uint8_t> records;
    std::size_t at = player_file_magic.size();
    while (at < file.size()) {
        // A head cut short: the chunks before it are kept.
        if (file.size() - at < chunk_head_size) {
            recording.cut_short = true;
            break;
        }
        const std::uint32_t length = little_u32(file.subspan(at).first<4>());
        const std::uint32_t raw = little_u32(file.subspan(at + 4).first<4>());
        // Checked before resize, so a head cannot ask for more than 64 MiB.
        if (raw > largest_chunk) throw recording_error("player recording: a chunk too large");
        // at + chunk_head_size <= file.size() holds here, so the subtraction cannot wrap.
        if (file.size() - at - chunk_head_size < length) {
            recording.cut_short = true;
            break;
        }
        records.resize(raw);
        uLongf size = raw;
        // Inflating to other than exactly raw bytes is treated as corrupt.
        if (uncompress(records.data(), &size, file.data() + at + chunk_head_size, length) != Z_OK || size != raw)
            throw recording_error("player recording: corrupt chunk at byte " + std::to_string(at));
        read_chunk(records, recording);
        // Counts only chunks fully decoded.
        ++recording.chunks;
        at += chunk_head_size + length;
    }
    return recording;
}

}  // namespace recording_format
