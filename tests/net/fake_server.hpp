#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "support/display_list.hpp"
#include "support/line_recorder.hpp"

namespace quorvane::testing {

using bytes = std::vector<std::uint8_t>;

// A game server played by the test: a UDP socket on 127.0.0.1 that answers whoever wrote to
// it last. Every wait has a deadline, so a client that stays silent fails the test instead
// of hanging it.
class fake_server {
public:
    explicit fake_server(unsigned short port = 0)
        : socket_(io_, boost::asio::ip::udp::endpoint(
                           boost::asio::ip::make_address_v4("127.0.0.1"), port)) {}

    unsigned short port() const { return socket_.local_endpoint().port(); }
    bool heard_from_client() const { return client_.port() != 0; }

    // The next datagram, or nothing when none arrives within `timeout`.
    std::optional<bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        pollfd ready{socket_.native_handle(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        bytes datagram(2048);
        const std::size_t length =
            socket_.receive_from(boost::asio::buffer(datagram), client_);
        datagram.resize(length);
        return datagram;
    }

    void send(std::span<const std::uint8_t> datagram) {
        if (!heard_from_client()) throw std::logic_error("no client to answer yet");
        socket_.send_to(boost::asio::buffer(datagram.data(), datagram.size()), client_);
    }

    // The server goes: its port is closed, and a datagram sent to it is refused.
    void close() { socket_.close(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint client_;
};

// A frame datagram whose display list stops at its first word.
inline bytes frame_datagram(std::uint8_t frame_number, std::uint8_t ping_echo) {
    const auto datagram = display_list().halt().datagram(frame_number, ping_echo);
    return {datagram.begin(), datagram.end()};
}

// A text datagram: the message and two trailing bytes that are not part of it.
inline bytes text_datagram(std::string_view text) {
    bytes datagram(text.begin(), text.end());
    datagram.push_back('!');
    datagram.push_back('?');
    return datagram;
}

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
inline unsigned short closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(
        io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    return socket.local_endpoint().port();
}

}  // namespace quorvane::testing
