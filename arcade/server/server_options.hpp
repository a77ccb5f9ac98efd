#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "arcade/server/network_faults.hpp"

namespace arcade {

struct server_options {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 1979;  // 0: any free port, as the system picks it
    std::uint32_t seed = 0;     // game i of a run (from 0) plays seed + i
    std::int64_t frames = 18000;
    std::int32_t fps = 60;
    std::int32_t games = 1;
    std::int32_t variant = 0;  // the arcade's own choices, 0..variant_count - 1
    std::string record;  // empty: no recording
    std::string json;    // empty: no JSON summary
    bool quiet = false;
    network_options network;  // faults of the network between the player and the server
    std::string watch;        // empty: no live page; else ADDR:PORT or PORT
};

// A command line the server cannot run with; the text says why.
class options_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct parsed_server_options {
    server_options options;
    bool help = false;
    std::string help_text;
};

// Without --seed the seed comes from the clock.
parsed_server_options parse_server_options(int argc, const char* const argv[]);

}  // namespace arcade
