/*
 * Records a player's game into a file of zlib-compressed chunks, or only feeds a listener. The
 * network thread and the player threads build each record on their stack and push it into one of
 * three byte rings; a writing thread started by start drains the rings in a fixed order into an 8
 * MiB chunk, tells each record to the listener, sleeps 10 ms, and about once a second deflates the
 * chunk and appends it behind a chunk head. open or open_without_file comes before start, and
 * finish, also run by the destructor, drains what is left and closes the file.
 */
#include "record/player_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include "record/believed_view.hpp"

namespace quorvane {

namespace {

using namespace std::chrono_literals;

namespace format = recording_format;
// Frame records copy the datagram into a field of format::frame_bytes, so the two sizes must
// agree.
static_assert(format::frame_bytes == frame_datagram_size);

// A chunk's records before compression: a second at 480 frames a second fits several times.
constexpr std::size_t chunk_room = std::size_t{8} << 20;
constexpr auto chunk_period = 900ms;  // a chunk a second, with room for a late wake-up
constexpr auto drain_period = 10ms;

// One record built in a fixed array on the caller's stack.
class record_builder {
public:
    template <typename record>
    explicit record_builder(const record& written) {
        // The record is serialised at construction; view returns only the bytes written, not the
        // whole array.
        format::write_record(out_, written);
    }
    record_builder(const record_builder&) = delete;
    record_builder& operator=(const record_builder&) = delete;
    std::span<const std::uint8_t> view() const { return out_.written(); }

private:
    // Sized by format::largest_player_record, so a record is built without allocating.
    std::array<std::uint8_t, format::largest_player_record> bytes_{};
    format::byte_writer out_{bytes_};
};

// Microseconds on the steady clock, the time taken for start and line records; frames and keys
// carry the time their callers pass in.
std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The result of setpriority is ignored, and outside Linux nothing changes: the writer then simply
// runs at its inherited priority.
void lower_own_priority() {
#ifdef __linux__
    // Linux keeps a nice value per thread: this one's, the lowest, below the player's threads.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 19);
#endif
}

// The ring a thread's console lines go into: the one it already writes (each ring has one
// writer), set when the network thread starts the recording and at the first thread's first
// decision.
thread_local byte_ring* line_ring = nullptr;

}  // namespace

// An unset variable and an empty one both give an empty path.
std::string recording_path_asked() {
    const char* value = std::getenv("QUORVANE_RECORD");
    return value != nullptr ? std::string(value) : std::string();
}

// One ring per writing thread, so each ring keeps byte_ring's single-writer rule.
struct player_recorder::rings {
    explicit rings(const recorder_rooms& rooms)
        : network(rooms.network), views(rooms.views), outbids(rooms.outbids) {}
    byte_ring network;  // frames, keys and lines: the network thread's
    byte_ring views;    // views and lines: the first player thread's
    byte_ring outbids;  // the second player thread's
};

// The writing thread's own: the chunk being gathered, its compressed form and the stream.
struct player_recorder::chunk_writer {
    // Allocated once per recording; drain closes the chunk before a popped record could overflow
    // it.
    std::unique_ptr<std::uint8_t[]> records = std::make_unique<std::uint8_t[]>(chunk_room);
    std::size_t size = 0;
    // compressBound gives deflate's largest output for chunk_room input, so a single Z_FINISH into
    // the space behind the head has room.
    std::size_t compressed_room = compressBound(static_cast<uLong>(chunk_room)) + format::chunk_head_size;
    std::unique_ptr<std::uint8_t[]> compressed = std::make_unique<std::uint8_t[]>(compressed_room);
    // Holds any record a ring can pop, up to 65535 bytes; drain keeps at least this much free in
    // the chunk.
    std::array<std::uint8_t, 0x10000> popped{};
    // The last frame datagram put into the current chunk, the base the next frame's delta is taken
    // against.
    format::frame_datagram_bytes previous_frame{};
    bool previous_in_chunk = false;
    off_t good_size = 0;  // the file's length after the last chunk written whole
    z_stream stream{};
    std::chrono::steady_clock::time_point opened{};

    // Throws when zlib cannot set up the stream.
    chunk_writer() {
        if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("recording: zlib");
    }
    ~chunk_writer() { deflateEnd(&stream); }
    // No bound check here: drain keeps the chunk below chunk_room by closing it when less than a
    // popped buffer's worth is free.
    void append(std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), records.get() + size);
        size += bytes.size();
    }
};

player_recorder::player_recorder(recorder_rooms rooms) : rooms_(rooms) {}

player_recorder::~player_recorder() { finish(); }

bool player_recorder::open(const std::string& path, std::string& reason) {
    // O_TRUNC replaces an existing file; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const ssize_t written = ::write(fd, format::player_file_magic.data(), format::player_file_magic.size());
    if (written != static_cast<ssize_t>(format::player_file_magic.size())) {
        reason = written < 0 ? std::strerror(errno) : "short write";
        ::close(fd);
        return false;
    }
    // Rings and writer are reserved only once the magic is on disk, so a failed open leaves
    // is_taking false.
    rings_ = std::make_unique<rings>(rooms_);
    writer_ = std::make_unique<chunk_writer>();
    // good_size starts after the magic: the point a failed first chunk is cut back to.
    writer_->good_size = static_cast<off_t>(format::player_file_magic.size());
    fd_ = fd;
    return true;
}

void player_recorder::open_without_file(const recorder_rooms& rooms) {
    // Rings already reserved by open are kept, so a file and a listener share them.
    if (rings_) return;
    rings_ = std::make_unique<rings>(rooms);
    writer_ = std::make_unique<chunk_writer>();
}

void player_recorder::start(std::string_view server) {
    // Without rings there is nothing to record; a second start while the writer runs does nothing.
    if (!rings_ || thread_.joinable()) return;
    const record_builder record(format::start_record{steady_now(), server});
    if (listener_ != nullptr) listener_->take(record.view());
    // The start record goes into the chunk directly, before the writing thread exists, so it is
    // first in the first chunk and the listener hears it on the caller's thread.
    writer_->append(record.view());
    writer_->opened = std::chrono::steady_clock::now();
    line_ring = &rings_->network;
    // Cleared before the thread starts, so its first pass does not see an old stop.
    stopping_ = false;
    thread_ = std::thread([this] { write_loop(); });
}

void player_recorder::finish() {
    // Runs once: finished_ keeps the destructor from finishing again after an explicit call.
    if (!rings_ || finished_) return;
    finished_ = true;
    stopping_ = true;
    // With a writing thread, its last pass drains and closes the chunk; without one, the caller
    // does that work here.
    if (thread_.joinable()) {
        thread_.join();
    } else {
        drain();
        close_chunk();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

player_recorder::left_out player_recorder::left_out_so_far() const {
    return {frames_left_out_.load(), keys_left_out_.load(), lines_left_out_.load(),
            views_left_out_.load(), outbids_left_out_.load(), chunks_left_out_.load()};
}

void player_recorder::frame_arrived(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                    std::chrono::microseconds at) {
    // Counted before the rings check, so the numbers in frame records count every datagram since
    // construction, including those before recording began.
    ++arrivals_;
    if (!rings_) return;
    format::frame_record frame{arrivals_, at.count(), {}};
    std::copy(datagram.begin(), datagram.end(), frame.datagram.begin());
    const record_builder record(frame);
    // A full ring drops the frame and counts it; the network thread never waits.
    if (!rings_->network.push(record.view())) frames_left_out_.fetch_add(1, std::memory_order_relaxed);
}

void player_recorder::key_sent(std::uint8_t command, std::uint8_t ping, sent_key_kind kind,
                               std::chrono::microseconds at) {
    if (!rings_) return;
    const record_builder record(format::key_record{at.count(), command, ping, kind});
    if (!rings_->network.push(record.view())) keys_left_out_.fetch_add(1, std::memory_order_relaxed);
}

void player_recorder::console_line(std::uint8_t stream, std::string_view line) {
    byte_ring* ring = line_ring;
    // A thread whose line ring was never set has its line counted as left out; with no rings at
    // all nothing is counted.
    if (!rings_ || ring == nullptr) {
        if (rings_) lines_left_out_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const record_builder record(format::line_record{steady_now(), stream, line});
    if (!ring->push(record.view())) lines_left_out_.fetch_add(1, std::memory_order_relaxed);
}

void player_recorder::decided(const frame_pipeline& pipeline, int thread_index, std::uint32_t updates,
                              std::int32_t score, std::uint8_t command) {
    if (!rings_ || updates == 0) return;  // the first decision follows no frame
    // The first player thread's first recorded decision also points its console lines at the views
    // ring, which only it writes.
    if (thread_index == 0) {
        line_ring = &rings_->views;
        // updates, the count of frames the pipeline took in, serves as the view's frame number.
        const record_builder record(capture_believed_view(pipeline, updates, command));
        if (!rings_->views.push(record.view())) views_left_out_.fetch_add(1, std::memory_order_relaxed);
    } else if (thread_index == 1 && score > 1) {
        // The first thread proposes at score 1; the second outbids it only with more.
        const record_builder record(format::outbid_record{updates, command});
        if (!rings_->outbids.push(record.view())) outbids_left_out_.fetch_add(1, std::memory_order_relaxed);
    }
}

void player_recorder::write_loop() {
    lower_own_priority();
    for (;;) {
        // Stop is read before draining, so the last pass still takes everything pushed before
        // finish set it.
        const bool last = stopping_.load();
        drain();
        if (listener_ != nullptr) listener_->pass_done();
        // The period counts from when the chunk was opened; e.g. a pass at 905 ms closes it and
        // restarts the clock.
        if (last || std::chrono::steady_clock::now() - writer_->opened >= chunk_period) {
            close_chunk();
            writer_->opened = std::chrono::steady_clock::now();
        }
        if (last) return;
        std::this_thread::sleep_for(drain_period);
    }
}

void player_recorder::drain() {
    chunk_writer& writer = *writer_;
    // Each ring is emptied in turn, network first, so within a pass the listener sees records
    // grouped by thread rather than in time order.
    for (byte_ring* ring : {&rings_->network, &rings_->views, &rings_->outbids}) {
        for (;;) {
            // Closed when less than 65536 bytes are free, so the next popped record fits in the
            // chunk.
            if (chunk_room - writer.size < writer.popped.size()) close_chunk();
            const std::size_t size = ring->pop(writer.popped);
            if (size == 0) break;
            const std::span<std::uint8_t> record = std::span(writer.popped).first(size);
            // The listener gets the record as popped, before any delta coding below.
            if (listener_ != nullptr) listener_->take(record);
            // Without a file records only reach the listener and the chunk stays empty.
            if (fd_ < 0) continue;
            if (record[0] == format::player_tag::frame && size == format::frame_record_size) {
                // Frames change little from one to the next: the difference deflates far better.
                const std::span<std::uint8_t> bytes = record.subspan(format::frame_record_datagram_offset);
                format::frame_datagram_bytes arrived{};
                std::copy(bytes.begin(), bytes.end(), arrived.begin());
                // Only frames after the first in a chunk are XORed with the previous one, so each
                // chunk decodes on its own; two identical datagrams give a delta of zeros.
                if (writer.previous_in_chunk) {
                    record[0] = format::player_tag::frame_delta;
                    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= writer.previous_frame[i];
                }
                // The base is the frame as it arrived, not its delta.
                writer.previous_frame = arrived;
                writer.previous_in_chunk = true;
            }
            writer.append(record);
        }
    }
}

void player_recorder::close_chunk() {
    chunk_writer& writer = *writer_;
    // Without a file the gathered records are discarded.
    if (fd_ < 0) {
        writer.size = 0;
        return;
    }
    // The counts are totals since the start, so every chunk closed while any is nonzero repeats
    // them.
    const left_out lost = left_out_so_far();
    if (lost.any()) {
        const record_builder record(lost);
        writer.append(record.view());
    }
    // Reset before anything can return, so the next chunk starts with a whole frame.
    writer.previous_in_chunk = false;
    if (writer.size == 0) return;
    // Each chunk is a separate zlib stream, deflated in one Z_FINISH call into the space behind
    // its head.
    deflateReset(&writer.stream);
    writer.stream.next_in = writer.records.get();
    writer.stream.avail_in = static_cast<uInt>(writer.size);
    writer.stream.next_out = writer.compressed.get() + format::chunk_head_size;
    writer.stream.avail_out = static_cast<uInt>(writer.compressed_room - format::chunk_head_size);
    const int result = deflate(&writer.stream, Z_FINISH);
    const std::size_t raw = writer.size;
    // The records are dropped whether or not deflate succeeded.
    writer.size = 0;
    if (result != Z_STREAM_END) {
        chunks_left_out_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // After deflateReset, total_out counts only this chunk's output.
    const std::size_t length = writer.stream.total_out;
    format::write_chunk_head(std::span(writer.compressed.get(), format::chunk_head_size).first<format::chunk_head_size>(),
                             static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(raw));
    std::size_t done = 0;
    const std::size_t total = length + format::chunk_head_size;
    // Loops over short writes until the head and the compressed bytes are all on disk.
    while (done < total) {
        const ssize_t written = ::write(fd_, writer.compressed.get() + done, total - done);
        // A write cut by a signal is retried.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // The disk refused: the chunk is left out whole, and the next starts where it began.
            chunks_left_out_.fetch_add(1, std::memory_order_relaxed);
            if (::ftruncate(fd_, writer.good_size) != 0 || ::lseek(fd_, writer.good_size, SEEK_SET) < 0) {
                // Nothing more to try: later chunks may fail too, and are counted as they do.
            }
            return;
        }
        done += static_cast<std::size_t>(written);
    }
    // good_size moves on only after a whole chunk is written.
    writer.good_size += static_cast<off_t>(total);
}

}  // namespace quorvane
