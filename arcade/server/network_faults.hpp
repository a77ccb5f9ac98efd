#pragma once

// The network path between the player and the server: a steady delay each way, jitter on top of
// it, and faults that lose, duplicate and hold back datagrams. It is made deterministic: each
// direction draws every datagram's fate and jitter from sequences of its own, seeded from the
// game's seed, so that a game with the same seed meets the same path again.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace arcade {

// The chance of each fault per datagram (a datagram meets at most one of them), and the time
// every datagram takes on its way.
struct network_options {
    double loss = 0.0;       // dropped
    double duplicate = 0.0;  // delivered twice, at once
    double delay = 0.0;      // held back a further 5 to 30 ms, so that later datagrams overtake it
    std::chrono::microseconds latency{0};  // steady, one way, for every datagram either way
    std::chrono::microseconds jitter{0};   // each datagram held a further 0 to this, uniform

    bool faulty() const { return loss > 0.0 || duplicate > 0.0 || delay > 0.0; }
    // Anything but a prompt, faultless path.
    bool shaped() const { return faulty() || latency.count() > 0 || jitter.count() > 0; }
    bool operator==(const network_options&) const = default;
};

// "latency=25,jitter=4,loss=0.1,duplicate=0.1,delay=0.1": any of them, in any order; each
// chance 0 to 1 and together at most 1, the times in milliseconds (fractions allowed, to the
// microsecond), 0 to 10 seconds. Throws std::invalid_argument with the reason.
network_options parse_network_options(std::string_view text);
// The path in the same words, only what is set: "latency=25,jitter=4", or "direct".
std::string to_string(const network_options& options);

inline constexpr std::chrono::microseconds shortest_delay{5000};
inline constexpr std::chrono::microseconds longest_delay{30000};

enum class datagram_fate : std::uint8_t { delivered, lost, duplicated, delayed };

struct fault {
    datagram_fate fate = datagram_fate::delivered;
    // How long the datagram (each copy of a duplicated one) is on its way: the latency, the
    // jitter drawn for it and, when it is held back, the time it is held.
    std::chrono::microseconds delay{0};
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

// One direction of the network path. The fates and the jitter come from two 64-bit mixing
// sequences of the seed alone, the same on every platform; a path without jitter draws the
// same fates as one with it.
class faulty_link {
public:
    enum class direction : std::uint8_t { to_player = 0, from_player = 1 };

    faulty_link(const network_options& options, std::uint32_t game_seed, direction way);

    // The fate of the next datagram, counted.
    fault next();
    const fault_counts& counts() const { return counts_; }
    const network_options& options() const { return options_; }

private:
    static std::uint64_t draw(std::uint64_t& state);
    static std::uint64_t first_state(std::uint32_t game_seed, direction way);

    network_options options_;
    std::uint64_t state_;
    std::uint64_t jitter_state_;
    fault_counts counts_;
};

}  // namespace arcade
