#pragma once

#include <cstddef>
#include <cstdint>

#include "arcade/server/recording.hpp"
#include "player/sent_keys.hpp"

namespace arcade {

// The keys of a recorded game as the client sent them, in order: `answer` is called with each
// frame f and the key that answered it, and the client's record of the keys sent before it;
// the other keys (the first one and the keep-alive) only go into that record.
template <typename Answer>
void replay_keys(const recorded_game& game, Answer answer) {
    quorvane::sent_keys sent;
    std::int64_t answered = 0;  // the frames answered so far
    for (const recorded_key& key : game.keys) {
        const std::int64_t f = key.arrival_frame;
        const auto frame_number = static_cast<std::uint8_t>(f);
        if (f > answered && f < static_cast<std::int64_t>(game.frames.size())) {
            answer(static_cast<std::size_t>(f), key, sent);
            answered = f;
        }
        sent.record(key.key.ping, key.key.command, frame_number);
    }
}

}  // namespace arcade
