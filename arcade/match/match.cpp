// arcade-match: plays whole games with the player's per-frame pipeline, without a real network
// (a faulty one is modelled in process with --network).

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include "arcade/game/variant.hpp"
#include "arcade/match/match_game.hpp"
#include "arcade/match/match_report.hpp"
#include "arcade/server/recording.hpp"
#include "arcade/server/server_summary.hpp"
#include "player/player_impl.hpp"

namespace {

namespace po = boost::program_options;

// The command line's values, with their defaults; close_in, redundant_keys and hold_answers are
// ints that main checks against 0 and 1 and work() turns into bools, and explain becomes the count
// of misses and losses each game describes.
struct match_options {
    std::int32_t games = 1;
    std::uint32_t seed = 1;
    // At 60 server ticks a second, the default of 18000 frames is 300 seconds of play.
    std::int64_t frames = 18000;
    std::int32_t jobs = 1;
    std::int32_t variant = 0;
    std::int32_t player_threads = 1;
    std::int32_t escape_frames = quorvane::default_escape_frames;
    std::int32_t planner_aims = 2;
    bool latch_doubt = false;
    std::int32_t close_in = 1;
    std::int32_t redundant_keys = 0;
    std::int32_t hold_answers = 1;
    std::string json;
    std::string record;
    bool report = true;
    std::int32_t explain = 0;
    arcade::network_options network;
};

// The decision times, per player thread when a second one played.
void write_timings(std::ostream& out, const arcade::decision_timing& first, const arcade::decision_timing& second,
                   std::int64_t second_wins) {
    // The second thread's list stays empty when one player thread played, as decide() only fills
    // it for threads after the first, so a single line without a thread number is written.
    if (second.nanoseconds.empty()) {
        arcade::write_timing_line(out, first);
        return;
    }
    arcade::write_timing_line(out, first, 0);
    arcade::write_timing_line(out, second, 1);
    out << "  thread 1 outbid thread 0 in " << second_wins << " decisions\n";
}

// A finished game, with its recording when one is made.
struct finished_game {
    arcade::match_game_result result;
    std::string recording;
};

// The games' summaries, in game order.
std::vector<arcade::game_summary> summaries_of(const std::vector<arcade::match_game_result>& games) {
    std::vector<arcade::game_summary> summaries;
    summaries.reserve(games.size());
    for (const arcade::match_game_result& game : games) summaries.push_back(game.summary);
    return summaries;
}

// The match as one result: the summaries totalled as the server totals them, the reports,
// decision times and the second thread's wins summed. No messages or misses: those are each
// game's.
arcade::match_game_result total_of(const std::vector<arcade::match_game_result>& games) {
    // Messages, misses and losses are left empty here, so the total can go through write_report
    // without per-game lines.
    arcade::match_game_result total;
    total.summary = arcade::total_of(summaries_of(games));
    for (const arcade::match_game_result& game : games) {
        total.report += game.report;
        total.extended += game.extended;
        total.timing += game.timing;
        total.planner_timing += game.planner_timing;
        total.planner_wins += game.planner_wins;
    }
    return total;
}

// The per-game lines below a game's summary line, or the total's: its report, the extended
// model's and the decision times.
void write_report(std::ostream& out, const arcade::match_game_result& result) {
    // Passes the extended report by address, so its lines follow the main report's.
    arcade::write_report_lines(out, result.report, result.summary, &result.extended);
    write_timings(out, result.timing, result.planner_timing, result.planner_wins);
}

// The games of the match, played by `jobs` threads that each take the next unplayed game.
// Results are shared through `results`, guarded by `mutex`; a worker fills its game's entry
// and notifies `finished`; the main thread takes them in game order.
class match {
public:
    // One empty slot per game, filled by the worker that plays it and emptied again by the main
    // thread.
    explicit match(const match_options& options) : options_(options), results_(options.games) {}

    std::vector<arcade::match_game_result> run(std::ostream& out, std::ostream* record) {
        std::vector<std::thread> workers;
        // No more workers than games: with --jobs 8 and 3 games, 3 threads start and none sits
        // idle.
        for (std::int32_t job = 0; job < std::min(options_.jobs, options_.games); ++job)
            workers.emplace_back([this] { work(); });
        std::vector<arcade::match_game_result> results;
        // The recording's magic goes out once, before any game; each game's buffered recording is
        // appended after it, in game order.
        if (record != nullptr) arcade::write_recording_magic(*record);
        for (std::int32_t game = 0; game < options_.games; ++game) {
            finished_game done;
            {
                std::unique_lock lock(mutex_);
                // Games may finish out of order, but this waits for this game's slot, so summaries
                // and recordings always come out by game number; a failure in any worker also ends
                // the wait.
                finished_.wait(lock, [&] { return results_[game].has_value() || failure_; });
                // A failure with this game still unplayed stops the output; games already printed
                // stay printed, and the exception is thrown after the workers are joined.
                if (!results_[game]) break;
                done = std::move(*results_[game]);
                // Resetting the slot frees the game's recording buffer once it has been moved out.
                results_[game].reset();
            }
            // std::endl flushes each summary line as soon as its game is taken, so progress shows
            // during long matches.
            out << arcade::summary_line(done.result.summary) << std::endl;
            for (const std::string& message : done.result.first_messages)
                out << "  player: " << message << std::endl;
            if (options_.report) {
                write_report(out, done.result);
                for (const std::string& loss : done.result.losses) out << "  loss: " << loss << "\n";
                for (const std::string& miss : done.result.misses) out << "  miss: " << miss << "\n";
                for (const std::string& miss : done.result.extended_misses)
                    out << "  extended miss: " << miss << "\n";
                out.flush();
            }
            if (record != nullptr) *record << done.recording;
            results.push_back(std::move(done.result));
        }
        {
            // Setting stopping_ under the lock keeps workers from claiming new games after an
            // early break; a game already being played is still finished before join returns.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        for (std::thread& worker : workers) worker.join();
        // Only the first failure is kept, and it is rethrown here, after every worker has been
        // joined.
        if (failure_) std::rethrow_exception(failure_);
        return results;
    }

private:
    void work() {
        for (;;) {
            std::int32_t game = 0;
            {
                std::lock_guard lock(mutex_);
                // A worker leaves once the main thread has stopped, any game has failed, or every
                // game has been claimed.
                if (stopping_ || failure_ || next_game_ >= options_.games) return;
                // Claiming the index under the lock gives each game to exactly one worker.
                game = next_game_++;
            }
            try {
                finished_game done;
                // Game i plays seed + i in unsigned 32-bit arithmetic, so it wraps: seed
                // 4294967295 gives game 1 the seed 0.
                const auto seed = static_cast<std::uint32_t>(options_.seed + static_cast<std::uint32_t>(game));
                arcade::match_game_options game_options;
                // Dereferenced without a check, relying on main having rejected any variant
                // find_variant does not know.
                game_options.choices = *arcade::find_variant(options_.variant);
                game_options.report = options_.report;
                game_options.described_misses = static_cast<std::size_t>(options_.explain);
                game_options.network = options_.network;
                game_options.player_threads = options_.player_threads;
                game_options.escape_frames = options_.escape_frames;
                game_options.planner_aims = options_.planner_aims;
                game_options.latch_doubt = options_.latch_doubt;
                game_options.close_in = options_.close_in != 0;
                game_options.redundant_keys = options_.redundant_keys != 0;
                game_options.hold_answers = options_.hold_answers != 0;
                if (options_.record.empty()) {
                    // Game numbers start at 1 in the summaries, while slots and seeds count from
                    // 0.
                    done.result = arcade::play_match_game(game + 1, seed, options_.frames, nullptr, game_options);
                } else {
                    // Each game records into its own buffer, so games played at once do not
                    // interleave in the file; the main thread appends the buffers in order.
                    std::ostringstream buffer(std::ios::binary);
                    arcade::recording_writer writer(buffer, true);
                    done.result = arcade::play_match_game(game + 1, seed, options_.frames, &writer, game_options);
                    done.recording = std::move(buffer).str();
                }
                // The lock guards only the store and is released at the end of the try block,
                // before notify_all.
                std::lock_guard lock(mutex_);
                results_[game] = std::move(done);
            } catch (...) {
                std::lock_guard lock(mutex_);
                // A later failure does not replace the first one.
                if (!failure_) failure_ = std::current_exception();
            }
            // Wakes the main thread both when a result and when a failure has been stored.
            finished_.notify_all();
        }
    }

    // A copy the workers read without the lock; it is never written after construction.
    const match_options options_;
    std::mutex mutex_;
    std::condition_variable finished_;
    // Guarded by mutex_, as are next_game_, stopping_ and failure_.
    std::vector<std::optional<finished_game>> results_;
    std::int32_t next_game_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

// The summaries as the server writes them, with the report of each game and of the total
// added when there is one. The decision times sit in keys of their own that start with
// "decision_", on lines of their own, as they differ from run to run.
void write_json(const std::string& path, const std::vector<arcade::match_game_result>& games,
                const arcade::match_game_result& total, const match_options& options) {
    nlohmann::json document = arcade::to_json(summaries_of(games));
    // The match's settings go into the total, next to the summed summary.
    document["total"]["player_threads"] = options.player_threads;
    document["total"]["variant"] = options.variant;
    document["total"]["redundant_keys"] = options.redundant_keys;
    document["total"]["hold_answers"] = options.hold_answers;
    if (options.report) {
        const auto add = [](nlohmann::json& entry, const arcade::match_game_result& result) {
            entry["report"] = arcade::to_json(result.report);
            entry["extended"] = arcade::to_json(result.extended);
            // Decision times are kept in keys of their own, so the rest of the document can be
            // compared between runs that differ only in timing.
            entry["decision_median_ns"] = result.timing.median();
            entry["decision_percentile_99_ns"] = result.timing.percentile_99();
            entry["decision_worst_ns"] = result.timing.worst();
            // The second thread's times are added only when there are any, which means two player
            // threads played with a report.
            if (!result.planner_timing.nanoseconds.empty()) {
                entry["decision_thread_1_median_ns"] = result.planner_timing.median();
                entry["decision_thread_1_percentile_99_ns"] = result.planner_timing.percentile_99();
                entry["decision_thread_1_worst_ns"] = result.planner_timing.worst();
            }
            entry["thread_1_outbid"] = result.planner_wins;
        };
        // Entry i of the games array matches games[i], since the summaries passed to to_json keep
        // game order.
        for (std::size_t i = 0; i < games.size(); ++i) add(document["games"][i], games[i]);
        add(document["total"], total);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << document.dump(2) << '\n';
    file.flush();
    // The stream is checked after the flush, so a failed write also ends in a runtime_error, which
    // main reports with exit code 1.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char* argv[]) {
    match_options options;
    // Defaults to the number of threads quorvane itself would start on this machine;
    // --player-threads overrides it.
    options.player_threads = quorvane::player_thread_count(std::thread::hardware_concurrency());
    po::options_description description(
        "Usage: arcade-match [options]\n"
        "Plays whole games with the player in this process; game i (from 0) plays seed + i.\n"
        "Exit code 0, or 2 when the player warned of lost frames or latency on a direct path\n"
        "(a fault here), 1 on a bad command line or an error.\n"
        "Options");
    // --planner-escapes writes the same variable as --escape-frames and has no default of its own.
    description.add_options()
        ("help", "show this text")
        ("games", po::value<std::int32_t>(&options.games)->default_value(options.games), "games to play")
        ("seed", po::value<std::uint32_t>(&options.seed)->default_value(options.seed), "seed of the first game")
        ("frames", po::value<std::int64_t>(&options.frames)->default_value(options.frames), "match length in frames")
        ("jobs", po::value<std::int32_t>(&options.jobs)->default_value(options.jobs), "games played at once")
        ("player-threads", po::value<std::int32_t>(&options.player_threads)->default_value(options.player_threads),
         "player threads, 1 or 2 (the default: as quorvane starts them on this machine); the second "
         "one plans beside the first, and each frame the best proposal goes out")
        ("escape-frames", po::value<std::int32_t>(&options.escape_frames)->default_value(options.escape_frames),
         "with two threads: the planner searches escapes where the ship would be hit within this "
         "many frames (0: never; the default is the player's)")
        ("planner-escapes", po::value<std::int32_t>(&options.escape_frames), "the same as --escape-frames")
        ("planner-aims", po::value<std::int32_t>(&options.planner_aims)->default_value(options.planner_aims),
         "with two threads: 2 (the player's way) the planner chooses what to shoot on the extended "
         "model's game, the shot that lands first; 1 it aims there as the first thread would; 0 it "
         "only adds escapes and shots to the first thread's commands")
        ("latch-doubt", po::bool_switch(&options.latch_doubt),
         "with two threads: the planner judges its escapes under every latch timing the echoes "
         "showed lately, a frame sooner and later than the command lag (off as the player plays)")
        ("close-in", po::value<std::int32_t>(&options.close_in)->default_value(options.close_in),
         "with two threads: 1 (the player's way) where the path is steady and short, the planner "
         "closes in on the rocks faster than the first thread, where the way ahead is clear; 0 never")
        ("variant", po::value<std::int32_t>(&options.variant)->default_value(options.variant),
         "the arcade's own choices: 0 (its default) to 3, see docs/variants.md")
        ("json", po::value<std::string>(&options.json), "write the summaries as JSON to this file")
        ("record", po::value<std::string>(&options.record),
         "write a recording of every game, with the player's view of each frame, to this file")
        ("explain", po::value<std::int32_t>(&options.explain)->default_value(options.explain),
         "describe the first N misses of each kind that the report counts, and the first N ships "
         "lost: the frames before each that the player lacked or took late, and those the server "
         "ran with another answer than the one the player counted on")
        ("no-report", "play without comparing the player with the game (plays the same games)")
        ("network", po::value<std::string>(),
         "the network path, e.g. latency=25,jitter=4,loss=0.1,duplicate=0.1,delay=0.1: each "
         "datagram either way takes the latency (milliseconds, one way) and a further 0 to jitter "
         "ms, and is dropped, sent twice, or held back a further 5-30 ms with these chances, drawn "
         "from the game's seed as arcade-server draws them")
        ("redundant-keys", po::value<std::int32_t>(&options.redundant_keys)->default_value(options.redundant_keys),
         "1: the client sends the extra key datagrams that QUORVANE_REDUNDANT_KEYS=1 asks of the "
         "program (an answer once more, an answer to an overdue frame) while the frames show faults")
        ("hold-answers", po::value<std::int32_t>(&options.hold_answers)->default_value(options.hold_answers),
         "0: the client sends every answer at once, as QUORVANE_HOLD_ANSWERS=0 asks of the program; "
         "1: it holds answers that would land on either side of a tick to the later one (as the "
         "program plays)");
    try {
        po::variables_map values;
        po::store(po::command_line_parser(argc, argv).options(description).run(), values);
        po::notify(values);
        // Read before --help is handled, and store above runs first, so an unknown or malformed
        // option fails even when --help is given.
        options.report = values.count("no-report") == 0;
        if (values.count("help") != 0) {
            std::cout << description;
            return 0;
        }
        // Every range check throws po::error, so it ends in the same message, hint and exit code 1
        // as a parse error.
        if (options.games < 1) throw po::error("--games must be at least 1");
        if (options.frames < 1) throw po::error("--frames must be at least 1");
        if (options.jobs < 1) throw po::error("--jobs must be at least 1");
        if (options.player_threads < 1 || options.player_threads > quorvane::player_impl::thread_capacity)
            throw po::error("--player-threads must be 1 to " + std::to_string(quorvane::player_impl::thread_capacity));
        if (!arcade::find_variant(options.variant))
            throw po::error("--variant must be 0 to " + std::to_string(arcade::variant_count - 1));
        if (options.explain < 0) throw po::error("--explain must not be negative");
        // planner_horizon bounds how far the planner looks ahead, so --escape-frames can be 0 up
        // to that bound.
        if (options.escape_frames < 0 || options.escape_frames > quorvane::planner_horizon)
            throw po::error("--escape-frames must be 0 to " + std::to_string(quorvane::planner_horizon));
        if (options.planner_aims < 0 || options.planner_aims > 2) throw po::error("--planner-aims must be 0, 1 or 2");
        if (options.redundant_keys != 0 && options.redundant_keys != 1)
            throw po::error("--redundant-keys must be 0 or 1");
        if (options.hold_answers != 0 && options.hold_answers != 1) throw po::error("--hold-answers must be 0 or 1");
        if (values.count("network") != 0) {
            try {
                // The parser's invalid_argument is rewrapped as po::error, prefixed with the
                // option's name.
                options.network = arcade::parse_network_options(values["network"].as<std::string>());
            } catch (const std::invalid_argument& error) {
                throw po::error(std::string("--network: ") + error.what());
            }
        }
    } catch (const po::error& error) {
        std::cerr << "arcade-match: " << error.what() << "\n"
                  << "Try 'arcade-match --help'." << std::endl;
        return 1;
    }

    try {
        std::ofstream record_file;
        // The recording file is opened before any game is played, so a path that cannot be written
        // fails at once rather than after the whole match.
        if (!options.record.empty()) {
            record_file.open(options.record, std::ios::binary | std::ios::trunc);
            if (!record_file) throw std::runtime_error("cannot write " + options.record);
        }
        match games(options);
        const std::vector<arcade::match_game_result> results =
            games.run(std::cout, options.record.empty() ? nullptr : &record_file);
        if (!options.record.empty()) {
            // The flush checks the final write as well; a stream that failed during the match also
            // leads to exit code 1 here.
            record_file.flush();
            if (!record_file) throw std::runtime_error("cannot write " + options.record);
        }
        const arcade::match_game_result match_total = total_of(results);
        const arcade::game_summary& total = match_total.summary;
        // The noun agrees with the count: 1 gives "game" and "player thread", anything else the
        // plural.
        std::cout << "total of " << results.size() << (results.size() == 1 ? " game" : " games")
                  << " on variant " << options.variant << " with " << options.player_threads
                  << (options.player_threads == 1 ? " player thread" : " player threads") << ": score " << total.score << ", frames "
                  << total.frames << ", ships lost "
                  << total.ships_lost << ", waves " << total.waves << ", shots fired "
                  << total.shots_fired << ", hits " << total.hits << ", player messages "
                  << total.player_messages << " (warnings " << total.player_warnings << ")"
                  << ", key datagrams " << total.keys_sent << " for " << total.frames_answered
                  << " frames answered (" << std::fixed << std::setprecision(4) << arcade::keys_per_frame(total)
                  << " a frame)" << std::defaultfloat << ", path " << arcade::to_string(options.network);
        // The summary carries network counts only when the path was faulty, so a direct or only
        // delayed path prints none.
        if (total.network) std::cout << ", network: " << arcade::network_line(*total.network);
        std::cout << std::endl;
        if (options.report) {
            write_report(std::cout, match_total);
            std::cout.flush();
        }
        // The JSON is written after the totals are printed; if it fails, the printed output stays
        // and the exit code is 1.
        if (!options.json.empty()) write_json(options.json, results, match_total, options);
        // Through a faulty network the player rightly warns of the frames it lost, and at a
        // round trip of its latency.
        if (total.player_warnings != 0 && !options.network.shaped()) {
            std::cerr << "arcade-match: the player warned of lost frames or latency "
                      << total.player_warnings << " times" << std::endl;
            return 2;
        }
    } catch (const std::exception& error) {
        // Catches every exception, including a worker's failure rethrown by run().
        std::cerr << "arcade-match: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
