/*
 * Runs the UDP game server on an asio io_context. The socket receives continuously. When no game
 * runs, the first key datagram from any sender makes that sender the player and starts a game. A
 * timer then ticks once per frame period; each tick runs the game and sends the frame datagram,
 * and the game ends when the player forfeits or the game reaches its natural end. When the network
 * options are shaped, datagrams to and from the player pass through per-game faulty links. A fault
 * can drop, duplicate or delay a datagram, and a second timer releases the delayed ones. After the
 * configured number of games the socket drains for rejoin_after, and then the io_context stops.
 */
#include "arcade/server/server_udp.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include <boost/asio/ip/address_v4.hpp>

#include "arcade/game/display.hpp"
#include "watch/page_assets.hpp"

namespace arcade {

namespace asio = boost::asio;
using asio::ip::udp;

game_server::game_server(asio::io_context& io, const server_options& options, std::ostream& out,
                         server_timing timing)
    : options_(options),
      timing_(timing),
      out_(out),
      io_(io),
      socket_(io),
      timer_(io),
      period_(std::chrono::duration_cast<clock::duration>(std::chrono::nanoseconds(1'000'000'000) /
                                                          options.fps)),
      release_timer_(io) {
    socket_.open(udp::v4());
    // Binding in the constructor means a bad address or a busy port throws before start(). With
    // port 0 the system picks a port, and port() reads it back from the socket.
    socket_.bind(udp::endpoint(asio::ip::make_address_v4(options_.bind), options_.port));
    if (!options_.record.empty()) {
        record_file_.open(options_.record, std::ios::binary | std::ios::trunc);
        if (!record_file_) throw std::runtime_error("cannot write " + options_.record);
        recording_ = std::make_unique<recording_writer>(record_file_);
    }
    if (!options_.watch.empty()) {
        std::string problem;
        const std::optional<live_feed::watch_address> address = live_feed::parse_watch_address(options_.watch, problem);
        if (!address) throw std::runtime_error("--watch: " + problem);
        // The name uses the port actually bound, so with port 0 it shows the port the system
        // chose.
        const std::string name = options_.bind + ":" + std::to_string(port());
        std::array<std::uint8_t, live_feed::shapes_message_size_most> room{};
        const live_feed::shapes_message shapes{live_feed::feed_side::server,
                                               static_cast<std::uint16_t>(std::min(options_.fps, 65535)),
                                               &shape_memory, name};
        watch_ = std::make_unique<live_feed::watch_server>(out_, live_feed::live_page());
        if (!watch_->start(*address, live_feed::write_shapes(room, shapes), problem))
            throw std::runtime_error("--watch: cannot listen at " + options_.watch + " (" + problem + ")");
    }
}

game_server::~game_server() = default;

std::uint16_t game_server::port() const { return socket_.local_endpoint().port(); }

void game_server::start() {
    if (!options_.quiet)
        out_ << "Listening on " << options_.bind << ":" << port() << " for " << options_.games
             << (options_.games == 1 ? " game" : " games") << " of " << options_.frames
             << " frames at " << options_.fps << " fps." << std::endl;
    if (watch_ && !options_.quiet) {
        std::string problem;
        // The same text was parsed successfully in the constructor, so the optional is
        // dereferenced without a check.
        out_ << "Watch: " << live_feed::page_address(*live_feed::parse_watch_address(options_.watch, problem), watch_->port())
             << std::endl;
    }
    start_receive();
}

void game_server::start_receive() {
    socket_.async_receive_from(
        asio::buffer(receive_buffer_), sender_,
        [this](const boost::system::error_code& error, std::size_t length) {
            handle_receive(error, length);
        });
}

void game_server::handle_receive(const boost::system::error_code& error, std::size_t length) {
    // operation_aborted comes from closing or cancelling the socket. Returning without rearming
    // ends the receive loop for good.
    if (error == asio::error::operation_aborted || !socket_.is_open()) return;
    // Other errors (an unreachable port reported by the system) concern one datagram only.
    if (!error) arrive(std::span<const std::uint8_t>(receive_buffer_).first(length), sender_);
    start_receive();
}

void game_server::arrive(std::span<const std::uint8_t> datagram, const udp::endpoint& sender) {
    // Only the current player's datagrams pass through the inbound link. keys_sent_ counts the
    // player's key datagrams before any fault acts, so keys the link drops still count.
    const bool from_player = host_ && sender == player_;
    if (from_player && classify_datagram(datagram) == datagram_kind::key) ++keys_sent_;
    if (!from_player || !from_player_link_) {
        receive(datagram, sender);
        return;
    }
    pass(false, datagram, sender, from_player_link_->next());
}

void game_server::pass(bool to_player, std::span<const std::uint8_t> datagram, const udp::endpoint& peer,
                       const fault& f) {
    if (f.fate == datagram_fate::lost) return;
    // A duplicated datagram takes the same path twice with the same delay. Both copies are held
    // with equal due times and leave in the order they were held.
    for (int copy = f.fate == datagram_fate::duplicated ? 2 : 1; copy > 0; --copy) {
        if (f.delay.count() > 0) {
            hold(to_player, datagram, peer, f.delay);
        } else if (to_player) {
            send_to(datagram, peer);
        } else {
            receive(datagram, peer);
        }
    }
}

void game_server::receive(std::span<const std::uint8_t> datagram, const udp::endpoint& sender) {
    ++datagrams_received_;
    // Once the last game is over, datagrams are only drained.
    if (!done_) take_datagram(datagram, sender);
}

// A datagram reaches this point only after any faulty-link delay, and never once done_ is set.
void game_server::take_datagram(std::span<const std::uint8_t> datagram, const udp::endpoint& sender) {
    const datagram_kind kind = classify_datagram(datagram);
    // During a game only the player's datagrams reach the host, and anyone else's are counted as
    // foreign or malformed. Any datagram from the player, even a malformed one, refreshes
    // last_heard_ and so postpones a forfeit.
    if (host_) {
        if (sender != player_) {
            ++(kind == datagram_kind::malformed ? ignored_malformed_ : ignored_foreign_);
            return;
        }
        last_heard_ = clock::now();
        if (kind == datagram_kind::key) {
            const key_datagram key = read_key_datagram(datagram);
            replies_.key_received(key.ping, last_heard_);
            host_->receive_key(key);
        } else if (kind == datagram_kind::name) {
            host_->receive_name(read_player_name(datagram));
        } else {
            ++ignored_malformed_;
        }
        return;
    }
    if (kind == datagram_kind::malformed) {
        ++ignored_malformed_;
        return;
    }
    // Inside the rejoin window these datagrams are dropped without being counted as ignored. Once
    // the window closes, the same sender can start the next game.
    if (previous_player_ && sender == *previous_player_ && clock::now() < previous_player_until_)
        return;  // the last player's answer to its last frame
    if (kind == datagram_kind::name) {
        ++ignored_foreign_;  // a name from no player
        return;
    }
    // start_game must run before receive_key, because it creates host_. The key that started the
    // game then becomes the new game's first received key.
    player_ = sender;
    const key_datagram key = read_key_datagram(datagram);
    start_game();
    replies_.start(options_.frames, key.ping);
    host_->receive_key(key);
}

void game_server::start_game() {
    // Game i (from 0) plays seed + i, which wraps modulo 2^32 in unsigned arithmetic. end_game
    // computes the same value for the summary.
    const auto seed = static_cast<std::uint32_t>(options_.seed + static_cast<std::uint32_t>(games_played_));
    if (recording_)
        recording_->begin_game({games_played_ + 1, seed, options_.frames, options_.fps, options_.variant});
    // find_variant's result is dereferenced unchecked, so options_.variant must name a known
    // variant.
    host_.emplace(seed, options_.frames, recording_.get(), *find_variant(options_.variant));
    if (options_.network.shaped()) {
        // Both links are built anew for each game with that game's seed and are reset in end_game.
        to_player_link_.emplace(options_.network, seed, faulty_link::direction::to_player);
        from_player_link_.emplace(options_.network, seed, faulty_link::direction::from_player);
    }
    last_heard_ = clock::now();
    if (!options_.quiet)
        out_ << "Game " << games_played_ + 1 << " (seed " << seed << ", variant " << options_.variant << ") for "
             << player_.address().to_string() << ":" << player_.port() << "." << std::endl;
    // Without timing_.clocked no tick is scheduled here. With it, the first tick is due at once.
    if (timing_.clocked) {
        next_tick_ = clock::now();
        schedule_tick();
    }
}

void game_server::schedule_tick() {
    timer_.expires_at(next_tick_);
    timer_.async_wait([this](const boost::system::error_code& error) { handle_timer(error); });
}

void game_server::handle_timer(const boost::system::error_code& error) {
    // An error, including the cancellation in end_game, or having no game stops the loop. tick()
    // may end the game, so host_ is checked again before rescheduling.
    if (error || !host_) return;
    tick();
    if (!host_) return;
    // Keep the rhythm, but after a stall start afresh instead of sending a burst of frames.
    next_tick_ += period_;
    const clock::time_point now = clock::now();
    // For example, at 60 fps a tick that runs 50 ms late leaves next_tick_ in the past. It is
    // reset to now, so a single frame follows at once instead of three in a row.
    if (next_tick_ < now) next_tick_ = now;
    schedule_tick();
}

void game_server::tick() {
    if (!host_) return;
    // Forfeit is checked before the frame is built, so a silent player gets no further frame in
    // the tick that ends its game.
    if (clock::now() - last_heard_ > timing_.forfeit_after) {
        end_game(game_end::forfeit);
        return;
    }
    // The host writes the new frame into frame_datagram_, which send_frame and show_watchers then
    // read.
    host_->tick(frame_datagram_);
    replies_.frame_sent(host_->frames(), clock::now());
    send_frame();
    if (watch_) show_watchers();
    // With frames() % 6 == 1 the status line is redrawn on frames 1, 7, 13 and so on.
    if (timing_.live_status && !options_.quiet && host_->frames() % 6 == 1) show_status();
    // finished() is tested after the send, so the final frame leaves before the game-over text.
    if (host_->finished()) end_game(host_->natural_end());
}

void game_server::send_to(std::span<const std::uint8_t> datagram, const udp::endpoint& peer) {
    // A failed send is a lost datagram, as on any network; the player notices or forfeits.
    boost::system::error_code error;
    // This is the non-throwing overload, so a send error lands in error and is not checked.
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()), peer, 0, error);
}

void game_server::send_frame() {
    if (!to_player_link_) {
        send_to(frame_datagram_, player_);
        return;
    }
    pass(true, frame_datagram_, player_, to_player_link_->next());
}

void game_server::hold(bool to_player, std::span<const std::uint8_t> datagram,
                       const udp::endpoint& peer, std::chrono::microseconds delay) {
    // held_ is searched linearly. order breaks ties between equal due times, so datagrams held
    // with the same delay leave in the order they were held.
    held_datagram& held = held_.emplace_back();
    held.due = clock::now() + delay;
    held.order = held_count_++;
    held.to_player = to_player;
    held.peer = peer;
    // A datagram longer than the held buffer is cut to its size.
    held.length = std::min(datagram.size(), held.bytes.size());
    std::copy_n(datagram.begin(), held.length, held.bytes.begin());
    // Rearming makes the release timer wait for whatever is now earliest. expires_at cancels any
    // earlier wait, whose handler then sees an error and does nothing.
    schedule_release();
}

void game_server::schedule_release() {
    if (held_.empty()) return;
    const auto earliest = std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    });
    release_timer_.expires_at(earliest->due);
    release_timer_.async_wait([this](const boost::system::error_code& error) {
        if (!error) release_due();
    });
}

void game_server::release_due() {
    // One snapshot of now is taken, so each pass releases only what was already due, earliest
    // first.
    const clock::time_point now = clock::now();
    for (;;) {
        const auto earliest = std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        if (earliest == held_.end() || earliest->due > now) break;
        // The datagram is copied out before erase, so the span below points at storage that stays
        // alive while it is sent or received.
        const held_datagram held = *earliest;
        held_.erase(earliest);
        const std::span<const std::uint8_t> bytes(held.bytes.data(), held.length);
        if (held.to_player) {
            send_to(bytes, held.peer);
        } else {
            receive(bytes, held.peer);
        }
    }
    schedule_release();
}

void game_server::show_watchers() {
    const game& current = host_->current_game();
    // The frame count and late frames are narrowed to 32 bits and ships left to 16 bits for the
    // watch message.
    watched_.frame = static_cast<std::uint32_t>(host_->frames());
    watched_.keys = host_->buttons();
    watched_.score = current.statistics().score;
    watched_.ships_left = static_cast<std::int16_t>(current.ships_left());
    watched_.late = static_cast<std::uint32_t>(host_->late_frames());
    std::copy(frame_datagram_.begin(), frame_datagram_.end(), watched_.datagram.begin());
    watch_->publish(live_feed::write_frame(watch_room_, watched_));
}

void game_server::show_status() {
    const game& current = host_->current_game();
    std::array<char, 128> line{};
    // The leading carriage return makes each status overwrite the same terminal line.
    const int length = std::snprintf(
        line.data(), line.size(), "\rframe %7lld  score %7d  lives %2d  wave %3d  late %6lld ",
        static_cast<long long>(host_->frames()), current.statistics().score, current.ships_left(),
        current.statistics().waves, static_cast<long long>(host_->late_frames()));
    // snprintf returns the length it would have written, which can exceed the buffer. Capping the
    // length at size minus one writes only the characters stored.
    out_.write(line.data(), std::min<std::streamsize>(length, line.size() - 1));
    out_.flush();
}

void game_server::end_game(game_end end) {
    // The summary is filled from the host and the server's own counters before those counters and
    // links are reset below.
    game_summary summary;
    summary.game = games_played_ + 1;
    summary.seed = static_cast<std::uint32_t>(options_.seed + static_cast<std::uint32_t>(games_played_));
    summary.end = end;
    host_->fill_summary(summary);
    summary.replies = replies_.replies();
    summary.reply_median_ns = replies_.median_ns();
    summary.reply_percentile_99_ns = replies_.percentile_99_ns();
    summary.ignored_foreign = ignored_foreign_;
    summary.ignored_malformed = ignored_malformed_;
    summary.network_path = options_.network.shaped() ? to_string(options_.network) : std::string();
    summary.keys_sent = keys_sent_;
    summary.frames_answered = replies_.replies();
    // Network counts are kept only when the to-player link's options report faults, so a path that
    // is only shaped leaves network empty.
    if (to_player_link_ && to_player_link_->options().faulty())
        summary.network = network_counts{to_player_link_->counts(), from_player_link_->counts()};
    // What the network still holds from the player belongs to the game that ended; the frames
    // on their way still reach it, and the game-over text follows them with the path's
    // latency (it is never lost).
    std::erase_if(held_, [](const held_datagram& held) { return !held.to_player; });
    // Resetting the links here makes the next game's links start afresh, with that game's seed.
    to_player_link_.reset();
    from_player_link_.reset();
    ignored_foreign_ = 0;
    ignored_malformed_ = 0;
    keys_sent_ = 0;

    std::array<std::uint8_t, text_datagram_room> text{};
    const auto game_over = std::span<const std::uint8_t>(text).first(write_game_over(text, summary.score));
    // The link is already reset, so the text is held directly for latency plus jitter; with no
    // latency it leaves at once.
    if (options_.network.latency.count() > 0) {
        hold(true, game_over, player_, options_.network.latency + options_.network.jitter);
    } else {
        send_to(game_over, player_);
    }

    host_.reset();
    // host_ is reset before the cancel, so even a timer handler that is already queued returns
    // without ticking.
    timer_.cancel();
    previous_player_ = player_;
    // The rejoin window shields the next game from the old player's stray answers. finish() also
    // uses it as the drain time.
    previous_player_until_ = clock::now() + timing_.rejoin_after;
    ++games_played_;
    summaries_.push_back(summary);
    if (recording_) recording_->end_game(summary);
    if (!options_.quiet && timing_.live_status) out_ << '\n' << std::flush;
    // The JSON file is rewritten after each game, so an interrupted run still keeps the games it
    // finished.
    if (!options_.json.empty()) write_json_file(options_.json, summaries_);
    // The last game's summary waits for the drain, so that it closes the output of the run
    // even when the player prints the game-over text on the same terminal.
    if (games_played_ >= options_.games) {
        finish();
    } else {
        print_summaries();
    }
}

void game_server::print_summaries() {
    // summaries_printed_ remembers how far printing got, so each summary is printed once even
    // across several calls.
    for (; summaries_printed_ < summaries_.size(); ++summaries_printed_)
        if (!options_.quiet) out_ << summary_line(summaries_[summaries_printed_]) << std::endl;
}

// end_game already calls finish() after the last game, and done_ keeps it from running twice.
void game_server::interrupt() {
    if (host_) end_game(game_end::interrupted);
    if (!done_) finish();
}

void game_server::finish() {
    // Once done_ is set, receive() drops everything, so no new game can start during the drain.
    done_ = true;
    // The player still answers the frames it has not read yet; a closed port would answer
    // those with an error that reaches the player before the game-over text. So the socket
    // stays open and drains for a while before the server stops.
    timer_.expires_after(timing_.rejoin_after);
    timer_.async_wait([this](const boost::system::error_code& error) {
        // Only cancellation skips the stop. Otherwise the remaining summaries are printed and the
        // socket is closed, which ends the receive loop, before run() returns through io_.stop().
        if (error == asio::error::operation_aborted) return;
        print_summaries();
        boost::system::error_code ignored;
        socket_.close(ignored);
        io_.stop();
    });
}

}  // namespace arcade
