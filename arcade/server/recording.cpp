/*
 * Writes and reads the arcade's recording: the magic and version, followed by one independent zlib
 * stream per game. recording_writer keeps a deflater that begin_game opens with a header and a
 * variant record. Each add_ call feeds it one record built in a record_builder, and end_game
 * closes it with a wire record and the summary. A game must be begun before it is ended and cannot
 * be begun twice. read_recording inflates each stream in turn and hands its bytes to parse_game,
 * which checks the order and sizes of the records and returns a recorded_game. A stream cut off at
 * the end of the file is parsed as far as its records are whole.
 */
#include "arcade/server/recording.hpp"

#include <algorithm>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include <zlib.h>

namespace arcade {

namespace {

namespace format = recording_format;
namespace tag = recording_format::arcade_tag;
// A frame record copies format::frame_bytes into a datagram of frame_datagram_size, so the two
// sizes must agree.
static_assert(format::frame_bytes == frame_datagram_size);

// 64 KiB of compressed output per deflate or inflate call.
constexpr std::size_t compressed_room = 1 << 16;
// Tag, index u32, buttons u8, score i32 and ships u8, followed by the datagram.
constexpr std::size_t frame_record_size = 1 + 4 + 1 + 4 + 1 + frame_datagram_size;
// The name handed to each byte_reader made here.
constexpr std::string_view reading = "recording";

// One record built in a fixed array; the largest is a frame record.
class record_builder {
public:
    record_builder() = default;
    // Copying is deleted because out_ writes into this object's own bytes_; a copy's writer would
    // still point at the original array.
    record_builder(const record_builder&) = delete;
    record_builder& operator=(const record_builder&) = delete;
    format::byte_writer& out() { return out_; }
    std::span<const std::uint8_t> bytes() const { return out_.written(); }

private:
    // Sized for the larger of a frame record and a view record with its tag, so any single record
    // fits.
    std::array<std::uint8_t, std::max(frame_record_size, 1 + format::view_largest_body)> bytes_{};
    format::byte_writer out_{bytes_};
};

// Game i32, seed u32, frame limit i64 and fps i32: 20 bytes after the tag.
constexpr std::size_t header_body = 4 + 4 + 8 + 4;
constexpr std::size_t variant_body = 1;
constexpr std::size_t frame_body = 4 + 1 + 4 + 1 + frame_datagram_size;
constexpr std::size_t key_body = 4 + 1 + 1;
constexpr std::size_t name_body = 4 + player_name_size;
constexpr std::size_t loss_body = 4 + 1;
// Game, seed, end, frames, the five i32 counts, the six i64 counts, and one length byte for the
// player's name. The name itself is checked when it is read.
constexpr std::size_t summary_fixed_body = 4 + 4 + 1 + 8 + 5 * 4 + 6 * 8 + 1;
// Keys sent and frames answered as i64, followed by the length byte of the network path.
constexpr std::size_t wire_fixed_body = 8 + 8 + 1;

void write_summary(record_builder& record, const game_summary& summary) {
    // The fields go in the order read_summary reads them, so a change to one needs the same change
    // to the other.
    record.out().u8(tag::summary);
    record.out().i32(summary.game);
    record.out().u32(summary.seed);
    record.out().u8(static_cast<std::uint8_t>(summary.end));
    record.out().i64(summary.frames);
    record.out().i32(summary.score);
    record.out().i32(summary.ships_lost);
    record.out().i32(summary.waves);
    record.out().i32(summary.shots_fired);
    record.out().i32(summary.hits);
    record.out().i64(summary.late_frames);
    record.out().i64(summary.key_datagrams);
    record.out().i64(summary.ignored_foreign);
    record.out().i64(summary.ignored_malformed);
    record.out().i64(summary.player_messages);
    record.out().i64(summary.player_warnings);
    // keys_sent, frames_answered, network_path and variant are not in this record; the reader
    // takes them from the 'W' record and the variant record.
    record.out().short_text(summary.player);
}

// What went between the player and the server: the key datagrams the player sent, the frames
// it answered and the network path (version 4).
void write_wire(record_builder& record, const game_summary& summary) {
    record.out().u8(tag::wire);
    record.out().i64(summary.keys_sent);
    record.out().i64(summary.frames_answered);
    record.out().short_text(summary.network_path);
}

game_summary read_summary(format::byte_reader& reader) {
    // The fixed part is checked once here, so the fields below are read without a check for each
    // field.
    if (!reader.has(summary_fixed_body)) throw recording_error("recording: summary cut short");
    game_summary summary;
    summary.game = reader.i32();
    summary.seed = reader.u32();
    const std::uint8_t end = reader.u8();
    // game_end values above interrupted are refused before the cast.
    if (end > static_cast<std::uint8_t>(game_end::interrupted))
        throw recording_error("recording: unknown end of game");
    summary.end = static_cast<game_end>(end);
    summary.frames = reader.i64();
    summary.score = reader.i32();
    summary.ships_lost = reader.i32();
    summary.waves = reader.i32();
    summary.shots_fired = reader.i32();
    summary.hits = reader.i32();
    summary.late_frames = reader.i64();
    summary.key_datagrams = reader.i64();
    summary.ignored_foreign = reader.i64();
    summary.ignored_malformed = reader.i64();
    summary.player_messages = reader.i64();
    summary.player_warnings = reader.i64();
    summary.player = reader.short_text();
    return summary;
}

// Parses one game's decompressed records. `complete_stream` tells whether the stream ended
// properly; a stream that did not may end in the middle of a record.
recorded_game parse_game(std::span<const std::uint8_t> bytes, bool complete_stream, unsigned version) {
    format::byte_reader reader(bytes, reading);
    recorded_game game;
    // Set from version 3 on, which tells readers of the game whether loss records could be present
    // at all.
    game.losses_recorded = version >= 3;
    game_summary wire;  // what a 'W' record said, for the summary that follows it
    // The header must come first. A stream cut before a whole header yields an empty game instead
    // of an error.
    if (!reader.has(1 + header_body) || reader.u8() != tag::header) {
        if (complete_stream) throw recording_error("recording: game without a header");
        return game;
    }
    game.header.game = reader.i32();
    game.header.seed = reader.u32();
    game.header.frame_limit = reader.i64();
    game.header.fps = reader.i32();
    while (!reader.at_end()) {
        const std::size_t record_start = reader.position();
        const std::uint8_t tag = reader.u8();
        // In a complete stream a short record is corrupt and throws. In a cut stream it marks
        // where the file ended, so the caller stops and keeps the records already read.
        const auto need = [&](std::size_t count) {
            if (reader.has(count)) return true;
            if (complete_stream) throw recording_error("recording: record cut short");
            return false;
        };
        if (tag == tag::variant) {
            if (!need(variant_body)) break;
            // begin_game writes the variant right after the header, at byte 21 (the header tag
            // plus its 20 bytes); a variant anywhere else is refused.
            if (record_start != 1 + header_body)
                throw recording_error("recording: variant record away from the header");
            game.header.variant = reader.u8();
        } else if (tag == tag::frame) {
            if (!need(frame_body)) break;
            recorded_frame& frame = game.frames.emplace_back();
            frame.index = reader.u32();
            frame.buttons = reader.u8();
            frame.score = reader.i32();
            frame.ships_left = reader.u8();
            reader.bytes(frame.datagram);
        } else if (tag == tag::key) {
            if (!need(key_body)) break;
            recorded_key& key = game.keys.emplace_back();
            key.arrival_frame = reader.u32();
            key.key.command = reader.u8();
            key.key.ping = reader.u8();
        } else if (tag == tag::name) {
            if (!need(name_body)) break;
            recorded_name& name = game.names.emplace_back();
            name.arrival_frame = reader.u32();
            reader.bytes(name.name);
        } else if (tag == tag::wire) {
            if (!need(wire_fixed_body)) break;
            wire.keys_sent = reader.i64();
            wire.frames_answered = reader.i64();
            const std::size_t length = reader.u8();
            // The length of the text is known only after the fixed part, so it is checked in a
            // second step.
            if (!need(length)) break;
            // Kept aside until the summary arrives; a 'W' record on its own adds nothing to the
            // game.
            wire.network_path = reader.text(length);
        } else if (tag == tag::loss) {
            if (!need(loss_body)) break;
            recorded_loss& loss = game.losses.emplace_back();
            loss.frame = reader.u32();
            const std::uint8_t cause = reader.u8();
            // Only values below loss_causes map onto the enum.
            if (cause >= loss_causes) throw recording_error("recording: unknown cause of a ship's loss");
            loss.cause = static_cast<loss_cause>(cause);
        } else if (tag == tag::view) {
            believed_view view;
            if (!format::read_view_body(reader, view)) {
                if (complete_stream) throw recording_error("recording: record cut short");
                break;
            }
            game.views.push_back(view);
        } else if (tag == tag::summary) {
            // In a cut stream, a summary whose fixed part is missing ends the game here as
            // incomplete.
            if (!complete_stream && !reader.has(summary_fixed_body)) break;
            game.summary = read_summary(reader);
            game.summary.keys_sent = wire.keys_sent;
            game.summary.frames_answered = wire.frames_answered;
            game.summary.network_path = wire.network_path;
            // These summary fields travel in the 'W' record and the variant record rather than in
            // the summary record.
            game.summary.variant = game.header.variant;
            // end_game closes the stream right after the summary, so any bytes after it are an
            // error.
            if (!reader.at_end()) throw recording_error("recording: records after the summary");
            // A game counts as complete only when its stream also ended properly.
            game.complete = complete_stream;
        } else {
            throw recording_error("recording: unknown record at byte " +
                                  std::to_string(record_start));
        }
    }
    // A stream that ended properly must have contained a summary.
    if (complete_stream && !game.complete) throw recording_error("recording: game without a summary");
    return game;
}

}  // namespace

// The zlib state and output buffer of the game in progress; in_game is true between begin_game and
// end_game.
struct recording_writer::deflater {
    std::ostream& out;
    z_stream stream{};
    bool in_game = false;
    std::array<std::uint8_t, compressed_room> output{};

    explicit deflater(std::ostream& out_stream) : out(out_stream) {}

    // Feeds bytes to the stream (or finishes it) and writes out each full output buffer.
    void pump(std::span<const std::uint8_t> input, int flush) {
        // zlib's next_in is not const, but deflate only reads its input.
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        int result = Z_OK;
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("recording: compression failed");
            // Writes only what this call produced.
            out.write(reinterpret_cast<const char*>(output.data()),
                      static_cast<std::streamsize>(output.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
};

void write_recording_magic(std::ostream& out) {
    out.write(reinterpret_cast<const char*>(recording_magic.data()), recording_magic.size());
}

recording_writer::recording_writer(std::ostream& out, bool continuation)
    : deflater_(std::make_unique<deflater>(out)) {
    // A continuation appends games to a file that already has its magic, so the magic is written
    // only for a new file.
    if (!continuation) write_recording_magic(out);
}

recording_writer::~recording_writer() {
    // Frees zlib's state for a game that was never ended. Any part of its stream already written
    // reads back in read_recording as a game cut short.
    if (deflater_->in_game) deflateEnd(&deflater_->stream);
}

bool recording_writer::in_game() const { return deflater_->in_game; }

void recording_writer::begin_game(const recording_header& header) {
    if (deflater_->in_game) throw std::logic_error("recording: game already begun");
    // Cleared so that deflateInit starts from fresh fields after the deflateEnd of an earlier
    // game.
    deflater_->stream = z_stream{};
    if (deflateInit(&deflater_->stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("recording: compression failed");
    deflater_->in_game = true;
    record_builder record;
    record.out().u8(tag::header);
    record.out().i32(header.game);
    record.out().u32(header.seed);
    record.out().i64(header.frame_limit);
    record.out().i32(header.fps);
    // Written straight after the header because parse_game accepts the variant only at that place.
    record.out().u8(tag::variant);
    record.out().u8(static_cast<std::uint8_t>(header.variant));
    // Z_NO_FLUSH lets zlib keep bytes buffered, so they may reach the output only at a later
    // record or at end_game.
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::add_frame(std::int64_t index, std::uint8_t buttons, std::int32_t score,
                                 std::int32_t ships_left,
                                 std::span<const std::uint8_t, frame_datagram_size> datagram) {
    record_builder record;
    record.out().u8(tag::frame);
    // Indexes and arrival frames are stored as u32, which keeps only the low 32 bits.
    record.out().u32(static_cast<std::uint32_t>(index));
    record.out().u8(buttons);
    record.out().i32(score);
    // ships_left is stored in one byte: 300 becomes 255 and -1 becomes 0.
    record.out().u8(static_cast<std::uint8_t>(std::clamp(ships_left, 0, 255)));
    record.out().bytes(datagram);
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::add_key(std::int64_t arrival_frame, key_datagram key) {
    record_builder record;
    record.out().u8(tag::key);
    record.out().u32(static_cast<std::uint32_t>(arrival_frame));
    record.out().u8(key.command);
    record.out().u8(key.ping);
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::add_name(std::int64_t arrival_frame, const player_name& name) {
    record_builder record;
    record.out().u8(tag::name);
    record.out().u32(static_cast<std::uint32_t>(arrival_frame));
    record.out().bytes(name);
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::add_loss(std::int64_t frame, loss_cause cause) {
    record_builder record;
    record.out().u8(tag::loss);
    record.out().u32(static_cast<std::uint32_t>(frame));
    record.out().u8(static_cast<std::uint8_t>(cause));
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::add_view(const believed_view& view) {
    record_builder record;
    record.out().u8(tag::view);
    format::write_view_body(record.out(), view);
    deflater_->pump(record.bytes(), Z_NO_FLUSH);
}

void recording_writer::end_game(const game_summary& summary) {
    if (!deflater_->in_game) throw std::logic_error("recording: no game begun");
    record_builder wire;
    // The 'W' record goes before the summary; parse_game copies its values into the summary that
    // follows.
    write_wire(wire, summary);
    deflater_->pump(wire.bytes(), Z_NO_FLUSH);
    record_builder record;
    write_summary(record, summary);
    // Z_FINISH ends this game's stream, and the next game starts a new one, so a reader can stop
    // at the end of any game.
    deflater_->pump(record.bytes(), Z_FINISH);
    deflateEnd(&deflater_->stream);
    deflater_->in_game = false;
    // Flushed so that a write error shows in the stream state checked next.
    deflater_->out.flush();
    if (!deflater_->out) throw std::runtime_error("recording: cannot write the recording");
}

std::vector<recorded_game> read_recording(std::istream& in) {
    // The whole input is read into memory, and games are found by walking through it.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    constexpr std::size_t letters = 6;
    // Only the six letters are compared; the version follows in bytes 6 and 7, big-endian.
    if (file.size() < recording_magic.size() ||
        !std::equal(recording_magic.begin(), recording_magic.begin() + letters, file.begin()))
        throw recording_error("recording: not a recording");
    const unsigned version = file[letters] << 8 | file[letters + 1];
    // Any version from 1 up to recording_version is read; parse_game marks from version 3 on that
    // loss records may be present.
    if (version < 1 || version > recording_version)
        throw recording_error("recording: version " + std::to_string(version) + " is not known here");

    std::vector<recorded_game> games;
    std::size_t position = recording_magic.size();
    std::vector<std::uint8_t> records;
    std::array<std::uint8_t, compressed_room> chunk{};
    while (position < file.size()) {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) throw recording_error("recording: cannot decompress");
        // Each game's stream is inflated from where the previous one ended, with all the remaining
        // bytes as input.
        stream.next_in = const_cast<Bytef*>(file.data() + position);
        stream.avail_in = static_cast<uInt>(file.size() - position);
        records.clear();
        int result = Z_OK;
        // inflate returns Z_OK while it makes progress, and each round appends what it wrote to
        // records.
        while (result == Z_OK) {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            result = inflate(&stream, Z_NO_FLUSH);
            records.insert(records.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() - stream.avail_out));
        }
        // total_in is how far this stream reached, so position moves to the first byte of the next
        // game's stream.
        const std::size_t consumed = stream.total_in;
        inflateEnd(&stream);
        if (result == Z_STREAM_END) {
            games.push_back(parse_game(records, true, version));
            position += consumed;
        } else if (result == Z_BUF_ERROR) {
            // The file ends inside this game's stream.
            games.push_back(parse_game(records, false, version));
            // No game can follow a stream that the file ends inside.
            break;
        } else {
            // Any other result, such as Z_DATA_ERROR, means the bytes are not a valid stream.
            throw recording_error("recording: corrupt compressed data");
        }
    }
    return games;
}

std::vector<recorded_game> read_recording_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Opened in binary mode so that the compressed bytes reach zlib unchanged.
    if (!file) throw recording_error("cannot open " + path);
    return read_recording(file);
}

}  // namespace arcade
