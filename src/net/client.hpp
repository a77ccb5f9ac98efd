#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/datagrams.hpp"
#include "net/extra_keys.hpp"
#include "net/handler_memory.hpp"
#include "player/player_impl.hpp"

namespace quorvane {

inline constexpr std::string_view game_service = "1979";
inline constexpr std::chrono::milliseconds keep_alive_period{5000};

// The network side of the player. It owns the UDP socket connected to the game server, the
// keep-alive timer and the I/O loop that runs their handlers, and the player that every frame
// is handed to. All of it runs on the thread that calls run(): the handlers never overlap,
// so no field here needs a lock, and the player thread never touches any of them.
//
// Until the first frame arrives a key datagram leaves at once and then once every keep-alive
// period; from then on each frame is answered by exactly one key datagram, and the first two
// frames also by the player's name. Once the frames show that the network loses or holds back
// datagrams, the answer goes once more shortly before the server's next tick, and a frame that
// is overdue is answered without it (see extra_keys).
class client {
public:
    // The service and the keep-alive period are the game's own by default; progress lines go
    // to `out`.
    explicit client(std::ostream& out = std::cout, std::string service = std::string(game_service),
                    std::chrono::milliseconds keep_alive = keep_alive_period);
    // For tests: the player runs `steps` and its thread writes its warnings and its "Error: "
    // line to `player_out`; `raise_priority` is what run() does to the network thread's
    // priority.
    client(player_steps& steps, std::ostream& player_out, void (*raise_priority)(),
           std::ostream& out, std::string service, std::chrono::milliseconds keep_alive);
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Runs the connection to `server` to its end on the calling thread, which it raises to the
    // highest priority an ordinary process may take; the player thread keeps the priority the
    // calling thread had. Returns when the server sends a text once the game has started;
    // throws on every failure, after closing the socket and stopping the player.
    void run(const std::string& server);

private:
    void run_network_phase();
    void connect_to_server();

    // Every receive fills the buffer from its start; at most one is pending at a time.
    void start_receive();
    void handle_receive(const boost::system::error_code& error, std::size_t length);
    void handle_frame();
    void handle_text(std::span<const std::uint8_t> datagram);
    void read_what_is_left(const boost::system::error_code& refusal);
    void stop_if_refused();

    // Before the first frame each key datagram re-arms the timer; the wait pending when the
    // first frame arrives still expires once and sends one more.
    void start_timer(std::chrono::milliseconds delay);
    void handle_timer(const boost::system::error_code& error);

    void send_key_command();
    void send_name();

    // The extra key datagrams: after each answer, the timers for the answer once more and for
    // an answer to an overdue frame, each cancelled when none is due.
    void arm_extra_keys(std::chrono::microseconds now);
    void handle_resend(const boost::system::error_code& error);
    void handle_overdue(const boost::system::error_code& error);
    void send(std::span<const std::uint8_t> datagram);

    // One line, newline included, in one write, flushed at once.
    void print_line(std::string_view first, std::string_view second = {},
                    std::string_view third = {});

    bool connected_ = false;
    player_impl player_;
    std::unique_ptr<std::array<std::uint8_t, receive_buffer_size>> receive_buffer_;
    // What is left in the socket once the server has gone, read while a receive may still be
    // waiting on `receive_buffer_`.
    std::unique_ptr<std::array<std::uint8_t, receive_buffer_size>> left_buffer_;
    // A send refused by the system (nothing listens at the server's port any more), dealt with
    // once the handler that sent it has finished.
    boost::system::error_code refusal_;
    int name_sends_left_ = 0;
    std::string server_;
    outgoing_keys keys_;
    extra_keys extra_;
    key_datagram_bytes last_answer_{};  // the key datagram that answered last
    const name_datagram_bytes name_datagram_ = make_name_datagram();
    // The memory of the extra key datagrams' waits, built before and destroyed after the I/O
    // loop and the timers that may still hold a wait in it.
    handler_memory resend_memory_;
    handler_memory overdue_memory_;
    boost::asio::io_context io_;
    boost::asio::steady_timer timer_;
    boost::asio::steady_timer resend_timer_;
    boost::asio::steady_timer overdue_timer_;
    boost::asio::ip::udp::socket socket_;

    void (*const raise_priority_)();
    const std::string service_;
    const std::chrono::milliseconds keep_alive_;
    std::ostream& out_;
    // Room for the longest line: "Server: ", a text of 1023 bytes, "." and the newline.
    std::array<char, 8 + receive_buffer_size + 2> line_{};
};

}  // namespace quorvane
