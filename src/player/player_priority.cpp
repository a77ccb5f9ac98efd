/*
 * Lowers the calling thread's scheduling priority and turns any refusal by the system into a
 * boost::system::system_error. On Windows it sets the thread below normal; elsewhere it raises the
 * thread's own nice value by player_nice_step, capped at highest_nice.
 */
#include "player/player_priority.hpp"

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

#ifdef _WIN32

void lower_player_thread_priority() {
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL))
        throw boost::system::system_error(static_cast<int>(GetLastError()),
                                          boost::system::system_category());
}

#else

namespace {
[[noreturn]] void throw_errno() {
    throw boost::system::system_error(errno, boost::system::system_category());
}
constexpr int highest_nice = 19;
}  // namespace

void lower_player_thread_priority() {
    // On Linux a nice value belongs to the thread whose id is given, not to the process.
    const auto thread = static_cast<id_t>(gettid());
    // getpriority can return -1 as a real nice value, so errno is cleared first and only a -1 with
    // errno set counts as failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) throw_errno();
    // For example, a nice value of 17 gives min(22, 19) = 19; at 19 already the target equals the
    // current value and no call is made.
    const int target = std::min(current + player_nice_step, highest_nice);
    if (target == current) return;
    if (setpriority(PRIO_PROCESS, thread, target) != 0) throw_errno();
}

#endif

}  // namespace quorvane
