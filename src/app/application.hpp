#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "live/player_feed.hpp"
#include "net/client.hpp"
#include "record/player_recorder.hpp"
#include "watch/watch_server.hpp"

namespace quorvane {

// The program: takes the server from the command line, runs the client to the end of the
// connection, and turns every failure into one report on standard error and the exit code.
class application {
public:
    // Progress goes to `out`, failures to `err`; the service and the keep-alive period are
    // the game's own by default.
    explicit application(std::ostream& out = std::cout, std::ostream& err = std::cerr,
                         std::string service = std::string(game_service),
                         std::chrono::milliseconds keep_alive = keep_alive_period);

    // The exit code: 0 when the server ended the game with a text, 1 for a bad command line
    // or any failure, the player thread's own included (it reports that one itself). Where
    // QUORVANE_RECORD names a file, the game is recorded into it (record/player_recorder.hpp);
    // a file that cannot be written is said in one line on `out`, and the game goes on. Where
    // QUORVANE_WATCH names an address, the live page is served there while the game runs
    // (watch/watch_server.hpp), its address said on `out`; without it, no thread, socket or
    // buffer of the page's is made.
    int run(int argc, const char* const argv[]);

private:
    void start_recording();
    void start_watching();

    std::vector<std::string> args_;
    client client_;
    std::string server_;
    std::ostream& out_;
    std::ostream& err_;
    // The recorder is destroyed first: its last records reach the feed while it lives.
    std::unique_ptr<live_feed::watch_server> watch_;
    std::unique_ptr<player_feed> feed_;
    player_recorder recorder_;
};

// Runs `body` under the program's top-level handlers and returns the exit code: 0 when it
// returns, 1 with "Error: " and the reason plus the usage line for a bad command line, 1 and
// nothing printed when the player was closed down (its thread has printed its own error),
// 1 with "Error: " and the reason for any other failure.
int run_with_handlers(std::ostream& err, const std::function<void()>& body);

}  // namespace quorvane
