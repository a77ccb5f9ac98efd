/*
 * Turns a recorded game into the replay page's bytes and finds the frames worth marking.
 * encode_page_data writes a header, the vector memory with its list part zeroed, per-frame columns
 * (buttons, ships left, score changes, list lengths, list words as differences from the frame
 * before), then optional view columns built by view_row. byte_writer lays out every integer low
 * byte first. list_calls walks one frame's display list, and find_markers compares each frame's
 * calls and ships left with the frame before. deflate_bytes and base64 then turn the encoded bytes
 * into text for the page.
 */
#include "arcade/replay/replay_data.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <zlib.h>

namespace arcade {

namespace {

// Appends integers to a growing byte vector, low byte first; every wider write is built from u8,
// so all integers in the page data share one byte order.
class byte_writer {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value) {
        // Shifts 0, 8, 16 and 24: 0x12345678 goes out as 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
    }
    // Written as its two's-complement bits, so -1 goes out as FF FF FF FF and the reader casts it
    // back.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    // Moves the bytes out, so it is the writer's last call in encode_page_data.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Little-endian word at word index `word`: bytes 0x34, 0x12 give 0x1234. The caller keeps 2 * word
// + 1 inside the span.
std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t word) {
    return static_cast<std::uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// The words of a frame's list up to and with its halt (all 511 when it has none).
std::vector<std::uint16_t> list_words(const recorded_frame& frame) {
    // Reads word by word and stops only after pushing the halt, so a list's last word is its halt;
    // an odd trailing byte is never read.
    const std::span<const std::uint8_t> ram = frame.vector_ram();
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < ram.size() / 2; ++i) {
        words.push_back(word_at(ram, i));
        if (words.back() == halt_word) break;
    }
    return words;
}

// One frame's view as the page's columns hold it.
std::array<std::int32_t, view_fields> view_row(const believed_view* view) {
    // Zero-filled, so a frame without a view and every slot without a track stay 0; the leading
    // "present" field tells an empty view from a missing one.
    std::array<std::int32_t, view_fields> row{};
    if (view == nullptr) return row;
    const believed_view& v = *view;
    // The order must match view_field_names, which the page uses to name these columns; the
    // leading 1 is "present".
    const std::array<std::int32_t, view_scalar_fields> scalars = {
        1,
        v.ship_tracked,
        v.ship_x,
        v.ship_y,
        v.ship_vx,
        v.ship_vy,
        v.heading_min,
        v.heading_max,
        v.intruder_visible,
        v.intruder_x,
        v.intruder_y,
        v.intruder_dx,
        v.intruder_dy,
        v.has_target,
        v.target,
        v.target_urgency,
        v.expects_hit,
        static_cast<std::int32_t>(v.fire_frame),
        static_cast<std::int32_t>(v.hit_frame),
        v.hit_target,
        v.hit_x,
        v.hit_y,
    };
    // Fills columns 0 to 21; the track slots follow from view_scalar_fields on.
    std::copy(scalars.begin(), scalars.end(), row.begin());
    for (const believed_track& track : v.used_tracks()) {
        // A slot number at or past believed_track_room has no columns in the row, so that track is
        // dropped.
        if (track.slot >= believed_track_room) continue;
        // Slot s starts at 22 + 6 * s: slot 4 at 46, slot 26 at 178.
        const std::size_t at = view_scalar_fields + track.slot * view_track_fields;
        const std::array<std::int32_t, view_track_fields> fields = {track.life, track.size_class, track.x,
                                                                    track.y,    track.vx,         track.vy};
        std::copy(fields.begin(), fields.end(), row.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return row;
}

}  // namespace

// Names of the scalar columns in view_row's order; page_facts sends them to the page, so a field
// added to one must be added to the other at the same place.
const std::array<const char*, view_scalar_fields> view_field_names = {
    "present",      "ship_tracked",   "ship_x",      "ship_y",     "ship_vx",    "ship_vy",
    "heading_min",  "heading_max",    "intruder_visible", "intruder_x", "intruder_y", "intruder_dx",
    "intruder_dy",  "has_target",     "target",      "target_urgency", "expects_hit", "fire_frame",
    "hit_frame",    "hit_target",     "hit_x",       "hit_y",
};

std::vector<list_call> list_calls(std::span<const std::uint8_t> vector_ram) {
    std::vector<list_call> calls;
    // Position and scale start at 0, so a call before any position word is reported at 0, 0 with
    // scale 0.
    std::int32_t x = 0, y = 0;
    int scale = 0;
    const std::size_t words = vector_ram.size() / 2;
    // i is advanced inside the body, by one or two words per instruction.
    for (std::size_t i = 0; i < words;) {
        const std::uint16_t w1 = word_at(vector_ram, i++);
        // The top four bits select the instruction.
        const int opcode = w1 >> 12;
        // Opcodes 0 to 9 take two words; the second is skipped so it is never read as an
        // instruction of its own.
        if (opcode <= 9) {
            ++i;
        } else if (opcode == 0xA) {
            // A position cut off by the end of the RAM ends the reading.
            if (i >= words) break;
            const std::uint16_t w2 = word_at(vector_ram, i++);
            // Position words: the first's low 10 bits give y, the second's low 10 bits give x and
            // its top four bits the scale for the calls that follow.
            y = w1 & 0x3FF;
            x = w2 & 0x3FF;
            scale = w2 >> 12;
        } else if (opcode == 0xC) {
            // The call's address is the low 12 bits; the callee is not entered, so calls inside
            // shapes are not listed.
            calls.push_back({x, y, scale, static_cast<std::uint16_t>(w1 & 0xFFF)});
        } else if (opcode == 0xB || opcode == 0xD || (opcode == 0xE && w1 != jump_first_buffer &&
                                                       w1 != jump_second_buffer)) {
            // These opcodes end the list; any other word, and the two buffer jumps, take one word
            // and the reading goes on.
            break;
        }
    }
    return calls;
}

replay_markers find_markers(const recorded_game& game) {
    replay_markers markers;
    // The before-flags start false, so rocks or an intruder drawn in the first frame mark it;
    // ships_before starts at -1 so the first frame never marks a loss.
    bool rocks_before = false, intruder_before = false;
    std::int32_t ships_before = -1;
    for (const recorded_frame& frame : game.frames) {
        bool rocks = false, intruder = false;
        // Rocks count when any call targets one of the addresses in rock_outline_address.
        for (const list_call& call : list_calls(frame.vector_ram())) {
            if (std::find(rock_outline_address.begin(), rock_outline_address.end(), call.address) !=
                rock_outline_address.end())
                rocks = true;
            if (call.address == intruder_address) intruder = true;
        }
        // Only the rising edge marks: a wave is the first frame with rocks after a frame with
        // none.
        if (rocks && !rocks_before) markers.wave.push_back(frame.index);
        if (intruder && !intruder_before) markers.intruder.push_back(frame.index);
        // The fall of ships left is used only when the recording has no recorded losses; an extra
        // ship gained in the same frame hides the loss.
        if (!game.losses_recorded && ships_before >= 0 && frame.ships_left < ships_before)
            markers.ship_lost.push_back(frame.index);
        rocks_before = rocks;
        intruder_before = intruder;
        ships_before = frame.ships_left;
    }
    // With losses recorded, these are the only ship_lost entries, since the scan above adds none
    // in that case.
    for (const recorded_loss& loss : game.losses) markers.ship_lost.push_back(loss.frame);
    return markers;
}

std::vector<std::uint8_t> encode_page_data(const recorded_game& game, const vector_memory& memory) {
    const std::size_t n = game.frames.size();
    byte_writer out;
    // The magic "arpl", then version, frame count and first index, in the order decoders read
    // them.
    for (const char letter : {'a', 'r', 'p', 'l'}) out.u8(static_cast<std::uint8_t>(letter));
    out.u32(page_data_version);
    out.u32(static_cast<std::uint32_t>(n));
    // An empty game would write first index 0; make_replay_page refuses such a game before it gets
    // here.
    out.u32(n == 0 ? 0 : static_cast<std::uint32_t>(game.frames.front().index));
    constexpr std::size_t list_part = vector_ram_size / 2;
    // The first vector_ram_size / 2 words, the part each frame's list fills, are written as zero
    // since the lists come per frame below.
    for (std::size_t i = 0; i < memory.size(); ++i) out.u16(i < list_part ? 0 : memory[i]);

    for (const recorded_frame& frame : game.frames) out.u8(frame.buttons);
    for (const recorded_frame& frame : game.frames)
        out.u8(static_cast<std::uint8_t>(std::clamp(frame.ships_left, 0, 255)));
    // Scores go out as changes: 0, 100, 100, 350 writes 0, 100, 0, 250; the reader sums them in
    // uint32, so a fall wraps and still decodes.
    std::int32_t score_before = 0;
    for (const recorded_frame& frame : game.frames) {
        out.i32(frame.score - score_before);
        score_before = frame.score;
    }
    std::vector<std::vector<std::uint16_t>> lists;
    lists.reserve(n);
    for (const recorded_frame& frame : game.frames) lists.push_back(list_words(frame));
    // All lengths come before any words, so the reader knows each list's size before it reads its
    // differences.
    for (const std::vector<std::uint16_t>& list : lists) out.u16(static_cast<std::uint16_t>(list.size()));
    const std::vector<std::uint16_t> none;
    for (std::size_t k = 0; k < n; ++k) {
        // The first frame is diffed against an empty list, so its words go out unchanged.
        const std::vector<std::uint16_t>& before = k == 0 ? none : lists[k - 1];
        for (std::size_t i = 0; i < lists[k].size(); ++i) {
            // Past the previous list's end the base is 0: a list that grew from 10 to 12 words
            // writes words 10 and 11 as they are.
            const std::uint16_t previous = i < before.size() ? before[i] : 0;
            // The 16-bit subtraction wraps: 0x0001 after 0xFFFF writes 0x0002, and the reader adds
            // it back mod 2^16.
            out.u16(static_cast<std::uint16_t>(lists[k][i] - previous));
        }
    }

    // Without views a 0 count ends the data and no view columns follow.
    if (game.views.empty()) {
        out.u32(0);
        return out.take();
    }
    // With views there is one row per frame, however many views there are, so rows line up with
    // frames.
    out.u32(static_cast<std::uint32_t>(n));
    std::map<std::int64_t, const believed_view*> view_of_frame;
    // A later view for the same frame replaces an earlier one.
    for (const believed_view& view : game.views) view_of_frame[view.frame] = &view;
    std::vector<std::array<std::int32_t, view_fields>> rows;
    rows.reserve(n);
    for (const recorded_frame& frame : game.frames) {
        const auto found = view_of_frame.find(frame.index);
        // A frame with no view gets an all-zero row, so its "present" is 0.
        rows.push_back(view_row(found == view_of_frame.end() ? nullptr : found->second));
    }
    // Written column by column, so a field that holds still gives a run of zero differences that
    // deflate packs well.
    for (std::size_t field = 0; field < view_fields; ++field) {
        std::int32_t before = 0;
        for (const auto& row : rows) {
            // Subtracted in uint32 so it wraps instead of overflowing int32: from -2^31 to 2^31 -
            // 1 writes -1.
            out.i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(row[field]) - static_cast<std::uint32_t>(before)));
            before = row[field];
        }
    }
    return out.take();
}

std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes) {
    // compressBound gives a size zlib's compress2 always fits into; the vector is shrunk to the
    // bytes used afterwards.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> compressed(size);
    if (compress2(compressed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
        throw std::runtime_error("cannot compress the replay's frames");
    compressed.resize(size);
    return compressed;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters for each started group of three bytes: 5 bytes reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // left is 1, 2 or 3 in the last group; the missing bytes are taken as zero.
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (left > 2) group |= bytes[i + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        // Padding: one byte left gives two characters and "==", two give three and "=", so "f"
        // becomes "Zg==".
        text += left > 1 ? alphabet[group >> 6 & 63] : '=';
        text += left > 2 ? alphabet[group & 63] : '=';
    }
    return text;
}

}  // namespace arcade
