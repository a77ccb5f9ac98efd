#include "arcade/match/match_game.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <queue>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "arcade/match/loss_witness.hpp"
#include "arcade/server/server_game.hpp"
#include "arcade/server/server_protocol.hpp"
#include "model/sent_commands.hpp"
#include "net/client_core.hpp"
#include "player/direct_player.hpp"
#include "player/frame_pipeline.hpp"
#include "record/believed_view.hpp"

namespace arcade {

namespace {

// The model's clock: microseconds from the start of the game, 60 ticks a second.
constexpr std::int64_t ticks_per_second = 60;
std::int64_t tick_time(std::int64_t tick) { return tick * 1'000'000 / ticks_per_second; }

// A datagram on its way, due at `arrival`; datagrams due at the same time arrive in the order
// they were sent.
struct in_flight {
    std::int64_t arrival = 0;
    std::uint64_t order = 0;
    std::int64_t frame = 0;  // to the client: the tick that sent the frame
    // To the server: the datagram's bytes, a key or a name datagram.
    std::array<std::uint8_t, name_datagram_size> bytes{};
    std::uint8_t length = 0;

    bool operator>(const in_flight& other) const {
        return arrival != other.arrival ? arrival > other.arrival : order > other.order;
    }
};
using flight_queue = std::priority_queue<in_flight, std::vector<in_flight>, std::greater<>>;

// One direction of the network path: a datagram sent at `now` meets the link's fate and lands
// in `queue` none, one or two times.
class network_direction {
public:
    network_direction(const network_options& options, std::uint32_t seed, faulty_link::direction way)
        : link_(options, seed, way) {}

    void send(flight_queue& queue, in_flight datagram, std::int64_t now) {
        const fault f = link_.next();
        if (f.fate == datagram_fate::lost) return;
        datagram.arrival = now + f.delay.count();
        for (int copy = f.fate == datagram_fate::duplicated ? 2 : 1; copy > 0; --copy) {
            datagram.order = order_++;
            queue.push(datagram);
        }
    }

    const fault_counts& counts() const { return link_.counts(); }

private:
    faulty_link link_;
    std::uint64_t order_ = 0;
};

// The client's surroundings on the model's clock: what it sends goes on its way to the server
// (the first key datagram, which starts the game, straight there), and its timers wait in a
// schedule that the game's loop runs.
class match_port final : public quorvane::client_port {
public:
    match_port(network_direction& from_player, flight_queue& to_server, game_host& host)
        : from_player_(from_player), to_server_(to_server), host_(host) {}

    std::chrono::microseconds now() override { return std::chrono::microseconds(now_); }
    void set_now(std::int64_t now) { now_ = now; }

    void send(std::span<const std::uint8_t> datagram) override {
        if (witness != nullptr && classify_datagram(datagram) == datagram_kind::key)
            witness->sent(read_key_datagram(datagram).ping, answering);
        if (!started_) {
            started_ = true;
            host_.receive_key(read_key_datagram(datagram));
            return;
        }
        in_flight sent;
        sent.length = static_cast<std::uint8_t>(std::min(datagram.size(), sent.bytes.size()));
        std::copy_n(datagram.begin(), sent.length, sent.bytes.begin());
        from_player_.send(to_server_, sent, now_);
    }

    void set_timer(quorvane::client_timer timer, std::optional<std::chrono::microseconds> at) override {
        timers.set(timer, at);
    }

    quorvane::timer_schedule timers;
    // Where the key datagrams' pings are told, with the newest frame taken in when each left.
    loss_witness* witness = nullptr;
    std::int64_t answering = 0;

private:
    network_direction& from_player_;
    flight_queue& to_server_;
    game_host& host_;
    std::int64_t now_ = 0;
    bool started_ = false;
};

// Ticks a frame datagram may spend on its way: the path's latency, jitter and longest hold,
// and two more.
std::size_t frames_in_flight(const network_options& network) {
    const auto longest = network.latency + network.jitter + (network.delay > 0.0 ? longest_delay : std::chrono::microseconds{0});
    return static_cast<std::size_t>(longest.count() * ticks_per_second / 1'000'000) + 2;
}

// The player as the program runs it, and its client on the model's clock, sending through
// `from_player` into `to_server` (the first key datagram straight to `host`). Each part is built
// from the parts declared above it, so here the order of the declarations is the order they are
// built in, and reversed the order they go: the client calls the port and the player, the player
// hands its frames to the pipeline and its messages to `out`.
struct player_side {
    player_side(const match_game_options& options, network_direction& from_player, flight_queue& to_server,
                game_host& host)
        : port(from_player, to_server, host), client(port, player, client_out, client_settings_of(options)) {
        pipeline.reset();
        // The extended model runs beside the world model; the first thread's decision never reads it.
        pipeline.extended_enabled = true;
        pipeline.planner_enabled = options.player_threads > 1;
        if (options.escape_frames >= 0) pipeline.planner.escape_frames = options.escape_frames;
        pipeline.planner.aims = static_cast<std::uint8_t>(options.planner_aims);
        pipeline.planner.latch_doubt = options.latch_doubt ? 1 : 0;
        pipeline.planner.closing_in = options.close_in ? 1 : 0;
    }

    static quorvane::client_settings client_settings_of(const match_game_options& options) {
        quorvane::client_settings settings;
        settings.redundant_keys = options.redundant_keys;
        settings.hold_answers = options.hold_answers;
        return settings;
    }

    quorvane::frame_pipeline pipeline;
    message_counter messages;
    std::ostream out{&messages};
    std::ostringstream client_out;  // the client's progress lines; the report leaves them out
    quorvane::direct_player player{pipeline, out};
    match_port port;
    quorvane::client_core client;
};

// One game as play_match_game plays it: the game's host, the player's pipeline and its client on
// the model's clock, the network path both ways and the report's observers. Read in the order of
// a game: the set-up, the player's first decisions, then tick by tick the client takes what is
// due (timers and frames, each frame answered and decided on), the server takes what the client
// sent and runs its tick; last the results.
class match_run {
public:
    match_run(std::int32_t game_number, std::uint32_t seed, std::int64_t frame_limit, recording_writer* recording,
              const match_game_options& options)
        : options_(options),
          game_number_(game_number),
          seed_(seed),
          recording_(recording),
          host_(seed, frame_limit, recording, options.choices),
          to_player_(options.network, seed, faulty_link::direction::to_player),
          from_player_(options.network, seed, faulty_link::direction::from_player),
          sent_(frames_in_flight(options.network)) {
        // The members above are built from the arguments alone, whatever the order of their
        // declarations. The recording's game begins before the host can write to it, and the
        // player's side, which holds on to the host and the network path, is built once they stand.
        if (recording != nullptr) recording->begin_game({game_number, seed, frame_limit, 0, options.choices.number});
        side_ = std::make_unique<player_side>(options, from_player_, to_server_, host_);
        if (options.report && options.described_misses > 0) {
            witness_ = std::make_unique<loss_witness>(options.network.latency.count());
            side_->port.witness = witness_.get();
        }
        if (options.setup) options.setup(host_.mutable_game());
        if (options.report) {
            observer_ = std::make_unique<match_observer>(options.described_misses);
            extended_observer_ = std::make_unique<match_observer>(options.described_misses, report_side::extended);
            result_.timing.nanoseconds.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frame_limit, 1 << 20)));
            if (options.player_threads > 1)
                result_.planner_timing.nanoseconds.reserve(result_.timing.nanoseconds.capacity());
        }
    }

    match_game_result play() {
        // The player threads decide once before any frame arrives; the client's first key
        // datagram, sent as soon as it has connected, starts the game.
        decide(false);
        side_->client.start();
        if (observer_ && options_.network.shaped()) shown_.assign(sent_.size(), host_.current_game());
        for (std::int64_t tick = 1;; ++tick) {
            const std::int64_t now = tick_time(tick);
            client_until(now);
            server_takes_datagrams(now);
            const std::size_t slot = static_cast<std::size_t>(tick) % sent_.size();
            const std::int64_t frames_before = host_.current_game().statistics().frames;
            host_.tick(sent_[slot]);
            if (observer_ && host_.current_game().statistics().frames > frames_before) {
                observer_->count_frame(host_.current_game());
                extended_observer_->count_frame(host_.current_game());
            }
            if (witness_) witness_loss(tick, sent_[slot][ping_echo_offset]);
            // The client's answer to the last frame would reach a server that has ended the game.
            if (host_.finished()) break;
            if (!shown_.empty()) shown_[slot] = host_.current_game();
            in_flight frame;
            frame.frame = tick;
            to_player_.send(to_client_, frame, now);
        }
        return finish();
    }

private:
    // The player threads' decisions, each in turn, each proposed as it is made; with `timed`,
    // each thread's decision time goes to its own list. `command_` is the frame's winner.
    void decide(bool timed) {
        std::int32_t frame_best = 0;
        for (int thread = 0; thread < options_.player_threads; ++thread) {
            std::int32_t score = 0;
            std::uint8_t key = 0;
            const auto start = std::chrono::steady_clock::now();
            if (thread == 0 && options_.decision)
                options_.decision(side_->pipeline, score, key);
            else
                side_->pipeline.decide(thread, score, key);
            const auto took = std::chrono::steady_clock::now() - start;
            if (timed) {
                decision_timing& timing = thread == 0 ? result_.timing : result_.planner_timing;
                timing.nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
            }
            if (thread == 0 || score > frame_best) command_ = key;
            if (thread > 0 && score > frame_best) ++result_.planner_wins;
            frame_best = std::max(frame_best, score);
            side_->player.propose(score, key);
        }
    }

    // A frame reaches the client: it answers through the core, then the player threads run
    // their steps before anything else happens.
    void client_takes_frame(const in_flight& arrived) {
        const auto& datagram = sent_[static_cast<std::size_t>(arrived.frame) % sent_.size()];
        side_->port.answering = std::max(side_->port.answering, arrived.frame);
        side_->client.take_datagram(datagram);
        side_->pipeline.update(side_->out);
        if (witness_ && side_->pipeline.frame_is_new()) {
            const quorvane::lag_span lags = quorvane::lags_lately(side_->pipeline.world);
            witness_->taken(arrived.frame, arrived.arrival - tick_time(arrived.frame) - options_.network.latency.count(),
                            side_->pipeline.world.snapshot.command_lag, lags.least, lags.most);
        }
        // The report follows the game forward: a frame older than one observed is not
        // compared again.
        const bool observe = observer_ && arrived.frame > last_observed_;
        decide(observe);
        if (observe) {
            const game& seen =
                shown_.empty() ? host_.current_game() : shown_[static_cast<std::size_t>(arrived.frame) % sent_.size()];
            observer_->observe(seen, side_->pipeline);
            extended_observer_->observe(seen, side_->pipeline);
            last_observed_ = arrived.frame;
        }
        // The player's view of each frame it took in.
        if (recording_ != nullptr && side_->pipeline.frame_is_new())
            recording_->add_view(quorvane::capture_believed_view(side_->pipeline, arrived.frame, command_));
    }

    // The client's timers due by `time` and frames due before it (a frame due at a tick was sent
    // by it), in the order they come; a timer before a frame due at the same time.
    void client_until(std::int64_t time) {
        for (;;) {
            const auto timer = side_->port.timers.next();
            const bool frame_due = !to_client_.empty() && to_client_.top().arrival < time;
            const bool timer_due = timer && timer->at.count() <= time;
            if (!frame_due && !timer_due) return;
            if (timer_due && (!frame_due || timer->at.count() <= to_client_.top().arrival)) {
                side_->port.timers.set(timer->timer, std::nullopt);
                side_->port.set_now(timer->at.count());
                side_->client.timer_expired(timer->timer);
                continue;
            }
            const in_flight arrived = to_client_.top();
            to_client_.pop();
            side_->port.set_now(arrived.arrival);
            client_takes_frame(arrived);
        }
    }

    // The server takes in what the client sent by `now`, in the order it arrives.
    void server_takes_datagrams(std::int64_t now) {
        while (!to_server_.empty() && to_server_.top().arrival <= now) {
            const in_flight arrived = to_server_.top();
            to_server_.pop();
            const std::span<const std::uint8_t> bytes(arrived.bytes.data(), arrived.length);
            switch (classify_datagram(bytes)) {
            case datagram_kind::key: host_.receive_key(read_key_datagram(bytes)); break;
            case datagram_kind::name: host_.receive_name(read_player_name(bytes)); break;
            case datagram_kind::malformed: break;
            }
        }
    }

    // The tick's latch for the witness, and the ships the report has just counted lost described,
    // up to as many as the misses described.
    void witness_loss(std::int64_t tick, std::uint8_t ping_echo) {
        witness_->latched(tick, ping_echo);
        const std::vector<match_report::ship_loss>& losses = observer_->report().ship_losses;
        for (; witnessed_losses_ < losses.size() && result_.losses.size() < options_.described_misses;
             ++witnessed_losses_) {
            const match_report::ship_loss& loss = losses[witnessed_losses_];
            result_.losses.push_back(witness_->describe(loss.frame, loss.cause, loss.since_hyperspace));
        }
    }

    // The reports, the game's summary with the client's and the player's counts, and the end of
    // the game's recording.
    match_game_result finish() {
        if (observer_) {
            observer_->finish(host_.current_game());
            result_.report = observer_->report();
            result_.misses = observer_->misses();
            extended_observer_->finish(host_.current_game());
            result_.extended = extended_observer_->report();
            result_.extended_misses = extended_observer_->misses();
        }
        game_summary& summary = result_.summary;
        summary.game = game_number_;
        summary.seed = seed_;
        summary.end = host_.natural_end();
        host_.fill_summary(summary);
        if (options_.network.shaped()) summary.network_path = to_string(options_.network);
        if (options_.network.faulty()) summary.network = network_counts{to_player_.counts(), from_player_.counts()};
        summary.keys_sent = side_->client.counts().keys_sent;
        summary.frames_answered = side_->client.counts().frames_answered;
        side_->out.flush();
        summary.player_messages = side_->messages.lines();
        summary.player_warnings = side_->messages.warnings();
        result_.first_messages = side_->messages.first_lines();
        if (recording_ != nullptr) recording_->end_game(summary);
        return std::move(result_);
    }

    const match_game_options& options_;
    const std::int32_t game_number_;
    const std::uint32_t seed_;
    recording_writer* const recording_;
    game_host host_;
    // The network path both ways, and the datagrams on it.
    network_direction to_player_;
    network_direction from_player_;
    flight_queue to_client_;
    flight_queue to_server_;
    // Refers to host_ and the network path; none of its parts touches them as it goes.
    std::unique_ptr<player_side> side_;
    // The frames still on their way, by tick modulo the ring's size (frames_in_flight), with the
    // game as each of them showed it (for the report) where a frame can arrive after the next tick.
    std::vector<std::array<std::uint8_t, frame_datagram_size>> sent_;
    std::vector<game> shown_;
    std::int64_t last_observed_ = 0;
    std::uint8_t command_ = 0;
    std::unique_ptr<match_observer> observer_;
    std::unique_ptr<match_observer> extended_observer_;
    // With described misses: what the player had of the frames before each ship lost.
    std::unique_ptr<loss_witness> witness_;
    std::size_t witnessed_losses_ = 0;  // of the report's ship losses, those described
    match_game_result result_;
};

}  // namespace

message_counter::int_type message_counter::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    const char c = traits_type::to_char_type(character);
    if (c != '\n') {
        line_ += c;
        return character;
    }
    ++lines_;
    if (line_.starts_with("WARNING:")) ++warnings_;
    if (first_lines_.size() < kept_lines) first_lines_.push_back(line_);
    line_.clear();
    return character;
}

match_game_result play_match_game(std::int32_t game_number, std::uint32_t seed,
                                  std::int64_t frame_limit, recording_writer* recording,
                                  const match_game_options& options) {
    match_run run(game_number, seed, frame_limit, recording, options);
    return run.play();
}

}  // namespace arcade
