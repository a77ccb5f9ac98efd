#include "player/frame_pipeline.hpp"

#include <algorithm>

namespace quorvane {

frame_pipeline::frame_pipeline() : decision(world) {}

void frame_pipeline::reset() { reset_model(world); }

void frame_pipeline::take_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                   std::uint8_t ping,
                                   std::span<const std::uint8_t, 256> key_history,
                                   std::uint8_t key, std::ostream& out) {
    display_list_decoder(datagram.first<vector_ram_size>(), frame, out);
    frame.frame_number = datagram[frame_number_offset];
    frame.ping_echo = datagram[ping_echo_offset];
    std::copy(key_history.begin(), key_history.end(), frame.key_history.begin());
    frame.key_history[ping] = key;
    frame.next_ping = static_cast<std::uint8_t>(ping + 1);
}

void frame_pipeline::update(std::ostream& out) { update_world_model(world, frame, out); }

void frame_pipeline::decide(int thread_index, std::int32_t& score, std::uint8_t& command) {
    quorvane::decide(decision, thread_index, score, command);
}

}  // namespace quorvane
