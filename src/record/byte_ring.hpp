#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quorvane {

// Records of up to 65535 bytes between one thread that writes them and one that reads them,
// in memory reserved (and touched) when the ring is made: a push copies and never waits or
// allocates; where there is no room it refuses the record and the writer counts it.
//
// Who touches what: `head_` and the bytes from it on belong to the writer, `tail_` and the
// bytes before the head to the reader; each publishes its index with release and reads the
// other's with acquire.
class byte_ring {
public:
    // `capacity` is rounded up to a power of two.
    explicit byte_ring(std::size_t capacity);
    byte_ring(const byte_ring&) = delete;
    byte_ring& operator=(const byte_ring&) = delete;

    // Writer only. False, and nothing written, where the ring lacks room for the record.
    bool push(std::span<const std::uint8_t> record);
    // Reader only. The oldest record's length, copied into `into` (which holds 65535 bytes),
    // or 0 when the ring is empty.
    std::size_t pop(std::span<std::uint8_t> into);

    std::size_t capacity() const { return mask_ + 1; }

private:
    void copy_in(std::uint64_t at, std::span<const std::uint8_t> bytes);
    void copy_out(std::uint64_t at, std::span<std::uint8_t> bytes) const;

    std::size_t mask_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    alignas(64) std::atomic<std::uint64_t> head_{0};  // bytes ever written
    alignas(64) std::atomic<std::uint64_t> tail_{0};  // bytes ever read
};

}  // namespace quorvane
