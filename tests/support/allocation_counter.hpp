#pragma once

// Counts heap allocations in a test program. allocation_counter.cpp replaces every global
// operator new and delete of the program it is linked into, so link it only into programs that
// count allocations.

#include <thread>

namespace quorvane::testing {

// Counts the calls of the global operator new, in all its forms, while it lives: on every
// thread, or on one thread only. One counter lives at a time; a second one throws
// std::logic_error.
class allocation_counter {
public:
    // Counts on every thread.
    allocation_counter();
    // Counts on the given running thread only, e.g. std::this_thread::get_id().
    explicit allocation_counter(std::thread::id counted_thread);
    // Returns once no thread can count any more.
    ~allocation_counter();

    allocation_counter(const allocation_counter&) = delete;
    allocation_counter& operator=(const allocation_counter&) = delete;

    // The allocations counted since construction; any thread may ask.
    long allocations() const;
};

}  // namespace quorvane::testing
