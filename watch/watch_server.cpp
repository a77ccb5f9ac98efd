#include "watch/watch_server.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <ostream>
#include <set>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "watch/feed.hpp"
#include "watch/request_intake.hpp"

namespace live_feed {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::optional<watch_address> parse_watch_address(std::string_view text, std::string& problem) {
    watch_address address;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            problem = "an address in brackets is followed by :PORT";
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        if (address.host.empty()) address.host = "127.0.0.1";
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
        problem = "the port is a number from 0 to 65535";
        return std::nullopt;
    }
    beast::error_code bad;
    asio::ip::make_address(address.host, bad);
    if (bad) {
        problem = "\"" + address.host + "\" is not an IP address";
        return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

std::string page_address(const watch_address& address, std::uint16_t port) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(port) + "/";
}

namespace {

void lowest_priority() {
#ifdef __linux__
    // The idle class runs only where nothing else wants the core; failing that, the lowest
    // nice value of this thread.
    sched_param none{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
#endif
}

// What a refusal answers, and whether the line about it is said (the first of each kind).
struct refusal {
    http::status status;
    std::string_view body;
};

refusal refusal_for(request_verdict verdict) {
    switch (verdict) {
    case request_verdict::not_found: return {http::status::not_found, "Only / and /feed are here.\n"};
    case request_verdict::wrong_method: return {http::status::method_not_allowed, "Only GET is answered here.\n"};
    case request_verdict::not_websocket: return {http::status::upgrade_required, "/feed is a WebSocket.\n"};
    case request_verdict::oversized:
        return {http::status::request_header_fields_too_large, "The request is too long.\n"};
    default: return {http::status::bad_request, "The request is not understood.\n"};
    }
}

// The kinds of what the console says once: each refusal, a watcher over the limit, a slow
// request, a WebSocket message from a watcher.
enum class told : std::size_t { malformed, oversized, not_found, wrong_method, not_websocket, too_many, slow,
                                message, count };

told told_for(request_verdict verdict) {
    switch (verdict) {
    case request_verdict::oversized: return told::oversized;
    case request_verdict::not_found: return told::not_found;
    case request_verdict::wrong_method: return told::wrong_method;
    case request_verdict::not_websocket: return told::not_websocket;
    default: return told::malformed;
    }
}

class watcher;

}  // namespace

struct watch_state {
    watch_state(std::ostream& log, std::string page, watch_limits limits)
        : log(log), page(std::move(page)), limits(limits) {}

    std::ostream& log;
    const std::string page;
    const watch_limits limits;
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    tcp::acceptor acceptor{io};
    std::atomic<std::uint16_t> port{0};
    std::vector<std::uint8_t> shapes;

    // The publisher's side: the newest frame, copied in under the lock.
    std::mutex newest_lock;
    std::vector<std::uint8_t> published = std::vector<std::uint8_t>(frame_message_size_most);
    std::size_t published_size = 0;
    std::uint64_t published_count = 0;
    std::uint32_t first_published_number = 0;  // the number of the first frame published
    bool delivery_posted = false;

    // The thread's side: the frame the watchers are sent, and the watchers.
    std::vector<std::uint8_t> newest = std::vector<std::uint8_t>(frame_message_size_most);
    std::size_t newest_size = 0;
    std::uint64_t newest_count = 0;
    std::uint32_t first_number = 0;  // first_published_number, on the server's thread
    std::set<std::shared_ptr<watcher>> watching;
    std::atomic<std::size_t> watcher_count{0};
    std::array<bool, static_cast<std::size_t>(told::count)> said{};

    void say_once(told kind, std::string_view what, const tcp::endpoint& from) {
        bool& done = said[static_cast<std::size_t>(kind)];
        if (done) return;
        done = true;
        std::string line = "Watch: ";
        line.append(what).append(" from ").append(from.address().to_string());
        line.append("; later ones are not said.\n");
        log.write(line.data(), static_cast<std::streamsize>(line.size()));
        log.flush();
    }

    void accept();
    void deliver();
    // Once the game is over: every watcher is sent the last frame and closed, within a second.
    void finish();
    bool finishing = false;
    asio::steady_timer finish_deadline{io};
};

namespace {

// A watcher's socket once it asked for the feed: the shapes first, then the newest frame each
// time the last send is done.
class watcher : public std::enable_shared_from_this<watcher> {
public:
    // Frames count for the watcher from the newest one there when it came.
    watcher(watch_state& server, beast::tcp_stream stream, tcp::endpoint from)
        : server_(server), socket_(std::move(stream)), from_(from), pace_(socket_.get_executor()),
          out_(frame_message_size_most), sent_through_(server.newest_count > 0 ? server.newest_count - 1 : 0) {
        if (server.newest_count > 0) {
            before_first_ = frame_number(std::span(server.newest).first(server.newest_size)) - 1;
            counting_ = true;
        }
    }

    void open(const http::request<http::empty_body>& asked) {
        request_ = asked;  // the handshake reads it until it is done
        beast::get_lowest_layer(socket_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = server_.limits.request_time;
        timeouts.idle_timeout = server_.limits.idle;
        timeouts.keep_alive_pings = true;
        socket_.set_option(timeouts);
        socket_.binary(true);
        socket_.auto_fragment(false);
        socket_.read_message_max(1024);
        socket_.async_accept(request_, [self = shared_from_this()](beast::error_code error) {
            if (error) return self->close();
            self->send_shapes();
            self->read();
        });
    }

    // A frame is there: sent now unless a send is on its way or the last went too lately (then
    // once that gap is over; the last frame of a game at once).
    void offer() {
        if (writing_ || closed_ || goodbye_ || !shapes_sent_ || server_.newest_count == sent_through_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_send_ && !closing_) {
            if (pacing_) return;
            pacing_ = true;
            pace_.expires_at(next_send_);
            pace_.async_wait([self = shared_from_this()](beast::error_code error) {
                self->pacing_ = false;
                if (!error) self->offer();
            });
            return;
        }
        next_send_ = now + server_.limits.least_gap;
        std::copy_n(server_.newest.begin(), server_.newest_size, out_.begin());
        // The frames of the game since the watcher came (from the first the server had, where it
        // came before any), less those sent.
        if (!counting_) {
            before_first_ = server_.first_number - 1;
            counting_ = true;
        }
        const std::uint32_t frame = frame_number(std::span(out_).first(server_.newest_size));
        ++sent_;
        const std::uint64_t frames = frame - before_first_;
        set_skipped(std::span(out_).first(server_.newest_size),
                    static_cast<std::uint32_t>(frames > sent_ ? frames - sent_ : 0));
        sent_through_ = server_.newest_count;
        write(asio::buffer(out_.data(), server_.newest_size));
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        pace_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(socket_).socket().close(ignored);
        server_.watching.erase(shared_from_this());
        server_.watcher_count = server_.watching.size();
        if (server_.finishing && server_.watching.empty()) server_.io.stop();
    }

    // The watch is over: closed as a WebSocket is, once the newest frame has gone.
    void finish() {
        if (closed_ || closing_) return;
        closing_ = true;
        offer();
        if (!writing_) say_goodbye();
    }

private:
    // The shapes stay as they are while the server runs: sent from where the server holds them.
    void send_shapes() {
        write(asio::buffer(server_.shapes));
        shapes_sent_ = true;
    }

    void write(asio::const_buffer bytes) {
        writing_ = true;
        socket_.async_write(bytes,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->writing_ = false;
                                if (error) return self->close();
                                self->offer();
                                if (self->closing_ && !self->writing_) self->say_goodbye();
                            });
    }

    void say_goodbye() {
        goodbye_ = true;
        socket_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->close(); });
    }

    // The page sends nothing: a message from the other side ends the watch.
    void read() {
        socket_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (!error) {
                self->server_.say_once(told::message, "a WebSocket message (the page sends none)", self->from_);
                self->socket_.async_close(websocket::close_code::policy_error,
                                          [self](beast::error_code) { self->close(); });
                return;
            }
            self->close();
        });
    }

    watch_state& server_;
    websocket::stream<beast::tcp_stream> socket_;
    tcp::endpoint from_;
    asio::steady_timer pace_;  // holds a frame back until the least gap is over
    http::request<http::empty_body> request_;
    std::vector<std::uint8_t> out_;
    beast::flat_buffer incoming_{1024};
    bool writing_ = false;
    bool closed_ = false;
    bool closing_ = false;  // the game is over: the newest frame, then the close
    bool goodbye_ = false;  // the close is on its way
    bool shapes_sent_ = false;
    bool pacing_ = false;
    std::chrono::steady_clock::time_point next_send_{};
    bool counting_ = false;
    std::uint32_t before_first_ = 0;  // the number of the frame before the first counted
    std::uint64_t sent_ = 0;
    std::uint64_t sent_through_ = 0;
};

// A connection until its request is judged: the page, the feed, or a refusal.
class visitor : public std::enable_shared_from_this<visitor> {
public:
    visitor(watch_state& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)) {
        beast::error_code ignored;
        from_ = stream_.socket().remote_endpoint(ignored);
    }

    void start() {
        stream_.expires_after(server_.limits.request_time);
        read();
    }

private:
    void read() {
        stream_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](beast::error_code error, std::size_t size) {
            if (error == beast::error::timeout) {
                // A connection that never sent a byte is closed without a word: browsers open
                // such connections ahead of a request that may never come.
                if (self->heard_) self->server_.say_once(told::slow, "a request too slow to come", self->from_);
                return self->shut();
            }
            if (error) return self->shut();
            self->heard_ = true;
            const request_verdict verdict = self->intake_.take(std::span<const char>(self->chunk_.data(), size));
            if (verdict == request_verdict::incomplete) return self->read();
            self->answer(verdict);
        });
    }

    void answer(request_verdict verdict) {
        if (verdict == request_verdict::page) return respond(http::status::ok, server_.page, "text/html; charset=utf-8");
        if (verdict == request_verdict::feed) {
            if (server_.watching.size() >= server_.limits.most_watchers) {
                server_.say_once(told::too_many, "a watcher over the limit", from_);
                return respond(http::status::service_unavailable,
                               "At most " + std::to_string(server_.limits.most_watchers) + " watchers at a time.\n",
                               "text/plain; charset=utf-8");
            }
            auto joined = std::make_shared<watcher>(server_, std::move(stream_), from_);
            server_.watching.insert(joined);
            server_.watcher_count = server_.watching.size();
            joined->open(intake_.request());
            return;
        }
        server_.say_once(told_for(verdict), std::string("refused ").append(verdict_words(verdict)), from_);
        const refusal refused = refusal_for(verdict);
        respond(refused.status, std::string(refused.body), "text/plain; charset=utf-8");
    }

    void respond(http::status status, std::string body, std::string_view type) {
        response_.result(status);
        response_.version(11);
        response_.set(http::field::content_type, beast::string_view(type.data(), type.size()));
        response_.set(http::field::cache_control, "no-store");
        response_.keep_alive(false);
        response_.body() = std::move(body);
        response_.prepare_payload();
        stream_.expires_after(server_.limits.request_time);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) { self->shut(); });
    }

    void shut() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    watch_state& server_;
    beast::tcp_stream stream_;
    tcp::endpoint from_;
    bool heard_ = false;  // a byte of a request came
    std::array<char, 1024> chunk_{};
    request_intake intake_;
    http::response<http::string_body> response_;
};

}  // namespace

void watch_state::accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (!error) std::make_shared<visitor>(*this, std::move(socket))->start();
        accept();
    });
}

void watch_state::deliver() {
    {
        const std::lock_guard lock(newest_lock);
        delivery_posted = false;
        if (published_count == newest_count) return;
        std::copy_n(published.begin(), published_size, newest.begin());
        if (newest_count == 0) first_number = first_published_number;
        newest_size = published_size;
        newest_count = published_count;
    }
    // A watcher that closes leaves the set as it is offered: offer to a copy of the set.
    std::vector<std::shared_ptr<watcher>> now(watching.begin(), watching.end());
    for (const std::shared_ptr<watcher>& each : now) each->offer();
}

void watch_state::finish() {
    beast::error_code ignored;
    acceptor.close(ignored);
    deliver();
    finishing = true;
    work.reset();
    if (watching.empty()) return io.stop();
    std::vector<std::shared_ptr<watcher>> now(watching.begin(), watching.end());
    for (const std::shared_ptr<watcher>& each : now) each->finish();
    finish_deadline.expires_after(std::chrono::seconds(1));
    finish_deadline.async_wait([this](beast::error_code error) {
        if (!error) io.stop();
    });
}

watch_server::watch_server(std::ostream& log, std::string page, watch_limits limits)
    : state_(std::make_unique<watch_state>(log, std::move(page), limits)) {}

watch_server::~watch_server() { stop(); }

bool watch_server::start(const watch_address& address, std::span<const std::uint8_t> shapes, std::string& reason) {
    if (thread_.joinable()) return true;
    watch_state& s = *state_;
    beast::error_code error;
    const tcp::endpoint at(asio::ip::make_address(address.host, error), address.port);
    if (!error) s.acceptor.open(at.protocol(), error);
    if (!error) s.acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) s.acceptor.bind(at, error);
    if (!error) s.acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        reason = error.message();
        beast::error_code ignored;
        s.acceptor.close(ignored);
        return false;
    }
    s.port = s.acceptor.local_endpoint().port();
    s.shapes.assign(shapes.begin(), shapes.end());
    s.accept();
    thread_ = std::thread([&s] {
        lowest_priority();
        s.io.run();
    });
    return true;
}

void watch_server::publish(std::span<const std::uint8_t> frame) {
    watch_state& s = *state_;
    if (frame.size() > s.published.size()) return;
    const std::lock_guard lock(s.newest_lock);
    std::copy(frame.begin(), frame.end(), s.published.begin());
    s.published_size = frame.size();
    if (s.published_count == 0) s.first_published_number = frame_number(frame);
    ++s.published_count;
    if (s.delivery_posted || !thread_.joinable()) return;
    s.delivery_posted = true;
    asio::post(s.io, [&s] { s.deliver(); });
}

void watch_server::stop() {
    if (!thread_.joinable()) return;
    watch_state& s = *state_;
    asio::post(s.io, [&s] { s.finish(); });
    thread_.join();
}

std::uint16_t watch_server::port() const { return state_->port.load(); }

std::size_t watch_server::watchers() const { return state_->watcher_count.load(); }

}  // namespace live_feed
