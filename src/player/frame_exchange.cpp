/*
 * Keeps the exchange's state: prepare sizes every gate and posts the tokens of a free frame and of
 * threads that have already proposed, propose records the best offer under the mutex and then
 * posts the thread's token, and the hand-over's reads either clear or keep the best score.
 */
#include "player/frame_exchange.hpp"

namespace quorvane {

void frame_exchange::prepare(int thread_count) {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        best_key = 0;
        best_score = 0;
        proposals_made = 0;
    }
    // Thread 0 fills followers_go with post_all, so its limit is the number of further threads;
    // with one thread it is 0.
    followers_go.open(thread_count - 1);
    frame_ready.open(1);
    frame_free.open(1);
    frame_free.post();  // the frame starts free
    threads = thread_count;
    // Every thread starts as having proposed, so the first hand-over waits for nothing.
    for (int i = 0; i < thread_capacity; ++i) {
        gate& own = proposals[static_cast<std::size_t>(i)];
        // Unused gates get limit 0, with no token.
        own.open(i < thread_count ? 1 : 0);
        if (i < thread_count) own.post();
    }
}

void frame_exchange::take_all_proposals() {
    for (int i = 0; i < threads; ++i) proposals[static_cast<std::size_t>(i)].take_all();
}

int frame_exchange::proposal_tokens() const {
    int tokens = 0;
    for (int i = 0; i < threads; ++i) tokens += proposals[static_cast<std::size_t>(i)].count();
    return tokens;
}

void frame_exchange::propose(int thread, std::int32_t score, std::uint8_t key) {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        if (score > best_score) {
            best_score = score;
            best_key = key;
        }
        proposals_made = static_cast<std::uint32_t>(proposals_made + 1u);
    }
    // Each thread's gate holds one token, so this waits until the hand-over has taken the thread's
    // previous proposal.
    proposals[static_cast<std::size_t>(thread)].post();
}

std::uint8_t frame_exchange::take_best_key() {
    boost::lock_guard<boost::mutex> lock(mutex);
    best_score = 0;
    return best_key;
}

std::uint8_t frame_exchange::best_key_so_far() const {
    boost::lock_guard<boost::mutex> lock(mutex);
    return best_key;
}

std::uint32_t frame_exchange::proposal_count() const {
    boost::lock_guard<boost::mutex> lock(mutex);
    return proposals_made;
}

void frame_exchange::close() {
    followers_go.close();
    frame_ready.close();
    frame_free.close();
    for (gate& own : proposals) own.close();
}

}  // namespace quorvane
