#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace live_feed {

// Where the live page is served: ADDR:PORT, or PORT alone for 127.0.0.1.
struct watch_address {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
};
// Reads "ADDR:PORT", "[V6ADDR]:PORT" or "PORT"; nothing, with the reason in `problem`, where
// the text is none of them.
std::optional<watch_address> parse_watch_address(std::string_view text, std::string& problem);
// The page's address to open in a browser: "http://ADDR:PORT/" (an IPv6 address in brackets).
std::string page_address(const watch_address& address, std::uint16_t port);

struct watch_limits {
    std::size_t most_watchers = 8;
    // A request's head must be whole within this time (a client sending a byte a second is
    // closed), and a watcher that answers no ping within `idle` is dropped.
    std::chrono::milliseconds request_time{5000};
    std::chrono::milliseconds idle{20000};
    // A watcher is sent a frame at most this often: a page draws no more than its screen shows.
    std::chrono::microseconds least_gap{1000000 / 60};
};

struct watch_state;  // the server's own, on its thread

// The live page's server: one page at / and its feed, a WebSocket at /feed, on a thread of its
// own at the lowest priority. The game's side hands it each frame message with publish(), which
// only copies into the newest frame's room; each watcher is sent the newest frame whenever its
// last send is done, and `least_gap` after the one before, so a slow one skips frames and holds
// one frame's bytes at most. Each is told how many frames of the game it was not sent since it
// came, counted by the frames' numbers. Refusals are said on `log`, one line for the first of
// each kind.
class watch_server {
public:
    watch_server(std::ostream& log, std::string page, watch_limits limits = {});
    ~watch_server();
    watch_server(const watch_server&) = delete;
    watch_server& operator=(const watch_server&) = delete;

    // Listens at `address` and starts the thread; `shapes` is the first message each watcher
    // gets. False, with the reason, where the address cannot be listened at.
    bool start(const watch_address& address, std::span<const std::uint8_t> shapes, std::string& reason);
    // The newest frame message; from one thread at a time.
    void publish(std::span<const std::uint8_t> frame);
    // Sends each watcher the last frame published and closes its watch, waiting a second at
    // most for slow ones; then closes every connection and ends the thread. Harmless when not
    // started.
    void stop();

    std::uint16_t port() const;  // the port listened at (the one chosen where 0 was asked)
    std::size_t watchers() const;

private:
    std::unique_ptr<watch_state> state_;
    std::thread thread_;
};

}  // namespace live_feed
