/*
 * Builds one crowded display list and times the decoder on its bytes, over and over. The list
 * holds shots, the intruder, the ship's outline and flame vectors, rocks and explosions, score
 * digits and ship marks. The same decoded_frame and stream are reused on every iteration. After
 * the loop, the object count from the last decode is reported as a counter.
 */
#include <benchmark/benchmark.h>

#include <sstream>

#include "screen/display_list_decoder.hpp"
#include "support/display_list.hpp"

namespace {

using quorvane::testing::display_list;
namespace address = quorvane::testing::address;

// A busy frame: six shots, the intruder, the ship with its flame, 27 rocks and explosions,
// the score and the ships left.
display_list busy_frame() {
    display_list list;
    list.jump(0xE001);
    for (int i = 0; i < 6; ++i) {
        list.position(150 * i + 20, 900 - 130 * i).shot();
    }
    list.position(40, 640, 15).call(address::intruder);
    list.position(512, 512)
        .outline(-24, 40)
        .outline(24, 40)
        .vector(-12, -20, 6, 12)
        .vector(12, -20, 6, 12)
        .vector(0, -16, 6, 7);
    for (int slot = 0; slot < 27; ++slot) {
        // Every third slot gets scale 0 and the others alternate: slot 0 gets 0, slot 1 gets 15,
        // slot 2 gets 14.
        const int scale = slot % 3 == 0 ? 0 : 14 + slot % 2;
        list.position((slot * 137) % 1024, 128 + (slot * 211) % 896, scale)
            .call(slot % 7 == 6 ? address::explosion[slot % 4] : address::rock[slot % 4]);
    }
    list.position(100, 980, 1);
    for (int digit = 0; digit < 5; ++digit) {
        list.call(static_cast<std::uint16_t>(0xA00 + 4 * digit));
    }
    for (int ship = 0; ship < 3; ++ship) {
        list.call(0xA40);
    }
    return list.halt();
}

void decode_busy_frame(benchmark::State& state) {
    const auto ram = busy_frame().bytes();
    quorvane::decoded_frame frame;
    std::ostringstream out;
    for (auto _ : state) {
        quorvane::display_list_decoder(ram, frame, out);
        // These calls keep the compiler from discarding a decode whose result is never read.
        benchmark::DoNotOptimize(frame.objects.data());
        benchmark::ClobberMemory();
    }
    state.counters["objects"] = static_cast<double>(frame.objects.size());
}
BENCHMARK(decode_busy_frame);

}  // namespace
