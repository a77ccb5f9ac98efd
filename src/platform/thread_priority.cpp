#include "platform/thread_priority.hpp"

#include <algorithm>
#include <cerrno>

#include <boost/system/system_error.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quorvane {

namespace {
constexpr int lowest_nice = -20;
constexpr int highest_nice = 19;
}  // namespace

std::optional<int> nice_to_raise_to(int current_nice, unsigned long long nice_limit) {
    // RLIMIT_NICE counts from 1 (nice 19) to 40 (nice -20); larger or infinite limits allow
    // everything.
    const long long allowed = 20 - static_cast<long long>(std::min<unsigned long long>(nice_limit, 40));
    const int target = static_cast<int>(std::clamp<long long>(allowed, lowest_nice, highest_nice));
    if (current_nice <= target) return std::nullopt;
    return target;
}

#ifdef _WIN32

namespace {
void set_thread_priority(int priority) {
    if (!SetThreadPriority(GetCurrentThread(), priority))
        throw boost::system::system_error(static_cast<int>(GetLastError()),
                                          boost::system::system_category());
}
}  // namespace

void raise_thread_priority() { set_thread_priority(THREAD_PRIORITY_TIME_CRITICAL); }

void lower_player_thread_priority() { set_thread_priority(THREAD_PRIORITY_BELOW_NORMAL); }

#else

namespace {

[[noreturn]] void throw_errno() {
    throw boost::system::system_error(errno, boost::system::system_category());
}

// On Linux a nice value belongs to the thread whose id is given, not to the process.
id_t this_thread() { return static_cast<id_t>(gettid()); }

int current_nice(id_t thread) {
    // -1 is also a valid nice value: only errno tells a failure apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) throw_errno();
    return current;
}

void set_nice(id_t thread, int nice) {
    if (setpriority(PRIO_PROCESS, thread, nice) != 0) throw_errno();
}

}  // namespace

void raise_thread_priority() {
    const id_t thread = this_thread();
    // A process with the privilege to set any nice value gets the top of the ordinary range;
    // any other gets as far as its RLIMIT_NICE allows.
    if (setpriority(PRIO_PROCESS, thread, lowest_nice) == 0) return;
    if (errno != EPERM && errno != EACCES) throw_errno();
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) throw_errno();
    const auto target = nice_to_raise_to(current_nice(thread), limit.rlim_cur);
    if (target) set_nice(thread, *target);
}

void lower_player_thread_priority() {
    const id_t thread = this_thread();
    const int current = current_nice(thread);
    const int target = std::min(current + player_nice_step, highest_nice);
    if (target != current) set_nice(thread, target);
}

#endif

}  // namespace quorvane
