/*
 * Runs the program: the command line gives the server, recording and the live page are set up, and
 * the client runs until the connection ends. run_with_handlers turns every exception from that
 * body into an exit code and at most one "Error: " line. The recorder becomes the client's
 * observer only when it takes records, and console lines go into it only while the client runs. It
 * finishes while the page server still runs, and the feed that carries its records is destroyed
 * before that server.
 */
#include "app/application.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <boost/thread/exceptions.hpp>

#include "app/cmdline_error.hpp"
#include "live/stand_in_shapes.hpp"
#include "record/console_capture.hpp"
#include "watch/page_assets.hpp"

namespace quorvane {

namespace {

// One line in one write, flushed at once.
void print_error(std::ostream& err, std::string_view text) {
    std::string line;
    // Eight covers "Error: " and the newline, so the line is built without regrowing and written
    // in one call.
    line.reserve(text.size() + 8);
    line.append("Error: ").append(text).push_back('\n');
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
    err.flush();
}

}  // namespace

int run_with_handlers(std::ostream& err, const std::function<void()>& body) {
    try {
        // cmdline_error is a runtime_error, so the inner try catches it before the std::exception
        // handler can; only it gets the usage line.
        try {
            body();
            return 0;
        } catch (const cmdline_error& error) {
            print_error(err, error.what());
            err << "Usage: quorvane.exe <server>\n" << std::flush;
            return 1;
        }
    } catch (const boost::thread_interrupted&) {
        // The player thread ended on an error and has said so; the run failed all the same.
        return 1;
    } catch (const std::exception& error) {
        print_error(err, error.what());
        return 1;
    } catch (...) {
        print_error(err, "Unknown exception");
        return 1;
    }
}

application::application(std::ostream& out, std::ostream& err, std::string service,
                         std::chrono::milliseconds keep_alive)
    : client_(out, std::move(service), keep_alive), out_(out), err_(err) {}

int application::run(int argc, const char* const argv[]) {
    return run_with_handlers(err_, [&] {
        args_.assign(argv, argv + argc);
        // Too many arguments are refused with the same words as too few.
        if (args_.size() != 2) throw cmdline_error("missing arguments");
        // server_ must be set before start_watching, whose shapes message carries it.
        server_ = args_[1];
        start_recording();
        start_watching();
        if (recorder_.is_taking()) {
            client_.set_observers(&recorder_, &recorder_);
            recorder_.start(server_);
        }
        {
            // The capture ends on leaving this block, before the recorder finishes.
            std::optional<console_capture> lines;
            if (recorder_.is_open()) lines.emplace(recorder_, out_, err_);
            client_.run(server_);
        }
        // Reached only when client_.run returns; a throw skips both finishing and stopping.
        recorder_.finish();
        if (watch_) watch_->stop();
    });
}

void application::start_recording() {
    // An empty path means no recording was asked for.
    const std::string path = recording_path_asked();
    if (path.empty()) return;
    std::string reason;
    if (!recorder_.open(path, reason)) {
        out_ << "Recording: cannot write " << path << " (" << reason << "); the game goes on unrecorded." << std::endl;
    }
}

void application::start_watching() {
    const char* asked = std::getenv("QUORVANE_WATCH");
    // Unset or empty means no watching, and nothing of the page's is made.
    if (asked == nullptr || *asked == '\0') return;
    std::string problem;
    const std::optional<live_feed::watch_address> address = live_feed::parse_watch_address(asked, problem);
    if (!address) {
        out_ << "Watch: QUORVANE_WATCH=" << asked << ": " << problem << "; the game goes on unwatched." << std::endl;
        return;
    }
    std::array<std::uint8_t, live_feed::shapes_message_size_most> room{};
    const live_feed::shapes_message shapes{live_feed::feed_side::player, 60, &stand_in_shapes(), server_};
    watch_ = std::make_unique<live_feed::watch_server>(out_, live_feed::live_page());
    if (!watch_->start(*address, live_feed::write_shapes(room, shapes), problem)) {
        out_ << "Watch: cannot listen at " << asked << " (" << problem << "); the game goes on unwatched." << std::endl;
        // Reset, so that run does not stop a server that never started.
        watch_.reset();
        return;
    }
    // The lambda holds a raw pointer to the server; feed_ is declared after watch_, so it is
    // destroyed first.
    feed_ = std::make_unique<player_feed>([server = watch_.get()](std::span<const std::uint8_t> frame) { server->publish(frame); });
    recorder_.open_without_file(watching_rooms);
    recorder_.listen(feed_.get());
    // The port is the running server's, not the one asked for.
    out_ << "Watch: " << live_feed::page_address(*address, watch_->port()) << std::endl;
}

}  // namespace quorvane
