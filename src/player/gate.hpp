#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace quorvane {

// A counting gate between the network thread and the player thread: `count` tokens out of
// `limit`. Each operation runs under the gate's own mutex. An operation that has to wait
// throws boost::thread_interrupted instead once the gate is closed; one whose condition
// already holds completes even on a closed gate. Waits are interruption points.
class gate {
public:
    gate() = default;
    gate(const gate&) = delete;
    gate& operator=(const gate&) = delete;

    // Makes the gate ready for a run: the given capacity, no tokens, not closed.
    void open(int limit);

    void post();      // waits while full, then adds one token
    void take();      // waits while empty, then removes one token
    void post_all();  // waits until empty, then fills the gate
    void take_all();  // waits until full, then empties the gate
    void close();     // never waits; wakes every waiter

    int count() const;
    bool is_closed() const;
    int waiting() const;  // threads inside a wait now

private:
    using lock_type = boost::unique_lock<boost::mutex>;
    // One wait on `condition`, unless the gate is closed.
    void wait(boost::condition_variable& condition, lock_type& lock);

    mutable boost::mutex mutex_;
    boost::condition_variable full_;   // notified when count reaches limit
    boost::condition_variable empty_;  // notified when count reaches 0
    int limit_ = 0;
    int count_ = 0;  // 0 <= count_ <= limit_
    int waiting_ = 0;
    bool closed_ = false;
};

}  // namespace quorvane
