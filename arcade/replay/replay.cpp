// arcade-replay: turns a recorded game into one self-contained HTML page that plays it.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include <boost/program_options.hpp>

#include "arcade/replay/player_game.hpp"
#include "arcade/replay/replay_page.hpp"
#include "arcade/server/recording.hpp"
#include "format/player_file.hpp"

namespace po = boost::program_options;

// Command-line mistakes and later failures each print a message to stderr and return 1, while a
// written page returns 0.
int main(int argc, char* argv[]) {
    std::string recording;
    std::string output;
    std::string truth;
    std::int32_t game_number = 1;
    po::options_description description(
        "Usage: arcade-replay FILE -o PAGE.html [options]\n"
        "Writes a page that plays a game of the recording FILE in a browser, from the file alone.\n"
        "FILE may be the arcade's recording or the player's own (QUORVANE_RECORD); given the\n"
        "arcade's recording of the same game too (--truth), the page shows the game as it was\n"
        "and as the player believed it. Open it at a frame with PAGE.html#frame=N. Exit code 0,\n"
        "or 1 on a bad command line or an error.\n"
        "Options");
    description.add_options()
        ("help", "show this text")
        ("output,o", po::value<std::string>(&output), "the page to write")
        ("game", po::value<std::int32_t>(&game_number)->default_value(game_number),
         "which game of the recording, 1 for the first")
        ("truth", po::value<std::string>(&truth), "the arcade's recording of the game of the player's FILE")
        ("recording", po::value<std::string>(&recording), "the recording (also the first argument)");
    po::positional_options_description positional;
    // The first bare argument fills "recording", so `arcade-replay FILE -o PAGE.html` and
    // `--recording FILE` mean the same.
    positional.add("recording", 1);
    try {
        po::variables_map values;
        po::store(po::command_line_parser(argc, argv).options(description).positional(positional).run(), values);
        // notify stores the parsed values into the bound strings and game number, so it must run
        // before the checks below read them.
        po::notify(values);
        // Help is answered before the required-argument checks, so `--help` alone succeeds.
        if (values.count("help") != 0) {
            std::cout << description;
            return 0;
        }
        if (recording.empty()) throw po::error("a recording to read is needed");
        if (output.empty()) throw po::error("-o PAGE.html is needed");
        // The game number counts from 1; a number past the end of the file is caught later, in
        // pick, once the games are read.
        if (game_number < 1) throw po::error("--game must be at least 1");
    } catch (const po::error& error) {
        std::cerr << "arcade-replay: " << error.what() << "\n"
                  << "Try 'arcade-replay --help'." << std::endl;
        return 1;
    }

    try {
        // Reads every game of a file and moves out the chosen one; with two games and `--game 3`
        // it throws "PATH holds 2 games".
        const auto pick = [&](const std::string& path) {
            std::vector<arcade::recorded_game> games = arcade::read_recording_file(path);
            if (static_cast<std::size_t>(game_number) > games.size())
                throw std::runtime_error(path + " holds " + std::to_string(games.size()) +
                                         (games.size() == 1 ? " game" : " games"));
            return std::move(games[static_cast<std::size_t>(game_number - 1)]);
        };
        const std::vector<std::uint8_t> bytes = arcade::read_file_bytes(recording);
        arcade::player_game seen;
        // The file's kind is told from its bytes, not from its name.
        const bool player_file = arcade::is_player_recording(bytes);
        if (player_file) {
            const arcade::player_recording mine = arcade::read_player_recording(bytes);
            // Without --truth the game is built from the player's file alone; with it, the
            // arcade's game at the same --game number is the base and the player's views are laid
            // on it.
            seen = truth.empty() ? arcade::game_as_player_saw_it(mine) : arcade::game_with_truth(mine, pick(truth));
        } else {
            // A truth file only has a player's file to compare against, so it is refused for an
            // arcade recording.
            if (!truth.empty()) throw std::runtime_error(recording + " is not a player's recording: --truth needs one");
            seen.game = pick(recording);
        }
        const arcade::recorded_game& game = seen.game;
        // Only a player's file passes its side (gaps, late frames, partings); an arcade recording
        // passes null.
        const std::string page = arcade::make_replay_page(game, arcade::shape_memory, player_file ? &seen.side : nullptr);
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << page;
        // Flushing first makes a failed write show on the stream state, so the check below can
        // report it and exit with 1.
        file.flush();
        if (!file) throw std::runtime_error("cannot write " + output);
        std::cout << "arcade-replay: " << output << ": game " << game.header.game << ", "
                  << game.frames.size() << " frames" << (game.views.empty() ? "" : " with the player's view");
        if (player_file) {
            std::cout << ", " << seen.side.missing.size() << " gaps, " << seen.side.late.size() << " late, "
                      << seen.side.out_of_order.size() << " out of order";
            // Partings are counted only when a truth file was given.
            if (!truth.empty()) std::cout << ", " << seen.side.parted.size() << " partings";
        }
        std::cout << ", " << page.size() << " bytes" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "arcade-replay: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
