#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "format/player_file.hpp"
#include "net/client_observer.hpp"
#include "player/decision_observer.hpp"
#include "record/byte_ring.hpp"

namespace quorvane {

// The file's bytes are described in format/player_file.hpp, which the arcade's replay reads
// it with.

// The rings' room in bytes: by default a five-minute game at 60 frames a second and more (a
// frame record is 1,039 bytes and a key record 13 a frame; a view at most 598 bytes).
struct recorder_rooms {
    std::size_t network = std::size_t{32} << 20;
    std::size_t views = std::size_t{16} << 20;
    std::size_t outbids = std::size_t{1} << 20;
};

// Whether and where the environment asks for the record: QUORVANE_RECORD, empty for none.
std::string recording_path_asked();

// Rooms enough for a watcher of the game that is not recorded: the rings are emptied every few
// milliseconds, and what a full ring refuses only costs a watcher a frame.
inline constexpr recorder_rooms watching_rooms{std::size_t{2} << 20, std::size_t{1} << 20, std::size_t{64} << 10};

// Told every record the recorder's thread takes off the rings, on that thread, in the order
// it takes them (the network thread's first, then the first player thread's, then the
// second's): the live page's feed reads the game from here. `take` gets one whole record, its
// tag first, that it must not keep; `pass_done` follows each pass over the rings.
class record_listener {
public:
    virtual ~record_listener() = default;
    virtual void take(std::span<const std::uint8_t> record) = 0;
    virtual void pass_done() = 0;
};

// Records the player as it plays. The network thread and the player threads only copy into
// rings reserved when the file opens, room for a whole five-minute game, each ring with one
// writer; a thread of its own, at the lowest priority, empties them, compresses and writes,
// and tells a listener (the live page's feed) each record. What finds no room is left out and
// counted, never waited for.
class player_recorder final : public client_observer, public decision_observer {
public:
    explicit player_recorder(recorder_rooms rooms = {});
    ~player_recorder() override;  // finishes
    player_recorder(const player_recorder&) = delete;
    player_recorder& operator=(const player_recorder&) = delete;

    // Creates `path` and writes the magic. False with the system's reason where it cannot;
    // nothing is reserved then.
    bool open(const std::string& path, std::string& reason);
    bool is_open() const { return fd_ >= 0; }
    // Reserves the rings alone, in `rooms`, for a listener of a game that is not recorded.
    // Harmless where a file is open: its rings serve both.
    void open_without_file(const recorder_rooms& rooms);
    // Whether the rings are there (a file or a listener): the threads' records are kept.
    bool is_taking() const { return rings_ != nullptr; }
    // Before start: `listener` is told every record taken off the rings.
    void listen(record_listener* listener) { listener_ = listener; }
    // Records the start and starts the writing thread.
    void start(std::string_view server);
    // Writes what is left (and tells it to the listener) and closes the file; harmless when
    // nothing runs or it has finished before.
    void finish();

    // What was left out so far (for a look once finished).
    using left_out = recording_format::left_out_record;
    left_out left_out_so_far() const;

    // Network thread.
    void frame_arrived(std::span<const std::uint8_t, frame_datagram_size> datagram,
                       std::chrono::microseconds at) override;
    void key_sent(std::uint8_t command, std::uint8_t ping, sent_key_kind kind, std::chrono::microseconds at) override;

    // A line printed on `stream` (1 standard output, 2 standard error), from the network
    // thread or the first player thread (console_capture.hpp); another thread's is left out.
    void console_line(std::uint8_t stream, std::string_view line);
    // Player threads.
    void decided(const frame_pipeline& pipeline, int thread_index, std::uint32_t updates, std::int32_t score,
                 std::uint8_t command) override;

private:
    struct rings;
    struct chunk_writer;

    void write_loop();
    void drain();  // everything in the rings into the chunk
    void close_chunk();

    const recorder_rooms rooms_;
    int fd_ = -1;
    record_listener* listener_ = nullptr;
    std::unique_ptr<rings> rings_;
    std::unique_ptr<chunk_writer> writer_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool finished_ = false;
    std::uint32_t arrivals_ = 0;  // the network thread's count of frame datagrams

    std::atomic<std::uint32_t> frames_left_out_{0};
    std::atomic<std::uint32_t> keys_left_out_{0};
    std::atomic<std::uint32_t> lines_left_out_{0};
    std::atomic<std::uint32_t> views_left_out_{0};
    std::atomic<std::uint32_t> outbids_left_out_{0};
    std::atomic<std::uint32_t> chunks_left_out_{0};
};

}  // namespace quorvane
