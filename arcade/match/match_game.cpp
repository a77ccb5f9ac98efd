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

#include "arcade/match/player_view_capture.hpp"
#include "arcade/server/server_game.hpp"
#include "arcade/server/server_protocol.hpp"
#include "net/client_core.hpp"
#include "player/direct_player.hpp"
#include "player/frame_pipeline.hpp"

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
    if (recording != nullptr)
        recording->begin_game({game_number, seed, frame_limit, 0, options.choices.number});
    game_host host(seed, frame_limit, recording, options.choices);
    if (options.setup) options.setup(host.mutable_game());
    match_game_result result;
    std::unique_ptr<match_observer> observer;
    std::unique_ptr<match_observer> extended_observer;
    if (options.report) {
        observer = std::make_unique<match_observer>(options.described_misses);
        extended_observer = std::make_unique<match_observer>(options.described_misses, report_side::extended);
        result.timing.nanoseconds.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frame_limit, 1 << 20)));
        if (options.player_threads > 1)
            result.planner_timing.nanoseconds.reserve(result.timing.nanoseconds.capacity());
    }
    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    message_counter messages;
    std::ostream player_out(&messages);
    std::ostringstream client_out;  // the client's progress lines; the report leaves them out

    pipeline->reset();
    // The extended model runs beside the world model; the first thread's decision never reads it.
    pipeline->extended_enabled = true;
    pipeline->planner_enabled = options.player_threads > 1;
    if (options.escape_frames >= 0) pipeline->planner.escape_frames = options.escape_frames;
    pipeline->planner.aims = options.planner_aims ? 1 : 0;

    // The client as the program runs it, on the model's clock, through the network path.
    network_direction to_player(options.network, seed, faulty_link::direction::to_player);
    network_direction from_player(options.network, seed, faulty_link::direction::from_player);
    flight_queue to_client;
    flight_queue to_server;
    quorvane::direct_player player(*pipeline, player_out);
    match_port port(from_player, to_server, host);
    quorvane::client_settings settings;
    settings.redundant_keys = options.redundant_keys;
    quorvane::client_core client(port, player, client_out, settings);

    // The player threads' decisions, each in turn, each proposed as it is made; with `timed`,
    // each thread's decision time goes to its own list. `command` is the frame's winner.
    std::uint8_t command = 0;
    const auto decide = [&](bool timed) {
        std::int32_t frame_best = 0;
        for (int thread = 0; thread < options.player_threads; ++thread) {
            std::int32_t score = 0;
            std::uint8_t key = 0;
            const auto start = std::chrono::steady_clock::now();
            if (thread == 0 && options.decision)
                options.decision(*pipeline, score, key);
            else
                pipeline->decide(thread, score, key);
            const auto took = std::chrono::steady_clock::now() - start;
            if (timed) {
                decision_timing& timing = thread == 0 ? result.timing : result.planner_timing;
                timing.nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
            }
            if (thread == 0 || score > frame_best) command = key;
            if (thread > 0 && score > frame_best) ++result.planner_wins;
            frame_best = std::max(frame_best, score);
            player.propose(score, key);
        }
    };
    // The player threads decide once before any frame arrives; the client's first key
    // datagram, sent as soon as it has connected, starts the game.
    decide(false);
    client.start();

    // The frames still on their way, by tick, with the game as each of them showed it (for
    // the report) where a frame can arrive after the next tick.
    const std::size_t ring = frames_in_flight(options.network);
    std::vector<std::array<std::uint8_t, frame_datagram_size>> sent(ring);
    std::vector<game> shown;
    if (observer && options.network.shaped()) shown.assign(ring, host.current_game());
    std::int64_t last_observed = 0;

    // A frame reaches the client: it answers through the core, then the player threads run
    // their steps before anything else happens.
    const auto client_takes_frame = [&](const in_flight& arrived) {
        const auto& datagram = sent[static_cast<std::size_t>(arrived.frame) % ring];
        client.take_datagram(datagram);
        pipeline->update(player_out);
        // The report follows the game forward: a frame older than one observed is not
        // compared again.
        const bool observe = observer && arrived.frame > last_observed;
        decide(observe);
        if (observe) {
            const game& seen =
                shown.empty() ? host.current_game() : shown[static_cast<std::size_t>(arrived.frame) % ring];
            observer->observe(seen, *pipeline);
            extended_observer->observe(seen, *pipeline);
            last_observed = arrived.frame;
        }
        // The player's view of each frame it took in.
        if (recording != nullptr && pipeline->frame_is_new())
            recording->add_player_view(capture_player_view(*pipeline, arrived.frame, command));
    };
    // The client's timers due by `time` and frames due before it (a frame due at a tick was sent
    // by it), in the order they come; a timer before a frame due at the same time.
    const auto client_until = [&](std::int64_t time) {
        for (;;) {
            const auto timer = port.timers.next();
            const bool frame_due = !to_client.empty() && to_client.top().arrival < time;
            const bool timer_due = timer && timer->at.count() <= time;
            if (!frame_due && !timer_due) return;
            if (timer_due && (!frame_due || timer->at.count() <= to_client.top().arrival)) {
                port.timers.set(timer->timer, std::nullopt);
                port.set_now(timer->at.count());
                client.timer_expired(timer->timer);
                continue;
            }
            const in_flight arrived = to_client.top();
            to_client.pop();
            port.set_now(arrived.arrival);
            client_takes_frame(arrived);
        }
    };

    for (std::int64_t tick = 1;; ++tick) {
        const std::int64_t now = tick_time(tick);
        client_until(now);
        // The server takes in what the client sent by now, in the order it arrives.
        while (!to_server.empty() && to_server.top().arrival <= now) {
            const in_flight arrived = to_server.top();
            to_server.pop();
            const std::span<const std::uint8_t> bytes(arrived.bytes.data(), arrived.length);
            switch (classify_datagram(bytes)) {
            case datagram_kind::key: host.receive_key(read_key_datagram(bytes)); break;
            case datagram_kind::name: host.receive_name(read_player_name(bytes)); break;
            case datagram_kind::malformed: break;
            }
        }
        const std::size_t slot = static_cast<std::size_t>(tick) % ring;
        host.tick(sent[slot]);
        // The client's answer to the last frame would reach a server that has ended the game.
        if (host.finished()) break;
        if (!shown.empty()) shown[slot] = host.current_game();
        in_flight frame;
        frame.frame = tick;
        to_player.send(to_client, frame, now);
    }

    if (observer) {
        observer->finish(host.current_game());
        result.report = observer->report();
        result.misses = observer->misses();
        extended_observer->finish(host.current_game());
        result.extended = extended_observer->report();
        result.extended_misses = extended_observer->misses();
    }
    result.summary.game = game_number;
    result.summary.seed = seed;
    result.summary.end = host.natural_end();
    host.fill_summary(result.summary);
    if (options.network.shaped()) result.summary.network_path = to_string(options.network);
    if (options.network.faulty()) result.summary.network = network_counts{to_player.counts(), from_player.counts()};
    result.summary.keys_sent = client.counts().keys_sent;
    result.summary.frames_answered = client.counts().frames_answered;
    player_out.flush();
    result.summary.player_messages = messages.lines();
    result.summary.player_warnings = messages.warnings();
    result.first_messages = messages.first_lines();
    if (recording != nullptr) recording->end_game(result.summary);
    return result;
}

}  // namespace arcade
