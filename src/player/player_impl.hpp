#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

#include <boost/thread/thread.hpp>

#include "player/decision_observer.hpp"
#include "player/frame_exchange.hpp"
#include "player/frame_pipeline.hpp"
#include "player/frame_player.hpp"
#include "player/player_steps.hpp"

namespace quorvane {

// The player: owns its pipeline (the decoded frame, the world model, the extended model, the
// decision context and the planner's state), the frame exchange and up to two player threads.
// The network thread hands each frame datagram over and gets back at once the best key
// command proposed since the last hand-over. Thread 0 updates the models from the frame and
// decides the next command on the world model; thread 1, where it runs, plans on the planner's
// copy of the models as that update left them and proposes only where it does better. Both decide while the network
// thread waits for the next datagram.
//
// Who touches what: `pipeline_.frame` belongs to the network thread from the hand-over's
// claim of frame_free to its post of frame_ready, and to thread 0 from its take of frame_ready
// to its post of frame_free. The world model, the extended model and the decision context are
// thread 0's alone; the decision reads the frame's fields through the world model's snapshot,
// taken during the update. Thread 1 reads only the planner's copy its decision belongs to, and
// starts each decision after thread 0 posts followers_go; two copies take turns, so it reads
// its copy without a lock while the next update writes the other (see frame_pipeline). start, hand_over and stop run on the network thread.
class player_impl final : public frame_player {
public:
    static constexpr int thread_capacity = 2;
    static_assert(thread_capacity <= frame_exchange::thread_capacity);

    player_impl();  // the pipeline's own steps; warnings to standard output, errors to standard error
    // For tests: the steps to run, and a stream for each writer: the decoder's messages (network
    // thread), the model's warnings and the thread's "Error: " lines (player thread); the
    // processor count the threads are started for (0: as the system reports it).
    player_impl(player_steps& steps, std::ostream& decoder_out, std::ostream& model_out,
                std::ostream& errors, unsigned processors = 1);
    ~player_impl() override;  // stops the thread if it still runs
    player_impl(const player_impl&) = delete;
    player_impl& operator=(const player_impl&) = delete;

    // Resets the world model, prepares the exchange and starts the player thread.
    void start();
    // Closes the exchange and joins the player thread; harmless when nothing runs.
    void stop();

    // Network thread only. Decodes the datagram into the frame, records the returned key
    // command in the frame's key history under `ping` (the ping number the answer will
    // carry) and passes the frame to the player thread. Waits only for the model update of
    // the previous frame; throws boost::thread_interrupted where it would have to wait on a
    // closed exchange.
    std::uint8_t hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram,
                           std::uint8_t ping, const sent_keys& keys) override;

    // Network thread only. The key command for the answer to a frame that is overdue: the best
    // proposal so far, which the next hand-over still takes. Waits for nothing.
    std::uint8_t answer_without_frame() override;

    // A watcher of every proposal (none by default); set before start.
    void set_observer(decision_observer* observer) { observer_ = observer; }

    int thread_count() const { return thread_count_; }
    // Proposals offered since start; a test waits on it to know a decision has arrived.
    std::uint32_t proposal_count() const { return exchange_.proposal_count(); }

private:
    void thread_main(int index);

    int thread_count_ = 0;
    frame_pipeline pipeline_;
    frame_exchange exchange_;
    std::array<boost::thread, thread_capacity> threads_;
    std::size_t started_ = 0;  // threads_[0, started_) have been started
    player_steps own_steps_;
    player_steps& steps_;
    std::ostream& decoder_out_;
    std::ostream& model_out_;
    std::ostream& errors_;
    unsigned processors_;  // 0: hardware_concurrency
    decision_observer* observer_ = nullptr;
};

// The number of player threads for a processor count as the system reports it (0 when it
// does not know): at least 1, at most the player's capacity. Thread 0 runs the decision; a
// second thread runs the planner beside it.
int player_thread_count(unsigned processors);

}  // namespace quorvane
