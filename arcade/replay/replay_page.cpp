/*
 * Builds the self-contained replay page for a recorded game. The frames are encoded, deflated and
 * put in as base64, and the game's facts, markers and losses go in as JSON, with the player's side
 * when one is given. make_replay_page checks for frames first, since page_facts reads the first
 * frame, then has live_feed::fill_page put each value in place of its placeholder in the template.
 */
#include "arcade/replay/replay_page.hpp"

#include <array>
#include <span>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "arcade/replay/replay_data.hpp"
#include "watch/page_assets.hpp"

namespace arcade {

namespace {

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

nlohmann::json spans_json(const std::vector<frame_span>& spans, bool with_why) {
    // Each span goes out as [first, last], with the reason added as a third entry when with_why is
    // set; no spans give [].
    nlohmann::json list = nlohmann::json::array();
    for (const frame_span& span : spans) {
        nlohmann::json entry = {span.first, span.last};
        if (with_why) entry.push_back(span.why);
        list.push_back(entry);
    }
    return list;
}

nlohmann::json side_facts(const player_side& side) {
    nlohmann::json facts;
    facts["server"] = side.server;
    facts["missing"] = spans_json(side.missing, false);
    facts["late"] = side.late;
    facts["out_of_order"] = side.out_of_order;
    facts["outbid"] = side.outbid;
    facts["parted"] = spans_json(side.parted, true);
    nlohmann::json keys;
    // One entry per kind from 0 up to sent_key_kinds, keyed by sent_key_kind_name.
    for (std::size_t k = 0; k < sent_key_kinds; ++k)
        keys[sent_key_kind_name(static_cast<sent_key_kind>(k))] = side.keys[k];
    facts["keys"] = keys;
    // The page reads the count of left-out chunks under the key "seconds".
    facts["left_out"] = {{"frames", side.left_out.frames}, {"keys", side.left_out.keys},
                         {"lines", side.left_out.lines}, {"views", side.left_out.views},
                         {"outbids", side.left_out.outbids}, {"seconds", side.left_out.chunks}};
    facts["cut_short"] = side.cut_short;
    facts["alone"] = side.alone;
    return facts;
}

nlohmann::json page_facts(const recorded_game& game, const player_side* side) {
    // Markers are found here once and go both into "markers" and, for some games, into "losses"
    // below.
    const replay_markers markers = find_markers(game);
    nlohmann::json facts;
    facts["game"] = game.header.game;
    facts["seed"] = game.header.seed;
    facts["frame_limit"] = game.header.frame_limit;
    facts["fps"] = game.header.fps;
    facts["complete"] = game.complete;
    // The summary is read only for a complete game; otherwise player is empty and end is "cut
    // short".
    facts["player"] = game.complete ? game.summary.player : "";
    facts["end"] = game.complete ? game_end_name(game.summary.end) : "cut short";
    facts["frames"] = game.frames.size();
    // front() needs at least one frame, which make_replay_page checks before calling.
    facts["first_frame"] = game.frames.front().index;
    facts["markers"] = {{"ship_lost", markers.ship_lost}, {"wave", markers.wave}, {"intruder", markers.intruder}};
    nlohmann::json losses = nlohmann::json::array();
    for (const recorded_loss& loss : game.losses)
        losses.push_back({{"frame", loss.frame}, {"cause", loss_cause_name(loss.cause)}});
    // Losses found from the display alone: what hit the ship is not known.
    if (!game.losses_recorded && side != nullptr)
        for (const std::int64_t frame : markers.ship_lost) losses.push_back({{"frame", frame}, {"cause", "seen on the display"}});
    // A game without recorded losses lists its display-found losses here only when a player side
    // is given; markers.ship_lost holds them either way.
    facts["losses"] = losses;
    facts["views"] = !game.views.empty();
    // The page sizes its view columns from these: the scalar names, then believed_track_room slots
    // of view_track_fields each, as view_row lays them out.
    facts["view_fields"] = view_field_names;
    facts["view_tracks"] = believed_track_room;
    facts["view_track_fields"] = view_track_fields;
    facts["believed_target_intruder"] = believed_target_intruder;
    if (side != nullptr) {
        // For the player's file alone, end is replaced by the player's own account of how the
        // recording ended.
        facts["player_side"] = side_facts(*side);
        // The player's file alone: its frames are the ones that came, its end what it printed.
        if (side->alone) facts["end"] = side->cut_short ? "the player's recording, cut short" : "the player's recording";
    }
    return facts;
}

}  // namespace

std::string make_replay_page(const recorded_game& game, const vector_memory& memory, const player_side* side) {
    // Checked first because page_facts reads the first frame's index.
    if (game.frames.empty()) throw std::runtime_error("the game has no frames to show");
    // Encoded then deflated; base64 below lets the bytes stand in a text script element.
    const std::vector<std::uint8_t> data = deflate_bytes(encode_page_data(game, memory));
    const std::string facts = script_safe(page_facts(game, side));
    const std::string frames = base64(data);
    // A value that itself holds a placeholder, such as a player named "@frames@", stays as it is,
    // as player_game_test checks.
    const std::array<live_feed::page_value, 6> values = {{
        {"/*@display_style@*/", live_feed::display_style()},
        {"/*@style@*/", replay_style()},
        {"/*@display@*/", live_feed::display_script()},
        {"/*@script@*/", replay_script()},
        {"@facts@", facts},
        {"@frames@", frames},
    }};
    return live_feed::fill_page(replay_page_template(), values);
}

}  // namespace arcade
