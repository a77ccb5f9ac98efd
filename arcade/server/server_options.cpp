/*
 * Turns the command line into server_options with Boost.Program_options, then checks what the
 * library cannot, such as ranges, the bind address, the watch address and the network spec. Every
 * problem is thrown as options_error, so main reports them all the same way. Most values are
 * written straight into the options, whose defaults also fill the help text. Port, seed and
 * network are read into the variables map and converted afterwards. --help returns before any
 * range check.
 */
#include "arcade/server/server_options.hpp"

#include <chrono>
#include <sstream>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/program_options.hpp>

#include "watch/watch_server.hpp"

#include "arcade/game/variant.hpp"

namespace arcade {

namespace po = boost::program_options;

parsed_server_options parse_server_options(int argc, const char* const argv[]) {
    parsed_server_options parsed;
    server_options& options = parsed.options;
    // The port is read as 32 bits so that a value too large for a port gets the --port message
    // below.
    std::uint32_t port = options.port;
    po::options_description description(
        "Usage: arcade-server [options]\n"
        "Serves the game over UDP to the first client that sends a key datagram.\n"
        "Exit code 0 when the games are over, 1 on a bad command line or a network error.\n"
        "Options");
    description.add_options()
        ("help", "show this text")
        ("bind", po::value<std::string>(&options.bind)->default_value(options.bind),
         "IPv4 address to listen on")
        ("port", po::value<std::uint32_t>(&port)->default_value(port),
         "UDP port to listen on (0: any free port)")
        ("seed", po::value<std::uint32_t>(), "seed of the first game (default: from the clock)")
        ("frames", po::value<std::int64_t>(&options.frames)->default_value(options.frames),
         "match length in frames")
        ("fps", po::value<std::int32_t>(&options.fps)->default_value(options.fps),
         "frames per second")
        ("games", po::value<std::int32_t>(&options.games)->default_value(options.games),
         "games to serve in a row")
        ("variant", po::value<std::int32_t>(&options.variant)->default_value(options.variant),
         "the arcade's own choices: 0 (its default) to 3, see docs/variants.md")
        ("record", po::value<std::string>(&options.record),
         "write a recording of the games to this file (arcade-replay makes a page of it)")
        ("json", po::value<std::string>(&options.json), "write the summaries as JSON to this file")
        ("quiet", po::bool_switch(&options.quiet), "print nothing but errors")
        ("watch", po::value<std::string>(&options.watch),
         "serve a live page of the games at ADDR:PORT (PORT alone: on 127.0.0.1), for a browser")
        ("network", po::value<std::string>(),
         "the network path while a game runs, e.g. latency=25,jitter=4,loss=0.1,duplicate=0.1,delay=0.1: "
         "each datagram either way takes the latency (milliseconds, one way) and a further 0 to "
         "jitter ms, and is dropped, sent twice, or held back a further 5-30 ms with these "
         "chances, drawn from the game's seed (the game-over text is never lost)");

    po::variables_map values;
    try {
        // Library errors such as an unknown option or an unparseable value are passed on as
        // options_error with the library's own message.
        po::store(po::command_line_parser(argc, argv).options(description).run(), values);
        po::notify(values);
    } catch (const po::error& error) {
        throw options_error(error.what());
    }
    // Help is checked only after parsing, so a value that cannot be parsed fails even alongside
    // --help.
    if (values.count("help") != 0) {
        std::ostringstream text;
        text << description;
        parsed.help = true;
        parsed.help_text = text.str();
        return parsed;
    }
    // The port is range-checked before the narrowing cast, so 70000 is rejected instead of
    // wrapping to 4464.
    if (port > 65535) throw options_error("--port must be at most 65535");
    options.port = static_cast<std::uint16_t>(port);
    if (options.frames < 1) throw options_error("--frames must be at least 1");
    if (options.fps < 1 || options.fps > 100000) throw options_error("--fps must be 1 to 100000");
    if (options.games < 1) throw options_error("--games must be at least 1");
    if (!find_variant(options.variant))
        throw options_error("--variant must be 0 to " + std::to_string(variant_count - 1));
    boost::system::error_code error;
    // The overload taking an error code reports a bad address without throwing; the parsed address
    // itself is not kept.
    boost::asio::ip::make_address_v4(options.bind, error);
    if (error) throw options_error("--bind needs an IPv4 address, not '" + options.bind + "'");
    if (!options.watch.empty()) {
        std::string problem;
        // The watch address is only checked here; the result of parsing is dropped.
        if (!live_feed::parse_watch_address(options.watch, problem)) throw options_error("--watch: " + problem);
    }
    if (values.count("network") != 0) {
        try {
            options.network = parse_network_options(values["network"].as<std::string>());
        } catch (const std::invalid_argument& error) {
            throw options_error(std::string("--network: ") + error.what());
        }
    }
    // --seed has no default_value, so its count tells whether it was given.
    if (values.count("seed") != 0) {
        options.seed = values["seed"].as<std::uint32_t>();
    } else {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Microseconds since the epoch are cut to their low 32 bits, so clock seeds repeat about
        // every 4295 seconds (roughly 71.6 minutes).
        options.seed = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }
    return parsed;
}

}  // namespace arcade
