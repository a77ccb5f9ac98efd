// A peer's bytes as the arcade server takes them in: datagrams of any length and content from
// three senders, between ticks of the game they start. The server classifies them, starts a
// game for the first key, latches keys, keeps the name, records all of it, ends games and
// sums them up; none of it may crash or read beyond the bytes given.
//
// The input is a list of records. A byte of 0xC0 or more runs (byte & 0x3F) + 1 ticks. Any
// other byte is a datagram: sender (byte & 3) % 3, then a length byte L, the length being L,
// or 8 L when bit 0x20 of the first byte is set, then that many bytes (fewer at the input's
// end).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "arcade/server/server_summary.hpp"
#include "arcade/server/server_udp.hpp"
#include "fuzz_check.hpp"

using quorvane::fuzzing::require;

namespace {

namespace asio = boost::asio;

// Loopback ports nothing listens on: frames sent to a player here go nowhere.
const std::array<asio::ip::udp::endpoint, 3> senders = {
    asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 9),
    asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 10),
    asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 9),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    arcade::server_options options;
    options.port = 0;
    options.seed = 7;
    options.frames = 40;  // short games, so that games end and new ones start
    options.games = 1000;
    options.record = "/dev/null";
    arcade::server_timing timing;
    timing.clocked = false;
    // Neither a silent player nor the clock may change what an input does.
    timing.forfeit_after = std::chrono::hours(1);
    timing.rejoin_after = std::chrono::hours(1);

    asio::io_context io;
    quorvane::fuzzing::null_stream out;
    arcade::game_server server(io, options, out, timing);
    server.start();

    std::size_t cursor = 0;
    while (cursor < size) {
        const std::uint8_t op = data[cursor++];
        if (op >= 0xC0) {
            for (int tick = 0; tick <= (op & 0x3F); ++tick) server.tick();
            continue;
        }
        if (cursor == size) break;
        std::size_t length = data[cursor++];
        if ((op & 0x20) != 0) length *= 8;
        length = std::min({length, size - cursor, arcade::receive_buffer_size});
        server.receive(std::span<const std::uint8_t>(data + cursor, length), senders[(op & 3) % 3]);
        cursor += length;
    }
    server.interrupt();

    for (const arcade::game_summary& summary : server.summaries()) {
        require(summary.frames <= options.frames, "a game ran past its length");
        require(summary.player.size() <= arcade::player_name_size, "name longer than its field");
        for (const char c : summary.player) require(c >= 0x20 && c < 0x7F, "unprintable name");
        static_cast<void>(arcade::summary_line(summary));
    }
    static_cast<void>(arcade::to_json(server.summaries()).dump());
    return 0;
}
