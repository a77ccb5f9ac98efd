/*
 * Reads the player's own recording: the magic and version, then a run of length-prefixed zlib
 * chunks, each inflated whole and handed to read_chunk. chunk_reader walks one inflated chunk with
 * a cursor and checks every read against the bytes left, so a short record throws recording_error
 * instead of reading past the end. read_chunk appends each record to the player_recording
 * according to its tag. A 'G' frame depends on the frame before it in the same chunk. A file that
 * stops inside a chunk's head or body is returned with the chunks before it and cut_short set.
 */
#include "arcade/server/player_recording.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <zlib.h>

namespace arcade {

namespace {

// Six magic letters followed by a two-byte big-endian version.
constexpr std::size_t magic_size = 8;
// Two little-endian u32 values: the compressed length, then the length before compression.
constexpr std::size_t chunk_head = 8;
// A chunk of the player's holds at most this much before compression.
constexpr std::uint32_t largest_chunk = std::uint32_t{64} << 20;

// Reads one chunk's records, every length checked.
class chunk_reader {
public:
    explicit chunk_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool at_end() const { return at_ == bytes_.size(); }
    void need(std::size_t count) const {
        // Reads advance at_ only after this check, which keeps it within the bytes, so the
        // subtraction does not wrap.
        if (bytes_.size() - at_ < count) throw recording_error("player recording: record cut short");
    }
    std::uint8_t u8() {
        need(1);
        return bytes_[at_++];
    }
    std::uint16_t u16() {
        need(2);
        // Little-endian: the bytes 0x34, 0x12 read as 0x1234.
        const auto value = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return value;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) value |= static_cast<std::uint32_t>(bytes_[at_++]) << (8 * k);
        return value;
    }
    std::int64_t i64() {
        need(8);
        std::uint64_t value = 0;
        for (int k = 0; k < 8; ++k) value |= static_cast<std::uint64_t>(bytes_[at_++]) << (8 * k);
        return static_cast<std::int64_t>(value);
    }
    std::string text(std::size_t length) {
        need(length);
        std::string value(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        return value;
    }
    template <std::size_t n>
    void bytes(std::array<std::uint8_t, n>& into) {
        need(n);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
        at_ += n;
    }
    std::span<const std::uint8_t> all() const { return bytes_; }
    // Returned by reference so that read_player_view_body moves this reader's cursor past the view
    // it reads.
    std::size_t& position() { return at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

void read_chunk(std::span<const std::uint8_t> records, player_recording& recording) {
    chunk_reader in(records);
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Reset for each chunk, so a chunk's first frame record must be a whole 'F'.
    std::size_t before = none;  // the frame record before, in this chunk
    while (!in.at_end()) {
        const std::uint8_t tag = in.u8();
        switch (tag) {
        case 'I': {
            recording.start_time = in.i64();
            recording.server = in.text(in.u8());
            break;
        }
        case 'F':
        case 'G': {
            player_frame& frame = recording.frames.emplace_back();
            frame.arrival = in.u32();
            frame.time = in.i64();
            in.bytes(frame.datagram);
            if (tag == 'G') {
                if (before == none) throw recording_error("player recording: a frame's difference without a frame");
                const player_frame& previous = recording.frames[before];
                // The previous frame has already been restored, so each record in a run of 'G'
                // records decodes against the full datagram before it.
                for (std::size_t i = 0; i < frame.datagram.size(); ++i) frame.datagram[i] ^= previous.datagram[i];
            }
            // Also set after an 'F', which makes that frame the base for the next 'G'.
            before = recording.frames.size() - 1;
            break;
        }
        case 'K': {
            player_key& key = recording.keys.emplace_back();
            key.time = in.i64();
            key.command = in.u8();
            key.ping = in.u8();
            const std::uint8_t kind = in.u8();
            // Only values below player_key_kinds map onto the enum; anything else throws before
            // the cast.
            if (kind >= player_key_kinds) throw recording_error("player recording: unknown kind of key datagram");
            key.kind = static_cast<player_key_kind>(kind);
            break;
        }
        case 'T': {
            player_line& line = recording.lines.emplace_back();
            line.time = in.i64();
            line.stream = in.u8();
            line.text = in.text(in.u16());
            break;
        }
        case 'P': {
            player_view view;
            if (!read_player_view_body(in.all(), in.position(), view))
                throw recording_error("player recording: record cut short");
            recording.views.push_back(view);
            break;
        }
        case 'B': {
            player_outbid& outbid = recording.outbids.emplace_back();
            outbid.arrival = in.u32();
            outbid.command = in.u8();
            break;
        }
        case 'D': {
            // Each 'D' record replaces the counts before it, so the last one read stands.
            player_left_out& left = recording.left_out;
            left.frames = in.u32();
            left.keys = in.u32();
            left.lines = in.u32();
            left.views = in.u32();
            left.outbids = in.u32();
            left.chunks = in.u32();
            break;
        }
        // The tag is shown as a character.
        default: throw recording_error("player recording: unknown record '" + std::string(1, static_cast<char>(tag)) + "'");
        }
    }
}

std::uint32_t little_u32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

const char* player_key_kind_name(player_key_kind kind) {
    switch (kind) {
    case player_key_kind::answer: return "answer";
    case player_key_kind::keep_alive: return "keep-alive";
    case player_key_kind::answer_again: return "answer again";
    case player_key_kind::command_again: return "command again";
    case player_key_kind::overdue_answer: return "answer to an overdue frame";
    }
    // Reached only by a value outside the enum.
    return "?";
}

bool is_player_recording(std::span<const std::uint8_t> start) {
    // Requires all eight bytes, version included, though it compares only the six letters.
    return start.size() >= magic_size &&
           std::equal(player_recording_letters.begin(), player_recording_letters.end(), start.begin());
}

player_recording read_player_recording(std::span<const std::uint8_t> file) {
    if (!is_player_recording(file)) throw recording_error("player recording: not a player's recording");
    // Bytes 6 and 7 hold the big-endian version.
    const unsigned version = file[6] << 8 | file[7];
    if (version != player_recording_version)
        throw recording_error("player recording: version " + std::to_string(version) + " is not known here");
    player_recording recording;
    std::vector<std::uint8_t> records;
    std::size_t at = magic_size;
    while (at < file.size()) {
        // Fewer than eight bytes left cannot hold a chunk head, so a file cut there keeps the
        // chunks before it.
        if (file.size() - at < chunk_head) {
            recording.cut_short = true;
            break;
        }
        const std::uint32_t length = little_u32(file.subspan(at));
        const std::uint32_t raw = little_u32(file.subspan(at + 4));
        if (raw > largest_chunk) throw recording_error("player recording: a chunk too large");
        // The body runs past the end of the file, so the whole chunk is dropped rather than read
        // in part.
        if (file.size() - at - chunk_head < length) {
            recording.cut_short = true;
            break;
        }
        records.resize(raw);
        uLongf size = raw;
        // Corrupt data and a stream that inflates to a size other than the one in the head both
        // throw. The message names the chunk's offset.
        if (uncompress(records.data(), &size, file.data() + at + chunk_head, length) != Z_OK || size != raw)
            throw recording_error("player recording: corrupt chunk at byte " + std::to_string(at));
        read_chunk(records, recording);
        // Counts only the chunks read whole, whose records were kept.
        ++recording.chunks;
        // A chunk at byte 8 with length 100 puts the next head at byte 116.
        at += chunk_head + length;
    }
    return recording;
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw recording_error("cannot open " + path);
    // Reads to the end in binary mode, without text translation.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace arcade
