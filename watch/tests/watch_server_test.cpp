#include "watch/watch_server.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "watch/feed.hpp"
#include "watch/request_intake.hpp"

namespace live_feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A whole WebSocket upgrade for /feed, so judge_request says feed and the server goes on to the
// handshake.
const std::string feed_request =
    "GET /feed HTTP/1.1\r\nHost: here\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

request_verdict judge(const std::string& text) { return judge_request(std::span(text.data(), text.size())); }

// The query is cut off before the path is compared, so /?frame=3 is the page; the POST is refused
// on its head alone, its body unread; the X-Long header's most_request_bytes letters make the head
// too long for the room.
TEST(RequestIntake, JudgesEachRequestByWhatItAsks) {
    const struct {
        std::string request;
        request_verdict verdict;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: here\r\n\r\n", request_verdict::page},
        {"GET /?frame=3 HTTP/1.0\r\n\r\n", request_verdict::page},
        {feed_request, request_verdict::feed},
        {"GET /feed HTTP/1.1\r\nHost: here\r\n\r\n", request_verdict::not_websocket},
        {"GET /index.html HTTP/1.1\r\nHost: here\r\n\r\n", request_verdict::not_found},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", request_verdict::not_found},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", request_verdict::wrong_method},
        {"hello there\r\n\r\n", request_verdict::malformed},
        {std::string("GET / HTTP/1.1\r\nHost: \x01\x02\r\n\r\n"), request_verdict::malformed},
        {"GET / HTTP/1.1\r\nHost: here\r\n", request_verdict::incomplete},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(most_request_bytes, 'a') + "\r\n\r\n", request_verdict::oversized},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(c.request), c.verdict) << c.request.substr(0, 60);
}

// Every byte short of the last leaves the head incomplete; the last completes it, and bytes after
// the verdict neither change it nor replace the request read.
TEST(RequestIntake, TakesAHeadByteByByteAndKeepsItsVerdict) {
    request_intake intake;
    for (std::size_t i = 0; i + 1 < feed_request.size(); ++i)
        ASSERT_EQ(intake.take(std::span(feed_request.data() + i, 1)), request_verdict::incomplete) << i;
    EXPECT_EQ(intake.take(std::span(feed_request.data() + feed_request.size() - 1, 1)), request_verdict::feed);
    const std::string more = "GET /other HTTP/1.1\r\n\r\n";
    EXPECT_EQ(intake.take(std::span(more.data(), more.size())), request_verdict::feed);
    EXPECT_EQ(intake.request().target(), "/feed");
}

TEST(RequestIntake, JudgesAHeadInPiecesAsItJudgesItWhole) {
    // A head whose end came in a piece after the parser had looked for it once, in pieces of
    // every size: the same verdict as in one piece.
    const std::string cases[] = {"POST ntent-Length: 2\r\n\r\nbody", feed_request,
                                 "GET /x HTTP/1.1\r\nHost: here\r\n\r\n",
                                 // a head that fits, and more bytes after it than the room holds
                                 "GET / HTTP/1.1\r\n\r\n" + std::string(most_request_bytes, 'b')};
    for (const std::string& request : cases) {
        const request_verdict whole = judge_request(request);
        EXPECT_NE(whole, request_verdict::incomplete) << request;
        // Pieces of 1 to 8 bytes, the last one shorter where the size does not divide; each intake
        // must end on the whole request's verdict.
        for (std::size_t piece = 1; piece <= 8; ++piece) {
            request_intake intake;
            for (std::size_t at = 0; at < request.size(); at += piece)
                intake.take(std::span(request.data() + at, std::min(piece, request.size() - at)));
            EXPECT_EQ(intake.verdict(), whole) << request << " in pieces of " << piece;
        }
    }
}

TEST(WatchAddress, ReadsAddressAndPortOrPortAlone) {
    const struct {
        const char* text;
        bool good;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {":8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"[::1]:9000", true, "::1", 9000},
        {"0", true, "127.0.0.1", 0},
        {"", false, "", 0},
        {"port", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"localhost:8080", false, "", 0},
        {"[::1]9000", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string problem;
        const std::optional<watch_address> address = parse_watch_address(c.text, problem);
        ASSERT_EQ(address.has_value(), c.good) << c.text;
        if (!c.good) {
            EXPECT_FALSE(problem.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    // The port is the second argument, not the address's own, and an IPv6 host is bracketed.
    EXPECT_EQ(page_address({"::1", 0}, 9000), "http://[::1]:9000/");
    EXPECT_EQ(page_address({"127.0.0.1", 0}, 80), "http://127.0.0.1:80/");
}

// A server on a port of its own with short limits, its console in a string.
class served : public testing::Test {
protected:
    // Requests have 200 ms to come whole.
    void start(watch_limits limits = {8, 200ms, 20000ms}) {
        // A fixed page text, so a test can find it in an answer.
        server_ = std::make_unique<watch_server>(log_, "<html>the page</html>", limits);
        // A zeroed memory: the shapes message holds 4096 zero words and the name here.
        static const vector_memory memory{};
        std::vector<std::uint8_t> room(shapes_message_size_most);
        const std::span<const std::uint8_t> written = write_shapes(room, {feed_side::server, 60, &memory, "here"});
        shapes_.assign(written.begin(), written.end());
        std::string reason;
        // Port 0 lets the system choose; connect() asks the server for the port it got.
        ASSERT_TRUE(server_->start({"127.0.0.1", 0}, shapes_, reason)) << reason;
    }
    void TearDown() override {
        // A test that failed before the server was made leaves nothing to stop.
        if (server_) server_->stop();
    }

    tcp::socket connect() {
        tcp::socket socket(io_);
        socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        return socket;
    }
    // Everything the server sends until it closes.
    std::string answer_to(const std::string& request) {
        tcp::socket socket = connect();
        asio::write(socket, asio::buffer(request));
        std::string answer;
        std::array<char, 4096> chunk{};
        beast::error_code error;
        // Reads until any error, end of stream included, so it returns only once the server closes
        // or resets the connection.
        for (;;) {
            const std::size_t size = socket.read_some(asio::buffer(chunk), error);
            if (error) break;
            answer.append(chunk.data(), size);
        }
        return answer;
    }
    void publish_frame(std::uint32_t frame) {
        frame_message message;
        message.frame = frame;
        // Ten times the frame, so frame 50 reads back as score 500.
        message.score = static_cast<std::int32_t>(frame) * 10;
        std::array<std::uint8_t, frame_message_size_most> room{};
        server_->publish(write_frame(room, message));
    }
    std::string log() const { return log_text_.text(); }
    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        // Searching again from at + 1 counts overlapping matches too.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    asio::io_context io_;
    // The server writes its console on its own thread while a test reads it on this one.
    class locked_text : public std::streambuf {
    public:
        std::string text() const {
            const std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        // Each write holds the mutex, so text() on the test's thread never sees a string half
        // appended; eof is returned without storing a character.
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            const std::lock_guard lock(mutex_);
            text_.push_back(traits_type::to_char_type(c));
            return c;
        }
        std::streamsize xsputn(const char* data, std::streamsize count) override {
            const std::lock_guard lock(mutex_);
            text_.append(data, static_cast<std::size_t>(count));
            return count;
        }

    private:
        mutable std::mutex mutex_;
        std::string text_;
    };
    locked_text log_text_;
    std::ostream log_{&log_text_};
    std::unique_ptr<watch_server> server_;
    std::vector<std::uint8_t> shapes_;
};

// A watcher as a browser is one: the handshake, then messages.
struct watcher_client {
    // The handshake is done before the constructor returns, so the first next() gives the shapes
    // message.
    explicit watcher_client(tcp::socket socket) : ws(std::move(socket)) { ws.handshake("here", "/feed"); }
    std::vector<std::uint8_t> next() {
        beast::flat_buffer buffer;
        ws.read(buffer);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.data().data());
        return {bytes, bytes + buffer.size()};
    }
    websocket::stream<tcp::socket> ws;
};

// Each refused request goes twice, yet each kind must be logged once and the page not at all: five
// kinds give ten refusals and exactly five console lines.
TEST_F(served, ServesThePageAndRefusesEveryOtherRequestSayingEachKindOnce) {
    start();
    EXPECT_NE(answer_to("GET / HTTP/1.1\r\nHost: here\r\n\r\n").find("<html>the page</html>"), std::string::npos);
    const struct {
        std::string request;
        const char* status;
        const char* line;
    } cases[] = {
        {"GET /secret HTTP/1.1\r\n\r\n", "HTTP/1.1 404", "refused a request for another path"},
        {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405", "refused a request other than GET"},
        {"GET /feed HTTP/1.1\r\n\r\n", "HTTP/1.1 426", "refused a request for the feed without a WebSocket"},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400", "refused a malformed request"},
        {"GET / HTTP/1.1\r\nCookie: " + std::string(10000, 'c') + "\r\n\r\n", "HTTP/1.1 431",
         "refused an oversized request"},
    };
    for (const auto& c : cases) {
        // rfind at position 0 gives 0 only when the answer begins with the status.
        for (int time = 0; time < 2; ++time)
            EXPECT_EQ(answer_to(c.request).rfind(c.status, 0), 0u) << c.request.substr(0, 40);
    }
    for (const auto& c : cases) EXPECT_EQ(count_of(log(), c.line), 1u) << c.line << "\n" << log();
    EXPECT_EQ(count_of(log(), "\n"), std::size(cases)) << log();
}

TEST_F(served, ClosesARequestThatComesTooSlowly) {
    start();
    tcp::socket socket = connect();
    const auto began = std::chrono::steady_clock::now();
    beast::error_code error;
    std::array<char, 64> chunk{};
    // A byte every 50 ms: the head is never whole within the 200 ms a request has.
    const std::string head = "GET / HTTP/1.1\r\nHost: here\r\n\r\n";
    std::size_t sent = 0;
    // At one byte per 50 ms the 30-byte head would take 1.5 s; the loop ends on a write error or
    // after 600 ms, well past the 200 ms a request has.
    while (sent < head.size() && !error) {
        asio::write(socket, asio::buffer(head.data() + sent++, 1), error);
        std::this_thread::sleep_for(50ms);
        if (std::chrono::steady_clock::now() - began > 600ms) break;
    }
    // The server's close shows as end of stream or a reset.
    const std::size_t size = socket.read_some(asio::buffer(chunk), error);
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message() << " " << size;
    EXPECT_EQ(count_of(log(), "a request too slow to come"), 1u) << log();
}

TEST_F(served, ClosesAConnectionThatNeverAsksWithoutAWord) {
    start();
    tcp::socket socket = connect();  // as a browser opens one ahead of need
    std::array<char, 64> chunk{};
    beast::error_code error;
    // Nothing is sent: the server closes the idle connection and writes nothing on the console.
    socket.read_some(asio::buffer(chunk), error);
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
    EXPECT_EQ(log(), "");
}

TEST_F(served, SendsEachWatcherTheShapesThenTheNewestFrameWithWhatItSkipped) {
    start();
    watcher_client watcher(connect());
    EXPECT_EQ(watcher.next(), shapes_);
    // Frames published while the watcher is busy elsewhere: it gets the newest, and is told
    // of the ones it never got.
    for (std::uint32_t frame = 1; frame <= 50; ++frame) publish_frame(frame);
    std::uint32_t got = 0;
    frame_message last;
    // Each of frames 1 to 50 is either received or counted in skipped, so the two add to 50
    // however the sends fall.
    while (last.frame != 50) {
        last = read_frame(watcher.next());
        ++got;
    }
    EXPECT_EQ(last.score, 500);
    EXPECT_EQ(last.skipped + got, 50u);
    EXPECT_EQ(server_->watchers(), 1u);
}

TEST_F(served, SendsAWatcherNoMoreFramesThanAPageDrawsAndCountsTheRestByNumber) {
    // A frame every millisecond for half a second, numbered as a side that did not publish
    // every frame would: two apart. At most one frame every 50 ms goes out.
    watch_limits limits;
    limits.least_gap = 50ms;
    start(limits);
    watcher_client watcher(connect());
    watcher.next();
    std::jthread publisher([&] {
        // 500 frames, numbered 2, 4 and on to 1000.
        for (std::uint32_t frame = 2; frame <= 1000; frame += 2) {
            publish_frame(frame);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::uint32_t got = 0;
    frame_message last;
    const auto began = std::chrono::steady_clock::now();
    while (last.frame != 1000) {
        last = read_frame(watcher.next());
        ++got;
    }
    const auto took = std::chrono::steady_clock::now() - began;
    // took / 50ms counts whole 50 ms gaps; two more cover the first frame and a gap cut short at
    // either end.
    EXPECT_LE(got, took / 50ms + 2);
    EXPECT_GE(got, 2u);
    // skipped counts by frame number, not by publish: the numbers 2 to 1000 are 999, though only
    // 500 were published.
    EXPECT_EQ(last.skipped + got, 999u) << "frames 2 to 1000, sent or not";
}

TEST_F(served, RefusesAWatcherOverTheLimitWithAnError) {
    const watch_limits limits{3, 200ms, 20000ms};
    start(limits);
    std::vector<std::unique_ptr<watcher_client>> watchers;
    for (std::size_t i = 0; i < limits.most_watchers; ++i) {
        watchers.push_back(std::make_unique<watcher_client>(connect()));
        watchers.back()->next();  // the shapes: it is watching
    }
    EXPECT_EQ(server_->watchers(), limits.most_watchers);
    // The fourth watcher gets a 503 and no handshake, while the three already watching still get
    // frame 7.
    EXPECT_EQ(answer_to(feed_request).rfind("HTTP/1.1 503", 0), 0u);
    EXPECT_EQ(count_of(log(), "a watcher over the limit"), 1u) << log();
    publish_frame(7);
    for (auto& watcher : watchers) EXPECT_EQ(read_frame(watcher->next()).frame, 7u);
}

TEST_F(served, EndsTheWatchOfAWatcherThatSendsAMessage) {
    start();
    watcher_client watcher(connect());
    watcher.next();
    // The page sends no messages, so any message ends the watch with a policy close.
    watcher.ws.write(asio::buffer(std::string("hello")));
    beast::flat_buffer buffer;
    beast::error_code error;
    while (!error) watcher.ws.read(buffer, error);
    EXPECT_EQ(error, websocket::error::closed) << error.message();
    EXPECT_EQ(watcher.ws.reason().code, websocket::close_code::policy_error);
    EXPECT_EQ(count_of(log(), "a WebSocket message (the page sends none)"), 1u) << log();
}

TEST_F(served, SendsTheLastFrameAndClosesEachWatchWhenTheGameIsOver) {
    start();
    watcher_client watcher(connect());
    watcher.next();
    publish_frame(1);
    EXPECT_EQ(read_frame(watcher.next()).frame, 1u);
    publish_frame(2);
    // The game's end waits for the watch to close, which the watcher answers as a page does.
    std::jthread ending([this] { server_->stop(); });
    // Frame 2, published before stop, still arrives ahead of the close.
    EXPECT_EQ(read_frame(watcher.next()).frame, 2u);
    beast::flat_buffer buffer;
    beast::error_code error;
    watcher.ws.read(buffer, error);
    // The read above answered the close, so stop() can return and the thread be joined.
    ending.join();
    EXPECT_EQ(error, websocket::error::closed) << error.message();
    EXPECT_EQ(watcher.ws.reason().code, websocket::close_code::normal);
}

TEST_F(served, AWatcherThatNeverReadsHoldsNoOneBack) {
    start();
    // stuck is never read from after its handshake, not even for its shapes.
    watcher_client stuck(connect());
    watcher_client reader(connect());
    reader.next();
    // Far more than the sockets' buffers hold: publishing never waits on the stuck one.
    for (std::uint32_t frame = 1; frame <= 5000; ++frame) publish_frame(frame);
    frame_message last;
    while (last.frame != 5000) last = read_frame(reader.next());
    // The stuck watcher is still counted among the watchers.
    EXPECT_EQ(server_->watchers(), 2u);
}

}  // namespace
}  // namespace live_feed
