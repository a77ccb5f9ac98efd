#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "net/client.hpp"
#include "record/player_recorder.hpp"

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
    // a file that cannot be written is said in one line on `out`, and the game goes on.
    int run(int argc, const char* const argv[]);

private:
    void start_recording();

    std::vector<std::string> args_;
    client client_;
    std::string server_;
    std::ostream& out_;
    std::ostream& err_;
    player_recorder recorder_;
};

// Runs `body` under the program's top-level handlers and returns the exit code: 0 when it
// returns, 1 with "Error: " and the reason plus the usage line for a bad command line, 1 and
// nothing printed when the player was closed down (its thread has printed its own error),
// 1 with "Error: " and the reason for any other failure.
int run_with_handlers(std::ostream& err, const std::function<void()>& body);

}  // namespace quorvane
