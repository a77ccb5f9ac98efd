#include "net/client.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "net/thread_priority.hpp"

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

client::client(std::ostream& out, std::string service, std::chrono::milliseconds keep_alive)
    : receive_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      left_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      timer_(io_),
      resend_timer_(io_),
      overdue_timer_(io_),
      socket_(io_),
      raise_priority_(raise_thread_priority),
      service_(std::move(service)),
      keep_alive_(keep_alive),
      out_(out) {}

client::client(player_steps& steps, std::ostream& player_out, void (*raise_priority)(),
               std::ostream& out, std::string service, std::chrono::milliseconds keep_alive)
    : player_(steps, out, player_out, player_out),
      receive_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      left_buffer_(std::make_unique<std::array<std::uint8_t, receive_buffer_size>>()),
      timer_(io_),
      resend_timer_(io_),
      overdue_timer_(io_),
      socket_(io_),
      raise_priority_(raise_priority),
      service_(std::move(service)),
      keep_alive_(keep_alive),
      out_(out) {}

void client::run(const std::string& server) {
    server_ = server;
    connected_ = false;
    keys_.reset();
    extra_.reset();
    name_sends_left_ = 0;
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
        start_timer(std::chrono::milliseconds{0});
        start_receive();
        io_.run(error);
        throw_if(error);
    } catch (...) {
        timer_.cancel();
        resend_timer_.cancel();
        overdue_timer_.cancel();
        socket_.close(error);
        throw;
    }
    timer_.cancel();
    resend_timer_.cancel();
    overdue_timer_.cancel();
    socket_.close(error);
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
    switch (classify_datagram(length)) {
        case datagram_kind::frame: handle_frame(); break;
        case datagram_kind::text: handle_text(std::span<const std::uint8_t>(receive_buffer_->data(), length)); break;
        case datagram_kind::ignored: break;
    }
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
        handle_text(std::span<const std::uint8_t>(left_buffer_->data(), length));
        if (connected_) return;
    }
    throw_if(refusal);
}

void client::stop_if_refused() {
    if (!refusal_) return;
    const boost::system::error_code refusal = refusal_;
    refusal_.clear();
    read_what_is_left(refusal);
}

void client::handle_frame() {
    if (!connected_) {
        print_line("Connected to server.");
        connected_ = true;
        name_sends_left_ = 2;
    }
    if (name_sends_left_ > 0) {
        print_line("Sending name.");
        send_name();
        --name_sends_left_;
    }
    const auto arrival = clock_now();
    extra_.frame_arrived((*receive_buffer_)[frame_number_offset], (*receive_buffer_)[ping_echo_offset],
                         keys_.ping_counter(), arrival);
    keys_.set_key_command(player_.hand_over(std::span<const std::uint8_t, frame_datagram_size>(
                                                *receive_buffer_),
                                            keys_.ping_counter(), keys_.history()));
    last_answer_ = make_key_datagram(keys_.key_command(), keys_.ping_counter());
    send_key_command();
    arm_extra_keys(arrival);
}

void client::arm_extra_keys(std::chrono::microseconds now) {
    // Setting the expiry cancels a wait still pending.
    if (const auto at = extra_.resend_time(now); at && *at > now) {
        resend_timer_.expires_at(std::chrono::steady_clock::time_point(*at));
        resend_timer_.async_wait(in_memory(
            resend_memory_, [this](const boost::system::error_code& error) { handle_resend(error); }));
    } else {
        resend_timer_.cancel();
    }
    if (const auto at = extra_.overdue_time()) {
        overdue_timer_.expires_at(std::chrono::steady_clock::time_point(*at));
        overdue_timer_.async_wait(in_memory(
            overdue_memory_, [this](const boost::system::error_code& error) { handle_overdue(error); }));
    } else {
        overdue_timer_.cancel();
    }
}

void client::handle_resend(const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    throw_if(error);
    send(last_answer_);
    stop_if_refused();
}

void client::handle_overdue(const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    throw_if(error);
    // The answer the overdue frame would have had: the next ping, the newest command decided.
    keys_.set_key_command(player_.answer_without_frame());
    last_answer_ = make_key_datagram(keys_.key_command(), keys_.ping_counter());
    send_key_command();
    extra_.overdue_answered();
    arm_extra_keys(clock_now());
    stop_if_refused();
}

void client::handle_text(std::span<const std::uint8_t> datagram) {
    const std::string_view text = text_of(datagram);
    print_line("Server: ", text, ".");
    if (connected_) io_.stop();
}

void client::start_timer(std::chrono::milliseconds delay) {
    // Setting the expiry cancels a wait still pending.
    timer_.expires_after(delay);
    timer_.async_wait([this](const boost::system::error_code& error) { handle_timer(error); });
}

void client::handle_timer(const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    throw_if(error);
    send_key_command();
    stop_if_refused();
}

void client::send_key_command() {
    send(keys_.datagram());
    keys_.record_sent();
    if (!connected_) start_timer(keep_alive_);
}

void client::send_name() { send(name_datagram_); }

void client::send(std::span<const std::uint8_t> datagram) {
    boost::system::error_code error;
    socket_.send(asio::buffer(datagram.data(), datagram.size()), 0, error);
    if (error == asio::error::connection_refused) {
        refusal_ = error;
        return;
    }
    throw_if(error);
}

void client::print_line(std::string_view first, std::string_view second, std::string_view third) {
    auto end = std::copy(first.begin(), first.end(), line_.begin());
    end = std::copy(second.begin(), second.end(), end);
    end = std::copy(third.begin(), third.end(), end);
    *end++ = '\n';
    out_.write(line_.data(), end - line_.begin());
    out_.flush();
}

}  // namespace quorvane
