/*
 * Tests the replay data against an unplayed game run through game_host and recording_writer, read
 * back with read_recording, alongside the markers and losses the game's own statistics gave at
 * each frame. decode_page_data reads encode_page_data's layout field by field, undoing each
 * difference as the page's script does. with_views adds views to two frames in three, so the round
 * trip, the list reader, the markers, base64 and the finished page can each be compared with what
 * went in. The page tests also check that nothing is fetched, that the player's name cannot close
 * its element, and a size bound for five minutes of play.
 */
#include "arcade/replay/replay_data.hpp"

#include <iostream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "arcade/replay/replay_page.hpp"
#include "arcade/server/server_game.hpp"

namespace arcade {
namespace {

// What happened in a game, frame by frame, as the game itself knows it.
struct game_truth {
    // Found from the game's statistics as it ran; game is the recording read back.
    replay_markers markers;
    std::vector<recorded_loss> losses;
    recorded_game game;
};

// A game nobody plays: the ship sits still, so rocks hit it; waves come and so does the
// intruder. Recorded, read back, with what the game's own state said of each frame.
game_truth idle_game(std::uint32_t seed, std::int64_t frames) {
    game_truth truth;
    // Binary, so the recording's bytes pass through the string unchanged.
    std::ostringstream out(std::ios::binary);
    {
        recording_writer writer(out);
        writer.begin_game({1, seed, frames, 0});
        game_host host(seed, frames, &writer);
        host.receive_key({0, 0});
        std::array<std::uint8_t, frame_datagram_size> datagram{};
        game_statistics before{};
        bool intruder_before = false;
        while (!host.finished()) {
            host.tick(datagram);
            const game_statistics& now = host.current_game().statistics();
            const bool intruder = host.current_game().state().intruder.present;
            // A rise in ships lost since the tick before marks the frame count host.frames() gives
            // after this tick.
            if (now.ships_lost > before.ships_lost) truth.markers.ship_lost.push_back(host.frames());
            // One loss per cause whose count rose; two causes rising in one frame give two
            // entries, in cause order.
            for (std::size_t c = 0; c < loss_causes; ++c) {
                if (now.ships_lost_to[c] > before.ships_lost_to[c])
                    truth.losses.push_back({host.frames(), static_cast<loss_cause>(c)});
            }
            if (now.waves > before.waves) truth.markers.wave.push_back(host.frames());
            // The intruder marks only where it appears after a frame without it, as find_markers
            // does from the display.
            if (intruder && !intruder_before) truth.markers.intruder.push_back(host.frames());
            before = now;
            intruder_before = intruder;
        }
        game_summary summary;
        host.fill_summary(summary);
        writer.end_game(summary);
    }
    std::istringstream in(std::move(out).str(), std::ios::binary);
    // The one game written, read back.
    truth.game = read_recording(in).at(0);
    return truth;
}

const game_truth& idle() {
    // Built once, on first use, and shared by every test: seed 21, 6,000 frames.
    static const game_truth truth = idle_game(21, 6000);
    return truth;
}

TEST(replay_markers, are_where_the_game_lost_a_ship_began_a_wave_and_sent_the_intruder) {
    const game_truth& truth = idle();
    // At least two losses, a wave and an intruder, so the comparisons below are not of empty
    // lists.
    EXPECT_GE(truth.markers.ship_lost.size(), 2u);
    EXPECT_GE(truth.markers.wave.size(), 1u);
    EXPECT_GE(truth.markers.intruder.size(), 1u);
    EXPECT_EQ(find_markers(truth.game), truth.markers);
    EXPECT_EQ(truth.game.losses, truth.losses);
}

// The recorded losses mark the frames a ship was lost in, even one where an extra ship kept
// the ships left as they were; a recording from before losses were recorded falls back on the
// ships left.
TEST(replay_markers, ship_lost_where_the_recording_says_or_else_where_the_ships_left_fell) {
    recorded_game game;
    // Six frames with 3 ships left in frames 1 to 3 and 2 from frame 4 on.
    for (std::int64_t index = 1; index <= 6; ++index) game.frames.push_back({index, 0, 0, index < 4 ? 3 : 2, {}});
    struct case_ {
        const char* name;
        bool losses_recorded;
        std::vector<recorded_loss> losses;
        std::vector<std::int64_t> ship_lost;
    };
    // With losses recorded, frame 2 is marked though the ships left stay at 3 there; without them
    // only the fall at frame 4 is marked.
    const std::vector<case_> cases = {
        {"recorded, one with an extra ship", true, {{2, loss_cause::rock}, {4, loss_cause::own_shot}}, {2, 4}},
        {"recorded, none lost", true, {}, {}},
        {"not recorded", false, {}, {4}},
    };
    for (const case_& c : cases) {
        game.losses_recorded = c.losses_recorded;
        game.losses = c.losses;
        EXPECT_EQ(find_markers(game).ship_lost, c.ship_lost) << c.name;
    }
}

// Words written little-endian from the start of a zeroed vector RAM, so everything after them
// reads as 0.
std::vector<std::uint8_t> ram_of(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> ram(vector_ram_size);
    std::size_t at = 0;
    for (const std::uint16_t word : words) {
        ram[at++] = static_cast<std::uint8_t>(word & 0xFF);
        ram[at++] = static_cast<std::uint8_t>(word >> 8);
    }
    return ram;
}

TEST(list_calls, reads_the_calls_with_their_positions_and_stops_where_the_list_does) {
    // Two position words for x 100, y 200 and scale 15.
    const auto position = position_words(100, 200, 15);
    struct case_ {
        const char* name;
        std::vector<std::uint8_t> ram;
        std::vector<list_call> calls;
    };
    // 0x6000 has opcode 6, a two-word instruction, so the call word after it is read as its second
    // word and only 0x8B5 counts.
    const std::vector<case_> cases = {
        {"position then call", ram_of({0xE001, position[0], position[1], call_word(0x8F3), halt_word}),
         {{100, 200, 15, 0x8F3}}},
        {"call before any position", ram_of({call_word(0x929), halt_word}), {{0, 0, 0, 0x929}}},
        {"nothing after the halt", ram_of({halt_word, call_word(0x929)}), {}},
        {"nothing after a return", ram_of({return_word, call_word(0x929)}), {}},
        {"an unknown jump ends the list", ram_of({0xE123, call_word(0x929)}), {}},
        {"a long vector's second word is not read as an instruction",
         ram_of({0x6000, call_word(0x880), call_word(0x8B5), halt_word}), {{0, 0, 0, 0x8B5}}},
    };
    for (const case_& c : cases) EXPECT_EQ(list_calls(c.ram), c.calls) << c.name;
}

// A reader of the page's data as the page's script reads it.
struct decoded_page {
    // The fields in the order encode_page_data writes them.
    std::uint32_t first_index = 0;
    vector_memory memory{};
    std::vector<std::uint8_t> buttons, ships_left;
    std::vector<std::int32_t> score;
    std::vector<std::vector<std::uint16_t>> lists;
    std::vector<std::array<std::int32_t, view_fields>> views;
};

decoded_page decode_page_data(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    const auto u8 = [&] { return bytes[at++]; };
    const auto u16 = [&] { return static_cast<std::uint16_t>(u8() | u8() << 8); };
    const auto u32 = [&] {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) v |= static_cast<std::uint32_t>(u8()) << shift;
        return v;
    };
    decoded_page page;
    // The magic, then the header in encode_page_data's order.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "arpl");
    at = 4;
    EXPECT_EQ(u32(), page_data_version);
    const std::uint32_t n = u32();
    page.first_index = u32();
    // One word for each entry of vector_memory.
    for (std::uint16_t& word : page.memory) word = u16();
    for (std::uint32_t k = 0; k < n; ++k) page.buttons.push_back(u8());
    for (std::uint32_t k = 0; k < n; ++k) page.ships_left.push_back(u8());
    std::uint32_t score = 0;
    // Summed in uint32 so the i32 changes wrap back to each frame's score.
    for (std::uint32_t k = 0; k < n; ++k) page.score.push_back(static_cast<std::int32_t>(score += u32()));
    std::vector<std::uint16_t> lengths;
    for (std::uint32_t k = 0; k < n; ++k) lengths.push_back(u16());
    for (std::uint32_t k = 0; k < n; ++k) {
        std::vector<std::uint16_t> list(lengths[k]);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The base is the previous frame's word at the same place, or 0 past its end and in
            // the first frame.
            const std::uint16_t before = k > 0 && i < page.lists[k - 1].size() ? page.lists[k - 1][i] : 0;
            list[i] = static_cast<std::uint16_t>(before + u16());
        }
        page.lists.push_back(std::move(list));
    }
    const std::uint32_t view_frames = u32();
    // A view count of 0 leaves views empty, and the loop below reads nothing.
    page.views.resize(view_frames);
    for (std::size_t field = 0; field < view_fields; ++field) {
        std::uint32_t value = 0;
        for (std::uint32_t k = 0; k < view_frames; ++k) page.views[k][field] = static_cast<std::int32_t>(value += u32());
    }
    // Every byte read: nothing was written that this reader does not know.
    EXPECT_EQ(at, bytes.size());
    return page;
}

recorded_game with_views(recorded_game game) {
    for (const recorded_frame& frame : game.frames) {
        if (frame.index % 3 == 0) continue;  // frames without a view
        believed_view view;
        view.frame = frame.index;
        view.ship_tracked = true;
        // Values that change each frame, so the differences are not all zero: frame 7 has ship_x
        // 91 and ship_vx -7.
        view.ship_x = static_cast<std::int32_t>(frame.index * 13 % 8192);
        view.ship_vx = -static_cast<std::int32_t>(frame.index);
        view.expects_hit = frame.index % 5 == 0;
        view.hit_frame = frame.index + 40;
        view.track_count = 2;
        // Slot 4 holds the same track each frame and slot 26, the last, one whose x follows the
        // frame; slot 0 stays empty.
        view.tracks[0] = {4, 100, 2, 1000, 2000, -7, 9};
        view.tracks[1] = {26, 37, 0, static_cast<std::int32_t>(frame.index), 6000, 31, -31};
        game.views.push_back(view);
    }
    return game;
}

TEST(page_data, holds_every_frame_and_view_as_recorded) {
    const recorded_game game = with_views(idle().game);
    const decoded_page page = decode_page_data(encode_page_data(game, shape_memory));
    ASSERT_EQ(page.lists.size(), game.frames.size());
    EXPECT_EQ(page.first_index, 1u);
    for (std::size_t i = 0; i < page.memory.size(); ++i)
        ASSERT_EQ(page.memory[i], i < vector_ram_size / 2 ? 0 : shape_memory[i]) << "word " << i;
    std::size_t halts = 0;
    for (std::size_t k = 0; k < game.frames.size(); ++k) {
        const recorded_frame& frame = game.frames[k];
        EXPECT_EQ(page.buttons[k], frame.buttons);
        EXPECT_EQ(page.ships_left[k], frame.ships_left);
        EXPECT_EQ(page.score[k], frame.score);
        const std::vector<std::uint16_t>& list = page.lists[k];
        for (std::size_t i = 0; i < list.size(); ++i)
            ASSERT_EQ(list[i], frame.datagram[2 * i] | frame.datagram[2 * i + 1] << 8) << "frame " << k << " word " << i;
        if (!list.empty() && list.back() == halt_word) ++halts;
    }
    // Every frame's list ended with its halt, so none ran to the end of the RAM.
    EXPECT_EQ(halts, game.frames.size());

    ASSERT_EQ(page.views.size(), game.frames.size());
    for (std::size_t k = 0; k < game.frames.size(); ++k) {
        const auto& row = page.views[k];
        const std::int64_t index = game.frames[k].index;
        // row[0] is "present"; frames whose index is a multiple of 3 had no view.
        EXPECT_EQ(row[0], index % 3 == 0 ? 0 : 1) << "present";
        if (index % 3 == 0) continue;
        EXPECT_EQ(row[2], index * 13 % 8192) << "ship_x";
        EXPECT_EQ(row[4], -index) << "ship_vx";
        EXPECT_EQ(row[16], index % 5 == 0 ? 1 : 0) << "expects_hit";
        EXPECT_EQ(row[18], index + 40) << "hit_frame";
        // Slot 4's columns start at 22 + 4 * 6 = 46.
        const std::size_t slot4 = view_scalar_fields + 4 * view_track_fields;
        EXPECT_EQ((std::array<std::int32_t, 6>{row[slot4], row[slot4 + 1], row[slot4 + 2], row[slot4 + 3],
                                               row[slot4 + 4], row[slot4 + 5]}),
                  (std::array<std::int32_t, 6>{100, 2, 1000, 2000, -7, 9}));
        const std::size_t slot26 = view_scalar_fields + 26 * view_track_fields;
        EXPECT_EQ(row[slot26], 37);
        EXPECT_EQ(row[slot26 + 2], index);
        // Slot 0 was never filled, so its life column stays 0.
        EXPECT_EQ(row[view_scalar_fields], 0) << "slot 0 holds no track";
    }
}

// Gathers six bits per character and emits a byte each time eight are held; stops at the first
// "=".
std::vector<std::uint8_t> from_base64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        group = group << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
        }
    }
    return bytes;
}

TEST(base64, encodes_every_tail_length) {
    // Tails of 0, 1, 2 and 3 bytes, a second group with one left, and bytes with the high bit set
    // and a zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : cases) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64(bytes), encoded);
        EXPECT_EQ(from_base64(encoded), bytes);
    }
}

// The text between `open` and the next "</script>".
std::string element_text(const std::string& page, const std::string& open) {
    // The check on start fails the test rather than stopping it, so a missing element still yields
    // some text to parse.
    const std::size_t start = page.find(open);
    EXPECT_NE(start, std::string::npos) << open;
    const std::size_t from = start + open.size();
    return page.substr(from, page.find("</script>", from) - from);
}

TEST(replay_page, is_one_file_with_the_script_the_facts_and_the_frames) {
    recorded_game game = with_views(idle().game);
    // A name that would close the facts element if put in as it is.
    game.summary.player = "</script><b>";
    const std::string page = make_replay_page(game);
    // Every placeholder was filled.
    for (const char* marker : {"@facts@", "@frames@", "/*@style@*/", "/*@script@*/"})
        EXPECT_EQ(page.find(marker), std::string::npos) << marker;
    EXPECT_NE(page.find(std::string(replay_script())), std::string::npos);
    EXPECT_NE(page.find(std::string(replay_style())), std::string::npos);
    for (const std::string_view part : {replay_page_template(), replay_script(), replay_style()}) {
        // Neither the template, the script nor the style names http or src=, so the page needs no
        // other file.
        EXPECT_EQ(part.find("http"), std::string_view::npos) << "nothing is fetched";
        EXPECT_EQ(part.find("src="), std::string_view::npos) << "nothing is loaded";
    }

    // The player's name cannot close the element it stands in.
    const nlohmann::json facts = nlohmann::json::parse(
        element_text(page, "<script type=\"application/json\" id=\"replay-facts\">"));
    EXPECT_EQ(facts["player"], "</script><b>");
    EXPECT_EQ(facts["frames"], game.frames.size());
    // The ship_lost markers match what the game's own statistics saw.
    EXPECT_EQ(facts["markers"]["ship_lost"].get<std::vector<std::int64_t>>(), idle().markers.ship_lost);
    ASSERT_EQ(facts["losses"].size(), idle().losses.size());
    for (std::size_t i = 0; i < idle().losses.size(); ++i) {
        EXPECT_EQ(facts["losses"][i]["frame"], idle().losses[i].frame);
        EXPECT_EQ(facts["losses"][i]["cause"], loss_cause_name(idle().losses[i].cause));
    }
    EXPECT_EQ(facts["view_fields"].size(), view_scalar_fields);
    EXPECT_TRUE(facts["views"].get<bool>());

    const std::vector<std::uint8_t> compressed =
        from_base64(element_text(page, "<script type=\"text/plain\" id=\"replay-frames\">"));
    const std::vector<std::uint8_t> expected = encode_page_data(game, shape_memory);
    // Sized to the expected length; zlib's uncompress fails with a buffer error if the data
    // inflates to more.
    std::vector<std::uint8_t> inflated(expected.size());
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(inflated, expected);
}

// Five minutes of play (18,000 frames) must make a page of at most 3 MiB; a game with the
// player's view of every frame, at the rate of this one, makes far less.
TEST(replay_page, five_minutes_fit_in_three_mebibytes) {
    const recorded_game game = with_views(idle().game);
    const std::size_t page = make_replay_page(game).size();
    // The page size scaled to 18,000 frames, five minutes at 60 a second: 600,000 bytes for 6,000
    // frames scale to 1,800,000.
    const std::size_t five_minutes = page * 18000 / game.frames.size();
    std::cout << "page: " << page << " bytes for " << game.frames.size() << " frames, " << five_minutes
              << " bytes at that rate for five minutes\n";
    // 3u << 20 is 3 MiB, 3,145,728 bytes.
    EXPECT_LT(five_minutes, 3u << 20);
}

TEST(replay_page, refuses_a_game_without_frames) {
    // A default recorded_game has no frames, so make_replay_page throws before encoding anything.
    EXPECT_THROW(make_replay_page(recorded_game{}), std::runtime_error);
}

}  // namespace
}  // namespace arcade
