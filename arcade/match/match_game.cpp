#include "arcade/match/match_game.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string_view>

#include "arcade/match/player_view_capture.hpp"
#include "arcade/server/server_game.hpp"
#include "arcade/server/server_protocol.hpp"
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
    if (options.report) {
        observer = std::make_unique<match_observer>(options.described_misses);
        result.timing.nanoseconds.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frame_limit, 1 << 20)));
    }
    auto pipeline = std::make_unique<quorvane::frame_pipeline>();
    message_counter messages;
    std::ostream player_out(&messages);
    client_keys client;
    const player_name name = name_datagram_name();

    pipeline->reset();
    // The client's first key datagram, sent as soon as it has connected, starts the game.
    host.receive_key(client.send(0));

    // The player thread decides once before any frame arrives. A proposal replaces the key
    // command to send only with a positive score; otherwise the last one is sent again.
    std::int32_t score = 0;
    std::uint8_t command = 0;
    std::uint8_t proposed = 0;
    const auto decide = [&] {
        if (options.decision)
            options.decision(*pipeline, score, command);
        else
            pipeline->decide(0, score, command);
    };
    decide();
    if (score > 0) proposed = command;

    std::array<std::uint8_t, frame_datagram_size> datagram{};
    for (;;) {
        host.tick(datagram);
        // The client's answer to the last frame would reach a server that has ended the game.
        if (host.finished()) break;
        if (host.frames() <= frames_with_name) host.receive_name(name);
        // The hand-over takes the command decided on the frame before and records it under the
        // ping number that its key datagram carries.
        const std::uint8_t key = proposed;
        pipeline->take_datagram(datagram, client.ping_counter(), client.history(), key, player_out);
        host.receive_key(client.send(key));
        pipeline->update(player_out);
        if (observer) {
            const auto start = std::chrono::steady_clock::now();
            decide();
            const auto took = std::chrono::steady_clock::now() - start;
            result.timing.nanoseconds.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
            observer->observe(host.current_game(), *pipeline);
        } else {
            decide();
        }
        if (recording != nullptr)
            recording->add_player_view(capture_player_view(*pipeline, host.frames(), command));
        if (score > 0) proposed = command;
    }

    if (observer) {
        observer->finish();
        result.report = observer->report();
        result.misses = observer->misses();
    }
    result.summary.game = game_number;
    result.summary.seed = seed;
    result.summary.end = host.natural_end();
    host.fill_summary(result.summary);
    player_out.flush();
    result.summary.player_messages = messages.lines();
    result.summary.player_warnings = messages.warnings();
    result.first_messages = messages.first_lines();
    if (recording != nullptr) recording->end_game(result.summary);
    return result;
}

}  // namespace arcade
