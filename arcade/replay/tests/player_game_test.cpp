/*
 * Tests the rebuilding of a game from the player's own recording, alone and beside the server's.
 * came makes recordings of empty frames arriving in a chosen order and pace, each answered at once
 * with buttons equal to the frame's low five bits, so a test can see which frames carry an answer.
 * idle_game runs an unplayed game for the server's recording and a matching player recording whose
 * views hold the true rocks and ship. The tests check missing, late and out-of-order frames, the
 * frames and scores rebuilt, where an altered view parts from the truth, and that a player name
 * holding the page's placeholders stays whole.
 */
#include "arcade/replay/player_game.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "arcade/game/display.hpp"
#include "arcade/game/game.hpp"
#include "arcade/replay/replay_data.hpp"
#include "arcade/replay/replay_page.hpp"

namespace arcade {
namespace {

// One frame at 60 frames a second, rounded: 1,000,000 / 60 is 16,666.7.
constexpr std::int64_t period = 16'667;  // microseconds

// A frame datagram with an empty list and the frame's number.
std::array<std::uint8_t, frame_datagram_size> empty_frame(std::int64_t index) {
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    // The list's first word is the halt, low byte first, so the frame draws nothing.
    datagram[0] = static_cast<std::uint8_t>(halt_word);
    datagram[1] = static_cast<std::uint8_t>(halt_word >> 8);
    // Only the frame number's low byte is sent: frame 256 goes out as 0, so the "numbers wrap"
    // case needs the reader to count on past 255.
    datagram[frame_number_offset] = static_cast<std::uint8_t>(index);
    return datagram;
}

// The player's recording of frames that came in this order, each at its time (by default on
// the pace of 60 frames a second), each answered at once.
struct arrival {
    std::int64_t index;
    // Added to the frame's time on the pace: frame 3 late by 14,000 comes at 3 * 16,667 + 14,000 =
    // 64,001.
    std::int64_t late_by = 0;  // microseconds behind the pace
};
player_recording came(const std::vector<arrival>& arrivals) {
    player_recording recording;
    std::uint32_t count = 0;
    std::int64_t time = 0;
    for (const arrival& frame : arrivals) {
        frame_record& got = recording.frames.emplace_back();
        // Arrival numbers count from 1 in the order the frames came.
        got.arrival = ++count;
        // A frame overtaken comes after the one that overtook it.
        time = got.time = std::max(time + 1000, frame.index * period + frame.late_by);
        got.datagram = empty_frame(frame.index);
        // Answered 100 µs after arrival with buttons equal to the frame's low five bits: frame 6
        // is answered with 6, frame 33 with 1.
        recording.keys.push_back({got.time + 100, static_cast<std::uint8_t>(frame.index & 0x1F), 0,
                                  sent_key_kind::answer});
    }
    return recording;
}

TEST(player_game, counts_the_frames_on_as_the_server_numbers_them) {
    struct case_ {
        const char* what;
        std::vector<arrival> arrivals;
        std::vector<frame_span> missing;
        std::vector<std::int64_t> out_of_order;
        std::vector<std::int64_t> late;
    };
    // "numbers wrap" sends 254, 255, 0, 2 as bytes, so 257 is missing. In "held back behind the
    // next", frame 3 comes 14,000 µs behind the pace, still before frame 4, and alone counts as
    // late; in "the server's pace moves on", frames 3 to 5 are all 30,000 µs behind and none
    // counts as late.
    const std::vector<case_> cases = {
        {"in order", {{1}, {2}, {3}, {4}}, {}, {}, {}},
        {"two never came", {{1}, {2}, {5}, {6}}, {{3, 4, ""}}, {}, {}},
        {"one overtaken", {{1}, {2}, {4}, {3}, {5}}, {}, {3}, {}},
        {"one repeated", {{1}, {2}, {2}, {3}}, {}, {2}, {}},
        {"numbers wrap", {{254}, {255}, {256}, {258}}, {{257, 257, ""}}, {}, {}},
        {"held back behind the next", {{1}, {2}, {3, 14'000}, {4, 200}, {5}, {6}}, {}, {}, {3}},
        {"the server's pace moves on", {{1}, {2}, {3, 30'000}, {4, 30'000}, {5, 30'000}}, {}, {}, {}},
    };
    for (const case_& c : cases) {
        // Each case rebuilds the game from a fresh recording.
        const player_game seen = game_as_player_saw_it(came(c.arrivals));
        EXPECT_EQ(seen.side.missing, c.missing) << c.what;
        EXPECT_EQ(seen.side.out_of_order, c.out_of_order) << c.what;
        EXPECT_EQ(seen.side.late, c.late) << c.what;
        // The page starts at the first frame that came, not at frame 1.
        ASSERT_EQ(seen.game.frames.front().index, c.arrivals.front().index) << c.what;
        // Every frame from the first to the newest is on the page, the missing ones empty.
        EXPECT_EQ(seen.game.frames.back().index - seen.game.frames.front().index + 1,
                  static_cast<std::int64_t>(seen.game.frames.size())) << c.what;
        for (const recorded_frame& frame : seen.game.frames) {
            const bool never_came = std::any_of(c.missing.begin(), c.missing.end(), [&](const frame_span& gap) {
                return gap.first <= frame.index && frame.index <= gap.last;
            });
            // A frame that came shows its answer's buttons; a frame that never came has none, so
            // 0.
            EXPECT_EQ(frame.buttons, never_came ? 0 : frame.index & 0x1F) << c.what << ": the answer to frame " << frame.index;
        }
    }
}

// A game nobody plays, as the server records it, and the player's recording of the same
// frames with a view of each that holds the true rocks and ship.
struct both_sides {
    recorded_game truth;
    player_recording player;
};

both_sides idle_game(std::int64_t frames) {
    both_sides both;
    // The header's seed of 21 matches the game run below.
    both.truth.header = {1, 21, frames, 60, 0};
    game played(21);
    for (std::int64_t index = 1; index <= frames; ++index) {
        // No buttons held in any frame.
        played.run_frame(0);
        recorded_frame& frame = both.truth.frames.emplace_back();
        frame.index = index;
        frame.score = played.statistics().score;
        frame.ships_left = played.ships_left();
        // The game draws into the vector RAM part of the datagram, then the frame number's low
        // byte goes in at frame_number_offset.
        played.draw(std::span(frame.datagram).first<vector_ram_size>());
        frame.datagram[frame_number_offset] = static_cast<std::uint8_t>(index);

        frame_record& got = both.player.frames.emplace_back();
        // The player's copy comes in order, on the pace, with the same datagram.
        got.arrival = static_cast<std::uint32_t>(index);
        got.time = index * period;
        got.datagram = frame.datagram;
        believed_view& view = both.player.views.emplace_back();
        view.frame = index;
        const world& w = played.state();
        // Each live rock becomes a track in its own slot number; rocks with life 0 are left out.
        for (std::size_t slot = 0; slot < w.rocks.size(); ++slot) {
            const rock_slot& rock = w.rocks[slot];
            if (rock.life == 0) continue;
            view.tracks[view.track_count++] = {static_cast<std::uint8_t>(slot), rock.life, rock.size_class,
                                               rock.x, rock.y, rock.vx, rock.vy};
        }
        view.ship_tracked = w.ship.present;
        view.ship_x = w.ship.x;
        view.ship_y = w.ship.y;
    }
    return both;
}

TEST(player_game, the_players_file_alone_shows_the_frames_and_the_scoreboard_it_got) {
    // 2,400 frames, long enough for the idle ship to be hit, as checked below.
    const both_sides both = idle_game(2400);
    const player_game seen = game_as_player_saw_it(both.player);
    // Frame for frame, the player's rebuilt game has the server's datagrams and scores.
    ASSERT_EQ(seen.game.frames.size(), both.truth.frames.size());
    for (std::size_t k = 0; k < seen.game.frames.size(); ++k) {
        EXPECT_EQ(seen.game.frames[k].datagram, both.truth.frames[k].datagram) << k;
        EXPECT_EQ(seen.game.frames[k].score, both.truth.frames[k].score) << k;
    }
    // Ships lost found from the display: where the small ships shown fall.
    recorded_game truth = both.truth;
    // Turned off so both games' ship_lost come from the falling ships left and can be compared.
    truth.losses_recorded = false;
    EXPECT_FALSE(find_markers(truth).ship_lost.empty()) << "the idle ship is hit in 2400 frames";
    EXPECT_EQ(find_markers(seen.game).ship_lost, find_markers(truth).ship_lost);
    ASSERT_EQ(seen.game.views.size(), both.player.views.size());
    // Views keep their frames: the 501st view is frame 501.
    EXPECT_EQ(seen.game.views[500].frame, 501);
}

TEST(player_game, beside_the_servers_recording_marks_where_the_belief_parts) {
    // A view that copies the game's state must give no parted spans.
    both_sides both = idle_game(300);
    EXPECT_EQ(game_with_truth(both.player, both.truth).side.parted, std::vector<frame_span>{})
        << "a view that holds the truth never parts";

    // The first live rock track of view k; views[k] is frame k + 1.
    const auto rock_track = [&](std::size_t k) -> believed_track& {
        believed_view& view = both.player.views[k];
        for (believed_track& track : std::span(view.tracks).first(view.track_count))
            if (track.life == rock_alive) return track;
        throw std::logic_error("no rock in the view");
    };
    // An 8-unit move at frame 150 is within a pixel and must not part, while 9 units at frame 100
    // must.
    rock_track(99).x += 9;    // frame 100: more than a pixel off
    rock_track(149).y -= 8;   // frame 150: a pixel off, no more
    rock_track(199).life = 0;  // frame 200: a rock unseen
    both.player.views[249].ship_x += 16;  // frame 250
    const std::vector<frame_span> expected = {
        {100, 100, "a track off by more than a pixel"},
        {200, 200, "a rock the player did not see"},
        {250, 250, "the ship where the player did not reckon it"},
    };
    // The ship is tracked in frame 250, so moving it there can part the belief.
    ASSERT_TRUE(both.player.views[249].ship_tracked);
    // Each change is its own one-frame span with the reason the page shows.
    EXPECT_EQ(game_with_truth(both.player, both.truth).side.parted, expected);
}

TEST(player_game, a_name_that_holds_the_pages_markers_stays_as_it_is) {
    const both_sides both = idle_game(60);
    recorded_game game = both.truth;
    // Every placeholder the page fills, put in the player's name.
    const std::string name = "@frames@ @facts@ /*@script@*/ /*@style@*/";
    game.summary.player = name;
    // Complete, so page_facts puts the summary's player into the facts.
    game.complete = true;
    const std::string page = make_replay_page(game);
    const std::string open = "<script type=\"application/json\" id=\"replay-facts\">";
    // The facts lie between the replay-facts element's opening tag and the next "</script>".
    const std::size_t from = page.find(open) + open.size();
    const nlohmann::json facts = nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
    // The name comes back unchanged, so no placeholder inside it was filled.
    EXPECT_EQ(facts["player"], name);
    EXPECT_EQ(facts["frames"], game.frames.size());
}

}  // namespace
}  // namespace arcade
