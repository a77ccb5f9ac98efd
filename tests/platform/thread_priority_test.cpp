#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

namespace quorvane {
namespace {

struct nice_case {
    int current;
    unsigned long long limit;
    std::optional<int> expected;
};

TEST(NiceToRaiseTo, IsTheLowestTheLimitAllowsButNeverHigherThanNow) {
    const nice_case cases[] = {
        {0, 0, std::nullopt},     // the usual limit: nothing above normal
        {0, 20, std::nullopt},    // limit reaches exactly the current value
        {10, 20, 0},
        {10, 25, -5},
        {19, 1, std::nullopt},
        {19, 2, 18},
        {0, 40, -20},
        {0, 1000, -20},           // more than the scale has
        {0, RLIM_INFINITY, -20},
        {-20, 40, std::nullopt},
        {-5, 20, std::nullopt},   // already above what the limit grants: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(nice_to_raise_to(c.current, c.limit), c.expected)
            << "current " << c.current << ", limit " << c.limit;
}

int own_nice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(errno, 0);
    return nice;
}

// Runs `body` on a thread of its own, so that what it does to that thread's priority stays
// there, and hands back the failure it threw.
template <class Body>
void on_own_thread(Body body) {
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

// Whether this process may set a thread to the top of the ordinary range, tried on a thread
// that ends at once.
bool may_set_any_nice() {
    bool granted = false;
    on_own_thread([&] {
        granted = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0;
    });
    return granted;
}

TEST(RaiseThreadPriority, GoesAsHighAsTheLimitAllowsForTheCallingThreadOnly) {
    if (may_set_any_nice()) GTEST_SKIP() << "this process may set any nice value: no limit decides";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    rlimit generous{15, 15};  // nice values down to 5
    if (setrlimit(RLIMIT_NICE, &generous) != 0)
        GTEST_SKIP() << "this user may not widen RLIMIT_NICE";

    const int caller_nice = own_nice();
    int raised_from_ten = 0;
    int raised_from_two = 0;
    on_own_thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10), 0);
        raise_thread_priority();
        raised_from_ten = own_nice();
    });
    on_own_thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 2), 0);
        raise_thread_priority();
        raised_from_two = own_nice();
    });
    setrlimit(RLIMIT_NICE, &saved);

    EXPECT_EQ(raised_from_ten, 5);
    EXPECT_EQ(raised_from_two, 2);  // never lowered
    EXPECT_EQ(own_nice(), caller_nice);
}

TEST(RaiseThreadPriority, GoesToTheTopWhereThePrivilegeAllowsElseAsFarAsTheLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &limit), 0);
    const bool privileged = may_set_any_nice();
    const int caller_nice = own_nice();
    on_own_thread([&] {
        const int before = own_nice();
        raise_thread_priority();
        const int after = own_nice();
        if (privileged)
            EXPECT_EQ(after, -20);
        else
            EXPECT_EQ(after, nice_to_raise_to(before, limit.rlim_cur).value_or(before));
        EXPECT_LE(after, before);
    });
    EXPECT_EQ(own_nice(), caller_nice);
}

}  // namespace
}  // namespace quorvane
