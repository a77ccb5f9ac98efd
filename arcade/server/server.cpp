// arcade-server: serves the game over UDP to one player at a time.

#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "arcade/server/server_options.hpp"
#include "arcade/server/server_udp.hpp"

int main(int argc, char* argv[]) {
    arcade::parsed_server_options parsed;
    // A bad command line is reported with a hint and exit code 1 before any socket exists.
    try {
        parsed = arcade::parse_server_options(argc, argv);
    } catch (const arcade::options_error& error) {
        std::cerr << "arcade-server: " << error.what() << "\n"
                  << "Try 'arcade-server --help'." << std::endl;
        return 1;
    }
    // --help prints the text and exits 0 without starting the server.
    if (parsed.help) {
        std::cout << parsed.help_text;
        return 0;
    }
    try {
        boost::asio::io_context io;
        arcade::server_timing timing;
        // isatty returns 1 only for a terminal, so live status is off when output is redirected.
        timing.live_status = isatty(STDOUT_FILENO) == 1;
        arcade::game_server server(io, parsed.options, std::cout, timing);
        // Ctrl-C or a termination request ends the running game with its summary.
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        // A wait that ends with an error, as when it is cancelled, skips the interrupt; the wait
        // is not renewed, so only the first signal reaches the server.
        signals.async_wait([&server](const boost::system::error_code& error, int) {
            if (!error) server.interrupt();
        });
        server.start();
        // Exceptions from handlers leave run and are reported below with exit code 1.
        io.run();
    } catch (const std::exception& error) {
        std::cerr << "arcade-server: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
