#include "arcade/match/match_game.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

#include "arcade/match/player_view_capture.hpp"
#include "arcade/server/server_game.hpp"
#include "arcade/server/server_protocol.hpp"
#include "net/extra_keys.hpp"
#include "player/frame_pipeline.hpp"

namespace arcade {

namespace {

constexpr std::string_view client_name = "Quorvane";
constexpr std::int64_t frames_with_name = 2;  // the client names itself with its first two answers

// The UDP client's side of the key datagrams: the ping counter and the key history.
class client_keys {
public:
    std::uint8_t ping_counter() const { return ping_counter_; }
    std::span<const std::uint8_t, 256> history() const { return history_; }

    // Sending ping p stores the command under p and clears the entry of p - 127.
    key_datagram send(std::uint8_t command) {
        const key_datagram key{command, ping_counter_};
        history_[ping_counter_] = command;
        ping_counter_ = static_cast<std::uint8_t>(ping_counter_ + 1);
        history_[static_cast<std::uint8_t>(ping_counter_ + 128)] = 0;
        return key;
    }

private:
    std::array<std::uint8_t, 256> history_{};
    std::uint8_t ping_counter_ = 0;
};

// The model's clock: microseconds from the start of the game, 60 ticks a second.
constexpr std::int64_t ticks_per_second = 60;
std::int64_t tick_time(std::int64_t tick) { return tick * 1'000'000 / ticks_per_second; }

// Frames kept for a frame datagram that arrives late: it is held back at most 30 ms, under
// two frame periods.
constexpr std::size_t frame_ring = 8;

// A datagram on its way, due at `arrival`; datagrams due at the same time arrive in the order
// they were sent.
struct in_flight {
    enum class kind : std::uint8_t { frame, key, name };
    std::int64_t arrival = 0;
    std::uint64_t order = 0;
    kind what = kind::frame;
    std::int64_t frame = 0;  // a frame: the tick that sent it
    key_datagram key{};      // a key datagram

    bool operator>(const in_flight& other) const {
        return arrival != other.arrival ? arrival > other.arrival : order > other.order;
    }
};
using flight_queue = std::priority_queue<in_flight, std::vector<in_flight>, std::greater<>>;

// One direction of the network: a datagram sent at `now` meets the link's fault and lands in
// `queue` none, one or two times.
class network_direction {
public:
    network_direction(const network_options& options, std::uint32_t seed, faulty_link::direction way)
        : link_(options, seed, way) {}

    void send(flight_queue& queue, in_flight datagram, std::int64_t now) {
        const fault f = link_.next();
        datagram.arrival = now;
        switch (f.fate) {
        case datagram_fate::lost: return;
        case datagram_fate::delivered: break;
        case datagram_fate::duplicated:
            datagram.order = order_++;
            queue.push(datagram);
            break;
        case datagram_fate::delayed: datagram.arrival = now + f.delay.count(); break;
        }
        datagram.order = order_++;
        queue.push(datagram);
    }

    const fault_counts& counts() const { return link_.counts(); }

private:
    faulty_link link_;
    std::uint64_t order_ = 0;
};

player_name name_datagram_name() {
    player_name name{};
    std::copy(client_name.begin(), client_name.end(), name.begin());
    return name;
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
    client_keys client;
    const player_name name = name_datagram_name();

    pipeline->reset();
    // The extended model runs beside the world model; the first thread's decision never reads it.
    pipeline->extended_enabled = true;
    network_direction to_player(options.network, seed, faulty_link::direction::to_player);
    network_direction from_player(options.network, seed, faulty_link::direction::from_player);
    flight_queue to_client;
    flight_queue to_server;
    // The client's extra key datagrams (see quorvane::extra_keys), on the model clock: the
    // answer sent last, to go again at `resend_due`, and the answer to an overdue frame at
    // `overdue_due`; each empty when none is due.
    quorvane::extra_keys extra;
    key_datagram last_answer{};
    std::optional<std::int64_t> resend_due;
    std::optional<std::int64_t> overdue_due;
    // The client's first key datagram, sent as soon as it has connected, starts the game; it
    // is not subject to the network's faults.
    host.receive_key(client.send(0));

    // The player thread decides once before any frame arrives. As in the frame exchange, a
    // proposal replaces the key command to send only with a score above the best since the
    // hand-over of the last new frame; otherwise the last one is sent again.
    pipeline->planner_enabled = options.player_threads > 1;
    if (options.planner_escape_frames >= 0) pipeline->planner.intervene_frames = options.planner_escape_frames;
    pipeline->planner.aims = options.planner_aims ? 1 : 0;
    std::int32_t best_score = 0;
    std::uint8_t proposed = 0;
    std::uint8_t command = 0;  // the winning command of the frame's decisions
    const auto propose = [&](std::int32_t score, std::uint8_t key) {
        if (score > best_score) {
            best_score = score;
            proposed = key;
        }
    };
    // Each thread's decision in turn, each proposed as it is made; with `timed`, each
    // thread's decision time goes to its own list.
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
            propose(score, key);
        }
    };
    decide(false);

    // After each answer, at `now`: the answer again, unless its time has passed, and the
    // answer to the next frame should it be overdue.
    const auto arm_timers = [&](std::int64_t now) {
        const auto resend_at = extra.resend_time(std::chrono::microseconds(now));
        const auto overdue_at = extra.overdue_time();
        resend_due.reset();
        overdue_due.reset();
        if (resend_at && resend_at->count() > now) resend_due = resend_at->count();
        if (overdue_at) overdue_due = overdue_at->count();
    };
    // The client's timers that expire by `time`, in the order they expire.
    const auto run_timers_until = [&](std::int64_t time) {
        for (;;) {
            const bool resend_first = resend_due && (!overdue_due || *resend_due <= *overdue_due);
            const std::optional<std::int64_t>& due = resend_first ? resend_due : overdue_due;
            if (!due || *due > time) return;
            const std::int64_t at = *due;
            if (resend_first) {
                from_player.send(to_server, {.what = in_flight::kind::key, .key = last_answer}, at);
                resend_due.reset();
                continue;
            }
            // The answer that the overdue frame would have had, with the best proposal so far;
            // the next new frame's hand-over takes it again.
            pipeline->note_key_sent(proposed);
            last_answer = client.send(proposed);
            from_player.send(to_server, {.what = in_flight::kind::key, .key = last_answer}, at);
            extra.overdue_answered();
            arm_timers(at);
        }
    };

    // The frames still on their way, by tick; the game as each of them showed it, for the
    // report, only when a frame can arrive after the next tick.
    const bool faulty = options.network.faulty();
    std::array<std::array<std::uint8_t, frame_datagram_size>, frame_ring> sent{};
    std::vector<game> shown;
    if (observer && faulty) shown.assign(frame_ring, host.current_game());
    std::int64_t frames_received = 0;
    std::int64_t last_observed = 0;

    for (std::int64_t tick = 1;; ++tick) {
        const std::int64_t now = tick_time(tick);
        run_timers_until(now);
        // The server takes in what the client sent by now, in the order it arrives.
        while (!to_server.empty() && to_server.top().arrival <= now) {
            const in_flight arrived = to_server.top();
            to_server.pop();
            if (arrived.what == in_flight::kind::name) {
                host.receive_name(name);
            } else {
                host.receive_key(arrived.key);
            }
        }
        std::array<std::uint8_t, frame_datagram_size>& datagram = sent[static_cast<std::size_t>(tick) % frame_ring];
        host.tick(datagram);
        // The client's answer to the last frame would reach a server that has ended the game.
        if (host.finished()) break;
        if (!shown.empty()) shown[static_cast<std::size_t>(tick) % frame_ring] = host.current_game();
        to_player.send(to_client, {.what = in_flight::kind::frame, .frame = tick}, now);

        // The client takes in every frame that arrives before the next tick.
        const std::int64_t next = tick_time(tick + 1);
        while (!to_client.empty() && to_client.top().arrival < next) {
            const in_flight arrived = to_client.top();
            to_client.pop();
            const std::int64_t at = arrived.arrival;
            run_timers_until(at);
            const auto& frame_datagram = sent[static_cast<std::size_t>(arrived.frame) % frame_ring];
            extra.frame_arrived(frame_datagram[frame_number_offset], frame_datagram[ping_echo_offset],
                                 client.ping_counter(), std::chrono::microseconds(at));
            if (++frames_received <= frames_with_name) {
                from_player.send(to_server, {.what = in_flight::kind::name}, at);
            }
            // The hand-over takes the command decided on the frame before and records it under
            // the ping number that its key datagram carries; an old or repeated frame is
            // answered with the command sent last.
            pipeline->decode_datagram(frame_datagram, client.history(), player_out);
            std::uint8_t key = pipeline->key_sent_last();
            if (pipeline->frame_is_new()) {
                key = proposed;
                best_score = 0;
            }
            pipeline->record_key(client.ping_counter(), key);
            last_answer = client.send(key);
            from_player.send(to_server, {.what = in_flight::kind::key, .key = last_answer}, at);
            arm_timers(at);
            pipeline->update(player_out);
            // The report follows the game forward: a frame older than one observed is not
            // compared again.
            const bool observe = observer && arrived.frame > last_observed;
            if (observe) {
                decide(true);
                const game& seen = shown.empty() ? host.current_game()
                                                 : shown[static_cast<std::size_t>(arrived.frame) % frame_ring];
                observer->observe(seen, *pipeline);
                extended_observer->observe(seen, *pipeline);
                last_observed = arrived.frame;
            } else {
                decide(false);
            }
            // The player's view of each frame it took in.
            if (recording != nullptr && pipeline->frame_is_new())
                recording->add_player_view(capture_player_view(*pipeline, arrived.frame, command));
        }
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
    if (faulty) result.summary.network = network_counts{to_player.counts(), from_player.counts()};
    player_out.flush();
    result.summary.player_messages = messages.lines();
    result.summary.player_warnings = messages.warnings();
    result.first_messages = messages.first_lines();
    if (recording != nullptr) recording->end_game(result.summary);
    return result;
}

}  // namespace arcade
