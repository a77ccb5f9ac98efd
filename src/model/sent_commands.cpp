#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

// The newest ping after `latched`, up to and with `last`, that went out for a frame at most
// `frame`: what a tick whose frames are `frame` behind latches, starting from `latched`.
std::uint8_t latch_after(const frame_snapshot& sent, std::uint8_t latched, std::uint8_t last, std::uint8_t frame) {
    while (latched != last) {
        const auto next = static_cast<std::uint8_t>(latched + 1);
        if (static_cast<std::int8_t>(sent.key_frames[next] - frame) > 0) break;
        latched = next;
    }
    return latched;
}

}  // namespace

void note_command_lag(world_model& world) {
    frame_snapshot& sent = world.snapshot;
    const auto lag = static_cast<std::uint8_t>(sent.frame_number - sent.key_frames[sent.ping_echo]);
    const bool plausible = lag >= 1 && lag <= longest_command_lag;
    world.lag_seen = plausible ? lag : 0;
    lags_seen& seen = world.lags;
    if (seen.frames >= seen.ring.size()) --seen.counts[seen.ring[seen.frames % seen.ring.size()]];
    seen.ring[seen.frames % seen.ring.size()] = world.lag_seen;
    ++seen.counts[world.lag_seen];
    ++seen.frames;
    // The lag seen most often lately; the one taken before keeps a tie.
    std::uint8_t most = sent.command_lag;
    std::uint8_t most_count = most != 0 ? seen.counts[most] : 0;
    for (std::uint8_t l = 1; l <= longest_command_lag; ++l) {
        if (seen.counts[l] > most_count) {
            most = l;
            most_count = seen.counts[l];
        }
    }
    if (most_count >= 2) sent.command_lag = most;
}

lag_span lags_lately(const world_model& world) {
    lag_span span;
    for (std::uint8_t l = 1; l <= longest_command_lag; ++l) {
        if (world.lags.counts[l] == 0) continue;
        if (span.least == 0) span.least = l;
        span.most = l;
    }
    return span;
}

std::uint8_t elapsed_command(const world_model& world, std::int32_t index) {
    const frame_snapshot& sent = world.snapshot;
    const auto earlier = static_cast<std::uint8_t>(sent.ping_echo - world.echo_advance);
    if (index == 0) return sent.key_history[earlier];
    // An echo older than the one before it: a key datagram held back on the way arrived after a
    // newer one and was latched in its place, at the latest in the tick before the frame.
    if (static_cast<std::int8_t>(sent.ping_echo - earlier) < 0) return sent.key_history[sent.ping_echo];
    if (sent.command_lag != 0) {
        // Elapsed frame `index` ran what the tick after the earlier frame's `index - 1`
        // latched.
        const auto tick = static_cast<std::uint8_t>(sent.frame_number - world.frames_advanced + index);
        const auto frame = static_cast<std::uint8_t>(tick - sent.command_lag);
        return sent.key_history[latch_after(sent, earlier, sent.ping_echo, frame)];
    }
    // The answer to the earlier frame, or the answer to a frame after it that the model did
    // not take in, one a frame; never a ping beyond the latest echo.
    const auto latched = static_cast<std::uint8_t>(world.previous_answer + index - 1);
    const bool after_earlier = static_cast<std::int8_t>(world.previous_answer - earlier) >= 0;
    const bool beyond_echo = static_cast<std::int8_t>(latched - sent.ping_echo) > 0;
    return sent.key_history[after_earlier && !beyond_echo ? latched : sent.ping_echo];
}

std::int32_t pending_commands(const frame_snapshot& sent, std::span<std::uint8_t, 256> commands) {
    const auto count = static_cast<std::uint8_t>(sent.next_ping - sent.ping_echo);
    if (sent.command_lag == 0 || count <= 1) {
        for (std::uint8_t k = 0; k < count; ++k)
            commands[k] = sent.key_history[static_cast<std::uint8_t>(sent.ping_echo + k)];
        return count;
    }
    // The frame just after this one runs the echo; the one `lag` after it, what the tick that
    // latches this frame's answers takes: the newest ping, unless it left too late for it.
    const std::int32_t lag = sent.command_lag;
    const auto newest = static_cast<std::uint8_t>(sent.next_ping - 1);
    std::uint8_t latched = sent.ping_echo;
    commands[0] = sent.key_history[latched];
    for (std::int32_t k = 1; k <= lag; ++k) {
        const auto frame = static_cast<std::uint8_t>(sent.frame_number + k - lag);
        latched = latch_after(sent, latched, newest, frame);
        commands[static_cast<std::size_t>(k)] = sent.key_history[latched];
    }
    return lag + 1;
}

}  // namespace quorvane
