#include "player/frame_pipeline.hpp"

#include <algorithm>

namespace quorvane {

frame_pipeline::frame_pipeline() : decision(world) {}

void frame_pipeline::reset() { reset_model(world); }

void frame_pipeline::take_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                   std::uint8_t ping,
                                   std::span<const std::uint8_t, 256> key_history,
                                   std::uint8_t key, std::ostream& out) {
    decode_datagram(datagram, key_history, out);
    record_key(ping, key);
}

void frame_pipeline::decode_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                     std::span<const std::uint8_t, 256> key_history,
                                     std::ostream& out) {
    display_list_decoder(datagram.first<vector_ram_size>(), frame, out);
    frame.frame_number = datagram[frame_number_offset];
    frame.ping_echo = datagram[ping_echo_offset];
    std::copy(key_history.begin(), key_history.end(), frame.key_history.begin());
}

void frame_pipeline::record_key(std::uint8_t ping, std::uint8_t key) {
    frame.key_history[ping] = key;
    frame.next_ping = static_cast<std::uint8_t>(ping + 1);  // wraps from 255 to 0
}

void frame_pipeline::update(std::ostream& out) { update_world_model(world, frame, out); }

void frame_pipeline::decide(int thread_index, std::int32_t& score, std::uint8_t& command) {
    quorvane::decide(decision, thread_index, score, command);
}

}  // namespace quorvane
