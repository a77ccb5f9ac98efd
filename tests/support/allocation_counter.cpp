#include "support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace quorvane::testing {
namespace {

// The live counter's state. It lives here rather than in the counter, and no thread touches it
// while it is being reset: `in_flight` holds the threads between their look at `counting` and
// their count, and the counter's destructor waits for them to leave.
std::atomic<bool> counter_alive{false};
std::atomic<bool> counting{false};
std::atomic<std::thread::id> counted_thread{};  // the id of no thread: every thread counts
std::atomic<long> counted{0};
std::atomic<int> in_flight{0};

void count_allocation() {
    in_flight.fetch_add(1);
    if (counting.load()) {
        const std::thread::id only = counted_thread.load();
        if (only == std::thread::id{} || only == std::this_thread::get_id()) counted.fetch_add(1);
    }
    in_flight.fetch_sub(1);
}

void* allocate(std::size_t size) {
    count_allocation();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t alignment) {
    count_allocation();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc takes whole multiples of the alignment only.
    if (size > std::numeric_limits<std::size_t>::max() - align) throw std::bad_alloc();
    const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded)) return memory;
    throw std::bad_alloc();
}

template <typename... Alignment>
void* allocate_or_null(std::size_t size, Alignment... alignment) noexcept {
    try {
        return allocate(size, alignment...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

allocation_counter::allocation_counter() : allocation_counter(std::thread::id{}) {}

allocation_counter::allocation_counter(std::thread::id thread) {
    if (counter_alive.exchange(true)) throw std::logic_error("one allocation counter at a time");
    counted.store(0);
    counted_thread.store(thread);
    counting.store(true);
}

allocation_counter::~allocation_counter() {
    counting.store(false);
    while (in_flight.load() != 0) std::this_thread::yield();
    counter_alive.store(false);
}

long allocation_counter::allocations() const { return counted.load(); }

}  // namespace quorvane::testing

// The replaced allocation functions, every form, so that all memory of the program comes from
// malloc and goes back to free; a sanitizer's own operator new never sees a pointer of ours.
// Kept out of line: inlined into a caller, GCC pairs the caller's new-expression with the free()
// inside, and its -Wmismatched-new-delete stops a -Werror build.
using quorvane::testing::allocate;
using quorvane::testing::allocate_or_null;

[[gnu::noinline]] void* operator new(std::size_t size) { return allocate(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return allocate(size); }
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment);
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                       const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::align_val_t,
                                       const std::nothrow_t&) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::align_val_t,
                                         const std::nothrow_t&) noexcept {
    std::free(memory);
}
