#pragma once

// A network between the player and the server that loses, duplicates and holds back datagrams,
// made deterministic: each direction draws every datagram's fate from a sequence of its own,
// seeded from the game's seed, so that a game with the same seed meets the same faults.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace arcade {

// The chance of each fault per datagram; a datagram meets at most one of them.
struct network_options {
    double loss = 0.0;       // dropped
    double duplicate = 0.0;  // delivered twice, at once
    double delay = 0.0;      // held back 5 to 30 ms, so that later datagrams overtake it

    bool faulty() const { return loss > 0.0 || duplicate > 0.0 || delay > 0.0; }
    bool operator==(const network_options&) const = default;
};

// "loss=0.1,duplicate=0.1,delay=0.1": any of the three, in any order; each chance 0 to 1, and
// together at most 1. Throws std::invalid_argument with the reason.
network_options parse_network_options(std::string_view text);
std::string to_string(const network_options& options);

inline constexpr std::chrono::microseconds shortest_delay{5000};
inline constexpr std::chrono::microseconds longest_delay{30000};

enum class datagram_fate : std::uint8_t { delivered, lost, duplicated, delayed };

struct fault {
    datagram_fate fate = datagram_fate::delivered;
    std::chrono::microseconds delay{0};  // for a delayed datagram: how long it is held
};

// What one direction did to its datagrams.
struct fault_counts {
    std::int64_t datagrams = 0;
    std::int64_t lost = 0;
    std::int64_t duplicated = 0;
    std::int64_t delayed = 0;

    fault_counts& operator+=(const fault_counts& other);
    bool operator==(const fault_counts&) const = default;
};

// Both directions of a game.
struct network_counts {
    fault_counts to_player;    // frame datagrams
    fault_counts from_player;  // key and name datagrams (and anything else the player sends)

    network_counts& operator+=(const network_counts& other);
    bool operator==(const network_counts&) const = default;
};

nlohmann::json to_json(const network_counts& counts);
// "to player 1800 frames: 180 lost, 179 twice, 181 late; from player ..."
std::string network_line(const network_counts& counts);

// One direction of the faulty network. The fates come from a 64-bit mixing sequence of the
// seed alone, the same on every platform.
class faulty_link {
public:
    enum class direction : std::uint8_t { to_player = 0, from_player = 1 };

    faulty_link(const network_options& options, std::uint32_t game_seed, direction way);

    // The fate of the next datagram, counted.
    fault next();
    const fault_counts& counts() const { return counts_; }

private:
    std::uint64_t draw();

    network_options options_;
    std::uint64_t state_;
    fault_counts counts_;
};

}  // namespace arcade
