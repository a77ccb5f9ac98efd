#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "arcade/server/network_faults.hpp"
#include "arcade/server/recording.hpp"
#include "arcade/server/reply_timing.hpp"
#include "arcade/server/server_game.hpp"
#include "arcade/server/server_options.hpp"
#include "arcade/server/server_protocol.hpp"
#include "arcade/server/server_summary.hpp"
#include "watch/feed.hpp"
#include "watch/watch_server.hpp"

namespace arcade {

// How the server meets the clock: production uses the defaults; tests shorten the waits or
// drive the ticks themselves.
struct server_timing {
    bool clocked = true;  // a timer runs the ticks at the frame rate; false: the owner calls tick()
    std::chrono::milliseconds forfeit_after{5000};  // player silent this long forfeits
    // After a game, the finished player's late datagrams (its answers to the last frames) are
    // dropped for this long instead of starting the next game; after the last game the server
    // drains them for this long before it closes its socket.
    std::chrono::milliseconds rejoin_after{1000};
    bool live_status = false;  // redraw one status line on a terminal while a game runs
};

// The game server: the UDP socket, the frame timer and their handlers, and the game being
// served. Everything runs on the thread that runs the io_context. Nothing a peer sends is
// trusted: a datagram is a key, a name or counted and dropped, and the server sends only to
// the player of the running game.
class game_server {
public:
    // Binds the socket at once; throws boost::system::system_error when it cannot.
    game_server(boost::asio::io_context& io, const server_options& options, std::ostream& out,
                server_timing timing = {});
    ~game_server();

    std::uint16_t port() const;
    // Starts receiving; the first key datagram starts a game.
    void start();
    // One tick of the running game; the timer calls it when clocked.
    void tick();
    // Ends the running game as interrupted and stops serving.
    void interrupt();
    // One datagram of any length and content from `sender`, as the socket delivers it: a key
    // or name of the player, a key that starts a game, or counted and dropped.
    void receive(std::span<const std::uint8_t> datagram, const boost::asio::ip::udp::endpoint& sender);

    bool playing() const { return host_.has_value(); }
    bool done() const { return done_; }
    const game_host* current() const { return host_ ? &*host_ : nullptr; }
    const std::vector<game_summary>& summaries() const { return summaries_; }
    // Datagrams taken in so far, of any kind from anyone; lets a test wait until one arrived.
    std::int64_t datagrams_received() const { return datagrams_received_; }

private:
    using clock = std::chrono::steady_clock;

    void start_receive();
    void handle_receive(const boost::system::error_code& error, std::size_t length);
    // A datagram off the socket, through the network path when the player sent it.
    void arrive(std::span<const std::uint8_t> datagram, const boost::asio::ip::udp::endpoint& sender);
    void take_datagram(std::span<const std::uint8_t> datagram,
                       const boost::asio::ip::udp::endpoint& sender);
    void start_game();
    void schedule_tick();
    void handle_timer(const boost::system::error_code& error);
    void end_game(game_end end);
    void send_to(std::span<const std::uint8_t> datagram, const boost::asio::ip::udp::endpoint& peer);
    // The frame just drawn, through the network path.
    void send_frame();
    // A datagram between the player (`peer`) and the server meets its fate on the path: lost,
    // passed on at once, or held for the fault's delay, once or twice.
    void pass(bool to_player, std::span<const std::uint8_t> datagram,
              const boost::asio::ip::udp::endpoint& peer, const fault& f);
    void hold(bool to_player, std::span<const std::uint8_t> datagram,
              const boost::asio::ip::udp::endpoint& peer, std::chrono::microseconds delay);
    void schedule_release();
    void release_due();
    void show_status();
    // The frame just run to the live page's watchers, with the game's score and ships.
    void show_watchers();
    void print_summaries();
    void finish();

    const server_options options_;
    const server_timing timing_;
    std::ostream& out_;
    boost::asio::io_context& io_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::steady_timer timer_;
    const clock::duration period_;

    std::array<std::uint8_t, receive_buffer_size> receive_buffer_{};
    boost::asio::ip::udp::endpoint sender_;
    std::array<std::uint8_t, frame_datagram_size> frame_datagram_{};

    std::unique_ptr<live_feed::watch_server> watch_;
    live_feed::frame_message watched_{};
    std::array<std::uint8_t, live_feed::frame_message_size_most> watch_room_{};

    std::ofstream record_file_;
    std::unique_ptr<recording_writer> recording_;

    // The game being served, its player and when the player was last heard from.
    std::optional<game_host> host_;
    boost::asio::ip::udp::endpoint player_;
    clock::time_point last_heard_{};
    reply_timing replies_;  // of the game being served
    clock::time_point next_tick_{};
    // Counted since the previous game ended; they go into the next summary.
    std::int64_t ignored_foreign_ = 0;
    std::int64_t ignored_malformed_ = 0;
    std::int64_t keys_sent_ = 0;  // key datagrams the player sent, before the path's faults
    // The player of the game that ended last, and until when its datagrams are dropped.
    std::optional<boost::asio::ip::udp::endpoint> previous_player_;
    clock::time_point previous_player_until_{};

    // The network path of the running game, one link each way, and the datagrams on their
    // way; release_timer_ expires when the earliest of them is due.
    struct held_datagram {
        clock::time_point due;
        std::uint64_t order = 0;  // datagrams due at the same time go in the order held
        bool to_player = false;
        boost::asio::ip::udp::endpoint peer;  // the player, whichever way it goes
        std::size_t length = 0;
        std::array<std::uint8_t, receive_buffer_size> bytes{};
    };
    std::optional<faulty_link> to_player_link_;
    std::optional<faulty_link> from_player_link_;
    std::vector<held_datagram> held_;
    std::uint64_t held_count_ = 0;
    boost::asio::steady_timer release_timer_;

    std::int32_t games_played_ = 0;
    std::vector<game_summary> summaries_;
    std::size_t summaries_printed_ = 0;
    std::int64_t datagrams_received_ = 0;
    bool done_ = false;
};

}  // namespace arcade
