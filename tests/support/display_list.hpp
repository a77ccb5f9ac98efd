#pragma once

// Builds display lists for tests, one instruction per call, in the order the list holds them:
//
//   display_list().jump(0xE001).position(100, 200, 15).call(address::rock[0]).halt().bytes()
//
// Words are stored low byte first; words not written stay zero. Deltas are written as a
// 10-bit magnitude with a sign bit, as the vector generator reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace quorvane::testing {

// Subroutine addresses that name objects, and the call that ends the objects of a list.
namespace address {
inline constexpr std::array<std::uint16_t, 4> rock{0x8F3, 0x8FF, 0x90D, 0x91A};
inline constexpr std::uint16_t intruder = 0x929;
inline constexpr std::array<std::uint16_t, 4> explosion{0x8D0, 0x8B5, 0x896, 0x880};
inline constexpr std::uint16_t end_of_objects = 0x852;
}  // namespace address

class display_list {
public:
    static constexpr std::size_t ram_size = 1024;
    static constexpr std::size_t datagram_size = 1026;

    // Any 16-bit word, as it is.
    display_list& word(std::uint16_t value) {
        if (offset_ + 2 > ram_size) {
            throw std::length_error("display list longer than the vector RAM");
        }
        ram_[offset_] = static_cast<std::uint8_t>(value & 0xFF);
        ram_[offset_ + 1] = static_cast<std::uint8_t>(value >> 8);
        offset_ += 2;
        return *this;
    }

    // The next word goes to this byte offset; words skipped stay as they are.
    display_list& at(std::size_t byte_offset) {
        if (byte_offset % 2 != 0 || byte_offset > ram_size) {
            throw std::out_of_range("word offset outside the vector RAM");
        }
        offset_ = byte_offset;
        return *this;
    }

    display_list& jump(std::uint16_t jump_word) { return word(jump_word); }

    display_list& position(int x, int y, int scale = 0) {
        word(static_cast<std::uint16_t>(0xA000 | (y & 0x3FF)));
        return word(static_cast<std::uint16_t>(((scale & 0xF) << 12) | (x & 0x3FF)));
    }

    display_list& call(std::uint16_t target) {
        return word(static_cast<std::uint16_t>(0xC000 | (target & 0xFFF)));
    }

    display_list& vector(int dx, int dy, int opcode, int brightness) {
        word(static_cast<std::uint16_t>(((opcode & 0xF) << 12) | delta(dy)));
        return word(static_cast<std::uint16_t>(((brightness & 0xF) << 12) | delta(dx)));
    }

    display_list& short_vector(int brightness) {
        return word(static_cast<std::uint16_t>(0xF000 | ((brightness & 0xF) << 4)));
    }

    display_list& halt() { return word(0xB000); }
    display_list& subroutine_return() { return word(0xD000); }

    // The two drawings recognition looks for besides subroutine calls.
    display_list& shot() { return vector(0, 0, 0, 15); }
    display_list& outline(int dx, int dy) { return vector(dx, dy, 6, 12); }

    // Byte offset of the next word.
    std::size_t offset() const { return offset_; }

    // A copy, so that a list built as a temporary can be kept: `auto ram = display_list()....bytes();`
    std::array<std::uint8_t, ram_size> bytes() const { return ram_; }

    // A whole frame datagram: the vector RAM, then the frame number and the ping echo.
    std::array<std::uint8_t, datagram_size> datagram(std::uint8_t frame_number,
                                                     std::uint8_t ping_echo) const {
        std::array<std::uint8_t, datagram_size> result{};
        for (std::size_t i = 0; i < ram_size; ++i) {
            result[i] = ram_[i];
        }
        result[ram_size] = frame_number;
        result[ram_size + 1] = ping_echo;
        return result;
    }

private:
    static std::uint16_t delta(int value) {
        const int magnitude = std::abs(value);
        if (magnitude > 0x3FF) {
            throw std::out_of_range("vector delta beyond 10 bits");
        }
        return static_cast<std::uint16_t>((value < 0 ? 0x400 : 0) | magnitude);
    }

    std::array<std::uint8_t, ram_size> ram_{};
    std::size_t offset_ = 0;
};

}  // namespace quorvane::testing
