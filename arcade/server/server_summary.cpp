/*
 * Turns game_summary records into output: one text line for the terminal, one JSON object per
 * game, and a JSON document that holds the list plus a total built by total_of. Optional parts
 * appear only when their counters are nonzero or present. These are reply times, key rates, the
 * network path and the network counts. write_json_file rewrites the whole file from the summaries
 * passed to it.
 */
#include "arcade/server/server_summary.hpp"

#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace arcade {

const char* game_end_name(game_end end) {
    switch (end) {
    case game_end::ships: return "no ships left";
    case game_end::frames: return "match length reached";
    case game_end::forfeit: return "forfeit";
    case game_end::interrupted: return "interrupted";
    }
    // This covers any value outside the four named enumerators, which the uint8_t underlying type
    // can still hold.
    return "unknown";
}

double keys_per_frame(const game_summary& summary) {
    // The zero guard gives 0.0 for a game where no frame was answered, instead of dividing by
    // zero. For example, 1500 keys for 1200 frames answered give 1.25.
    return summary.frames_answered == 0
               ? 0.0
               : static_cast<double>(summary.keys_sent) / static_cast<double>(summary.frames_answered);
}

std::string summary_line(const game_summary& summary) {
    std::ostringstream line;
    line << "game " << summary.game << " seed " << summary.seed << " variant " << summary.variant;
    if (!summary.player.empty()) line << " player " << summary.player;
    line << ": score " << summary.score << ", frames " << summary.frames << ", ships lost "
         << summary.ships_lost << ", waves " << summary.waves << ", shots fired "
         << summary.shots_fired << ", hits " << summary.hits << ", late frames "
         << summary.late_frames << " (" << game_end_name(summary.end) << ")";
    // The ignored counts appear only when either one is nonzero, so a game with nothing ignored
    // keeps a short line.
    if (summary.ignored_foreign != 0 || summary.ignored_malformed != 0)
        line << ", ignored datagrams " << summary.ignored_foreign << " foreign "
             << summary.ignored_malformed << " malformed";
    if (summary.player_messages != 0)
        line << ", player messages " << summary.player_messages << " (warnings "
             << summary.player_warnings << ")";
    // Nanoseconds are shown as milliseconds with three decimals, so a median of 12,345,678 ns
    // prints as 12.346 ms. std::fixed stays set on the stream, and the key-rate part below sets
    // its own precision.
    if (summary.replies != 0)
        line << ", reply median " << std::fixed << std::setprecision(3)
             << static_cast<double>(summary.reply_median_ns) / 1e6 << " ms, 99th percentile "
             << static_cast<double>(summary.reply_percentile_99_ns) / 1e6 << " ms";
    if (summary.frames_answered != 0)
        line << ", key datagrams " << summary.keys_sent << " for " << summary.frames_answered
             << " frames answered (" << std::fixed << std::setprecision(4) << keys_per_frame(summary)
             << " a frame)";
    if (!summary.network_path.empty()) line << ", path " << summary.network_path;
    if (summary.network) line << ", network: " << network_line(*summary.network);
    return line.str();
}

// Only counters are summed. The player, the end reason and the reply count and times are left at
// their defaults in the total. The total has network counts only if at least one game had them.
game_summary total_of(const std::vector<game_summary>& games) {
    game_summary total;
    if (games.empty()) return total;
    total.game = games.front().game;
    total.seed = games.front().seed;
    total.variant = games.front().variant;
    total.network_path = games.front().network_path;
    for (const game_summary& game : games) {
        total.frames += game.frames;
        total.score += game.score;
        total.ships_lost += game.ships_lost;
        total.waves += game.waves;
        total.shots_fired += game.shots_fired;
        total.hits += game.hits;
        total.late_frames += game.late_frames;
        total.key_datagrams += game.key_datagrams;
        total.ignored_foreign += game.ignored_foreign;
        total.ignored_malformed += game.ignored_malformed;
        total.player_messages += game.player_messages;
        total.player_warnings += game.player_warnings;
        total.keys_sent += game.keys_sent;
        total.frames_answered += game.frames_answered;
        if (game.network) {
            // The first game with counts creates the total's counts, and every game with counts,
            // the first included, adds into them through network_counts' +=.
            if (!total.network) total.network.emplace();
            *total.network += *game.network;
        }
    }
    return total;
}

nlohmann::json to_json(const game_summary& summary) {
    // Ignored datagrams and player messages are always written here, unlike in summary_line. The
    // reply, key-rate, path and network blocks below use the same conditions as the text line.
    nlohmann::json entry = {
        {"game", summary.game},
        {"seed", summary.seed},
        {"variant", summary.variant},
        {"player", summary.player},
        {"end", game_end_name(summary.end)},
        {"frames", summary.frames},
        {"score", summary.score},
        {"ships_lost", summary.ships_lost},
        {"waves", summary.waves},
        {"shots_fired", summary.shots_fired},
        {"hits", summary.hits},
        {"late_frames", summary.late_frames},
        {"key_datagrams", summary.key_datagrams},
        {"ignored_foreign", summary.ignored_foreign},
        {"ignored_malformed", summary.ignored_malformed},
        {"player_messages", summary.player_messages},
        {"player_warnings", summary.player_warnings},
    };
    if (summary.replies != 0) {
        entry["replies"] = summary.replies;
        entry["reply_median_ns"] = summary.reply_median_ns;
        entry["reply_percentile_99_ns"] = summary.reply_percentile_99_ns;
    }
    if (summary.frames_answered != 0) {
        entry["keys_sent"] = summary.keys_sent;
        entry["frames_answered"] = summary.frames_answered;
        entry["keys_per_frame"] = keys_per_frame(summary);
    }
    if (!summary.network_path.empty()) entry["network_path"] = summary.network_path;
    if (summary.network) entry["network"] = to_json(*summary.network);
    return entry;
}

// The total block copies only some of total_of's fields. Its games entry is the vector's size, not
// a game number.
nlohmann::json to_json(const std::vector<game_summary>& games) {
    nlohmann::json list = nlohmann::json::array();
    for (const game_summary& game : games) list.push_back(to_json(game));
    const game_summary total = total_of(games);
    nlohmann::json document = {
        {"games", list},
        {"total",
         {{"games", games.size()},
          {"variant", total.variant},
          {"frames", total.frames},
          {"score", total.score},
          {"ships_lost", total.ships_lost},
          {"waves", total.waves},
          {"shots_fired", total.shots_fired},
          {"hits", total.hits},
          {"late_frames", total.late_frames},
          {"player_messages", total.player_messages},
          {"player_warnings", total.player_warnings}}},
    };
    if (total.frames_answered != 0) {
        document["total"]["keys_sent"] = total.keys_sent;
        document["total"]["frames_answered"] = total.frames_answered;
        document["total"]["keys_per_frame"] = keys_per_frame(total);
    }
    // The total always names a path, with "direct" standing for an empty one, while a per-game
    // entry leaves the path out when it is empty.
    document["total"]["network_path"] = total.network_path.empty() ? "direct" : total.network_path;
    if (total.network) document["total"]["network"] = to_json(*total.network);
    return document;
}

void write_json_file(const std::string& path, const std::vector<game_summary>& games) {
    // Truncating and rewriting on each call keeps the file one complete document of every game
    // passed in.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << to_json(games).dump(2) << '\n';
    // Flushing before the check makes a failed write, or a path that could not be opened, show up
    // in the stream state and so in the exception.
    file.flush();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace arcade
