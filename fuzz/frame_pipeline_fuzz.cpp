// Any sequence of frame datagrams through the player's whole per-frame work, driven as the
// program drives it: the UDP client's core answers each frame (with its keep-alive and, asked
// for, its extra key datagrams, their timers run on a clock of the target's own, a frame period
// a datagram), and the player's steps run in the order its threads run them: each frame is taken
// into the world model and decided on by both threads, the extended model following each update
// and the planner deciding beside the first thread, each thread proposing as in the exchange.
// Frame numbers and ping echoes are whatever the bytes say: repeated, old, far ahead; display
// lists with more objects than tracks, more shots than shot entries, no halt.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fuzz_check.hpp"
#include "model/object_tracking.hpp"
#include "net/client_core.hpp"
#include "player/direct_player.hpp"
#include "player/frame_pipeline.hpp"

using quorvane::fuzzing::require;

namespace {

// The client's surroundings: sends go nowhere, the clock is the target's own.
class fuzz_port final : public quorvane::client_port {
public:
    std::chrono::microseconds now() override { return now_; }
    void send(std::span<const std::uint8_t> datagram) override {
        require(datagram.size() == quorvane::key_datagram_size || datagram.size() == quorvane::name_datagram_size,
                "the client sent a datagram of neither kind");
    }
    void set_timer(quorvane::client_timer timer, std::optional<std::chrono::microseconds> at) override {
        timers.set(timer, at);
    }

    std::chrono::microseconds now_{0};
    quorvane::timer_schedule timers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh player per input, so that every finding replays from its input alone.
    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    quorvane::fuzzing::null_stream out;
    pipeline->reset();
    pipeline->extended_enabled = true;
    pipeline->planner_enabled = true;
    quorvane::direct_player player(*pipeline, out);
    fuzz_port port;
    quorvane::client_settings settings;
    // The first byte, if odd, asks for the extra key datagrams; its second bit clear lets the
    // client hold answers, as the program does.
    settings.redundant_keys = size > 0 && (data[0] & 1) != 0;
    settings.hold_answers = size == 0 || (data[0] & 2) == 0;
    quorvane::client_core client(port, player, out, settings);

    std::int32_t score = 0;
    std::uint8_t command = 0;
    std::int32_t planner_score = 0;
    std::uint8_t planner_command = 0;
    const auto decide_both = [&] {
        pipeline->decide(0, score, command);
        player.propose(score, command);
        pipeline->decide(1, planner_score, planner_command);
        player.propose(planner_score, planner_command);
    };
    decide_both();
    client.start();

    constexpr std::size_t frame_size = quorvane::frame_datagram_size;
    constexpr std::chrono::microseconds period{16667};
    std::array<std::uint8_t, frame_size> datagram{};
    for (std::size_t offset = 0; offset < size; offset += frame_size) {
        // The timers due before the datagram, then the datagram a period after the last.
        const std::chrono::microseconds arrival = port.now_ + period;
        while (const auto due = port.timers.take_due(arrival, false)) {
            port.now_ = due->at;
            client.timer_expired(due->timer);
        }
        port.now_ = arrival;
        // The last datagram may be cut short; its rest is zero.
        datagram.fill(0);
        std::copy_n(data + offset, std::min(frame_size, size - offset), datagram.begin());
        client.take_datagram(datagram);
        pipeline->update(out);
        decide_both();

        require(score == 1, "thread 0 scores 1");
        require(command <= 0x1F, "command holds bits that are no button");
        require(planner_score >= 0, "the planner's score is negative");
        require(planner_command <= 0x1F, "the planner's command holds bits that are no button");
        for (const quorvane::track& t : pipeline->world.tracks) {
            require(t.history_length <= quorvane::track_history_room, "track history overrun");
            require(t.life >= 0 && t.life <= quorvane::life_lasting, "track life out of range");
        }
    }
    return 0;
}
