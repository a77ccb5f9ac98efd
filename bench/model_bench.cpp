#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "extended/extended_model.hpp"
#include "model/world_model.hpp"

namespace {

using namespace quorvane;

class discarding_buffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// A busy frame: four shots, the intruder, the ship with a measured direction, and 26 rocks
// and explosions drifting at their own speeds.
decoded_frame busy_frame(int index) {
    decoded_frame frame;
    frame.frame_number = static_cast<std::uint8_t>(index);
    frame.ping_echo = static_cast<std::uint8_t>(index);
    frame.next_ping = static_cast<std::uint8_t>(index + 2);
    frame.buffer_select = static_cast<std::uint8_t>(index & 1);
    frame.direction_valid = 1;
    frame.direction_dx = 1528;
    frame.direction_dy = 152;
    for (std::size_t p = 0; p < frame.key_history.size(); ++p) {
        frame.key_history[p] = static_cast<std::uint8_t>((p * 7) & 0x1E);
    }
    for (int s = 0; s < 4; ++s) {
        frame.objects.push_back({(100 + 5 * index + 40 * s) % 1024, 300, object_kind::shot, 0});
    }
    frame.objects.push_back({(40 + index) % 1024, 600, object_kind::intruder, 15});
    frame.objects.push_back({524, 524, object_kind::ship, 0});
    for (int r = 0; r < 26; ++r) {
        const int kind = r % 7 == 6 ? object_kind::explosion_1 + r % 4 : 1 + r % 4;
        // Fine position advances by an odd step per frame, so tracks lock and stay locked.
        const int fine_x = 300 * r + (2 * r + 3) * index;
        const int fine_y = 200 * r + (r % 5 + 1) * index;
        frame.objects.push_back(
            {(fine_x / 8) % 1024, 128 + (fine_y / 8) % 768, kind, r % 3 == 0 ? 0 : 15});
    }
    return frame;
}

std::vector<decoded_frame> busy_frames() {
    std::vector<decoded_frame> frames;
    for (int i = 0; i < 256; ++i) frames.push_back(busy_frame(i));
    return frames;
}

void update_world_model_busy_frame(benchmark::State& state) {
    const std::vector<decoded_frame> frames = busy_frames();
    discarding_buffer buffer;
    std::ostream out(&buffer);
    world_model world;
    reset_model(world);
    std::size_t next = 0;
    for (auto _ : state) {
        update_world_model(world, frames[next], out);
        benchmark::DoNotOptimize(world);
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(update_world_model_busy_frame);

// The world model's update and the extended model's after it on the same frames: the extended
// update's cost is the difference from the benchmark above.
void update_world_and_extended_model_busy_frame(benchmark::State& state) {
    const std::vector<decoded_frame> frames = busy_frames();
    discarding_buffer buffer;
    std::ostream out(&buffer);
    world_model world;
    reset_model(world);
    extended_model extended;
    reset_extended_model(extended);
    std::size_t next = 0;
    for (auto _ : state) {
        update_world_model(world, frames[next], out);
        update_extended_model(extended, world, frames[next]);
        benchmark::DoNotOptimize(extended);
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(update_world_and_extended_model_busy_frame);

}  // namespace
