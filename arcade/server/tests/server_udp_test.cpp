#include "arcade/server/server_udp.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include "arcade/server/server_options.hpp"

namespace arcade {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using bytes = std::vector<std::uint8_t>;

bytes key_bytes(std::uint8_t command, std::uint8_t ping) {
    return {'r', 'o', 'r', 'u', 'd', 'e', command, ping};
}

bytes name_bytes(const std::string& name) {
    bytes datagram(name_datagram_size, 0);
    std::copy_n("ctname", 6, datagram.begin());
    std::copy(name.begin(), name.end(), datagram.begin() + 6);
    return datagram;
}

// A client socket on loopback whose receives give up after a second instead of hanging.
class test_client {
public:
    explicit test_client(asio::io_context& io) : socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        timeval timeout{1, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    void send(const bytes& datagram, std::uint16_t port) {
        socket_.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    // Empty when nothing came within the timeout.
    bytes receive() {
        bytes datagram(4096);
        udp::endpoint from;
        boost::system::error_code error;
        const std::size_t length = socket_.receive_from(asio::buffer(datagram), from, 0, error);
        datagram.resize(error ? 0 : length);
        return datagram;
    }
    std::size_t pending() { return socket_.available(); }

private:
    udp::socket socket_;
};

// A server whose ticks the test drives, on an ephemeral port, with a player and a stranger.
struct server_rig {
    static server_options options_for(std::int64_t frames, std::int32_t games = 1) {
        server_options options;
        options.port = 0;
        options.seed = 11;
        options.frames = frames;
        options.games = games;
        options.quiet = true;
        return options;
    }
    static server_timing manual_timing() {
        server_timing timing;
        timing.clocked = false;
        timing.forfeit_after = std::chrono::hours(1);
        return timing;
    }

    void make_server(const server_options& options, server_timing timing = manual_timing()) {
        server = std::make_unique<game_server>(server_io, options, log, timing);
        server->start();
    }
    // Lets the server take in everything sent to it so far.
    void take_in(std::int64_t datagrams) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (server->datagrams_received() < datagrams && std::chrono::steady_clock::now() < deadline)
            server_io.run_one_for(std::chrono::milliseconds(50));
        ASSERT_EQ(server->datagrams_received(), datagrams);
    }
    void send(test_client& client, const bytes& datagram) {
        client.send(datagram, server->port());
        ++sent;
    }

    asio::io_context server_io;
    asio::io_context client_io;
    std::ostringstream log;
    std::unique_ptr<game_server> server;
    test_client player{client_io};
    test_client stranger{client_io};
    std::int64_t sent = 0;
};

// A scripted client that answers every frame at once, with the command of its script for the
// ping number it sends; it records what it saw.
struct session {
    std::map<std::uint8_t, std::uint8_t> script;  // ping -> command
    std::vector<bytes> frames;
    std::vector<std::uint8_t> headings;  // the game's true heading after each frame
    std::vector<int> ping_distances;
    bytes game_over;
};

// Plays `frames` frames; `junk` is sent to the server before each tick and must change nothing.
void play(server_rig& f, session& s, std::int64_t frames,
          const std::function<void(server_rig&)>& junk = {}) {
    std::uint8_t ping = 0;
    f.send(f.player, key_bytes(s.script[ping], ping));
    ++ping;
    f.take_in(f.sent);
    ASSERT_TRUE(f.server->playing());
    for (std::int64_t frame = 1; frame <= frames; ++frame) {
        if (junk) junk(f);
        f.take_in(f.sent);
        const bool last = frame == frames;
        if (!last) {
            ASSERT_TRUE(f.server->playing());
        }
        f.server->tick();
        if (!last) s.headings.push_back(f.server->current()->current_game().state().ship.heading);
        bytes datagram = f.player.receive();
        ASSERT_EQ(datagram.size(), frame_datagram_size) << "frame " << frame;
        EXPECT_EQ(datagram[frame_number_offset], static_cast<std::uint8_t>(frame));
        // The ping the answer carries is `ping`; the one after it is what the player compares.
        s.ping_distances.push_back(static_cast<std::int8_t>(static_cast<std::uint8_t>(ping + 1) - datagram[ping_echo_offset]));
        s.frames.push_back(std::move(datagram));
        if (last) break;
        f.send(f.player, key_bytes(s.script[ping], ping));
        ++ping;
    }
    s.game_over = f.player.receive();
}

TEST(game_server, prompt_client_sees_ping_distance_two_and_commands_act_after_their_echo) {
    server_rig rig;
    rig.make_server(server_rig::options_for(70));
    session s;
    for (std::uint8_t ping : {20, 21, 22}) s.script[ping] = button_left;
    for (std::uint8_t ping : {40, 45}) s.script[ping] = button_right;
    play(rig, s, 70);

    for (std::size_t i = 0; i < s.ping_distances.size(); ++i)
        EXPECT_EQ(s.ping_distances[i], 2) << "frame " << i + 1;
    // The heading each frame should show if the command of ping p first acts in the frame
    // after the one that echoes p.
    std::uint8_t expected = 0;
    std::vector<std::uint8_t> expected_headings;
    for (std::size_t frame = 1; frame <= s.headings.size(); ++frame) {
        if (frame >= 2) {
            const std::uint8_t echoed = s.frames[frame - 2][ping_echo_offset];
            const std::uint8_t command = s.script.count(echoed) ? s.script[echoed] : 0;
            if (command == button_left) expected = static_cast<std::uint8_t>(expected + 3);
            if (command == button_right) expected = static_cast<std::uint8_t>(expected - 3);
        }
        expected_headings.push_back(expected);
    }
    EXPECT_EQ(s.headings, expected_headings);
    EXPECT_EQ(expected, 3) << "three turns left and two right must all have acted";

    // The match length ends the game with the text and two zero bytes, to the rig.player.
    ASSERT_EQ(rig.server->summaries().size(), 1u);
    const game_summary& summary = rig.server->summaries()[0];
    EXPECT_EQ(summary.frames, 70);
    EXPECT_EQ(summary.end, game_end::frames);
    EXPECT_EQ(summary.late_frames, 0);
    EXPECT_EQ(summary.key_datagrams, 70);
    // Every frame but the last was answered; its answer would come after the game. The key
    // datagrams the player sent count from the one after the first, which started the game.
    EXPECT_EQ(summary.replies, 69);
    EXPECT_EQ(summary.frames_answered, 69);
    EXPECT_EQ(summary.keys_sent, 69);
    EXPECT_GT(summary.reply_median_ns, 0);
    EXPECT_GE(summary.reply_percentile_99_ns, summary.reply_median_ns);
    const std::string text = "Game over, score " + std::to_string(summary.score);
    bytes expected_text(text.begin(), text.end());
    expected_text.insert(expected_text.end(), {0, 0});
    EXPECT_EQ(s.game_over, expected_text);
    EXPECT_TRUE(rig.server->done());
}

TEST(game_server, strangers_and_bad_datagrams_change_nothing_and_are_counted) {
    server_rig rig;
    // The same game without and with junk around it must send the player the same frames.
    session clean;
    clean.script[5] = button_fire;
    {
        server_rig reference;
        reference.make_server(server_rig::options_for(40));
        play(reference, clean, 40);
        ASSERT_FALSE(HasFailure());
    }

    rig.make_server(server_rig::options_for(40));
    // Before the game: bad datagrams and a stranger's name are dropped and do not start it.
    rig.send(rig.stranger, bytes{1, 2, 3});
    rig.send(rig.stranger, name_bytes("Stranger"));
    rig.take_in(rig.sent);
    EXPECT_FALSE(rig.server->playing());

    session noisy;
    noisy.script = clean.script;
    std::uint8_t stranger_ping = 0;
    const auto junk = [&stranger_ping](server_rig& f) {
        f.send(f.stranger, key_bytes(button_left | button_thrust | button_fire, stranger_ping++));
        f.send(f.stranger, name_bytes("Stranger"));
        f.send(f.player, bytes(9, 'r'));                        // too long for a key
        f.send(f.player, {'r', 'o', 'r', 'u', 'd', 'x', 0x10, 0});  // wrong magic
        f.send(f.player, bytes(2000, 0));                      // over-long
        f.send(f.player, bytes(5000, 'r'));                    // longer than the receive buffer
        f.send(f.player, bytes{});                             // empty
    };
    play(rig, noisy, 40, junk);

    ASSERT_EQ(noisy.frames.size(), clean.frames.size());
    for (std::size_t i = 0; i < clean.frames.size(); ++i)
        EXPECT_EQ(noisy.frames[i], clean.frames[i]) << "frame " << i + 1;
    EXPECT_EQ(noisy.game_over, clean.game_over);
    EXPECT_EQ(rig.stranger.pending(), 0u) << "the server sent something to a stranger";

    ASSERT_EQ(rig.server->summaries().size(), 1u);
    const game_summary& summary = rig.server->summaries()[0];
    EXPECT_EQ(summary.ignored_foreign, 1 + 2 * 40);
    EXPECT_EQ(summary.ignored_malformed, 1 + 5 * 40);
    EXPECT_EQ(summary.key_datagrams, 40);
}

TEST(game_server, the_players_name_is_kept_and_a_late_answer_does_not_start_the_next_game) {
    server_rig rig;
    rig.make_server(server_rig::options_for(3, 2));
    session s;
    rig.send(rig.player, name_bytes("Early"));  // no game yet: dropped
    rig.take_in(rig.sent);
    rig.send(rig.player, key_bytes(0, 0));
    rig.send(rig.player, name_bytes("Quorvane"));
    rig.take_in(rig.sent);
    for (int frame = 1; frame <= 3; ++frame) {
        rig.server->tick();
        ASSERT_EQ(rig.player.receive().size(), frame_datagram_size);
    }
    EXPECT_FALSE(rig.server->playing());
    ASSERT_EQ(rig.server->summaries().size(), 1u);
    EXPECT_EQ(rig.server->summaries()[0].player, "Quorvane");
    EXPECT_EQ(rig.server->summaries()[0].end, game_end::frames);

    // The finished player's answer to its last frame arrives after the end.
    rig.send(rig.player, key_bytes(0, 4));
    rig.take_in(rig.sent);
    EXPECT_FALSE(rig.server->playing());
    // Anyone else starts the second game, with the next seed.
    rig.send(rig.stranger, key_bytes(0, 0));
    rig.take_in(rig.sent);
    ASSERT_TRUE(rig.server->playing());
    rig.server->tick();
    EXPECT_EQ(rig.stranger.receive().size(), frame_datagram_size);
    rig.server->interrupt();
    ASSERT_EQ(rig.server->summaries().size(), 2u);
    EXPECT_EQ(rig.server->summaries()[1].seed, 12u);
    EXPECT_EQ(rig.server->summaries()[1].end, game_end::interrupted);
    EXPECT_EQ(rig.server->summaries()[1].frames, 1);
    EXPECT_TRUE(rig.server->done());
}

TEST(game_server, a_silent_player_forfeits) {
    server_rig rig;
    server_timing timing = server_rig::manual_timing();
    timing.forfeit_after = std::chrono::milliseconds(-1);  // silent for any time at all
    rig.make_server(server_rig::options_for(100), timing);
    rig.send(rig.player, key_bytes(0, 0));
    rig.take_in(rig.sent);
    rig.server->tick();
    EXPECT_EQ(rig.player.receive(), (bytes{'G', 'a', 'm', 'e', ' ', 'o', 'v', 'e', 'r', ',', ' ', 's', 'c', 'o', 'r', 'e', ' ', '0', 0, 0}));
    ASSERT_EQ(rig.server->summaries().size(), 1u);
    EXPECT_EQ(rig.server->summaries()[0].end, game_end::forfeit);
}

// The clock drives the ticks: a client on its own thread answers every frame until the text.
TEST(game_server, clocked_game_runs_to_its_length_and_records_it) {
    server_rig rig;
    const std::string record = ::testing::TempDir() + "clocked_game.rec";
    server_options options = server_rig::options_for(30);
    options.fps = 500;
    options.record = record;
    options.variant = 2;
    server_timing timing;
    timing.rejoin_after = std::chrono::milliseconds(100);
    rig.make_server(options, timing);

    std::int64_t frames_seen = 0;
    bytes last;
    std::thread client([&, port = rig.server->port()] {
        std::uint8_t ping = 0;
        rig.player.send(key_bytes(0, ping++), port);
        for (;;) {
            last = rig.player.receive();
            if (last.size() != frame_datagram_size) return;
            ++frames_seen;
            rig.player.send(key_bytes(button_thrust, ping++), port);
        }
    });
    rig.server_io.run_for(std::chrono::seconds(10));
    client.join();
    ASSERT_TRUE(rig.server->done());
    EXPECT_EQ(frames_seen, 30);
    EXPECT_EQ(std::string(last.begin(), last.begin() + 16), "Game over, score");

    rig.server.reset();  // closes the recording
    const std::vector<recorded_game> games = read_recording_file(record);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(games[0].complete);
    EXPECT_EQ(games[0].header, (recording_header{1, 11, 30, 500, 2}));
    EXPECT_EQ(games[0].summary.variant, 2);
    ASSERT_EQ(games[0].frames.size(), 30u);
    EXPECT_EQ(games[0].frames[0].buttons, 0);
    EXPECT_EQ(games[0].keys.front(), (recorded_key{0, {0, 0}}));
    EXPECT_EQ(games[0].summary.frames, 30);
}

// Through a faulty network the frames reach the player as the game's seed says: some never,
// some twice, some late and after newer ones; the player's key datagrams likewise. The summary
// counts the faults, and the same seed draws them again in a link of its own.
TEST(game_server, a_faulty_network_loses_duplicates_and_holds_back_as_the_seed_says) {
    constexpr std::int64_t frames = 60;
    server_rig rig;
    server_options options = server_rig::options_for(frames);
    options.network = {0.2, 0.2, 0.2};
    rig.make_server(options);
    rig.send(rig.player, key_bytes(0, 0));  // starts the game; no link before it
    rig.take_in(1);
    ASSERT_TRUE(rig.server->playing());

    std::vector<std::uint8_t> numbers;
    const auto collect = [&] {
        while (rig.player.pending() > 0) {
            const bytes datagram = rig.player.receive();
            if (datagram.size() == frame_datagram_size) numbers.push_back(datagram[frame_number_offset]);
        }
    };
    // Ten ticks at a time, faster than any datagram is held back: one held back is overtaken
    // by the frames after it in its ten, whatever the machine's load.
    for (std::int64_t frame = 1; frame < frames; ++frame) {
        rig.server->tick();
        rig.player.send(key_bytes(0, static_cast<std::uint8_t>(frame)), rig.server->port());
        if (frame % 10 == 0) rig.server_io.run_for(std::chrono::milliseconds(2));
        collect();
    }
    // Everything held back is released before the last frame ends the game.
    rig.server_io.run_for(std::chrono::milliseconds(60));
    collect();
    rig.server->tick();
    ASSERT_FALSE(rig.server->playing());

    faulty_link frames_link(options.network, options.seed, faulty_link::direction::to_player);
    std::size_t expected = 0;
    for (std::int64_t frame = 1; frame <= frames; ++frame) {
        const datagram_fate fate = frames_link.next().fate;
        if (frame == frames) break;  // the last frame, if held back, goes with the game
        expected += fate == datagram_fate::lost ? 0 : fate == datagram_fate::duplicated ? 2 : 1;
    }
    collect();
    EXPECT_GE(numbers.size(), expected);
    EXPECT_LE(numbers.size(), expected + 2);
    EXPECT_FALSE(std::is_sorted(numbers.begin(), numbers.end())) << "no frame overtaken";

    ASSERT_EQ(rig.server->summaries().size(), 1u);
    const game_summary& summary = rig.server->summaries()[0];
    ASSERT_TRUE(summary.network.has_value());
    EXPECT_EQ(summary.network->to_player, frames_link.counts());
    const fault_counts& keys = summary.network->from_player;
    EXPECT_EQ(keys.datagrams, frames - 1);
    EXPECT_GT(keys.lost, 0);
    EXPECT_GT(keys.duplicated, 0);
    EXPECT_GT(keys.delayed, 0);
    // The start, and each key datagram as often as it arrived before the game ended.
    EXPECT_LE(summary.key_datagrams, 1 + keys.datagrams - keys.lost + keys.duplicated);
    EXPECT_GE(summary.key_datagrams, 1 + keys.datagrams - keys.lost + keys.duplicated - keys.delayed);
}

// The variant is chosen by number, 0 (the default) to the last one.
TEST(server_options, variant_by_number) {
    const auto parse = [](std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "arcade-server");
        return parse_server_options(static_cast<int>(arguments.size()), arguments.data()).options;
    };
    EXPECT_EQ(parse({"--seed", "1"}).variant, 0);
    EXPECT_EQ(parse({"--variant", "3"}).variant, 3);
    EXPECT_THROW(parse({"--variant", "4"}), options_error);
    EXPECT_THROW(parse({"--variant", "-1"}), options_error);
}

}  // namespace
}  // namespace arcade
