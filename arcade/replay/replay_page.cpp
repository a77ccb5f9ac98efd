#include "arcade/replay/replay_page.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "arcade/replay/replay_data.hpp"

namespace arcade {

namespace {

// Puts `value` in place of the one `marker` of the template.
void fill(std::string& page, std::string_view marker, std::string_view value) {
    const std::size_t at = page.find(marker);
    if (at == std::string::npos || page.find(marker, at + 1) != std::string::npos)
        throw std::logic_error("replay page template: marker " + std::string(marker) + " not there once");
    page.replace(at, marker.size(), value);
}

// JSON that can stand inside a script element: no "<" that could close it.
std::string script_safe(const nlohmann::json& value) {
    std::string text = value.dump();
    std::string safe;
    for (const char c : text) {
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    return safe;
}

nlohmann::json page_facts(const recorded_game& game) {
    const replay_markers markers = find_markers(game);
    nlohmann::json facts;
    facts["game"] = game.header.game;
    facts["seed"] = game.header.seed;
    facts["frame_limit"] = game.header.frame_limit;
    facts["fps"] = game.header.fps;
    facts["complete"] = game.complete;
    facts["player"] = game.complete ? game.summary.player : "";
    facts["end"] = game.complete ? game_end_name(game.summary.end) : "cut short";
    facts["frames"] = game.frames.size();
    facts["first_frame"] = game.frames.front().index;
    facts["markers"] = {{"ship_lost", markers.ship_lost}, {"wave", markers.wave}, {"intruder", markers.intruder}};
    nlohmann::json losses = nlohmann::json::array();
    for (const recorded_loss& loss : game.losses)
        losses.push_back({{"frame", loss.frame}, {"cause", loss_cause_name(loss.cause)}});
    facts["losses"] = losses;
    facts["views"] = !game.views.empty();
    facts["view_fields"] = view_field_names;
    facts["view_tracks"] = view_track_room;
    facts["view_track_fields"] = view_track_fields;
    facts["view_target_intruder"] = view_target_intruder;
    return facts;
}

}  // namespace

std::string make_replay_page(const recorded_game& game, const vector_memory& memory) {
    if (game.frames.empty()) throw std::runtime_error("the game has no frames to show");
    const std::vector<std::uint8_t> data = deflate_bytes(encode_page_data(game, memory));
    std::string page(replay_page_template());
    fill(page, "/*@style@*/", replay_style());
    fill(page, "/*@script@*/", replay_script());
    fill(page, "@facts@", script_safe(page_facts(game)));
    fill(page, "@frames@", base64(data));
    return page;
}

}  // namespace arcade
