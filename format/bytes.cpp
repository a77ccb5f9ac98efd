/*
 * Encodes and decodes the little-endian records of the recording files. byte_writer appends into
 * room the caller owns: each wider integer is written as u8 calls, so running out of room is
 * caught one byte at a time, what doesn't fit is dropped and overflowed() is set. byte_reader
 * walks a span with a position and checks the length before every read, throwing recording_error
 * prefixed with its name when bytes run out.
 */
#include "format/bytes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace recording_format {

void byte_writer::u8(std::uint8_t value) {
    // Every integer write passes through here, so a value that only half fits keeps its low bytes.
    // For example, with 5 bytes of room after a u32, u16(0x0605) stores 0x05 and drops 0x06.
    if (size_ == room_.size()) {
        overflowed_ = true;
        return;
    }
    room_[size_++] = value;
}

void byte_writer::u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
}

void byte_writer::u32(std::uint32_t value) {
    // Low byte first: 0x04030201 is written as 01 02 03 04.
    for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
}

void byte_writer::u64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) u8(static_cast<std::uint8_t>(value >> shift));
}

void byte_writer::bytes(std::span<const std::uint8_t> data) {
    // size_ never exceeds room_.size(), so this subtraction cannot wrap; the part that fits is
    // copied before the overflow is noted.
    const std::size_t count = std::min(data.size(), room_.size() - size_);
    std::copy_n(data.begin(), count, room_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += count;
    if (count < data.size()) overflowed_ = true;
}

void byte_writer::short_text(std::string_view text) {
    // The length byte holds the cut length, so a reader gets back exactly the bytes kept.
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    u8(static_cast<std::uint8_t>(length));
    bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), length));
}

void byte_reader::fail(std::string_view problem) const {
    throw recording_error(std::string(what_) + ": " + std::string(problem));
}

void byte_reader::need(std::size_t count) const {
    // has() subtracts position_ from the size; position_ only moves after a check, so this never
    // wraps.
    if (!has(count)) fail("record cut short");
}

std::uint8_t byte_reader::u8() {
    need(1);
    return bytes_[position_++];
}

std::uint16_t byte_reader::u16() {
    need(2);
    const auto value = static_cast<std::uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
    position_ += 2;
    return value;
}

std::uint32_t byte_reader::u32() {
    need(4);
    std::uint32_t value = 0;
    // need(4) has checked all four bytes, so the loop may advance position_ byte by byte.
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(bytes_[position_++]) << shift;
    return value;
}

std::uint64_t byte_reader::u64() {
    need(8);
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 8) value |= static_cast<std::uint64_t>(bytes_[position_++]) << shift;
    return value;
}

std::span<const std::uint8_t> byte_reader::bytes(std::size_t count) {
    need(count);
    // The span points into the reader's bytes without copying, so it is only valid while those
    // bytes live.
    const std::span<const std::uint8_t> span = bytes_.subspan(position_, count);
    position_ += count;
    return span;
}

std::string_view byte_reader::text(std::size_t length) {
    const std::span<const std::uint8_t> span = bytes(length);
    return {reinterpret_cast<const char*>(span.data()), span.size()};
}

std::uint32_t little_u32(std::span<const std::uint8_t, 4> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw recording_error("cannot open " + path);
    // istreambuf_iterator takes every byte, whitespace included, of the binary stream.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace recording_format
