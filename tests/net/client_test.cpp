#include "net/client.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <ostream>
#include <string>
#include <thread>

#include "net/fake_server.hpp"
#include "platform/thread_priority.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::bytes;
using testing::fake_server;
using testing::frame_datagram;
using testing::text_datagram;

constexpr auto short_keep_alive = 20ms;

bytes key_datagram(std::uint8_t key, std::uint8_t ping) {
    const auto datagram = make_key_datagram(key, ping);
    return {datagram.begin(), datagram.end()};
}

bytes name_datagram() {
    const auto datagram = make_name_datagram();
    return {datagram.begin(), datagram.end()};
}

// The client on a thread of its own against a fake server on a free loopback port, with a
// short keep-alive period. The test plays the server step by step.
class ClientTest : public ::testing::Test {
protected:
    explicit ClientTest(bool redundant_keys = false)
        : client_(out_, std::to_string(server_.port()), short_keep_alive, redundant_keys) {}

    ~ClientTest() override {
        // A test that failed half-way leaves the client waiting: a frame and a text end it.
        if (thread_.joinable()) {
            if (server_.heard_from_client()) {
                server_.send(frame_datagram(0, 0));
                server_.send(text_datagram("end"));
            }
            thread_.join();
        }
    }

    void start_client(const std::string& host = "127.0.0.1") {
        thread_ = std::thread([this, host] {
            try {
                client_.run(host);
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }

    // Waits for the client's run to end and hands back how it ended.
    std::exception_ptr finish() {
        thread_.join();
        return failure_;
    }

    // The next datagram must be a key datagram with ping number `ping`; returns its command.
    std::uint8_t expect_key(std::uint8_t ping) {
        const auto datagram = server_.receive();
        if (!datagram) {
            ADD_FAILURE() << "no key datagram with ping " << int(ping);
            return 0;
        }
        EXPECT_EQ(datagram->size(), key_datagram_size);
        if (datagram->size() != key_datagram_size) return 0;
        EXPECT_EQ(*datagram, key_datagram((*datagram)[6], ping));
        return (*datagram)[6];
    }

    void expect_name() { EXPECT_EQ(server_.receive(), name_datagram()); }

    // Sends the first frame, echoing ping `ping - 1`, and reads up to the name it brings. A
    // keep-alive may cross the frame on its way: each one read before the name must carry
    // command 0 and the next ping. Hands back the ping the answer will carry.
    std::uint8_t start_game(std::uint8_t ping) {
        server_.send(frame_datagram(1, static_cast<std::uint8_t>(ping - 1)));
        for (auto datagram = server_.receive(); datagram != name_datagram();
             datagram = server_.receive()) {
            if (!datagram) {
                ADD_FAILURE() << "no name datagram after the first frame";
                break;
            }
            EXPECT_EQ(*datagram, key_datagram(0, ping)) << "expected a keep-alive";
            ++ping;
        }
        return ping;
    }

    // Nothing more is sent for several keep-alive periods.
    void expect_silence() { EXPECT_EQ(server_.receive(10 * short_keep_alive), std::nullopt); }

    // The first keep-alive, the first frame, its answer and the last keep-alive. Hands back
    // the next ping.
    std::uint8_t play_the_first_frame() {
        EXPECT_EQ(expect_key(0), 0);
        std::uint8_t ping = start_game(1);
        expect_key(ping++);
        EXPECT_EQ(expect_key(ping++), 0);  // the last keep-alive
        return ping;
    }

    std::uint8_t play_past_a_lost_frame();

    testing::line_recorder recorder_;
    std::ostream out_{&recorder_};
    fake_server server_;
    client client_;
    std::thread thread_;
    std::exception_ptr failure_;
};

TEST_F(ClientTest, PlaysTheProtocolFromWaitingToTheServersFinalText) {
    start_client();

    // Waiting: key datagrams with command 0 at once and then every keep-alive period.
    std::uint8_t ping = 0;
    for (; ping < 3; ++ping) EXPECT_EQ(expect_key(ping), 0);

    // A text while waiting is printed, and the client waits on.
    server_.send(text_datagram(std::string("hello\0there", 11)));
    EXPECT_EQ(expect_key(ping++), 0);

    // First frame: the name, then the answer. Each frame echoes the last ping number
    // received, as a prompt server does.
    ping = start_game(ping);
    EXPECT_EQ(expect_key(ping++), 0);  // nothing has been decided before the first frame

    // The wait pending at the switch sends one more, with the command last handed back...
    EXPECT_EQ(expect_key(ping++), 0);
    // ...and it is not armed again.
    expect_silence();

    // Second frame: the name once more, then the answer; later frames only the answer.
    server_.send(frame_datagram(2, static_cast<std::uint8_t>(ping - 1)));
    expect_name();
    expect_key(ping++);
    server_.send(frame_datagram(3, static_cast<std::uint8_t>(ping - 1)));
    expect_key(ping++);
    expect_silence();

    // A text once the game has started ends the run normally.
    server_.send(text_datagram("Game over"));
    EXPECT_EQ(finish(), nullptr);
    EXPECT_EQ(recorder_.text(), std::string("Server: hello\0there.\n", 21) +
                                    "Connected to server.\n"
                                    "Sending name.\n"
                                    "Sending name.\n"
                                    "Server: Game over.\n");
    EXPECT_TRUE(recorder_.lines_flushed_one_by_one());
    EXPECT_TRUE(recorder_.every_line_in_one_write());
}

// A player that has fallen behind still has frames to read when the server ends the game and
// closes its port: its answers are refused, and the system reports that ahead of the datagrams
// still queued, the closing text among them. The run still ends normally on the text.
TEST_F(ClientTest, TheClosingTextQueuedBehindFramesEndsTheRunAfterTheServerHasGone) {
    start_client();
    EXPECT_EQ(expect_key(0), 0);
    for (std::uint8_t frame = 1; frame <= 3; ++frame) server_.send(frame_datagram(frame, 0));
    server_.send(text_datagram("Game over, score 10"));
    server_.close();
    EXPECT_EQ(finish(), nullptr);
    EXPECT_NE(recorder_.text().find("Server: Game over, score 10.\n"), std::string::npos) << recorder_.text();
}

TEST_F(ClientTest, DatagramsOfAtMostTwoBytesAreIgnored) {
    start_client();
    const std::uint8_t ping = play_the_first_frame();

    const bytes one = {'a'};
    const bytes two = {'a', 'b'};
    server_.send(bytes{});
    server_.send(one);
    server_.send(two);
    expect_silence();

    // Still playing: the next frame is answered with the next ping number, and a text ends it.
    server_.send(frame_datagram(2, static_cast<std::uint8_t>(ping - 1)));
    expect_name();
    expect_key(ping);
    server_.send(text_datagram("bye"));
    EXPECT_EQ(finish(), nullptr);
    EXPECT_EQ(recorder_.text(),
              "Connected to server.\nSending name.\nSending name.\nServer: bye.\n");
}

// The client of a user who asked for redundant key datagrams.
class RedundantKeysTest : public ClientTest {
protected:
    RedundantKeysTest() : ClientTest(true) {}
};

// The first frame, the last keep-alive, then frame 3: frame 2 was lost on the way. Hands back
// the ping that answers frame 3.
std::uint8_t ClientTest::play_past_a_lost_frame() {
    start_client();
    const std::uint8_t ping = play_the_first_frame();
    server_.send(frame_datagram(3, static_cast<std::uint8_t>(ping - 1)));
    expect_name();
    return ping;
}

// A frame that shows frames lost (here frame 2) turns on the extra key datagrams: the answer
// twice at once, byte for byte, and its command once more under a ping of its own, 13/16 of a
// period later. Frames that do not come are not answered: no echo has shown that such an
// answer would still count (the client core's tests follow that further).
TEST_F(RedundantKeysTest, AfterAFaultTheAnswerGoesTwiceAndItsCommandOnceMore) {
    const std::uint8_t ping = play_past_a_lost_frame();
    const std::uint8_t answer = expect_key(ping);
    EXPECT_EQ(server_.receive(), key_datagram(answer, ping)) << "the answer twice";
    EXPECT_EQ(expect_key(static_cast<std::uint8_t>(ping + 1)), answer) << "its command once more";
    expect_silence();

    server_.send(text_datagram("bye"));
    EXPECT_EQ(finish(), nullptr);
}

// Without the asking, the same fault changes nothing on the wire: one answer to each frame.
TEST_F(ClientTest, AFaultSendsNothingExtraUnlessAsked) {
    const std::uint8_t ping = play_past_a_lost_frame();
    expect_key(ping);
    expect_silence();
    server_.send(frame_datagram(4, ping));
    expect_key(static_cast<std::uint8_t>(ping + 1));
    expect_silence();

    server_.send(text_datagram("bye"));
    EXPECT_EQ(finish(), nullptr);
}

TEST(ClientFailure, NoServerListeningEndsTheRunWithConnectionRefused) {
    std::ostringstream out;
    client client(out, std::to_string(testing::closed_port()), short_keep_alive);
    try {
        client.run("127.0.0.1");
        FAIL() << "the run ended normally";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::connection_refused);
        EXPECT_EQ(std::string(error.what()), error.code().message());
    }
    EXPECT_EQ(out.str(), "");
}

TEST(ClientFailure, AHostThatDoesNotResolveEndsTheRunWithTheResolversError) {
    std::ostringstream out;
    client client(out, "1979", short_keep_alive);
    EXPECT_THROW(client.run("nowhere.invalid"), boost::system::system_error);
    EXPECT_EQ(out.str(), "");
}

int own_nice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(errno, 0);
    return nice;
}

void set_own_nice(int nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        throw boost::system::system_error(errno, boost::system::system_category());
}

// Player steps that note the player thread's nice value at each decision and decide nothing.
class nice_noting_steps : public player_steps {
public:
    void update(frame_pipeline&, std::ostream&) override {}
    void decide(frame_pipeline&, int, std::int32_t& score, std::uint8_t& command) override {
        player_nice = own_nice();
        score = 1;
        command = 0;
    }

    int player_nice = 100;  // player thread only, until it has been joined
};

struct thread_nices {
    int network;
    int player;
};

// One short game: the client runs on a thread of its own, first set to nice `start`, and
// `raise_priority` stands for the raise of its priority. Hands back the nice values of the
// network thread after the run and of the player thread during it.
thread_nices play_from_nice(int start, void (*raise_priority)()) {
    fake_server server;
    nice_noting_steps steps;
    std::ostringstream out, player_out;
    client client(steps, player_out, raise_priority, out, std::to_string(server.port()),
                  short_keep_alive);
    thread_nices nices{};
    std::exception_ptr failure;
    std::thread network([&] {
        try {
            set_own_nice(start);
            client.run("127.0.0.1");
            nices.network = own_nice();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (server.receive()) {  // the first keep-alive: the client runs
        server.send(frame_datagram(0, 0));
        server.send(text_datagram("end"));
    }
    network.join();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(player_out.str(), "");
    nices.player = steps.player_nice;
    return nices;
}

// Whatever the run does to the network thread's priority, the player thread runs a step below
// the priority the run was started with. The change here lowers the priority, which needs no
// privilege; a new thread inherits either kind of change alike.
TEST(ClientPriority, ThePlayerThreadRunsAStepBelowThePriorityTheRunStartedWith) {
    const int start = own_nice();
    if (start > 16) GTEST_SKIP() << "no room to lower this process's priority (nice " << start << ")";
    const thread_nices nices = play_from_nice(start, [] { set_own_nice(own_nice() + 3); });
    EXPECT_EQ(nices.network, start + 3);
    EXPECT_EQ(nices.player, std::min(start + player_nice_step, 19));
}

// The real raise, where this process may set any nice value or widen RLIMIT_NICE: the network
// thread goes up (to the top of the ordinary range, or to the limit), the player thread goes
// down from where the run started.
TEST(ClientPriority, OnlyTheNetworkThreadIsRaised) {
    bool privileged = false;
    std::thread probe([&] {
        privileged = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0;
    });
    probe.join();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    rlimit generous{15, 15};  // nice values down to 5
    const bool widened = !privileged && setrlimit(RLIMIT_NICE, &generous) == 0;
    if (!privileged && !widened)
        GTEST_SKIP() << "this user may neither set any nice value nor widen RLIMIT_NICE";
    thread_nices nices{};
    try {
        nices = play_from_nice(10, raise_thread_priority);
    } catch (...) {
        if (widened) setrlimit(RLIMIT_NICE, &saved);
        throw;
    }
    if (widened) setrlimit(RLIMIT_NICE, &saved);
    EXPECT_EQ(nices.network, privileged ? -20 : 5);
    EXPECT_EQ(nices.player, 10 + player_nice_step);
}

}  // namespace
}  // namespace quorvane
