/*
 * A single-writer, single-reader queue of length-prefixed records in a power-of-two byte array.
 * The two indices are 64-bit counts of bytes ever written and read, masked to find a position, so
 * head minus tail is always the bytes in use. push checks room against the reader's tail, writes a
 * 2-byte length and the record, then publishes the head. pop reads the length at the tail, copies
 * the record and publishes the new tail.
 */
#include "record/byte_ring.hpp"

#include <algorithm>
#include <bit>

namespace quorvane {

namespace {
// The length prefix is two bytes, low byte first, which is what limits a record to 65535 bytes.
constexpr std::size_t length_bytes = 2;
}

// The bytes are value-initialised, so every page is written once here and not on the first
// push that reaches it.
byte_ring::byte_ring(std::size_t capacity)
    : mask_(std::bit_ceil(std::max<std::size_t>(capacity, 64)) - 1),
      bytes_(std::make_unique<std::uint8_t[]>(mask_ + 1)) {}

void byte_ring::copy_in(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    const std::size_t start = static_cast<std::size_t>(at) & mask_;
    // Copies that run past the array's end wrap to its start; e.g. with capacity 64, at 60 and 10
    // bytes, 4 go to 60..63 and 6 to 0..5.
    const std::size_t first = std::min(bytes.size(), capacity() - start);
    std::copy_n(bytes.begin(), first, bytes_.get() + start);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), bytes_.get());
}

void byte_ring::copy_out(std::uint64_t at, std::span<std::uint8_t> bytes) const {
    const std::size_t start = static_cast<std::size_t>(at) & mask_;
    const std::size_t first = std::min(bytes.size(), capacity() - start);
    std::copy_n(bytes_.get() + start, first, bytes.begin());
    std::copy_n(bytes_.get(), bytes.size() - first, bytes.begin() + static_cast<std::ptrdiff_t>(first));
}

bool byte_ring::push(std::span<const std::uint8_t> record) {
    if (record.empty() || record.size() > 0xFFFF) return false;
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    // The room check covers both the prefix and the record, so a record is never half written.
    if (capacity() - (head - tail) < length_bytes + record.size()) return false;
    const std::array<std::uint8_t, length_bytes> length = {static_cast<std::uint8_t>(record.size()),
                                                           static_cast<std::uint8_t>(record.size() >> 8)};
    copy_in(head, length);
    copy_in(head + length_bytes, record);
    // The release store makes the copied bytes visible to the reader before it sees the new head.
    head_.store(head + length_bytes + record.size(), std::memory_order_release);
    return true;
}

std::size_t byte_ring::pop(std::span<std::uint8_t> into) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (head == tail) return 0;
    std::array<std::uint8_t, length_bytes> length{};
    copy_out(tail, length);
    const std::size_t size = static_cast<std::size_t>(length[0] | length[1] << 8);
    copy_out(tail + length_bytes, into.first(std::min(size, into.size())));
    // The tail moves past the whole record even when `into` was shorter, so a cut record is
    // skipped rather than read again.
    tail_.store(tail + length_bytes + size, std::memory_order_release);
    return std::min(size, into.size());
}

}  // namespace quorvane
