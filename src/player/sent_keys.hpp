#pragma once

#include <array>
#include <cstdint>

namespace quorvane {

// The client's record of its recent key datagrams, by ping number: the key command each
// carried and the frame it went out for (the newest frame number the client had then; one more
// for each answer to a frame that was overdue). Only the 127 most recent ping numbers, p - 126
// to p, can hold a command: recording p clears the entry of p - 127, so that a stale command
// from the previous lap of the counter is never mistaken for a recent one.
struct sent_keys {
    std::array<std::uint8_t, 256> commands{};
    std::array<std::uint8_t, 256> frames{};

    void record(std::uint8_t ping, std::uint8_t command, std::uint8_t frame) {
        commands[ping] = command;
        frames[ping] = frame;
        commands[static_cast<std::uint8_t>(ping + 129)] = 0;
    }
};

}  // namespace quorvane
