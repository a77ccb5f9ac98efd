#include <benchmark/benchmark.h>

#include <sstream>
#include <thread>

#include "net/client.hpp"
#include "net/fake_server.hpp"
#include "support/display_list.hpp"

namespace {

using namespace std::chrono_literals;
using quorvane::testing::display_list;
namespace address = quorvane::testing::address;

// Rocks, the intruder and shots: the decoding the network thread does inside the hand-over.
quorvane::testing::bytes busy_frame(std::uint8_t frame_number, std::uint8_t ping_echo) {
    display_list list;
    list.jump(0xE001);
    for (int shot = 0; shot < 4; ++shot) list.position(200 + 100 * shot, 300 + 50 * shot).shot();
    list.position(500, 700, 14).call(address::intruder);
    for (int rock = 0; rock < 12; ++rock)
        list.position((rock * 137) % 1024, 128 + (rock * 211) % 896, 15)
            .call(address::rock[rock % 4]);
    const auto datagram = list.halt().datagram(frame_number, ping_echo);
    return {datagram.begin(), datagram.end()};
}

// From the frame datagram leaving the server to its key datagram arriving back, over loopback:
// the receive, the hand-over with its decoding and the send on the client's side, the two
// socket paths and the server's wake-up on this side.
void answer_frame_over_loopback(benchmark::State& state) {
    quorvane::testing::fake_server server;
    std::ostringstream out;
    quorvane::client client(out, std::to_string(server.port()), 200ms);
    std::thread network([&] {
        try {
            client.run("127.0.0.1");
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
        }
    });

    std::uint8_t frame_number = 0;
    std::uint8_t last_ping = 0;
    auto receive = [&] {
        const auto datagram = server.receive(5s);
        if (datagram && datagram->size() == quorvane::key_datagram_size) last_ping = (*datagram)[7];
        return datagram.has_value();
    };
    auto exchange = [&] {
        server.send(busy_frame(++frame_number, last_ping));
        return receive();
    };
    // Past the first keep-alive, the two names and the keep-alive that follows the first
    // frame, so that every measured frame has exactly one answer. The keep-alive period is
    // long enough for the first frame to be in before the second keep-alive is due.
    bool ready = receive() && exchange() && receive() && receive() && exchange() && receive();
    if (!ready) state.SkipWithError("the client did not answer");

    for (auto _ : state) {
        if (!ready || !exchange()) {
            state.SkipWithError("a frame went unanswered");
            break;
        }
    }

    if (server.heard_from_client()) {
        server.send(busy_frame(++frame_number, last_ping));
        server.send(quorvane::testing::text_datagram("end"));
    }
    network.join();
}
BENCHMARK(answer_frame_over_loopback)->UseRealTime();

}  // namespace
