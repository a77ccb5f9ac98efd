// Frames are answered without a single allocation on the network thread: receive, hand-over
// (decoding included), the key datagram and the timers armed again, also by frames handled back
// to back. In a whole client's run only the client's thread is counted.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/client.hpp"
#include "net/fake_server.hpp"
#include "net/handler_memory.hpp"
#include "support/allocation_counter.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::bytes;
using testing::display_list;
namespace address = testing::address;

// A frame with rocks, shots and the intruder, everything moving a little from frame to frame.
bytes busy_frame(int frame, std::uint8_t ping_echo) {
    display_list list;
    list.jump(frame % 2 == 0 ? 0xE001 : 0xE201);
    for (int rock = 0; rock < 8; ++rock)
        list.position((100 * rock + 3 * frame) % 1024, (80 + 90 * rock + frame) % 1024, 15)
            .call(address::rock[rock % 4]);
    list.position((500 + 2 * frame) % 1024, 700, 14).call(address::intruder);
    for (int shot = 0; shot < 4; ++shot)
        list.position((200 + 100 * shot + 8 * frame) % 1024, 300 + 50 * shot, 0).shot();
    list.call(address::end_of_objects);
    const auto datagram = list.datagram(static_cast<std::uint8_t>(frame), ping_echo);
    return {datagram.begin(), datagram.end()};
}

// A network thread that has fallen behind handles the frames queued for it back to back, and
// each arms the timer again before the completions of the waits it cancelled have run: those
// waits still hold their handlers' memory.
TEST(ClientAllocations, NoneWhenARunOfFramesArmsATimerBackToBack) {
    boost::asio::io_context io;
    boost::asio::steady_timer timer(io);
    handler_memory memory;
    int cancelled = 0;
    const auto arm = [&] {
        timer.expires_after(1h);
        timer.async_wait(in_memory(memory, [&](const boost::system::error_code& error) {
            cancelled += error == boost::asio::error::operation_aborted;
        }));
    };
    arm();  // the wait before the run
    {
        const testing::allocation_counter counter;
        for (int frame = 0; frame < 7; ++frame) arm();
        EXPECT_EQ(counter.allocations(), 0);
    }
    timer.cancel();
    io.run();
    EXPECT_EQ(cancelled, 8);
}

TEST(ClientAllocations, NoneWhileFramesAreAnswered) {
    testing::fake_server server;
    std::ostringstream out;
    client client(out, std::to_string(server.port()), 10ms, true);
    std::thread network([&] {
        try {
            client.run("127.0.0.1");
        } catch (...) {
            ADD_FAILURE() << "the client's run failed";
        }
    });

    // However the test ends, a frame and a text end the client's run.
    struct finish_run {
        testing::fake_server& server;
        std::thread& network;
        ~finish_run() {
            if (!network.joinable()) return;
            if (server.heard_from_client()) {
                server.send(testing::frame_datagram(0, 0));
                server.send(testing::text_datagram("end"));
            }
            network.join();
        }
    } finish{server, network};

    std::uint8_t ping = 0;
    auto next = [&] {
        const auto datagram = server.receive();
        if (datagram && datagram->size() == key_datagram_size) ping = (*datagram)[7];
        return datagram;
    };
    // Each frame echoes the last ping number received; its answer is a key datagram.
    auto exchange_frame = [&](int frame) {
        server.send(busy_frame(frame, ping));
        for (auto datagram = next(); datagram; datagram = next())
            if (datagram->size() == key_datagram_size) return true;
        return false;
    };

    ASSERT_TRUE(next());
    ASSERT_TRUE(exchange_frame(1));  // name, answer
    ASSERT_TRUE(next());             // the last keep-alive
    for (int frame = 2; frame < 20; ++frame) ASSERT_TRUE(exchange_frame(frame));

    {
        const testing::allocation_counter counter(network.get_id());
        for (int frame = 20; frame < 220; ++frame) ASSERT_TRUE(exchange_frame(frame));
        EXPECT_EQ(counter.allocations(), 0);
    }

    // A faulty network at 60 frames a second: frames echo an older ping than the last answer
    // and every fifth frame is lost, so answers go twice and lost frames are answered overdue.
    int frame = 220;
    int keys = 0;
    auto faulty_frames = [&](int count) {
        auto slot = std::chrono::steady_clock::now();
        for (int k = 0; k < count; ++k, ++frame) {
            if (frame % 5 != 0) server.send(busy_frame(frame, static_cast<std::uint8_t>(ping - 1)));
            slot += 16667us;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    slot - std::chrono::steady_clock::now());
                if (left <= 0ms) break;
                const auto datagram = server.receive(left);
                if (datagram && datagram->size() == key_datagram_size) {
                    ping = (*datagram)[7];
                    ++keys;
                }
            }
        }
    };
    // Long enough that the period the client measures (over the last 128 frames) is that of the
    // frames at 60 a second, not of the run as fast as answered before, and every timer has
    // been armed alongside the others.
    faulty_frames(150);
    {
        const testing::allocation_counter counter(network.get_id());
        keys = 0;
        faulty_frames(120);
        EXPECT_EQ(counter.allocations(), 0);
    }
    // More key datagrams than frames: the extra ones did go out.
    EXPECT_GT(keys, 120 * 5 / 4);

    server.send(testing::text_datagram("end"));
    network.join();
    EXPECT_EQ(out.str(), "Connected to server.\nSending name.\nSending name.\nServer: end.\n");
}

}  // namespace
}  // namespace quorvane
