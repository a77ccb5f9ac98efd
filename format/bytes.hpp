#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the recording files, read and written in one place: the player writes its own
// recording and the arcade reads it, and both sides write and read the view of what the player
// believed. Integers are little-endian in every record.
namespace recording_format {

// A recording that cannot be read: malformed, of an unknown version, or not a recording.
class recording_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A frame datagram as it came: the display's 1024 bytes, the frame number and the ping echo.
inline constexpr std::size_t frame_bytes = 1026;
using frame_datagram_bytes = std::array<std::uint8_t, frame_bytes>;

// Writes one record into room the caller holds (a fixed array on its stack: writing allocates
// nothing). What does not fit is left out and noted; the records' largest sizes are constants,
// so room of that size always fits.
class byte_writer {
public:
    explicit byte_writer(std::span<std::uint8_t> room) : room_(room) {}

    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    void flag(bool value) { u8(value ? 1 : 0); }
    void bytes(std::span<const std::uint8_t> data);
    // A text of at most 255 bytes after its u8 length (longer texts are cut).
    void short_text(std::string_view text);

    std::span<const std::uint8_t> written() const { return room_.first(size_); }
    std::size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }

private:
    std::span<std::uint8_t> room_;
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

// Reads records from decompressed bytes, every length checked: a read past the end throws
// recording_error naming `what` ("recording: record cut short"). Callers that take a record
// cut short for the end of a file cut off mid-game ask has() first.
class byte_reader {
public:
    byte_reader(std::span<const std::uint8_t> bytes, std::string_view what) : bytes_(bytes), what_(what) {}

    bool at_end() const { return position_ == bytes_.size(); }
    bool has(std::size_t count) const { return bytes_.size() - position_ >= count; }
    std::size_t position() const { return position_; }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    bool flag() { return u8() != 0; }
    std::span<const std::uint8_t> bytes(std::size_t count);
    template <std::size_t n>
    void bytes(std::array<std::uint8_t, n>& into) {
        const std::span<const std::uint8_t> from = bytes(n);
        std::copy(from.begin(), from.end(), into.begin());
    }
    std::string_view text(std::size_t length);
    std::string_view short_text() { return text(u8()); }

    // Throws recording_error: "<what>: <problem>".
    [[noreturn]] void fail(std::string_view problem) const;

private:
    void need(std::size_t count) const;

    std::span<const std::uint8_t> bytes_;
    std::string_view what_;
    std::size_t position_ = 0;
};

std::uint32_t little_u32(std::span<const std::uint8_t, 4> bytes);

// The bytes of a whole file; throws recording_error ("cannot open PATH") when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::string& path);

}  // namespace recording_format
