/*
 * Implements the gate as a count under one mutex with two condition variables: posts and takes
 * wait on empty_ or full_ in a loop, and each change that brings the count to 0 or to the limit
 * wakes the other side. close sets a flag, so waits still pending or begun later throw.
 */
#include "player/gate.hpp"

#include <boost/thread/exceptions.hpp>

namespace quorvane {

void gate::open(int limit) {
    lock_type lock(mutex_);
    limit_ = limit;
    count_ = 0;
    closed_ = false;
}

void gate::wait(boost::condition_variable& condition, lock_type& lock) {
    // Checked before every wait, so a looping post or take that wakes after close throws instead
    // of waiting again.
    if (closed_) throw boost::thread_interrupted();
    ++waiting_;
    try {
        condition.wait(lock);
    } catch (...) {  // an interruption, with the mutex held again
        --waiting_;
        throw;
    }
    --waiting_;
}

void gate::post() {
    lock_type lock(mutex_);
    while (count_ == limit_) wait(empty_, lock);
    ++count_;
    // Only reaching the limit wakes full_ waiters.
    if (count_ == limit_) full_.notify_all();
}

void gate::take() {
    lock_type lock(mutex_);
    while (count_ == 0) wait(full_, lock);
    --count_;
    if (count_ == 0) empty_.notify_all();
}

void gate::post_all() {
    lock_type lock(mutex_);
    while (count_ != 0) wait(empty_, lock);
    count_ = limit_;
    full_.notify_all();
}

void gate::take_all() {
    lock_type lock(mutex_);
    while (count_ != limit_) wait(full_, lock);
    count_ = 0;
    empty_.notify_all();
}

void gate::close() {
    lock_type lock(mutex_);
    closed_ = true;
    full_.notify_all();
    empty_.notify_all();
}

int gate::count() const {
    lock_type lock(mutex_);
    return count_;
}

bool gate::is_closed() const {
    lock_type lock(mutex_);
    return closed_;
}

int gate::waiting() const {
    lock_type lock(mutex_);
    return waiting_;
}

}  // namespace quorvane
