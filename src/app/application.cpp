#include "app/application.hpp"

#include <optional>
#include <string_view>

#include <boost/thread/exceptions.hpp>

#include "app/cmdline_error.hpp"
#include "record/console_capture.hpp"

namespace quorvane {

namespace {

// One line in one write, flushed at once.
void print_error(std::ostream& err, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 8);
    line.append("Error: ").append(text).push_back('\n');
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
    err.flush();
}

}  // namespace

int run_with_handlers(std::ostream& err, const std::function<void()>& body) {
    try {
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
        server_ = args_[1];
        start_recording();
        {
            std::optional<console_capture> lines;
            if (recorder_.is_open()) lines.emplace(recorder_, out_, err_);
            client_.run(server_);
        }
        recorder_.finish();
    });
}

void application::start_recording() {
    const std::string path = recording_path_asked();
    if (path.empty()) return;
    std::string reason;
    if (!recorder_.open(path, reason)) {
        out_ << "Recording: cannot write " << path << " (" << reason << "); the game goes on unrecorded." << std::endl;
        return;
    }
    client_.set_observers(&recorder_, &recorder_);
    recorder_.start(server_);
}

}  // namespace quorvane
