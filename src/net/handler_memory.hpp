#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <utility>

namespace quorvane {

// Room for the handlers of one timer's waits, so that arming it again each frame allocates
// nothing. A wait cancelled by a new expiry still holds its handler until its completion has
// run, and a network thread that has fallen behind handles the frames queued for it back to
// back, each arming the timer again before any of those completions: every frame of such a
// run holds a slot. Room for a run of seven; a larger handler, or an eighth at once, goes to
// the heap.
class handler_memory {
public:
    handler_memory() = default;
    handler_memory(const handler_memory&) = delete;
    handler_memory& operator=(const handler_memory&) = delete;

    void* allocate(std::size_t size) {
        for (slot& s : slots_)
            if (!s.in_use && size <= sizeof(s.bytes)) {
                s.in_use = true;
                return s.bytes;
            }
        return ::operator new(size);
    }

    void deallocate(void* pointer) {
        for (slot& s : slots_)
            if (pointer == s.bytes) {
                s.in_use = false;
                return;
            }
        ::operator delete(pointer);
    }

private:
    struct slot {
        alignas(std::max_align_t) unsigned char bytes[256];
        bool in_use = false;
    };
    std::array<slot, 8> slots_{};
};

// The allocator that an asynchronous operation finds on its handler.
template <typename T>
class handler_allocator {
public:
    using value_type = T;

    explicit handler_allocator(handler_memory& memory) : memory_(&memory) {}
    template <typename U>
    handler_allocator(const handler_allocator<U>& other) noexcept : memory_(other.memory_) {}

    T* allocate(std::size_t n) { return static_cast<T*>(memory_->allocate(sizeof(T) * n)); }
    void deallocate(T* pointer, std::size_t) { memory_->deallocate(pointer); }

    bool operator==(const handler_allocator& other) const noexcept { return memory_ == other.memory_; }

private:
    template <typename>
    friend class handler_allocator;
    handler_memory* memory_;
};

// A handler that carries the memory its operation is to use.
template <typename Handler>
class handler_in_memory {
public:
    using allocator_type = handler_allocator<Handler>;

    handler_in_memory(handler_memory& memory, Handler handler)
        : memory_(memory), handler_(std::move(handler)) {}

    allocator_type get_allocator() const noexcept { return allocator_type(memory_); }

    template <typename... Args>
    void operator()(Args&&... args) {
        handler_(std::forward<Args>(args)...);
    }

private:
    handler_memory& memory_;
    Handler handler_;
};

template <typename Handler>
handler_in_memory<Handler> in_memory(handler_memory& memory, Handler handler) {
    return handler_in_memory<Handler>(memory, std::move(handler));
}

}  // namespace quorvane
