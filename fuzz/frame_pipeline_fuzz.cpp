// Any sequence of frame datagrams through the player's whole per-frame work, driven as the
// UDP client drives it: each frame is decoded, taken into the world model and decided on, and
// the command decided goes out with the answer to the next frame under the client's ping
// counter; the extended model follows each update and the second player thread's planner
// decides beside the first thread, each thread proposing as in the exchange. Frame numbers and
// ping echoes are whatever the bytes say: repeated, old, far ahead;
// display lists with more objects than tracks, more shots than shot entries, no halt.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fuzz_check.hpp"
#include "model/object_tracking.hpp"
#include "player/frame_pipeline.hpp"

using quorvane::fuzzing::require;

namespace {

// The client's ping counter and key history (sending ping p clears the entry of p - 127).
struct client_keys {
    std::array<std::uint8_t, 256> history{};
    std::uint8_t ping = 0;

    void send(std::uint8_t command) {
        history[ping] = command;
        ping = static_cast<std::uint8_t>(ping + 1);
        history[static_cast<std::uint8_t>(ping + 128)] = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh player per input, so that every finding replays from its input alone.
    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    quorvane::fuzzing::null_stream out;
    client_keys client;

    pipeline->reset();
    pipeline->extended_enabled = true;
    pipeline->planner_enabled = true;
    client.send(0);  // the key datagram that starts the game
    std::int32_t score = 0;
    std::uint8_t command = 0;
    std::int32_t planner_score = 0;
    std::uint8_t planner_command = 0;
    std::uint8_t proposed = 0;
    // Both threads decide; the best proposal wins, the first thread's among equals.
    const auto decide_both = [&] {
        pipeline->decide(0, score, command);
        pipeline->decide(1, planner_score, planner_command);
        if (score > 0) proposed = command;
        if (planner_score > score) proposed = planner_command;
    };
    decide_both();

    constexpr std::size_t frame_size = quorvane::frame_datagram_size;
    std::array<std::uint8_t, frame_size> datagram{};
    for (std::size_t offset = 0; offset < size; offset += frame_size) {
        // The last datagram may be cut short; its rest is zero.
        datagram.fill(0);
        std::copy_n(data + offset, std::min(frame_size, size - offset), datagram.begin());

        // As the hand-over: an old or repeated frame is answered with the key sent last.
        pipeline->decode_datagram(datagram, client.history, out);
        const std::uint8_t key = pipeline->frame_is_new() ? proposed : pipeline->key_sent_last();
        pipeline->record_key(client.ping, key);
        client.send(key);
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
