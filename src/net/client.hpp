#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/datagrams.hpp"
#include "net/client_core.hpp"
#include "net/handler_memory.hpp"
#include "player/player_impl.hpp"

namespace quorvane {

inline constexpr std::string_view game_service = "1979";
inline constexpr std::chrono::milliseconds keep_alive_period{5000};

// The network side of the player over UDP. It owns the socket connected to the game server,
// the Asio timers and the I/O loop that runs their handlers, the player that every frame is
// handed to, and the client core that decides what goes out when (client_core.hpp). All of it
// runs on the thread that calls run(): the handlers never overlap, so no field here needs a
// lock, and the player thread never touches any of them.
class client : private client_port {
public:
    // The service and the keep-alive period are the game's own by default; redundant key
    // datagrams and held answers as the environment asks (QUORVANE_REDUNDANT_KEYS,
    // QUORVANE_HOLD_ANSWERS); progress lines go to `out`.
    explicit client(std::ostream& out = std::cout, std::string service = std::string(game_service),
                    std::chrono::milliseconds keep_alive = keep_alive_period,
                    bool redundant_keys = redundant_keys_asked());
    // For tests: the player runs `steps` and its thread writes its warnings and its "Error: "
    // line to `player_out`; `raise_priority` is what run() does to the network thread's
    // priority.
    client(player_steps& steps, std::ostream& player_out, void (*raise_priority)(),
           std::ostream& out, std::string service, std::chrono::milliseconds keep_alive,
           bool redundant_keys = false);
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Runs the connection to `server` to its end on the calling thread, which it raises to the
    // highest priority an ordinary process may take; the player thread keeps the priority the
    // calling thread had. Returns when the server sends a text once the game has started;
    // throws on every failure, after closing the socket and stopping the player.
    void run(const std::string& server);

    // Watchers of the network side and of the player threads (none by default); set before run.
    void set_observers(client_observer* network, decision_observer* player) {
        core_.set_observer(network);
        player_.set_observer(player);
    }

    // What the last run sent.
    const client_counts& counts() const { return core_.counts(); }

private:
    void run_network_phase();
    void connect_to_server();
    void cancel_timers();

    // Every receive fills the buffer from its start; at most one is pending at a time.
    void start_receive();
    void handle_receive(const boost::system::error_code& error, std::size_t length);
    void read_what_is_left(const boost::system::error_code& refusal);
    void stop_if_refused();

    void handle_timer(client_timer timer, const boost::system::error_code& error);

    // The core's port: the steady clock, the socket and the timers.
    std::chrono::microseconds now() override;
    void send(std::span<const std::uint8_t> datagram) override;
    void set_timer(client_timer timer, std::optional<std::chrono::microseconds> at) override;

    player_impl player_;
    client_core core_;
    std::unique_ptr<std::array<std::uint8_t, receive_buffer_size>> receive_buffer_;
    // What is left in the socket once the server has gone, read while a receive may still be
    // waiting on `receive_buffer_`.
    std::unique_ptr<std::array<std::uint8_t, receive_buffer_size>> left_buffer_;
    // A send refused by the system (nothing listens at the server's port any more), dealt with
    // once the handler that sent it has finished.
    boost::system::error_code refusal_;
    std::string server_;
    // The memory of each timer's wait, built before and destroyed after the I/O loop and the
    // timers that may still hold a wait in it.
    std::array<handler_memory, client_timer_count> timer_memory_;
    boost::asio::io_context io_;
    std::array<boost::asio::steady_timer, client_timer_count> timers_;
    boost::asio::ip::udp::socket socket_;

    void (*const raise_priority_)();
    const std::string service_;
};

}  // namespace quorvane
