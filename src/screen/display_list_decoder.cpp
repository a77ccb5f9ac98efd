#include "screen/display_list_decoder.hpp"

#include <iostream>

namespace quorvane {

namespace {

// Subroutines whose address names the object they draw.
struct known_subroutine {
    std::uint16_t address;
    std::int32_t kind;
};

constexpr known_subroutine known_subroutines[] = {
    {0x8F3, 1}, {0x8FF, 2}, {0x90D, 3}, {0x91A, 4},   // rock outlines
    {0x929, 6},                                         // intruder
    {0x8D0, 8}, {0x8B5, 9}, {0x896, 10}, {0x880, 11},  // explosion patterns
};

// A call to this address ends the list as far as objects go.
constexpr std::uint16_t end_of_objects_call = 0x852;

constexpr std::uint16_t jump_buffer_1 = 0xE001;  // buffer_select = 1
constexpr std::uint16_t jump_buffer_0 = 0xE201;  // buffer_select = 0

// Long vectors of this opcode and brightness with both deltas non-zero outline the ship.
constexpr std::uint16_t outline_opcode = 6;
constexpr std::uint16_t outline_brightness = 12;
constexpr std::uint16_t shot_brightness = 15;

// An instruction may start only below this byte offset: the last word is read only as the
// second half of an instruction starting just before it.
constexpr std::size_t instruction_window = vector_ram_size - 2;

std::uint16_t word_at(std::span<const std::uint8_t, vector_ram_size> ram, std::size_t offset) {
    return static_cast<std::uint16_t>(ram[offset] | (ram[offset + 1] << 8));
}

// A 10-bit magnitude with its sign in bit 10; a negative zero is zero.
std::int32_t signed_delta(std::uint16_t word) {
    const std::int32_t magnitude = word & 0x3FF;
    return (word & 0x400) != 0 ? -magnitude : magnitude;
}

// Turns the walk's drawing steps into objects. Every step sees the position and scale of
// the last absolute-position instruction.
class recognition {
public:
    explicit recognition(decoded_frame& frame) : frame_(frame) { frame_.reset(); }

    void set_position(std::int32_t x, std::int32_t y, std::int32_t scale) {
        x_ = x;
        y_ = y;
        scale_ = scale;
    }

    void subroutine_call(std::uint16_t target) {
        for (const known_subroutine& subroutine : known_subroutines) {
            if (subroutine.address == target) {
                append(subroutine.kind);
                return;
            }
        }
    }

    void jump(std::uint16_t word) { frame_.buffer_select = word == jump_buffer_1 ? 1 : 0; }

    void visible_short_vector() {
        if (outline_state_ == outline_state::none) {
            append(object_kind::ship);
            outline_state_ = outline_state::ship_seen;
        }
    }

    void long_vector(std::int32_t dx, std::int32_t dy, std::uint16_t opcode,
                     std::uint16_t brightness) {
        if (dx == 0 && dy == 0 && brightness == shot_brightness) {
            append(object_kind::shot);
            other_long_vector();
        } else if (opcode == outline_opcode && brightness == outline_brightness && dx != 0 &&
                   dy != 0) {
            outline_vector(dx, dy);
        } else {
            other_long_vector();
        }
    }

private:
    // How far the ship's outline has been seen: the ship reported, one outline vector of a
    // pair remembered, the direction measured.
    enum class outline_state { none, ship_seen, first_of_pair, measured };

    void outline_vector(std::int32_t dx, std::int32_t dy) {
        switch (outline_state_) {
        case outline_state::none:
            append(object_kind::ship);
            remember(dx, dy);
            break;
        case outline_state::ship_seen:
            remember(dx, dy);
            break;
        case outline_state::first_of_pair:
            // The two sides of the ship's nose: their difference points where it heads.
            frame_.direction_dx = first_dx_ - dx;
            frame_.direction_dy = first_dy_ - dy;
            frame_.direction_valid = 1;
            outline_state_ = outline_state::measured;
            break;
        case outline_state::measured:
            break;
        }
    }

    void other_long_vector() {
        if (outline_state_ == outline_state::first_of_pair) {
            outline_state_ = outline_state::ship_seen;
        }
    }

    void remember(std::int32_t dx, std::int32_t dy) {
        first_dx_ = dx;
        first_dy_ = dy;
        outline_state_ = outline_state::first_of_pair;
    }

    void append(std::int32_t kind) { frame_.objects.push_back({x_, y_, kind, scale_}); }

    decoded_frame& frame_;
    // Before the first absolute position the point is undefined; (0, 0) at scale 0 stands in.
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t scale_ = 0;
    outline_state outline_state_ = outline_state::none;
    std::int32_t first_dx_ = 0;
    std::int32_t first_dy_ = 0;
};

}  // namespace

void display_list_decoder(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                          decoded_frame& frame, std::ostream& out) {
    recognition recognise(frame);
    std::size_t offset = 0;
    while (offset < instruction_window) {
        const std::uint16_t w1 = word_at(vector_ram, offset);
        offset += 2;
        const std::uint16_t opcode = w1 >> 12;
        switch (opcode) {
        case 0xA: {  // absolute position
            const std::uint16_t w2 = word_at(vector_ram, offset);
            offset += 2;
            recognise.set_position(w2 & 0x3FF, w1 & 0x3FF, w2 >> 12);
            break;
        }
        case 0xB:  // halt
        case 0xD:  // return
            return;
        case 0xC: {  // subroutine call, not entered
            const std::uint16_t target = w1 & 0xFFF;
            if (target == end_of_objects_call) {
                return;
            }
            recognise.subroutine_call(target);
            break;
        }
        case 0xE:  // jump, never followed
            if (w1 != jump_buffer_1 && w1 != jump_buffer_0) {
                return;
            }
            recognise.jump(w1);
            break;
        case 0xF:  // short vector
            if ((w1 & 0xF0) != 0) {
                recognise.visible_short_vector();
            }
            break;
        default: {  // opcodes 0..9: long vector
            const std::uint16_t w2 = word_at(vector_ram, offset);
            offset += 2;
            recognise.long_vector(signed_delta(w2), signed_delta(w1), opcode, w2 >> 12);
            break;
        }
        }
    }
    out << "Vectorram: HALT instruction not found.\n" << std::flush;
}

void display_list_decoder(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                          decoded_frame& frame) {
    display_list_decoder(vector_ram, frame, std::cout);
}

}  // namespace quorvane
