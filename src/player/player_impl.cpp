#include "player/player_impl.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "platform/thread_priority.hpp"

namespace quorvane {

int player_thread_count(unsigned processors) {
    const unsigned capacity = static_cast<unsigned>(player_impl::thread_capacity);
    return static_cast<int>(std::clamp(processors, 1u, capacity));
}

player_impl::player_impl() : player_impl(own_steps_, std::cout, std::cout, std::cerr, 0) {}

player_impl::player_impl(player_steps& steps, std::ostream& decoder_out, std::ostream& model_out,
                         std::ostream& errors, unsigned processors)
    : steps_(steps), decoder_out_(decoder_out), model_out_(model_out), errors_(errors),
      processors_(processors) {}

player_impl::~player_impl() {
    try {
        stop();
    } catch (...) {
    }
}

void player_impl::start() {
    try {
        thread_count_ = player_thread_count(processors_ != 0 ? processors_ : boost::thread::hardware_concurrency());
        pipeline_.reset();
        // A second thread plans beside the first, on the extended model; on one processor
        // there is only the first.
        pipeline_.planner_enabled = thread_count_ > 1;
        pipeline_.extended_enabled = thread_count_ > 1;
        exchange_.prepare(thread_count_);
        started_ = static_cast<std::size_t>(thread_count_);
        for (int index = 0; index < thread_count_; ++index)
            threads_[static_cast<std::size_t>(index)] =
                boost::thread(&player_impl::thread_main, this, index);
    } catch (...) {
        stop();
        throw;
    }
}

void player_impl::stop() {
    exchange_.close();
    for (std::size_t i = 0; i < started_; ++i) {
        threads_[i].interrupt();
        // An entry stays empty when its thread could not be created.
        if (threads_[i].joinable()) threads_[i].join();
    }
    started_ = 0;
}

std::uint8_t player_impl::hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                    std::uint8_t ping, const sent_keys& keys) {
    exchange_.frame_free.take_all();
    pipeline_.decode_datagram(datagram, keys, decoder_out_);
    // Decoding first gives the decision on the previous frame the longest time to arrive.
    exchange_.take_all_proposals();
    // An old or repeated frame is answered as the frame before it was; the proposals made
    // since wait for the next new frame.
    const std::uint8_t key = pipeline_.frame_is_new() ? exchange_.take_best_key() : pipeline_.key_sent_last();
    pipeline_.record_key(ping, key);
    exchange_.frame_ready.post_all();
    return key;
}

std::uint8_t player_impl::answer_without_frame() {
    const std::uint8_t key = exchange_.best_key_so_far();
    pipeline_.note_key_sent(key);
    return key;
}

void player_impl::thread_main(int index) {
    std::int32_t score = 0;
    std::uint8_t key = 0;
    std::uint32_t updates = 0;  // each thread's k-th decision follows the k-th update
    try {
        lower_player_thread_priority();
        for (;;) {
            steps_.decide(pipeline_, index, score, key);
            exchange_.propose(index, score, key);
            if (observer_ != nullptr) observer_->decided(pipeline_, index, updates, score, key);
            ++updates;
            if (index == 0) {
                exchange_.frame_ready.take();
                steps_.update(pipeline_, model_out_);
                exchange_.frame_free.post();
                exchange_.followers_go.post_all();
            } else {
                exchange_.followers_go.take();
            }
        }
    } catch (const boost::thread_interrupted&) {
        // stop, or a closed exchange: nothing to say
    } catch (const std::exception& error) {
        // One write, so that no line of the network thread's lands inside it.
        errors_ << "Error: " + std::string(error.what()) + "\n" << std::flush;
    } catch (...) {
        errors_ << "Error: Unknown exception\n" << std::flush;
    }
    exchange_.close();
}

}  // namespace quorvane
