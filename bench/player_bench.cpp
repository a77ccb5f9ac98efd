#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <sstream>

#include "player/player_impl.hpp"
#include "support/display_list.hpp"

namespace {

using quorvane::frame_datagram_size;
using quorvane::testing::display_list;
namespace address = quorvane::testing::address;

// A frame of a game under way: a few shots, the ship, and a dozen rocks.
std::array<std::uint8_t, frame_datagram_size> game_frame() {
    display_list list;
    list.jump(0xE001);
    for (int i = 0; i < 3; ++i) list.position(200 * i + 100, 300 + 90 * i).shot();
    list.position(512, 512).outline(-24, 40).outline(24, 40).vector(-12, -20, 6, 12);
    for (int slot = 0; slot < 12; ++slot) {
        list.position((slot * 137) % 1024, 128 + (slot * 211) % 768, slot % 3 == 0 ? 0 : 15)
            .call(address::rock[slot % 4]);
    }
    return list.call(address::end_of_objects).datagram(0, 0);
}

// Steps that do no work: what is left is the exchange between the two threads.
class idle_steps : public quorvane::player_steps {
public:
    void update(quorvane::frame_pipeline&, std::ostream&) override {}
    void decide(quorvane::frame_pipeline&, int, std::int32_t& score,
                std::uint8_t& command) override {
        score = 1;
        command = 0;
    }
};

// One hand-over per iteration, as the network thread runs them back to back: it waits for
// the update from the frame before, decodes the frame, and takes the latest proposal.
void run_hand_overs(benchmark::State& state, quorvane::player_steps& steps) {
    std::ostringstream decoder_out, model_out, errors;
    quorvane::player_impl player(steps, decoder_out, model_out, errors);
    auto datagram = game_frame();
    quorvane::sent_keys sent;
    std::uint8_t ping = 0;
    player.start();
    for (auto _ : state) {
        datagram[quorvane::frame_number_offset] = static_cast<std::uint8_t>(ping + 1);
        datagram[quorvane::ping_echo_offset] = static_cast<std::uint8_t>(ping - 1);
        sent.record(ping, player.hand_over(datagram, ping, sent), static_cast<std::uint8_t>(ping + 1));
        ping = static_cast<std::uint8_t>(ping + 1);
    }
    player.stop();
    if (!errors.str().empty()) state.SkipWithError(errors.str().c_str());
}

void hand_over_exchange_only(benchmark::State& state) {
    idle_steps steps;
    run_hand_overs(state, steps);
}
BENCHMARK(hand_over_exchange_only)->UseRealTime();

void hand_over_with_update_and_decision(benchmark::State& state) {
    quorvane::player_steps steps;
    run_hand_overs(state, steps);
}
BENCHMARK(hand_over_with_update_and_decision)->UseRealTime();

}  // namespace
