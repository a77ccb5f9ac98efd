// The allocation counter that the allocation tests rely on: it sees every form of operator new,
// on the threads asked for, and only while it lives.

#include "support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using testing::allocation_counter;

// One 8-byte operator new and its delete, which a live counter sees as exactly one allocation.
void allocate_once() { ::operator delete(::operator new(8)); }

TEST(allocation_counter, counts_each_form_of_operator_new_once) {
    // The aligned forms get 64, and their deletes are given the same alignment.
    constexpr std::align_val_t wide{64};
    struct form {
        const char* name;
        void (*allocate_and_free)();
    };
    // Each form once, including a zero-byte request, which still counts as one allocation.
    const form forms[] = {
        {"new", [] { ::operator delete(::operator new(24)); }},
        {"new[]", [] { ::operator delete[](::operator new[](24)); }},
        {"aligned new", [] { ::operator delete(::operator new(24, wide), wide); }},
        {"aligned new[]", [] { ::operator delete[](::operator new[](24, wide), wide); }},
        {"nothrow new", [] { ::operator delete(::operator new(24, std::nothrow)); }},
        {"nothrow new[]", [] { ::operator delete[](::operator new[](24, std::nothrow)); }},
        {"aligned nothrow new",
         [] { ::operator delete(::operator new(24, wide, std::nothrow), wide); }},
        {"aligned nothrow new[]",
         [] { ::operator delete[](::operator new[](24, wide, std::nothrow), wide); }},
        {"new of nothing", [] { ::operator delete(::operator new(0)); }},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        long allocated = 0;
        {
            // A fresh counter per form, so each starts at 0; it ends before the next one is built,
            // since two cannot live at once.
            const allocation_counter counter;
            f.allocate_and_free();
            allocated = counter.allocations();
        }
        EXPECT_EQ(allocated, 1);
    }
}

TEST(allocation_counter, sees_new_expressions_and_containers) {
    const allocation_counter counter;
    // The new-expression allocates the vector object and the room for its 10 ints, so at least one
    // allocation is counted.
    auto* probe = new std::vector<int>(10);
    const long after_new = counter.allocations();
    delete probe;
    EXPECT_GE(after_new, 1);

    std::vector<int> room;
    // Reserving room in a vector is one more allocation through operator new.
    room.reserve(35);
    EXPECT_GT(counter.allocations(), after_new);
}

TEST(allocation_counter, counts_only_while_it_lives) {
    // An allocation made before the counter exists is not in its count.
    void* before = ::operator new(8);
    long at_start = -1;
    {
        const allocation_counter counter;
        at_start = counter.allocations();
        ::operator delete(before);
    }
    EXPECT_EQ(at_start, 0);

    long second_at_start = -1;
    long second_after_one = -1;
    {
        const allocation_counter counter;
        second_at_start = counter.allocations();
        allocate_once();
        second_after_one = counter.allocations();
    }
    EXPECT_EQ(second_at_start, 0);  // a new counter starts from nothing
    EXPECT_EQ(second_after_one, 1);
}

TEST(allocation_counter, one_lives_at_a_time) {
    const allocation_counter counter;
    // The second counter throws from its constructor before touching the shared state, which
    // leaves the first one counting.
    EXPECT_THROW(allocation_counter{}, std::logic_error);
}

// The test's thread allocates twice, another thread once; the counter counts on every thread,
// on the test's thread or on the other thread, and is read on the test's thread.
TEST(allocation_counter, counts_on_every_thread_or_on_one) {
    enum class counted { every_thread, this_thread, other_thread };
    struct case_ {
        const char* name;
        counted threads;
        long expected;
    };
    const case_ cases[] = {
        {"every thread", counted::every_thread, 3},
        {"the test's thread", counted::this_thread, 2},
        {"the other thread", counted::other_thread, 1},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // go holds the other thread's allocation until the counter is built, and done holds the
        // read until that allocation is over.
        std::binary_semaphore go{0};
        std::binary_semaphore done{0};
        std::thread other([&] {
            go.acquire();
            allocate_once();
            done.release();
        });
        long allocated = 0;
        {
            // An optional, so each case builds its kind of counter in place, and it is destroyed
            // at the end of the block, before join.
            std::optional<allocation_counter> counter;
            if (c.threads == counted::every_thread) counter.emplace();
            if (c.threads == counted::this_thread) counter.emplace(std::this_thread::get_id());
            // Counting on the other thread needs its id, which exists once the thread has started.
            if (c.threads == counted::other_thread) counter.emplace(other.get_id());
            allocate_once();
            allocate_once();
            go.release();
            done.acquire();
            allocated = counter->allocations();
        }
        other.join();
        EXPECT_EQ(allocated, c.expected);
    }
}

}  // namespace
}  // namespace quorvane
