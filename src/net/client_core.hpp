#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "net/client_observer.hpp"
#include "net/datagrams.hpp"
#include "net/extra_keys.hpp"
#include "net/latch_timing.hpp"
#include "player/frame_player.hpp"

namespace quorvane {

// The client's timers: the keep-alive before the first frame (and once after it), the extra key
// datagrams' command again and answer to an overdue frame, and the answer held to the hold point.
enum class client_timer : std::uint8_t { keep_alive = 0, command_again = 1, overdue = 2, held_answer = 3 };
inline constexpr std::size_t client_timer_count = 4;

// What the client core needs of the world around it: a clock, a way to send a datagram to the
// server, and timers. The UDP client gives it the steady clock, its socket and Asio timers; the
// match runner and the fuzz target a clock of their own.
class client_port {
public:
    virtual ~client_port() = default;
    // Microseconds on a steady clock.
    virtual std::chrono::microseconds now() = 0;
    virtual void send(std::span<const std::uint8_t> datagram) = 0;
    // Sets `timer` to expire at `at`, in place of any wait still pending on it; none cancels it.
    virtual void set_timer(client_timer timer, std::optional<std::chrono::microseconds> at) = 0;
};

struct client_settings {
    std::chrono::milliseconds keep_alive{5000};
    // Key datagrams beyond one answer a frame while the frames show faults (extra_keys): only
    // where the user asks for them.
    bool redundant_keys = false;
    // Answers held to the hold point where the echoes show them landing on either side of a
    // tick (latch_timing::hold_point): on unless the user switches it off.
    bool hold_answers = true;
};

// Whether the environment lets the client hold answers: unless QUORVANE_HOLD_ANSWERS=0.
bool answers_held_asked();

// Whether the environment asks for redundant key datagrams: QUORVANE_REDUNDANT_KEYS=1.
bool redundant_keys_asked();

// What the client sent, by kind.
struct client_counts {
    std::int64_t frames_answered = 0;
    std::int64_t keys_sent = 0;        // every key datagram
    std::int64_t keep_alives = 0;      // sent by the keep-alive timer
    std::int64_t answers_again = 0;    // an answer sent twice at once
    std::int64_t commands_again = 0;   // an answer's command again, later, under a ping of its own
    std::int64_t overdue_answers = 0;  // answers to a frame that had not come
};

// The client's side of the protocol, without the socket: what it does with each datagram from
// the server and each timer. Until the first frame a key datagram leaves at once and then once
// every keep-alive period; from then on each frame is answered by exactly one key datagram, and
// the first two frames also by the player's name; the keep-alive wait pending when the first
// frame arrives still expires once and sends one more key datagram. Where asked, and while the
// frames show faults, the answer goes twice at once and its command once more under a ping of
// its own shortly before the server's next tick, and a frame that is overdue is answered
// without it (extra_keys) where that still counts at the server (latch_timing). Where the echoes
// show answers sent at once landing on either side of a tick, as jitter on the path spreads
// them, each answer is held to a point past the latest offset shown on time, so that the server
// latches every one a tick later than the prompt ones but none twice or never.
//
// Every key datagram records the frame it counts for (the newest frame the client had, or a
// later one where it left after that frame's deadline), so that the player can tell which of
// its commands the server latches when.
//
// All of it runs on one thread, the caller's; progress lines go to `out`.
class client_core {
public:
    client_core(client_port& port, frame_player& player, std::ostream& out, client_settings settings = {});
    client_core(const client_core&) = delete;
    client_core& operator=(const client_core&) = delete;

    // A fresh run, once the socket is connected: the first key datagram leaves at once.
    void start();
    // One datagram from the server, as long as it came (a frame is cut at its own length). True
    // when it ends the run: a text once the game has started.
    bool take_datagram(std::span<const std::uint8_t> datagram);
    // A wait set through the port expired.
    void timer_expired(client_timer timer);

    bool connected() const { return connected_; }
    const client_counts& counts() const { return counts_; }
    const client_settings& settings() const { return settings_; }
    // A watcher of what arrives and leaves (none by default); set before start.
    void set_observer(client_observer* observer) { observer_ = observer; }

private:
    void take_frame(std::span<const std::uint8_t, frame_datagram_size> datagram);
    bool echo_steady(std::uint8_t echo) const;
    // Sends the key datagram as it stands and takes the next ping number; records the frame it
    // counts for by the time it leaves, or, `held` to the hold point, the frame it answered.
    void send_key(sent_key_kind kind, bool held = false);
    // The answer as it stands leaves, and with it the extra key datagrams where asked.
    void send_answer(bool held, std::chrono::microseconds now);
    void send_held_answer();
    // The answer just sent once more, at once, while the frames show faults.
    void send_twice();
    void arm_extra_keys(std::chrono::microseconds now);
    void print_line(std::string_view first, std::string_view second = {}, std::string_view third = {});

    client_port& port_;
    frame_player& player_;
    client_observer* observer_ = nullptr;
    std::ostream& out_;
    const client_settings settings_;

    bool connected_ = false;
    int name_sends_left_ = 0;
    outgoing_keys keys_;
    client_counts counts_;
    const name_datagram_bytes name_datagram_ = make_name_datagram();
    key_datagram_bytes last_answer_{};  // the key datagram that answered last
    // The key datagram as it stands, the answer to the newest frame, waits for the hold point.
    bool answer_held_ = false;

    // The newest frame, by its 8-bit number; the echo of the frame before.
    bool any_frame_ = false;
    std::uint8_t newest_frame_ = 0;
    std::uint8_t last_echo_ = 0;
    // By ping number: sent once the game had started (its frame means something), and sent
    // late: an answer or a keep-alive that left after the newest frame's slack (latch_timing),
    // so that it counts for a later frame, which explains an echo that stood still or skipped
    // a ping.
    static constexpr std::uint8_t ping_in_game = 1;
    static constexpr std::uint8_t ping_late = 2;
    static constexpr std::uint8_t ping_answer = 4;  // an answer to a frame, sent as it came
    static constexpr std::uint8_t ping_held = 8;    // an answer held to the hold point
    std::array<std::uint8_t, 256> ping_flags_{};
    // By ping number: the newest frame when it was sent, and how long after that frame was due.
    std::array<std::uint8_t, 256> sent_after_{};
    std::array<std::chrono::microseconds, 256> sent_offset_{};
    frame_rhythm rhythm_;
    latch_timing latch_;
    extra_keys extra_;

    // Room for the longest line: "Server: ", a text of 1023 bytes, "." and the newline.
    std::array<char, 8 + receive_buffer_size + 2> line_{};
};

// The client's timers kept on a clock of one's own: a port that runs the core without Asio
// keeps its waits here and asks which expires next.
class timer_schedule {
public:
    void set(client_timer timer, std::optional<std::chrono::microseconds> at) {
        due_[static_cast<std::size_t>(timer)] = at;
    }

    struct expiry {
        client_timer timer;
        std::chrono::microseconds at;
    };
    // The wait that expires first (the lower timer among equal times), if any.
    std::optional<expiry> next() const;
    // Takes the next wait off if it expires before `limit` (or at it, with `inclusive`).
    std::optional<expiry> take_due(std::chrono::microseconds limit, bool inclusive);

private:
    std::array<std::optional<std::chrono::microseconds>, client_timer_count> due_{};
};

}  // namespace quorvane
