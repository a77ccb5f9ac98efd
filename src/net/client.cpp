#include "net/client.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "platform/thread_priority.hpp"

namespace quorvane {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

std::chrono::microseconds clock_now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Errors are thrown with their code alone, so that what() is the system's message for it.
void throw_if(const boost::system::error_code& error) {
    if (error) throw boost::system::system_error(error);
}

}  // namespace

client::client(std::ostream& out, std::string service, std::chrono::milliseconds keep_alive, bool redundant_keys)
    : core_(*this, player_, out, client_settings{keep_alive, redundant_keys, answers_held_asked()}),
      receive_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      left_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      timers_{asio::steady_timer(io_), asio::steady_timer(io_), asio::steady_timer(io_), asio::steady_timer(io_)},
      socket_(io_),
      raise_priority_(raise_thread_priority),
      service_(std::move(service)) {}

client::client(player_steps& steps, std::ostream& player_out, void (*raise_priority)(),
               std::ostream& out, std::string service, std::chrono::milliseconds keep_alive,
               bool redundant_keys)
    : player_(steps, out, player_out, player_out),
      core_(*this, player_, out, client_settings{keep_alive, redundant_keys}),
      receive_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      left_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      timers_{asio::steady_timer(io_), asio::steady_timer(io_), asio::steady_timer(io_), asio::steady_timer(io_)},
      socket_(io_),
      raise_priority_(raise_priority),
      service_(std::move(service)) {}

void client::run(const std::string& server) {
    server_ = server;
    refusal_.clear();

    // The player thread starts before the raise: on Linux a new thread inherits the nice
    // value of the thread that creates it, and the player thread is to run at the priority
    // the process started with, below the network thread.
    player_.start();
    try {
        raise_priority_();
        run_network_phase();
    } catch (...) {
        player_.stop();
        throw;
    }
    player_.stop();
}

void client::run_network_phase() {
    io_.restart();
    boost::system::error_code error;
    socket_.open(udp::v4(), error);
    throw_if(error);
    try {
        connect_to_server();
        core_.start();
        start_receive();
        io_.run(error);
        throw_if(error);
    } catch (...) {
        cancel_timers();
        socket_.close(error);
        throw;
    }
    cancel_timers();
    socket_.close(error);
}

void client::cancel_timers() {
    for (asio::steady_timer& timer : timers_) timer.cancel();
}

void client::connect_to_server() {
    udp::resolver resolver(io_);
    boost::system::error_code error;
    const auto endpoints = resolver.resolve(
        udp::v4(), server_, service_,
        udp::resolver::numeric_service | udp::resolver::address_configured, error);
    throw_if(error);
    if (endpoints.empty()) throw_if(asio::error::host_not_found);
    // Only the first address is tried. Connected, the socket sends only to the server and
    // takes in only the server's datagrams; the system picks the local port.
    socket_.connect(endpoints.begin()->endpoint(), error);
    throw_if(error);
}

void client::start_receive() {
    socket_.async_receive(asio::buffer(*receive_buffer_),
                          [this](const boost::system::error_code& error, std::size_t length) {
                              handle_receive(error, length);
                          });
}

void client::handle_receive(const boost::system::error_code& error, std::size_t length) {
    if (error == asio::error::operation_aborted) return;
    if (error == asio::error::connection_refused) {
        read_what_is_left(error);
        return;
    }
    throw_if(error);
    if (core_.take_datagram(std::span<const std::uint8_t>(receive_buffer_->data(), length))) io_.stop();
    // Also after a stop request: the loop returns once this handler has finished.
    start_receive();
    stop_if_refused();
}

// A datagram to the server was refused: nothing listens at its port any more. The system
// reports that ahead of the datagrams already queued, and the server's closing text may be
// among them (a player that has fallen behind still has frames to read when the server ends
// the game and goes). So what is queued is read first: the text ends the run as it always
// does, frames are no longer answered; without the text the refusal stands.
void client::read_what_is_left(const boost::system::error_code& refusal) {
    boost::system::error_code error;
    socket_.non_blocking(true, error);
    throw_if(error);
    for (;;) {
        const std::size_t length = socket_.receive(asio::buffer(*left_buffer_), 0, error);
        if (error == asio::error::connection_refused) continue;  // one per datagram sent before
        if (error == asio::error::would_block) break;
        throw_if(error);
        if (classify_datagram(length) != datagram_kind::text) continue;
        if (core_.take_datagram(std::span<const std::uint8_t>(left_buffer_->data(), length))) {
            io_.stop();
            return;
        }
    }
    throw_if(refusal);
}

void client::stop_if_refused() {
    if (!refusal_) return;
    const boost::system::error_code refusal = refusal_;
    refusal_.clear();
    read_what_is_left(refusal);
}

void client::handle_timer(client_timer timer, const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    throw_if(error);
    core_.timer_expired(timer);
    stop_if_refused();
}

std::chrono::microseconds client::now() { return clock_now(); }

void client::send(std::span<const std::uint8_t> datagram) {
    boost::system::error_code error;
    socket_.send(asio::buffer(datagram.data(), datagram.size()), 0, error);
    if (error == asio::error::connection_refused) {
        refusal_ = error;
        return;
    }
    throw_if(error);
}

void client::set_timer(client_timer timer, std::optional<std::chrono::microseconds> at) {
    const auto index = static_cast<std::size_t>(timer);
    asio::steady_timer& waiting = timers_[index];
    if (!at) {
        waiting.cancel();
        return;
    }
    // Setting the expiry cancels a wait still pending.
    waiting.expires_at(std::chrono::steady_clock::time_point(*at));
    waiting.async_wait(in_memory(timer_memory_[index], [this, timer](const boost::system::error_code& error) {
        handle_timer(timer, error);
    }));
}

}  // namespace quorvane
